// The in-memory overlay surface: configuration, lock, flip and the frame
// sink, placement checks, lost surfaces, colour keys.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>
#include <thread>

#include "DisplayKernels.h"
#include "Overlay.h"

namespace platform {
namespace {

// Takes overlay surfaces through their cycle of lock, draw, unlock and flip, and compares what the
// frame sink receives with what was drawn. The sink and the display configuration are shared by
// the whole process, so the fixture sets both up around each test, and a configuration must be set
// before the display that is to use it is opened. The fixture's sink copies each frame into a
// list, because a frame's bytes belong to the surface's buffers. Tests about deferred delivery,
// held frames or sink replacement check how long those buffers and sinks stay in use.
struct Received {
    std::vector<std::uint8_t> bytes;
    OverlayFrame frame;
};

// Every test starts from the default display and no sink, and leaves it so.
class OverlaySurfaceTest : public ::testing::Test {
protected:
    void SetUp() override {
        ResetOverlayDisplayConfig();
        SetOverlayFrameSink([this](const OverlayFrame& f) {
            // The copy spans pitch * height, padding included, so tests can index it with the same
            // pitch as the surface.
            Received r{std::vector<std::uint8_t>(f.bytes, f.bytes + static_cast<std::size_t>(f.pitch) * f.height), f};
            // The pointer is cleared because the buffer behind it may be redrawn or freed after
            // this call; tests read the copied bytes.
            r.frame.bytes = nullptr;
            frames.push_back(std::move(r));
        });
    }
    // The sink goes first: it captures this fixture, which is destroyed after TearDown.
    void TearDown() override {
        SetOverlayFrameSink(nullptr);
        ResetOverlayDisplayConfig();
    }
    // Opens a fresh display with the current configuration and replaces the one held before, so a
    // surface from an earlier call has to work without its display. The checks are EXPECT because
    // ASSERT returns without a value and does not compile in a function that returns one.
    std::unique_ptr<OverlaySurface> make(OverlayFormat format, std::uint32_t w, std::uint32_t h, bool backBuffer) {
        display = OverlayDisplay::open();
        EXPECT_TRUE(display);
        std::unique_ptr<OverlaySurface> surface;
        EXPECT_EQ(display->create_surface(format, w, h, backBuffer, surface), OverlayStatus::Ok);
        return surface;
    }
    std::unique_ptr<OverlayDisplay> display;
    // Delivered frames in the order of their arrival; a deferred flip shows up here once it is
    // delivered, not when it is flipped.
    std::vector<Received> frames;
};

// For the direct-colour formats that get a key, it is the same dark grey packed by the masks:
// 0x2084 splits into 4, 4, 4 under 5-6-5, and so does 0x1084 under 5-5-5. On a palette display the
// key is an index. Formats without a rule give 0.
TEST(OverlayColourKey, ChosenFromThePrimaryFormat) {
    struct Case {
        PrimaryFormat format;
        std::uint32_t key;
        const char* why;
    };
    const Case cases[] = {
        {{true, 8, 0, 0, 0}, 253, "8-bit palette"},
        {{true, 16, 0xF800, 0x07E0, 0x001F}, 0x2084, "5-6-5"},
        {{true, 16, 0x7C00, 0x03E0, 0x001F}, 0x1084, "5-5-5"},
        {{true, 16, 0x0F00, 0x00F0, 0x000F}, 0, "other 16-bit masks"},
        {{true, 24, 0xFF0000, 0xFF00, 0xFF}, 0x040404, "24-bit"},
        {{true, 32, 0xFF0000, 0xFF00, 0xFF}, 0x040404, "32-bit"},
        {{false, 32, 0, 0, 0}, 0, "no RGB format"},
        {{true, 4, 0, 0, 0}, 0, "4-bit"},
    };
    for (const Case& c : cases) EXPECT_EQ(OverlayColourKey(c.format), c.key) << c.why;
}

TEST_F(OverlaySurfaceTest, LockGivesTheBackBufferAndFlipSendsIt) {
    auto surface = make(OverlayFormat::Yuy2, 720, 480, true);
    EXPECT_EQ(surface->back_buffer_count(), 1u);
    EXPECT_EQ(surface->pitch(), 1472);  // 1440 rounded up to 64
    // A new surface is black in its byte order.
    EXPECT_EQ(surface->front()[0], 0x00);
    EXPECT_EQ(surface->front()[1], 0x80);

    // Three rounds on a front and a back buffer make the drawing come back to a buffer that was
    // shown before.
    for (std::uint8_t value : {std::uint8_t{10}, std::uint8_t{20}, std::uint8_t{30}}) {
        std::uint8_t* data = nullptr;
        std::int32_t pitch = 0;
        ASSERT_EQ(surface->lock(data, pitch), OverlayStatus::Ok);
        EXPECT_EQ(pitch, surface->pitch());
        EXPECT_NE(data, surface->front());  // drawing never touches what is shown
        // A row has 720 * 2 = 1440 picture bytes; the remaining 32 bytes of the pitch are padding
        // and stay as they are.
        for (std::uint32_t row = 0; row < 480; ++row) std::memset(data + row * pitch, value, 1440);
        // A locked surface refuses both a second lock and a flip, so a half-drawn picture cannot
        // be shown. The refusal leaves the lock in place, and the unlock below still succeeds.
        EXPECT_EQ(surface->lock(data, pitch), OverlayStatus::Busy);
        EXPECT_EQ(surface->flip(), OverlayStatus::Busy);
        ASSERT_EQ(surface->unlock(), OverlayStatus::Ok);
        ASSERT_EQ(surface->flip(), OverlayStatus::Ok);
        EXPECT_EQ(surface->front()[0], value);
    }
    // An unlock without a lock is refused with the same status.
    EXPECT_EQ(surface->unlock(), OverlayStatus::Busy);
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        const OverlayFrame& f = frames[i].frame;
        EXPECT_EQ(f.format, OverlayFormat::Yuy2);
        EXPECT_EQ(f.width, 720u);
        EXPECT_EQ(f.height, 480u);
        EXPECT_EQ(f.pitch, 1472);
        EXPECT_EQ(frames[i].bytes[0], 10 * (i + 1));
        // The last picture byte of the last row: row 479, byte 1439. Together with byte 0 it shows
        // that the frame has its full extent.
        EXPECT_EQ(frames[i].bytes[479 * 1472 + 1439], 10 * (i + 1));
        if (i > 0) {
            // The refused flips in between use up no sequence number.
            EXPECT_EQ(f.sequence, frames[i - 1].frame.sequence + 1);
        }
    }
}

TEST_F(OverlaySurfaceTest, WithoutBackBufferTheOnlyBufferIsPresented) {
    auto surface = make(OverlayFormat::Uyvy, 64, 32, false);
    EXPECT_EQ(surface->back_buffer_count(), 0u);
    EXPECT_EQ(surface->front()[0], 0x80);  // UYVY black: 80 00 80 00
    EXPECT_EQ(surface->front()[1], 0x00);
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;
    ASSERT_EQ(surface->lock(data, pitch), OverlayStatus::Ok);
    // With a single buffer the lock hands out the shown buffer itself, so drawing changes the
    // front before any flip.
    EXPECT_EQ(data, surface->front());
    data[0] = 77;
    ASSERT_EQ(surface->unlock(), OverlayStatus::Ok);
    ASSERT_EQ(surface->flip(), OverlayStatus::Ok);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_EQ(frames[0].frame.format, OverlayFormat::Uyvy);
    EXPECT_EQ(frames[0].bytes[0], 77);
}

// A flip whose delivery waits (its maker still holds a lock of its own)
// keeps the bytes it flipped while the surface draws and flips on: with a
// back buffer or without one, however many flips come between.
TEST_F(OverlaySurfaceTest, DeferredFlipKeepsItsPictureUntilDelivered) {
    for (const bool backBuffer : {true, false}) {
        // Both passes share one fixture, so the first pass's frames must go before the counts
        // below.
        frames.clear();
        auto surface = make(OverlayFormat::Yuy2, 64, 32, backBuffer);
        auto draw = [&](std::uint8_t value) {
            std::uint8_t* data = nullptr;
            std::int32_t pitch = 0;
            ASSERT_EQ(surface->lock(data, pitch), OverlayStatus::Ok);
            std::memset(data, value, static_cast<std::size_t>(pitch) * 32);
            ASSERT_EQ(surface->unlock(), OverlayStatus::Ok);
        };
        draw(1);
        // Passing a delivery to flip separates showing the picture from sending it: the surface
        // moves on at once, and the sink is called from deliver().
        OverlayDelivery first;
        ASSERT_EQ(surface->flip(first), OverlayStatus::Ok);
        ASSERT_TRUE(first);
        EXPECT_TRUE(frames.empty()) << "a deferred flip reached the sink before its delivery";
        for (std::uint8_t v = 2; v <= 4; ++v) {
            draw(v);
            ASSERT_EQ(surface->flip(), OverlayStatus::Ok);  // delivered at once
        }
        // The pending delivery holds back neither the surface nor the later flips: 2, 3 and 4 have
        // all arrived, and 4 is on show.
        EXPECT_EQ(surface->front()[0], 4);
        ASSERT_EQ(frames.size(), 3u);
        EXPECT_EQ(frames.back().bytes[0], 4);
        // Later flips were shown meanwhile: the stale one is dropped, not
        // sent out of order.
        first.deliver();
        // A delivery is used up by deliver() even when its frame is dropped.
        EXPECT_FALSE(first);
        EXPECT_EQ(frames.size(), 3u) << (backBuffer ? "back buffer" : "single buffer");
    }
}

// Unlike a stale flip, none of these is overtaken: they are delivered in the order they were made,
// so all three arrive. With three pictures pending on a surface of two buffers, each needs storage
// that later drawing does not touch.
TEST_F(OverlaySurfaceTest, DeferredFlipsReachTheSinkInFlipOrderWithTheirOwnBytes) {
    auto surface = make(OverlayFormat::Uyvy, 64, 32, true);
    std::vector<OverlayDelivery> held;
    for (std::uint8_t v = 1; v <= 3; ++v) {
        std::uint8_t* data = nullptr;
        std::int32_t pitch = 0;
        ASSERT_EQ(surface->lock(data, pitch), OverlayStatus::Ok);
        std::memset(data, v, static_cast<std::size_t>(pitch) * 32);
        ASSERT_EQ(surface->unlock(), OverlayStatus::Ok);
        // The vector grows without a reserve, so earlier deliveries are moved to new storage while
        // still pending and must keep their frames.
        held.emplace_back();
        ASSERT_EQ(surface->flip(held.back()), OverlayStatus::Ok);
    }
    surface.reset();  // the bytes outlive the surface until delivered
    // The counters run across surfaces and tests, so they are compared with each other and not
    // with fixed numbers. This relies on earlier flips having been settled before the test began.
    EXPECT_EQ(OverlayFlipsDelivered() + 3, OverlayFlipsMade());
    for (OverlayDelivery& d : held) d.deliver();
    EXPECT_EQ(OverlayFlipsDelivered(), OverlayFlipsMade());
    ASSERT_EQ(frames.size(), 3u);
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(frames[i].bytes[0], i + 1);
        // Byte 127 of row 31 is the last picture byte: 64 pixels of 2 bytes, 32 rows.
        EXPECT_EQ(frames[i].bytes[31 * frames[i].frame.pitch + 127], i + 1);
        EXPECT_EQ(frames[i].frame.format, OverlayFormat::Uyvy);
    }
}

