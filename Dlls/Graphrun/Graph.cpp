// The GStreamer pipeline behind the media-graph player.
#include "Graph.h"

#include <gst/app/gstappsink.h>
#include <gst/video/video.h>
#include <gst/video/videooverlay.h>

#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <unistd.h>

#include "Debug.h"
#include "FrameOutput.h"
#include "Graphrun.h"
#include "SourcePacks.h"

namespace graphrun {
namespace {

// Builds a playbin pipeline for a file or a DVD and steers it for the player, while callbacks on
// GStreamer's threads report back through the EventQueue. Position and rate requests made before
// the first preroll are stored until apply_pending sends them. For a DVD, a probe on the source's
// pad learns the place, button count and audio shapes, and PlayoutTimer brings them into m_dvd by
// running time; commands and disc seeks go straight to that pad. The disc's state is kept under
// m_dvdMutex, the video sink and its window under m_windowMutex.
bool gstreamer_started() {
    static std::once_flag once;
    static bool started = false;
    std::call_once(once, [] {
        GError* error = nullptr;
        started = gst_init_check(nullptr, nullptr, &error);
        if (error) g_error_free(error);
    });
    return started;
}

bool has_factory(const char* name) {
    GstElementFactory* factory = gst_element_factory_find(name);
    if (!factory) return false;
    gst_object_unref(factory);
    return true;
}

// Gives GST_FORMAT_UNDEFINED for a nick that is not registered, which the callers test for before
// they use the format.
GstFormat dvd_format(const char* nick) {
    // The DVD source registers these formats when it loads; before that
    // there is nothing to ask in them.
    return gst_format_get_by_nick(nick);
}

// Drops one reference at the end of the scope, so early returns need no cleanup. The object may be
// null, as when dvd_pad finds no source.
template <typename T>
struct Unref {
    T* object;
    ~Unref() {
        if (object) gst_object_unref(object);
    }
};

std::string structure_string(const GstStructure* s, const char* field) {
    // A missing field or one that holds no string gives null; as an empty string it can be
    // compared directly.
    const char* text = gst_structure_get_string(s, field);
    return text ? text : "";
}

// What the packs of a buffer of the DVD source's program stream tell.
PackFacts buffer_facts(GstBuffer* buffer) {
    GstMapInfo map;
    if (!gst_buffer_map(buffer, &map, GST_MAP_READ)) return {};
    PackFacts facts = read_packs(map.data, map.size);
    gst_buffer_unmap(buffer, &map);
    return facts;
}

}  // namespace

// Only looks the factories up and makes no element, so it can be asked before any Graph exists.
bool graph_available(bool dvd) {
    if (!gstreamer_started()) return false;
    if (!has_factory("playbin")) return false;
    return !dvd || has_factory("rsndvdbin");
}

Graph::Graph(Mode mode, EventQueue& events) : m_mode(mode), m_events(events) {}

// A step that fails returns null, and the unique_ptr then destroys the half-built graph, which is
// why the destructor tests m_playbin and m_bus. Signals, sinks and the bus handler are all in
// place before PAUSED, because that state change starts the threads that call back.
std::unique_ptr<Graph> Graph::build(const Setup& setup, EventQueue& events) {
    if (!graph_available(setup.mode == Mode::Dvd)) return nullptr;
    if (setup.location.empty()) return nullptr;
    if (setup.mode == Mode::File && access(setup.location.c_str(), R_OK) != 0) return nullptr;

    std::unique_ptr<Graph> graph(new Graph(setup.mode, events));
    graph->m_window = setup.window;
    graph->m_playbin = gst_element_factory_make("playbin", nullptr);
    if (!graph->m_playbin) return nullptr;
    // A new element carries a floating reference; sinking it makes it this graph's own, which the
    // destructor's unref balances.
    gst_object_ref_sink(graph->m_playbin);

    std::string uri;
    if (setup.mode == Mode::File) {
        gchar* fileUri = gst_filename_to_uri(setup.location.c_str(), nullptr);
        if (!fileUri) return nullptr;
        uri = fileUri;
        g_free(fileUri);
    } else {
        // The URI names no drive; on_source_setup hands m_device to the source once playbin has
        // made it.
        uri = "dvd://";
        graph->m_device = setup.location;
        g_signal_connect(graph->m_playbin, "source-setup", G_CALLBACK(&Graph::on_source_setup), graph.get());
        g_signal_connect(graph->m_playbin, "deep-element-added", G_CALLBACK(&Graph::on_element_added), graph.get());
    }
    g_object_set(graph->m_playbin, "uri", uri.c_str(), nullptr);
    // An initialised TIME segment lets take_source_buffer work out a running time even before the
    // source's first segment event.
    gst_segment_init(&graph->m_sourceSegment, GST_FORMAT_TIME);
    graph->m_playout = std::make_unique<PlayoutTimer>(graph->m_playbin);

    // Video: into the native window through the sink's overlay interface,
    // or, without one, as YUY2 pictures to the overlay frame sink.
    if (setup.window == 0) {
        GstElement* sink = gst_element_factory_make("appsink", nullptr);
        if (!sink) return nullptr;
        GstCaps* caps = gst_caps_new_simple("video/x-raw", "format", G_TYPE_STRING, "YUY2", nullptr);
        // With sync each picture waits for its clock time, and max-buffers keeps at most two
        // queued, so a slow consumer holds the stream back instead of piling up pictures.
        // emit-signals is off by default, and on_new_sample would not be called without it.
        g_object_set(sink, "caps", caps, "sync", TRUE, "max-buffers", 2u, "emit-signals", TRUE, nullptr);
        gst_caps_unref(caps);
        g_signal_connect(sink, "new-sample", G_CALLBACK(&Graph::on_new_sample), graph.get());
        graph->m_frames = std::make_unique<FrameOutput>();
        g_object_set(graph->m_playbin, "video-sink", sink, nullptr);
    }
    if (setup.nullAudio) {
        GstElement* sink = gst_element_factory_make("fakesink", nullptr);
        if (!sink) return nullptr;
        // fakesink does not wait for the clock by default and would swallow the sound as fast as
        // it is decoded; sync makes it keep time as a real device does.
        g_object_set(sink, "sync", TRUE, nullptr);
        g_object_set(graph->m_playbin, "audio-sink", sink, nullptr);
    }

    graph->m_bus = gst_element_get_bus(graph->m_playbin);
    // A sync handler runs on the thread that posts the message, so a sink that asks for a window
    // gets its answer before it makes one of its own.
    gst_bus_set_sync_handler(graph->m_bus, &Graph::on_bus_message, graph.get(), nullptr);

    // PAUSED is normally reached later: ASYNC_DONE then reports it in handle_bus_message. Only an
    // immediate failure shows here; one during preroll arrives as kGraphEventErrorAbort.
    if (gst_element_set_state(graph->m_playbin, GST_STATE_PAUSED) == GST_STATE_CHANGE_FAILURE) return nullptr;
    return graph;
}

// Teardown goes from what calls to what is called: first the streaming threads, then the waiting
// playout actions, which hold a bare this, then the bus handler, and last the references and
// m_frames that all of these used.
Graph::~Graph() {
    if (m_playbin) {
        // Stops and joins every streaming thread; nothing of ours runs after.
        gst_element_set_state(m_playbin, GST_STATE_NULL);
    }
    m_playout.reset();  // cancels what waits; no action runs after this
    if (m_bus) {
        gst_bus_set_sync_handler(m_bus, nullptr, nullptr, nullptr);
        gst_object_unref(m_bus);
    }
    {
        std::scoped_lock lock(m_dvdMutex);
        if (m_dvdSource) gst_object_unref(m_dvdSource);
        m_dvdSource = nullptr;
    }
    {
        std::scoped_lock lock(m_windowMutex);
        if (m_overlay) gst_object_unref(m_overlay);
        m_overlay = nullptr;
    }
    if (m_playbin) gst_object_unref(m_playbin);
    m_frames.reset();
}

// An asynchronous change counts as success, so true means that the request was accepted, not that
// the graph already plays. The same holds for pause.
bool Graph::run() { return gst_element_set_state(m_playbin, GST_STATE_PLAYING) != GST_STATE_CHANGE_FAILURE; }

bool Graph::pause() { return gst_element_set_state(m_playbin, GST_STATE_PAUSED) != GST_STATE_CHANGE_FAILURE; }

std::optional<double> Graph::duration_seconds() {
    gint64 ns = 0;
    // GStreamer writes an unknown time as -1, so a negative answer counts as none even when the
    // query succeeds.
    if (!gst_element_query_duration(m_playbin, GST_FORMAT_TIME, &ns) || ns < 0) return std::nullopt;
    return static_cast<double>(ns) / GST_SECOND;
}

std::optional<std::uint64_t> Graph::position_ns() {
    gint64 ns = 0;
    if (!gst_element_query_position(m_playbin, GST_FORMAT_TIME, &ns) || ns < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ns);
}

std::optional<double> Graph::position_seconds() {
    const auto ns = position_ns();
    if (!ns) return std::nullopt;
    return static_cast<double>(*ns) / GST_SECOND;
}

void Graph::apply_pending() {
    if (!m_prerolled) return;
    // The position goes first: gst_element_seek_simple seeks with a rate of 1.0, so coming second
    // it would undo the rate just set. Each slot is emptied before its call, so a request is sent
    // once.
    if (m_pendingPosition) seek_seconds(*std::exchange(m_pendingPosition, std::nullopt));
    if (m_pendingRate) set_rate(*std::exchange(m_pendingRate, std::nullopt));
}

bool Graph::seek_seconds(double seconds) {
    // Written as a negated test so that NaN is refused along with negative times.
    if (!(seconds >= 0.0)) return false;
    if (!m_prerolled) {
        // Before preroll the latest request replaces an earlier one, and true means that it was
        // stored, not carried out.
        m_pendingPosition = seconds;
        return true;
    }
    // 12.5 seconds become 12500000000 ns. KEY_UNIT lands on a key frame, so play may resume
    // somewhat away from the time asked for, in exchange for a quick seek.
    const auto ns = static_cast<gint64>(seconds * GST_SECOND);
    return gst_element_seek_simple(m_playbin, GST_FORMAT_TIME,
                                   static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_KEY_UNIT), ns);
}

