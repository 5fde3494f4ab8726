// The overlay fitting rules as the video module applies them when the
// window moves: shrinking within the display's minimum stretch, cropping
// without stretch hardware, letterbox.
#include <gtest/gtest.h>

#include <chrono>

#include "../Pictor/ReferenceDecoder.h"
#include "Overlay.h"
#include "Pictor.h"
#include "Producer.h"

using namespace pictor_module_test;

namespace {

struct FitCase {
    const char* name;
    std::uint32_t capsFlags;
    std::uint32_t minStretch;
    std::int32_t displayMode;  // 0 none, 2 letterbox (aspect 3)
    orvex::Rect destination;
    std::int32_t sourceWidth, sourceHeight;
    orvex::Rect shownAt;
};

class OverlayFitting : public ::testing::TestWithParam<FitCase> {};

TEST_P(OverlayFitting, PlacesTheFittedPicture) {
    const FitCase c = GetParam();
    std::vector<std::uint8_t> stream = pictor_test::ReadFile(pictor_test::FixturePath("mpeg2_prog.m2v"));
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    platform::OverlayDisplayConfig config;
    platform::OverlayCaps caps;
    caps.flags = c.capsFlags;
    caps.minStretch = c.minStretch;
    config.caps = caps;
    platform::SetOverlayDisplayConfig(config);
    {
        Producer p;
        VmInterface& r = p.Record();
        ASSERT_EQ(r.Open(nullptr), 0u);
        if (c.displayMode) {
            const std::int32_t mode[2] = {3, c.displayMode};
            r.SetProperty(VmProperty::DisplayMode, mode);
        }
        r.Play();
        p.StartFeeding(stream, 90000, false);
        ASSERT_TRUE(p.WaitFrames(4, 5000));
        const std::size_t before = p.FrameCount();
        EXPECT_EQ(r.SetWindowRect(0, &c.destination), 0u);
        ASSERT_TRUE(p.WaitFrames(before + 1, 5000));
        const Frame f = p.Frames().back();
        EXPECT_EQ(f.source.width(), c.sourceWidth);
        EXPECT_EQ(f.source.height(), c.sourceHeight);
        if (c.shownAt.width() > 0) {
            EXPECT_EQ(f.destination.top, c.shownAt.top);
            EXPECT_EQ(f.destination.bottom, c.shownAt.bottom);
        }
        EXPECT_EQ(r.Repaint(&c.destination), 0u);  // no colour key needed: succeeds
        // The destination property makes the overlay anew and places the
        // same fitted picture.
        EXPECT_EQ(r.SetProperty(VmProperty::DestRect, &c.destination), 0u);
        // The new overlay is drawn before it is placed; the next redraw
        // (here a changed highlight) shows the placement.
        const std::size_t placed = p.FrameCount();
        const std::uint8_t highlight[36] = {1, 2, 3};
        r.SetProperty(VmProperty::Highlight, highlight);
        ASSERT_TRUE(p.WaitFrames(placed + 1, 5000));
        EXPECT_EQ(p.Frames().back().source.width(), c.sourceWidth);
        r.Stop();
    }
    platform::ResetOverlayDisplayConfig();
}

INSTANTIATE_TEST_SUITE_P(
    Rules, OverlayFitting,
    ::testing::Values(
        // 1000 x 700 with minimum stretch 1500: 666 -> 656 wide, 466 -> 464 high.
        FitCase{"MinimumStretch", platform::kOverlayCapOverlay | platform::kOverlayCapStretch, 1500, 0,
                {0, 0, 1000, 700}, 656, 464, {}},
        // No stretch hardware: the source is cropped to the destination.
        FitCase{"NoStretchCrops", platform::kOverlayCapOverlay, 0, 0, {100, 100, 740, 580}, 640, 480, {}},
        // Letterbox takes an eighth off the top and of the rest off the bottom;
        // without a minimum stretch the taller source is cropped to 441 -> 440 lines.
        FitCase{"Letterbox", platform::kOverlayCapOverlay | platform::kOverlayCapStretch, 0, 2, {0, 0, 720, 576}, 720,
                440, {0, 72, 720, 513}},
        // A destination wider than 4:3 is a wide picture's own window: no
        // bars, the whole picture fills it.
        FitCase{"WideWindowIsNotLetterboxed", platform::kOverlayCapOverlay | platform::kOverlayCapStretch, 0, 2,
                {0, 0, 1024, 576}, 720, 576, {0, 0, 1024, 576}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