// A sink that keeps a frame past its call keeps that frame's bytes: the
// surface draws into another buffer meanwhile, with a back buffer or not,
// and the kept bytes outlive the surface. Let go, the buffer is drawn into
// again in place.
TEST_F(OverlaySurfaceTest, AHeldFrameKeepsItsBytesUntilLetGo) {
    for (const bool backBuffer : {true, false}) {
        std::vector<OverlayFrameHold> holds;
        std::vector<const std::uint8_t*> held_bytes;
        // This replaces the fixture's sink, so frames stays empty here. The lambda refers to
        // vectors that live for one pass of the loop and must be uninstalled before the pass ends.
        SetOverlayFrameSink([&](const OverlayFrame& f) {
            holds.push_back(HoldOverlayFrame(f));
            // The raw pointer may be kept because the hold taken just before keeps its buffer
            // alive.
            held_bytes.push_back(f.bytes);
        });
        auto surface = make(OverlayFormat::Yuy2, 64, 32, backBuffer);
        // Returns the address it drew to, so the caller can tell which buffer the surface picked.
        auto draw = [&](std::uint8_t value) {
            std::uint8_t* data = nullptr;
            std::int32_t pitch = 0;
            EXPECT_EQ(surface->lock(data, pitch), OverlayStatus::Ok);
            std::memset(data, value, static_cast<std::size_t>(pitch) * 32);
            EXPECT_EQ(surface->unlock(), OverlayStatus::Ok);
            EXPECT_EQ(surface->flip(), OverlayStatus::Ok);
            return data;
        };
        for (std::uint8_t v = 1; v <= 4; ++v) draw(v);
        ASSERT_EQ(holds.size(), 4u);
        for (std::size_t i = 0; i < 4; ++i) {
            EXPECT_TRUE(holds[i]);
            EXPECT_EQ(held_bytes[i][0], i + 1) << "frame " << i << (backBuffer ? ", back buffer" : ", single buffer");
            // The very last byte, 4095: a row of 128 bytes is already a multiple of 64, so there
            // is no padding.
            EXPECT_EQ(held_bytes[i][64 * 2 * 32 - 1], i + 1);
        }
        // Let go of all but the last: with a back buffer, the next drawing
        // lands in the buffer of the frame before it, in place.
        const std::uint8_t* before_last = held_bytes[2];
        // Frame 4 stays held while the buffers of frames 1 to 3 become free. Their pointers remain
        // in the list, but from here on the one for frame 3 is just compared, not read through.
        holds.erase(holds.begin(), holds.begin() + 3);
        // Without a sink the next flip adds no new hold, and nothing refers to the vectors once
        // they are gone.
        SetOverlayFrameSink(nullptr);
        const std::uint8_t* drawn = draw(5);
        // With a single buffer the shown one is still held, so the surface must draw elsewhere;
        // which buffer it takes is left open.
        if (backBuffer) {
            EXPECT_EQ(drawn, before_last) << "a buffer let go is drawn into again";
        }
        EXPECT_EQ(held_bytes[3][0], 4) << "the frame still held is untouched";
        surface.reset();
        EXPECT_EQ(held_bytes[3][100], 4) << "held bytes outlive their surface";
    }
    EXPECT_FALSE(HoldOverlayFrame(OverlayFrame{})) << "no frame, nothing held";
}