bool Graph::set_rate(double rate) {
    if (!(rate != 0.0)) return false;
    if (!m_prerolled) {
        m_pendingRate = rate;
        return true;
    }
    // A rate can only be changed by a seek, so the current position is read first to go on from
    // the same spot; with no position known, that is the start.
    const gint64 here = static_cast<gint64>(position_ns().value_or(0));
    const auto flags = static_cast<GstSeekFlags>(GST_SEEK_FLAG_FLUSH | GST_SEEK_FLAG_ACCURATE);
    if (rate > 0)
        return gst_element_seek(m_playbin, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, here, GST_SEEK_TYPE_NONE,
                                GST_CLOCK_TIME_NONE);
    // A negative rate plays a segment from its stop towards its start, so the current position
    // becomes the stop. At 60 seconds with rate -2 the segment is 0 to 60 seconds, played from 60
    // down. The forward case starts here and leaves the end open.
    return gst_element_seek(m_playbin, rate, GST_FORMAT_TIME, flags, GST_SEEK_TYPE_SET, 0, GST_SEEK_TYPE_SET, here);
}

// The gain is playbin's linear factor, where 1.0 leaves the sound unchanged; it is not in
// decibels.
double Graph::volume_gain() {
    gdouble gain = 1.0;
    g_object_get(m_playbin, "volume", &gain, nullptr);
    return gain;
}

