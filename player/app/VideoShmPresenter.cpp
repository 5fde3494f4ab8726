/*
 * Puts converted pictures on an X11 window through shared memory. ForWindow accepts a window only
 * after checking platform, extension and pixel layout. Present then takes a segment from
 * FreeSegment, converts the requested area into it, and queues the put followed by a focus query.
 * The answer to that query is what WaitUntilRead waits for before a segment's bytes are
 * overwritten or released. If no segment can be had, m_failed stays set and later calls to Present
 * return false at once.
 */
#include "VideoShmPresenter.h"

#include <QGuiApplication>
#include <QWidget>
#include <QWindow>
#include <sys/ipc.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstdlib>

namespace app {

// The connection is borrowed from Qt and is not closed here; the graphics context is owned. A null
// `xcb` turns the destructor into a no-op, which ~VideoShmPresenter relies on.
struct VideoShmPresenter::Connection {
    xcb_connection_t* xcb = nullptr;
    xcb_gcontext_t gc = 0;
    std::uint8_t depth = 0;
    ~Connection() {
        if (xcb && gc) xcb_free_gc(xcb, gc);
    }
};

// One shared block, mapped here and attached by the server. The destructor tests each field by
// itself, so a half-built segment can be dropped at any step.
struct VideoShmPresenter::Segment {
    xcb_connection_t* xcb = nullptr;
    xcb_shm_seg_t id = 0;
    std::uint8_t* bytes = nullptr;
    std::size_t size = 0;
    // A request made after this segment's last put; its answer means the
    // server has read the segment.
    bool in_use = false;
    xcb_get_input_focus_cookie_t read_mark{};

    // The server handles one connection's requests in order, so an answer to the focus query
    // proves that the earlier put is done. The focus itself is of no interest. This blocks until
    // the answer comes; on a broken connection the reply is null, which free() accepts.
    void WaitUntilRead() {
        if (!in_use || !xcb) return;
        std::free(xcb_get_input_focus_reply(xcb, read_mark, nullptr));
        in_use = false;
    }
    ~Segment() {
        WaitUntilRead();
        if (xcb && id) xcb_shm_detach(xcb, id);
        if (bytes) shmdt(bytes);
    }
};

namespace {

// The visual of `window` when its pixels are 32 bits of 0x00RRGGBB in the
// processor's byte order, as the converter writes them; 0 otherwise.
std::uint8_t RgbDepth(xcb_connection_t* xcb, xcb_window_t window) {
    const xcb_setup_t* setup = xcb_get_setup(xcb);
    if (setup->image_byte_order != XCB_IMAGE_ORDER_LSB_FIRST) return 0;
    // Both replies are heap blocks that the caller frees, and either may be null on an error. That
    // leaves the depth at 0, and the frees at the end run on every path from here.
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(xcb, xcb_get_window_attributes(xcb, window), nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(xcb, xcb_get_geometry(xcb, window), nullptr);
    std::uint8_t depth = 0;
    if (attributes && geometry) {
        bool rgb = false;
        for (auto screens = xcb_setup_roots_iterator(setup); screens.rem && !rgb; xcb_screen_next(&screens))
            for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem && !rgb;
                 xcb_depth_next(&depths)) {
                if (depths.data->depth != geometry->depth) continue;
                for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem; xcb_visualtype_next(&visuals))
                    if (visuals.data->visual_id == attributes->visual)
                        rgb = visuals.data->_class == XCB_VISUAL_CLASS_TRUE_COLOR &&
                              visuals.data->red_mask == 0xFF0000 && visuals.data->green_mask == 0xFF00 &&
                              visuals.data->blue_mask == 0xFF;
            }
        // Depth counts the meaningful bits, not the storage: a server may keep depth 24 in 24 or
        // 32 bits a pixel. The converter writes four bytes a pixel, so only 32 will do.
        bool four_bytes = false;
        for (auto formats = xcb_setup_pixmap_formats_iterator(setup); formats.rem; xcb_format_next(&formats))
            if (formats.data->depth == geometry->depth) four_bytes = formats.data->bits_per_pixel == 32;
        if (rgb && four_bytes) depth = geometry->depth;
    }
    std::free(attributes);
    std::free(geometry);
    return depth;
}

}  // namespace

std::unique_ptr<VideoShmPresenter> VideoShmPresenter::ForWindow(QWidget* window) {
    if (!window || !window->isWindow() || QGuiApplication::platformName() != QLatin1String("xcb")) return nullptr;
    auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !x11->connection()) return nullptr;
    auto connection = std::make_unique<Connection>();
    connection->xcb = x11->connection();
    const xcb_query_extension_reply_t* shm = xcb_get_extension_data(connection->xcb, &xcb_shm_id);
    if (!shm || !shm->present) return nullptr;
    // winId() creates the native window if the widget has none yet, so this call can have that
    // side effect.
    connection->depth = RgbDepth(connection->xcb, static_cast<xcb_window_t>(window->winId()));
    if (!connection->depth) return nullptr;
    const std::uint32_t no_exposures = 0;
    // Made only after every check has passed. A graphics context fits drawables of the same root
    // and depth as the one it was created for, hence the window itself is named.
    connection->gc = xcb_generate_id(connection->xcb);
    xcb_create_gc(connection->xcb, connection->gc, static_cast<xcb_window_t>(window->winId()),
                  XCB_GC_GRAPHICS_EXPOSURES, &no_exposures);
    return std::make_unique<VideoShmPresenter>(window, std::move(connection));
}