// A packer writes straight into the locked surface, the sink sees its bytes.
TEST_F(OverlaySurfaceTest, PackedPictureReachesTheSink) {
    using namespace orvex::pictor;
    constexpr std::uint32_t w = 64, h = 32;
    auto surface = make(OverlayFormat::Yuy2, w, h, true);
    // Chroma has half as many rows as the picture, each as wide as a luma row: 64 * 16 = 1024
    // bytes.
    std::vector<std::uint8_t> luma(w * h), chroma(w * h / 2);
    // The products wrap at 256, and as 7 and 3 are odd, any 256 bytes in a row are all different,
    // so a shifted byte shows up.
    for (std::size_t i = 0; i < luma.size(); ++i) luma[i] = static_cast<std::uint8_t>(i * 7);
    for (std::size_t i = 0; i < chroma.size(); ++i) chroma[i] = static_cast<std::uint8_t>(i * 3);
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;
    ASSERT_EQ(surface->lock(data, pitch), OverlayStatus::Ok);
    // The packer takes the bytes to skip after each row, not the pitch itself: 128 - 2 * 64 = 0
    // here.
    GetWeavePackTable().entries[WeavePackTable::index(false, false, 7)](data, luma.data(), chroma.data(), w, h,
                                                                       pitch - 2 * w, 0, PackContext{});
    ASSERT_EQ(surface->unlock(), OverlayStatus::Ok);
    ASSERT_EQ(surface->flip(), OverlayStatus::Ok);
    ASSERT_EQ(frames.size(), 1u);
    const auto& bytes = frames[0].bytes;
    for (std::uint32_t row = 0; row < h; ++row) {
        for (std::uint32_t x = 0; x < w; ++x) {
            // YUY2 alternates luma and chroma: luma x sits at byte 2x, chroma x at 2x + 1. Picture
            // rows 0 and 1 both use chroma row 0, rows 2 and 3 use row 1.
            ASSERT_EQ(bytes[row * pitch + 2 * x], luma[row * w + x]);
            ASSERT_EQ(bytes[row * pitch + 2 * x + 1], chroma[(row / 2) * w + x]);
        }
    }
}