void Graph::set_volume_gain(double gain) { g_object_set(m_playbin, "volume", gain, nullptr); }

// The sink is referenced under the lock but called after it, so a slow sink cannot hold up
// handle_bus_message, which takes the same mutex. With no sink known yet the window is only
// stored, and handed over when a sink asks for it.
void Graph::set_window(GraphNativeWindow window) {
    GstElement* overlay = nullptr;
    {
        std::scoped_lock lock(m_windowMutex);
        m_window = window;
        if (m_overlay) overlay = GST_ELEMENT(gst_object_ref(m_overlay));
    }
    if (overlay) {
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(overlay), window);
        gst_object_unref(overlay);
    }
}

bool Graph::fit_window() {
    GstElement* overlay = nullptr;
    {
        std::scoped_lock lock(m_windowMutex);
        if (m_overlay) overlay = GST_ELEMENT(gst_object_ref(m_overlay));
    }
    if (!overlay) return m_frames != nullptr;  // frames go to the frame sink, which fits them itself
    // The whole client area of the window, as the sink finds it.
    gst_video_overlay_set_render_rectangle(GST_VIDEO_OVERLAY(overlay), 0, 0, -1, -1);
    // Has the last picture drawn again, so that the new rectangle shows even while paused.
    gst_video_overlay_expose(GST_VIDEO_OVERLAY(overlay));
    gst_object_unref(overlay);
    return true;
}

// Returns a new reference, which the callers release through Unref. The mutex is needed because
// on_element_added may swap the source on another thread. Null for a file, or until a DVD source
// has been added.
GstPad* Graph::dvd_pad() {
    std::scoped_lock lock(m_dvdMutex);
    if (!m_dvdSource) return nullptr;
    return gst_element_get_static_pad(m_dvdSource, "src");
}

bool Graph::send_command(GstNavigationCommand command) {
    Unref<GstPad> pad{dvd_pad()};
    if (!pad.object) return false;
    // Sending to a source pad hands the event to the element itself. The call takes ownership of
    // the event, so there is nothing to release whatever it returns.
    return gst_pad_send_event(pad.object, gst_navigation_event_new_command(command));
}