VideoShmPresenter::VideoShmPresenter(QWidget* window, std::unique_ptr<Connection> connection)
    : m_window(window), m_connection(std::move(connection)) {}

// Clearing `xcb` in the segments and the connection makes their destructors skip every X request,
// while shmdt still runs. With a live connection the detach and free requests are merely queued,
// so the flush sends them.
VideoShmPresenter::~VideoShmPresenter() {
    // Without the application its connection is gone: only the memory is ours to free.
    xcb_connection_t* xcb = QGuiApplication::instance() ? m_connection->xcb : nullptr;
    for (auto& segment : m_segments)
        if (segment) segment->xcb = xcb;
    m_connection->xcb = xcb;
    for (auto& segment : m_segments) segment.reset();
    m_connection.reset();
    if (xcb) xcb_flush(xcb);
}

// The slots alternate, so a third picture waits for the first one's answer. A slot that is large
// enough is kept: 720 x 576 needs 1658880 bytes, and a later 360 x 288 area (414720 bytes) reuses
// it.
VideoShmPresenter::Segment* VideoShmPresenter::FreeSegment(std::size_t bytes) {
    std::unique_ptr<Segment>& slot = m_segments[m_next];
    m_next = (m_next + 1) % m_segments.size();
    if (slot && slot->size >= bytes) {
        slot->WaitUntilRead();
        return slot.get();
    }
    // The old block goes first; its destructor waits for the server before detaching. If a step
    // below fails, the slot stays empty.
    slot.reset();
    auto segment = std::make_unique<Segment>();
    segment->xcb = m_connection->xcb;
    const int shm_id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
    if (shm_id < 0) return nullptr;
    void* address = shmat(shm_id, nullptr, 0);
    if (address == reinterpret_cast<void*>(-1)) {
        // A System V segment outlives its process unless it is removed, so the id must not be
        // dropped here.
        shmctl(shm_id, IPC_RMID, nullptr);
        return nullptr;
    }
    segment->bytes = static_cast<std::uint8_t*>(address);
    segment->size = bytes;
    segment->id = xcb_generate_id(m_connection->xcb);
    // The check is a round trip: the server has attached or refused before the id is marked for
    // removal.
    xcb_generic_error_t* error =
        xcb_request_check(m_connection->xcb, xcb_shm_attach_checked(m_connection->xcb, segment->id, shm_id, 0));
    // Marked for removal at once: it goes when both sides have let go.
    shmctl(shm_id, IPC_RMID, nullptr);
    if (error) {  // a server on another machine, or one that refuses
        std::free(error);
        // With the id at 0 the destructor sends no detach for a segment the server never attached,
        // but still unmaps the memory.
        segment->id = 0;
        return nullptr;
    }
    slot = std::move(segment);
    return slot.get();
}

bool VideoShmPresenter::Present(const VideoPicture& picture, const QRect& target, const QRect& area) {
    // Nothing is scaled here, so the target must have the picture's exact size. An area inside the
    // target then keeps the source coordinates inside the picture.
    if (m_failed || area.isEmpty() || !target.contains(area) || target.size() != QSize(picture.width, picture.height))
        return false;
    const QWindow* handle = m_window->windowHandle();
    // Widget coordinates equal X pixels only at a ratio of 1.
    if (!handle || handle->devicePixelRatio() != 1.0) return false;
    const std::size_t pitch = static_cast<std::size_t>(area.width()) * 4;
    Segment* segment = FreeSegment(pitch * static_cast<std::size_t>(area.height()));
    if (!segment) {
        m_failed = true;  // no shared memory here: Qt paints from now on
        return false;
    }
    // A target at (10, 20) and an area at (15, 20) give (5, 0): an odd start, which ConvertYuvArea
    // handles.
    const QPoint from = area.topLeft() - target.topLeft();
    ConvertYuvArea(picture.data, picture.pitch, from.x(), from.y(), area.width(), area.height(),
                   segment->bytes, static_cast<std::ptrdiff_t>(pitch), picture.format);
    xcb_connection_t* xcb = m_connection->xcb;
    // The segment holds just the area, so the source offset is 0, 0 and the image's full width is
    // the area's width, matching `pitch`. No completion event is requested; the query below takes
    // its place.
    xcb_shm_put_image(xcb, static_cast<xcb_window_t>(m_window->winId()), m_connection->gc,
                      static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(area.height()), 0, 0,
                      static_cast<std::uint16_t>(area.width()), static_cast<std::uint16_t>(area.height()),
                      static_cast<std::int16_t>(area.left()), static_cast<std::int16_t>(area.top()),
                      m_connection->depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, segment->id, 0);
    // This has to follow the put, or its answer would say nothing about the segment having been
    // read.
    segment->read_mark = xcb_get_input_focus(xcb);
    segment->in_use = true;
    xcb_flush(xcb);
    ++m_presented;
    return true;
}

}  // namespace app