TEST_F(OverlaySurfaceTest, FormatsAndBackBufferFollowTheConfig) {
    OverlayDisplayConfig config;
    config.yuy2 = false;
    config.backBuffer = false;
    // An alignment of 1 turns the rounding off, so the pitch is exactly 720 * 2 = 1440.
    config.pitchAlign = 1;
    SetOverlayDisplayConfig(config);
    display = OverlayDisplay::open();
    ASSERT_TRUE(display);
    std::unique_ptr<OverlaySurface> surface;
    EXPECT_EQ(display->create_surface(OverlayFormat::Yuy2, 720, 480, false, surface), OverlayStatus::FormatUnsupported);
    EXPECT_EQ(display->create_surface(OverlayFormat::Uyvy, 720, 480, true, surface), OverlayStatus::NoBackBuffer);
    // The refused calls leave the output pointer empty.
    EXPECT_FALSE(surface);
    EXPECT_EQ(display->create_surface(OverlayFormat::Uyvy, 0, 480, false, surface), OverlayStatus::InvalidRect);
    ASSERT_EQ(display->create_surface(OverlayFormat::Uyvy, 720, 480, false, surface), OverlayStatus::Ok);
    EXPECT_EQ(surface->pitch(), 1440);

    // Editing the local copy has no effect until it is set again.
    config.displayAvailable = false;
    SetOverlayDisplayConfig(config);
    EXPECT_FALSE(OverlayDisplay::open());
    // The display opened earlier keeps its config.
    EXPECT_EQ(display->screen().right, 1920);
}