bool Graph::send_key(const char* key) {
    Unref<GstPad> pad{dvd_pad()};
    if (!pad.object) return false;
    return gst_pad_send_event(pad.object, gst_navigation_event_new_key_press(key, GST_NAVIGATION_MODIFIER_NONE));
}

// A click is sent as the release of button 1 alone, with no press before it; otherwise only the
// pointer moves.
bool Graph::send_mouse(bool activate, double x, double y) {
    Unref<GstPad> pad{dvd_pad()};
    if (!pad.object) return false;
    GstEvent* event = activate
        ? gst_navigation_event_new_mouse_button_release(1, x, y, GST_NAVIGATION_MODIFIER_NONE)
        : gst_navigation_event_new_mouse_move(x, y, GST_NAVIGATION_MODIFIER_NONE);
    return gst_pad_send_event(pad.object, event);
}

bool Graph::seek_chapter(std::int32_t chapter) {
    const GstFormat format = dvd_format("chapter");
    Unref<GstPad> pad{dvd_pad()};
    if (!pad.object || format == GST_FORMAT_UNDEFINED || chapter < 0) return false;
    // The start value is a chapter number in the source's own format, not a time, and is passed on
    // as given: 3 asks for chapter 3. The stop is left as it was.
    return gst_pad_send_event(pad.object, gst_event_new_seek(1.0, format, GST_SEEK_FLAG_FLUSH, GST_SEEK_TYPE_SET,
                                                             chapter, GST_SEEK_TYPE_NONE, -1));
}

// Goes to the source's pad where seek_seconds goes to playbin, and nothing is kept for later:
// without a source it simply fails.
bool Graph::seek_title_time(std::uint64_t ns) {
    Unref<GstPad> pad{dvd_pad()};
    if (!pad.object) return false;
    return gst_pad_send_event(pad.object, gst_event_new_seek(1.0, GST_FORMAT_TIME, GST_SEEK_FLAG_FLUSH,
                                                             GST_SEEK_TYPE_SET, static_cast<gint64>(ns),
                                                             GST_SEEK_TYPE_NONE, -1));
}

std::optional<std::int32_t> Graph::title_count() {
    const GstFormat format = dvd_format("title");
    Unref<GstPad> pad{dvd_pad()};
    gint64 count = 0;
    if (pad.object && format != GST_FORMAT_UNDEFINED && gst_pad_query_duration(pad.object, format, &count))
        return static_cast<std::int32_t>(count);
    // When the source does not answer, the list of durations from its title message serves for the
    // count. The lock is taken only here because dvd_pad above takes the same mutex itself.
    std::scoped_lock lock(m_dvdMutex);
    if (m_dvd.titleDurations.empty()) return std::nullopt;
    return static_cast<std::int32_t>(m_dvd.titleDurations.size());
}

std::optional<std::uint64_t> Graph::title_duration_ns() {
    Unref<GstPad> pad{dvd_pad()};
    gint64 ns = 0;
    if (!pad.object || !gst_pad_query_duration(pad.object, GST_FORMAT_TIME, &ns) || ns < 0) return std::nullopt;
    return static_cast<std::uint64_t>(ns);
}

std::optional<std::int32_t> Graph::chapter_count() {
    const GstFormat format = dvd_format("chapter");
    Unref<GstPad> pad{dvd_pad()};
    gint64 count = 0;
    if (!pad.object || format == GST_FORMAT_UNDEFINED || !gst_pad_query_duration(pad.object, format, &count))
        return std::nullopt;
    return static_cast<std::int32_t>(count);
}

std::optional<std::pair<std::int32_t, std::int32_t>> Graph::angles() {
    Unref<GstPad> pad{dvd_pad()};
    if (!pad.object) return std::nullopt;
    GstQuery* query = gst_navigation_query_new_angles();
    std::optional<std::pair<std::int32_t, std::int32_t>> result;
    guint current = 0;
    guint count = 0;
    // The pad fills in the query, so it is parsed only after an answer; the pair is the current
    // angle, then the count. The query stays ours and is released either way.
    if (gst_pad_query(pad.object, query) && gst_navigation_query_parse_angles(query, &current, &count))
        result = std::make_pair(static_cast<std::int32_t>(current), static_cast<std::int32_t>(count));
    gst_query_unref(query);
    return result;
}

// An empty list can mean no source, an unanswered query or no command allowed at the moment; the
// caller cannot tell these apart.
std::vector<GstNavigationCommand> Graph::commands() {
    std::vector<GstNavigationCommand> result;
    Unref<GstPad> pad{dvd_pad()};
    if (!pad.object) return result;
    GstQuery* query = gst_navigation_query_new_commands();
    guint count = 0;
    if (gst_pad_query(pad.object, query) && gst_navigation_query_parse_commands_length(query, &count)) {
        for (guint i = 0; i < count; ++i) {
            GstNavigationCommand command;
            if (gst_navigation_query_parse_commands_nth(query, i, &command)) result.push_back(command);
        }
    }
    gst_query_unref(query);
    return result;
}

namespace {

// The caps flowing from the decoder of the current video stream.
GstCaps* current_video_caps(GstElement* playbin) {
    gint current = 0;
    g_object_get(playbin, "current-video", &current, nullptr);
    GstPad* pad = nullptr;
    // current-video is -1 while no stream is selected; stream 0 is then tried. The signal returns
    // a pad reference that must be released, or leaves null when there is no such stream.
    g_signal_emit_by_name(playbin, "get-video-pad", current < 0 ? 0 : current, &pad);
    if (!pad) return nullptr;
    GstCaps* caps = gst_pad_get_current_caps(pad);
    gst_object_unref(pad);
    return caps;
}

}  // namespace

std::optional<std::pair<std::int32_t, std::int32_t>> Graph::video_size() {
    // These caps are null until the stream has been negotiated, which gives nullopt and not a size
    // of 0 x 0. Otherwise they carry a reference, released below.
    GstCaps* caps = current_video_caps(m_playbin);
    if (!caps) return std::nullopt;
    GstVideoInfo info;
    std::optional<std::pair<std::int32_t, std::int32_t>> size;
    if (gst_video_info_from_caps(&info, caps)) size = std::make_pair(GST_VIDEO_INFO_WIDTH(&info), GST_VIDEO_INFO_HEIGHT(&info));
    gst_caps_unref(caps);
    return size;
}

// Hands out a copy made under the lock, so the caller sees one consistent state while the
// callbacks go on changing m_dvd.
DvdFacts Graph::dvd_facts() {
    std::scoped_lock lock(m_dvdMutex);
    return m_dvd;
}

// --- callbacks on GStreamer's threads ---

void Graph::on_source_setup(GstElement*, GstElement* source, gpointer self) {
    auto* graph = static_cast<Graph*>(self);
    // The signal comes before the source is started, in time for the device to take effect. The
    // property is looked up first because setting an unknown one only logs a warning.
    if (g_object_class_find_property(G_OBJECT_GET_CLASS(source), "device"))
        g_object_set(source, "device", graph->m_device.c_str(), nullptr);
}

void Graph::on_element_added(GstBin*, GstBin*, GstElement* element, gpointer self) {
    // The DVD source bin's source: the one element in it without inputs.
    auto* graph = static_cast<Graph*>(self);
    GstObject* parent = gst_object_get_parent(GST_OBJECT(element));
    if (!parent) return;
    GstElementFactory* factory = GST_IS_ELEMENT(parent) ? gst_element_get_factory(GST_ELEMENT(parent)) : nullptr;
    // deep-element-added reports elements at every depth of playbin, so the parent's factory name
    // picks out those that sit directly in the DVD bin.
    const bool inDvdBin = factory && std::strcmp(GST_OBJECT_NAME(factory), "rsndvdbin") == 0;
    gst_object_unref(parent);
    if (!inDvdBin || element->numsinkpads != 0 || GST_IS_BIN(element)) return;
    GstPad* pad = gst_element_get_static_pad(element, "src");
    if (!pad) return;
    gst_pad_add_probe(pad, static_cast<GstPadProbeType>(GST_PAD_PROBE_TYPE_EVENT_DOWNSTREAM | GST_PAD_PROBE_TYPE_BUFFER),
                      &Graph::on_source_event, graph, nullptr);
    gst_object_unref(pad);
    std::scoped_lock lock(graph->m_dvdMutex);
    // A source made later replaces the earlier one. The reference held here keeps the element
    // alive for dvd_pad until then, or until the destructor.
    if (graph->m_dvdSource) gst_object_unref(graph->m_dvdSource);
    graph->m_dvdSource = GST_ELEMENT(gst_object_ref(element));
}