TEST_F(OverlaySurfaceTest, CapabilitiesScreenAndColourKey) {
    OverlayDisplayConfig config;
    OverlayCaps caps;
    caps.flags = kOverlayCapOverlay | kOverlayCapStretch | kOverlayCapAlignSizeSrc;
    caps.minStretch = 1500;
    caps.maxStretch = 8000;
    caps.srcSizeAlign = 32;
    config.caps = caps;
    config.screenWidth = 1280;
    config.screenHeight = 1024;
    // These are the 5-6-5 masks of the colour key table, hence the key 0x2084 below.
    config.primary = {true, 16, 0xF800, 0x07E0, 0x001F};
    SetOverlayDisplayConfig(config);
    display = OverlayDisplay::open();
    ASSERT_TRUE(display);
    ASSERT_TRUE(display->caps().has_value());
    EXPECT_EQ(display->caps()->minStretch, 1500u);
    EXPECT_EQ(display->caps()->srcSizeAlign, 32u);
    EXPECT_EQ(display->screen().right, 1280);
    EXPECT_EQ(display->screen().bottom, 1024);
    EXPECT_EQ(display->colour_key(), 0x2084u);
    EXPECT_TRUE(display->fill_colour_key({0, 0, 100, 100}));
    EXPECT_TRUE(display->restore_primary());

    // A display whose capabilities cannot be read still opens; callers have to handle the empty
    // value.
    config.caps = std::nullopt;
    SetOverlayDisplayConfig(config);
    EXPECT_FALSE(OverlayDisplay::open()->caps().has_value());
}