GstFlowReturn Graph::on_new_sample(GstElement* sink, gpointer self) {
    auto* graph = static_cast<Graph*>(self);
    GstSample* sample = gst_app_sink_pull_sample(GST_APP_SINK(sink));
    // Null comes at the end of the stream or while the sink stops, which is no error here.
    if (!sample) return GST_FLOW_OK;
    GstVideoInfo info;
    GstCaps* caps = gst_sample_get_caps(sample);
    GstBuffer* buffer = gst_sample_get_buffer(sample);
    GstVideoFrame frame;
    if (caps && buffer && gst_video_info_from_caps(&info, caps) &&
        gst_video_frame_map(&frame, &info, buffer, GST_MAP_READ)) {
        // The stride comes from the mapped frame, since rows may be padded beyond width times two.
        // The result of show is ignored on purpose: a dropped picture must not stop the stream.
        graph->m_frames->show(static_cast<const std::uint8_t*>(GST_VIDEO_FRAME_PLANE_DATA(&frame, 0)),
                              GST_VIDEO_FRAME_PLANE_STRIDE(&frame, 0), GST_VIDEO_FRAME_WIDTH(&frame),
                              GST_VIDEO_FRAME_HEIGHT(&frame));
        gst_video_frame_unmap(&frame);
    }
    gst_sample_unref(sample);
    return GST_FLOW_OK;
}

GstBusSyncReply Graph::on_bus_message(GstBus*, GstMessage* message, gpointer self) {
    static_cast<Graph*>(self)->handle_bus_message(message);
    // Everything is taken here; nothing waits on the bus. A dropped message
    // is the handler's to release.
    gst_message_unref(message);
    return GST_BUS_DROP;
}

void Graph::handle_bus_message(GstMessage* message) {
    if (gst_is_video_overlay_prepare_window_handle_message(message)) {
        GstElement* sink = GST_ELEMENT(GST_MESSAGE_SRC(message));
        GraphNativeWindow window;
        {
            // The reference lets set_window and fit_window reach this sink later; a newer sink
            // replaces the older one. The window is copied under the lock, and the sink is called
            // after it.
            std::scoped_lock lock(m_windowMutex);
            if (m_overlay) gst_object_unref(m_overlay);
            m_overlay = GST_ELEMENT(gst_object_ref(sink));
            window = m_window;
        }
        gst_video_overlay_set_window_handle(GST_VIDEO_OVERLAY(sink), window);
        return;
    }
    switch (GST_MESSAGE_TYPE(message)) {
    case GST_MESSAGE_ASYNC_DONE:
        // Later flushing seeks end in ASYNC_DONE as well; exchange returns the old value, so only
        // the first one pushes the event. Messages from other elements are passed over.
        if (GST_MESSAGE_SRC(message) == GST_OBJECT(m_playbin) && !m_prerolled.exchange(true))
            m_events.push({kGraphEventPrerolled, 0});
        break;
    case GST_MESSAGE_EOS:
        m_events.push({kGraphEventComplete, 0});
        break;
    case GST_MESSAGE_ERROR: {
        GError* error = nullptr;
        gchar* detail = nullptr;
        gst_message_parse_error(message, &error, &detail);
        platform::debug_printf("Graphrun: graph error: %s (%s)\n", error ? error->message : "?", detail ? detail : "");
        if (error) g_error_free(error);
        g_free(detail);
        // The queue carries numbers only, so the text of the error goes no further than the debug
        // output above.
        m_events.push({kGraphEventErrorAbort, 0});
        break;
    }
    case GST_MESSAGE_ELEMENT: {
        // For a message that is not a navigation one this gives an invalid type, and the test for
        // the DVD structure follows.
        if (gst_navigation_message_get_type(message) == GST_NAVIGATION_MESSAGE_COMMANDS_CHANGED) {
            m_events.push({kGraphEventValidOperationsChange, 0});
            break;
        }
        const GstStructure* s = gst_message_get_structure(message);
        if (!s || !gst_structure_has_name(s, "application/x-gst-dvd")) break;
        if (structure_string(s, "event") != "dvd-title-info") break;
        const GValue* array = gst_structure_get_value(s, "title-durations");
        if (!array || !GST_VALUE_HOLDS_ARRAY(array)) break;
        std::vector<std::uint64_t> durations;
        for (guint i = 0; i < gst_value_array_get_size(array); ++i) {
            const GValue* item = gst_value_array_get_value(array, i);
            // An item of another type is stored as 0 and not skipped, so the later titles keep
            // their index and the size stays the title count.
            durations.push_back(G_VALUE_HOLDS_UINT64(item) ? g_value_get_uint64(item) : 0);
        }
        std::scoped_lock lock(m_dvdMutex);
        m_dvd.titleDurations = std::move(durations);
        break;
    }
    default:
        break;
    }
}