TEST_F(OverlaySurfaceTest, PlacementIsCheckedAgainstTheCapabilities) {
    OverlayDisplayConfig config;
    OverlayCaps caps;
    caps.flags = kOverlayCapOverlay | kOverlayCapStretch | kOverlayCapAlignBoundarySrc | kOverlayCapAlignSizeDest;
    caps.minStretch = 1500;
    caps.maxStretch = 3000;
    caps.srcBoundaryAlign = 8;
    caps.destSizeAlign = 4;
    config.caps = caps;
    SetOverlayDisplayConfig(config);
    auto surface = make(OverlayFormat::Yuy2, 720, 480, true);
    struct Case {
        orvex::Rect source, destination;
        OverlayStatus want;
        const char* why;
    };
    // The limits apply to both directions. 1000 / 656 = 1.52 and 700 / 464 = 1.51 just pass the
    // minimum of 1.5, while the full source gives 1000 / 720 = 1.39. Several refused cases keep a
    // stretch of about 2.0, so that the alignment or the bounds must be what refuses them.
    const Case cases[] = {
        {{0, 0, 656, 464}, {0, 0, 1000, 700}, OverlayStatus::Ok, "the fitted minimum-stretch case"},
        {{0, 0, 720, 480}, {0, 0, 1000, 700}, OverlayStatus::InvalidRect, "below the minimum stretch"},
        {{0, 0, 100, 100}, {0, 0, 400, 400}, OverlayStatus::InvalidRect, "above the maximum stretch"},
        {{4, 0, 484, 480}, {0, 0, 960, 960}, OverlayStatus::InvalidRect, "source left off the boundary alignment"},
        {{0, 0, 480, 480}, {0, 0, 962, 960}, OverlayStatus::InvalidRect, "destination width off the size alignment"},
        {{0, 0, 721, 480}, {0, 0, 1440, 960}, OverlayStatus::InvalidRect, "source beyond the surface"},
        {{0, 0, 720, 480}, {1000, 0, 2440, 960}, OverlayStatus::InvalidRect, "destination beyond the screen"},
        {{0, 0, 720, 480}, {0, 0, 0, 960}, OverlayStatus::InvalidRect, "empty destination"},
    };
    for (const Case& c : cases) EXPECT_EQ(surface->update(c.source, c.destination, true), c.want) << c.why;
    // Empty rectangles would be refused for a visible overlay.
    EXPECT_EQ(surface->update({}, {}, false), OverlayStatus::Ok);  // hiding needs no rectangles

    // Placement travels with the flipped frames.
    ASSERT_EQ(surface->update({0, 0, 656, 464}, {8, 8, 1008, 708}, true), OverlayStatus::Ok);
    ASSERT_EQ(surface->flip(), OverlayStatus::Ok);
    // The single frame comes from the flip; the placement calls above sent nothing to the sink.
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_TRUE(frames[0].frame.visible);
    EXPECT_EQ(frames[0].frame.source.right, 656);
    EXPECT_EQ(frames[0].frame.destination.left, 8);
    EXPECT_EQ(frames[0].frame.destination.bottom, 708);

    config.caps->flags = kOverlayCapOverlay;
    config.caps->minStretch = 0;
    SetOverlayDisplayConfig(config);
    auto fixed = make(OverlayFormat::Yuy2, 720, 480, true);
    // Without the stretch flag a size difference has a status of its own, apart from InvalidRect;
    // equal sizes pass at any position that fits the screen.
    EXPECT_EQ(fixed->update({0, 0, 720, 480}, {0, 0, 1000, 700}, true), OverlayStatus::NoStretchHardware);
    EXPECT_EQ(fixed->update({0, 0, 400, 300}, {50, 50, 450, 350}, true), OverlayStatus::Ok);
}

TEST_F(OverlaySurfaceTest, LostSurfacesFailUntilRestored) {
    auto surface = make(OverlayFormat::Yuy2, 64, 32, true);
    // This second make() replaces the display that created the first surface, which is used on its
    // own from here.
    auto other = make(OverlayFormat::Uyvy, 64, 32, false);
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;

    surface->simulate_lost();
    EXPECT_TRUE(surface->is_lost());
    EXPECT_FALSE(other->is_lost());
    EXPECT_EQ(surface->lock(data, pitch), OverlayStatus::SurfaceLost);
    EXPECT_EQ(surface->flip(), OverlayStatus::SurfaceLost);
    EXPECT_EQ(surface->update({0, 0, 64, 32}, {0, 0, 64, 32}, true), OverlayStatus::SurfaceLost);
    // Restoring makes the same surface usable again, without creating a new one.
    EXPECT_EQ(surface->restore(), OverlayStatus::Ok);
    EXPECT_EQ(surface->lock(data, pitch), OverlayStatus::Ok);
    EXPECT_EQ(surface->unlock(), OverlayStatus::Ok);

    // A display mode change loses every surface that exists, not later ones.
    SimulateOverlaySurfacesLost();
    EXPECT_TRUE(surface->is_lost());
    EXPECT_TRUE(other->is_lost());
    auto later = make(OverlayFormat::Yuy2, 64, 32, true);
    EXPECT_FALSE(later->is_lost());
    EXPECT_EQ(other->flip(), OverlayStatus::SurfaceLost);
    EXPECT_EQ(other->restore(), OverlayStatus::Ok);
    EXPECT_EQ(other->flip(), OverlayStatus::Ok);
    // Of the flips tried here a single one succeeded, so the failed ones sent no frame.
    EXPECT_EQ(frames.size(), 1u);
}

TEST_F(OverlaySurfaceTest, WithoutASinkFlipsStillSucceed) {
    SetOverlayFrameSink(nullptr);
    auto surface = make(OverlayFormat::Yuy2, 64, 32, true);
    EXPECT_EQ(surface->flip(), OverlayStatus::Ok);
    EXPECT_TRUE(frames.empty());
}

// The render thread flips while the window thread swaps sinks: once
// SetOverlayFrameSink returns, the old sink is never called again.
TEST_F(OverlaySurfaceTest, ReplacingTheSinkWaitsForARunningCall) {
    auto surface = make(OverlayFormat::Yuy2, 64, 32, true);
    // The sinks run on the render thread while the test thread sets and reads these, so they are
    // atomic.
    std::atomic<bool> stop{false};
    std::atomic<int> oldCalls{0};
    std::atomic<bool> oldRetired{false};
    std::atomic<bool> calledAfterRetire{false};
    // The old sink reports a call that begins after its retirement. It refers to locals of this
    // test, which is the very case where a late call would touch dead objects.
    SetOverlayFrameSink([&](const OverlayFrame&) {
        if (oldRetired.load()) calledAfterRetire = true;
        oldCalls.fetch_add(1);
    });
    std::thread render([&] {
        while (!stop.load()) {
            std::uint8_t* data = nullptr;
            std::int32_t pitch = 0;
            if (surface->lock(data, pitch) == OverlayStatus::Ok) {
                data[0] = 1;
                (void)surface->unlock();
                (void)surface->flip();
            }
        }
    });
    while (oldCalls.load() < 50) std::this_thread::yield();
    std::atomic<int> newCalls{0};
    // Returning from this call is the promise under test: a running call of the old sink has
    // finished and no new one starts.
    SetOverlayFrameSink([&](const OverlayFrame&) { newCalls.fetch_add(1); });
    // Set after the swap has returned, not before, as calls up to that moment are allowed. The
    // wait for 50 calls of the new sink then gives a late call to the old one time to appear.
    oldRetired = true;
    while (newCalls.load() < 50) std::this_thread::yield();
    stop = true;
    // Joining comes before the sink is removed and the locals go, since the thread uses stop and
    // the surface.
    render.join();
    // The new sink refers to newCalls, which ends with this function, before TearDown would clear
    // the sink.
    SetOverlayFrameSink(nullptr);
    EXPECT_FALSE(calledAfterRetire.load());
}

}  // namespace
}  // namespace platform