// Only watches: the probe returns GST_PAD_PROBE_OK in every case, so buffers and events flow on
// unchanged.
GstPadProbeReturn Graph::on_source_event(GstPad*, GstPadProbeInfo* info, gpointer self) {
    auto* graph = static_cast<Graph*>(self);
    if (info->type & GST_PAD_PROBE_TYPE_BUFFER) {
        if (GstBuffer* buffer = GST_PAD_PROBE_INFO_BUFFER(info)) graph->take_source_buffer(buffer);
    } else if (GstEvent* event = GST_PAD_PROBE_INFO_EVENT(info)) {
        graph->handle_source_event(event);
    }
    return GST_PAD_PROBE_OK;
}

// "Title 3, Chapter 7" becomes the title domain with 3 and 7. Both tests look at the start of the
// text alone, so what follows does not matter; a text that fits neither, or a title number below
// 1, queues nothing.
void Graph::take_title_tag(const char* text) {
    platform::debug_printf("Graphrun: DVD source is at \"%s\"\n", text);
    // The source names where it is: "DVD Menu", or "Title 1, Chapter 2"
    // (with an angle or the disc's name after).
    std::int32_t domain = 0;
    int title = 0;
    int chapter = 0;
    if (std::strncmp(text, "DVD Menu", 8) == 0) {
        domain = kGraphDomainVideoManagerMenu;
    } else if (std::sscanf(text, "Title %d, Chapter %d", &title, &chapter) == 2 && title > 0) {
        domain = kGraphDomainTitle;
    } else {
        return;
    }
    // Reported when the data that follows plays (take_source_buffer).
    std::scoped_lock lock(m_dvdMutex);
    m_placesAhead.push_back({domain, title, chapter});
}

// Facts are compared with the last ones read (m_buttonsAhead, m_audioAhead) and not with m_dvd,
// which lags behind until playout. Against m_dvd, the same change would be scheduled again by each
// buffer read in between.
void Graph::take_source_buffer(GstBuffer* buffer) {
    GstClockTime stamp = GST_BUFFER_PTS(buffer);
    if (!GST_CLOCK_TIME_IS_VALID(stamp)) stamp = GST_BUFFER_DTS(buffer);
    const PackFacts facts = buffer_facts(buffer);
    std::vector<Place> places;
    GstSegment segment;
    std::optional<std::int32_t> newButtons;
    std::vector<std::pair<std::size_t, AudioShape>> newAudio;
    {
        std::scoped_lock lock(m_dvdMutex);
        if (facts.buttonCount && *facts.buttonCount != m_buttonsAhead) {
            m_buttonsAhead = *facts.buttonCount;
            newButtons = facts.buttonCount;
        }
        for (std::size_t i = 0; i < kDvdAudioStreams; ++i)
            if (facts.audio[i] && facts.audio[i] != m_audioAhead[i]) {
                m_audioAhead[i] = facts.audio[i];
                newAudio.emplace_back(i, *facts.audio[i]);
            }
        // Places wait for the next timed buffer.
        if (GST_CLOCK_TIME_IS_VALID(stamp)) places.swap(m_placesAhead);
        // Copied under the lock because the calculation below runs without it.
        segment = m_sourceSegment;
    }
    if (places.empty() && !newButtons && newAudio.empty()) return;
    // Running time counts from the segment's start, plus its base: at rate 1, a stamp of 12 s in a
    // segment that starts at 10 s with a base of 5 s gives 7 s.
    const GstClockTime runningTime = GST_CLOCK_TIME_IS_VALID(stamp)
        ? gst_segment_to_running_time(&segment, GST_FORMAT_TIME, stamp)
        : GST_CLOCK_TIME_NONE;
    // The action runs later, so it takes its data by value; the bare this is why the destructor
    // ends m_playout before the members it uses.
    m_playout->at(runningTime, [this, places, newButtons, newAudio] {
        // enter_place takes m_dvdMutex itself, so the lock for the other facts comes after the
        // loop.
        for (const Place& place : places) enter_place(place);
        std::scoped_lock lock(m_dvdMutex);
        if (newButtons) m_dvd.buttonCount = *newButtons;
        for (const auto& [stream, shape] : newAudio) m_dvd.audioShapes[stream] = shape;
    });
}

// From the menu to title 2, chapter 1, this pushes a domain change, title 2 and chapter 1; going
// on to chapter 2 pushes only the chapter. A new title reports its chapter even when the number is
// unchanged, and a repeated place pushes nothing.
void Graph::enter_place(const Place& place) {
    std::vector<GraphEvent> events;
    {
        std::scoped_lock lock(m_dvdMutex);
        if (place.domain != m_dvd.domain) events.push_back({kGraphEventDomainChange, place.domain});
        m_dvd.domain = place.domain;
        if (place.domain == kGraphDomainTitle) {
            if (place.title != m_dvd.title) events.push_back({kGraphEventTitleChange, place.title});
            if (place.title != m_dvd.title || place.chapter != m_dvd.chapter)
                events.push_back({kGraphEventChapterStart, place.chapter});
            m_dvd.title = place.title;
            m_dvd.chapter = place.chapter;
        } else {
            // With zeros here, the next title counts as new even if it is the one left for the
            // menu.
            m_dvd.title = 0;
            m_dvd.chapter = 0;
        }
    }
    // Pushed after the lock is released and m_dvd updated, so an owner that reacts at once already
    // finds the new place in dvd_facts.
    m_events.push_all(events);
}

void Graph::handle_source_event(GstEvent* event) {
    if (GST_EVENT_TYPE(event) == GST_EVENT_TAG) {
        GstTagList* tags = nullptr;
        gst_event_parse_tag(event, &tags);
        gchar* title = nullptr;
        if (tags && gst_tag_list_get_string(tags, GST_TAG_TITLE, &title)) {
            take_title_tag(title);
            g_free(title);
        }
        return;
    }
    if (GST_EVENT_TYPE(event) == GST_EVENT_SEGMENT) {
        const GstSegment* segment = nullptr;
        gst_event_parse_segment(event, &segment);
        // Buffer stamps are times, so a segment in another format could not convert them; the
        // previous one stays in use.
        if (!segment || segment->format != GST_FORMAT_TIME) return;
        std::scoped_lock lock(m_dvdMutex);
        // The parsed pointer belongs to the event, so the segment is copied.
        m_sourceSegment = *segment;
        return;
    }
    if (GST_EVENT_TYPE(event) == GST_EVENT_FLUSH_STOP) {
        // What waited to play was flushed away: the places it named are
        // passed now, and the data after the flush times the next ones.
        m_playout->run_all_now();
        return;
    }
    const GstStructure* s = gst_event_get_structure(event);
    if (!s || !gst_structure_has_name(s, "application/x-gst-dvd")) return;
    const std::string kind = structure_string(s, "event");
    platform::debug_printf("Graphrun: DVD source event %s\n", kind.c_str());
    // What follows is stored at once, not at playout. The lock comes this late because
    // take_title_tag, called above, takes it itself.
    std::scoped_lock lock(m_dvdMutex);
    if (kind == "dvd-lang-codes") {
        gboolean flag = FALSE;
        if (gst_structure_get_boolean(s, "video-pal-format", &flag)) m_dvd.pal = flag;
        if (gst_structure_get_boolean(s, "video-widescreen", &flag)) m_dvd.widescreen = flag;
        // Reads entries numbered from 0 until the first missing one, 32 at most: with
        // audio-0-stream and audio-1-stream present, the search ends at audio-2-stream with two
        // entries. The list is cleared first, so streams from an earlier event do not linger.
        const auto streams = [&](const char* prefix, std::vector<DvdFacts::Stream>& out) {
            out.clear();
            for (int i = 0; i < 32; ++i) {
                char field[48];
                std::snprintf(field, sizeof field, "%s-%d-stream", prefix, i);
                if (!gst_structure_has_field(s, field)) break;
                DvdFacts::Stream stream;
                gst_structure_get_int(s, field, &stream.number);
                std::snprintf(field, sizeof field, "%s-%d-format", prefix, i);
                gst_structure_get_int(s, field, &stream.format);
                std::snprintf(field, sizeof field, "%s-%d-language", prefix, i);
                stream.language = structure_string(s, field);
                if (stream.language.size() != 2) stream.language.clear();  // "MENU": none
                out.push_back(stream);
            }
        };
        streams("audio", m_dvd.audio);
        streams("subpicture", m_dvd.subpicture);
    } else if (kind == "dvd-set-audio-track") {
        // gst_structure_get_int leaves its target alone when the field is missing, so the previous
        // track then stays current.
        gst_structure_get_int(s, "logical-id", &m_dvd.currentAudio);
    } else if (kind == "dvd-set-subpicture-track") {
        gst_structure_get_int(s, "logical-id", &m_dvd.currentSubpicture);
        gboolean forced = FALSE;
        if (gst_structure_get_boolean(s, "forced-only", &forced)) m_dvd.subpictureForcedOnly = forced;
    } else if (kind == "dvd-spu-highlight") {
        gst_structure_get_int(s, "button", &m_dvd.button);
    } else if (kind == "dvd-spu-reset-highlight") {
        // 0 stands for no highlighted button.
        m_dvd.button = 0;
    }
}

}  // namespace graphrun
