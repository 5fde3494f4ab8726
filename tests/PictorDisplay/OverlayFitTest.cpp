// The overlay rectangle fitting as tables of {input, expected, why}, and the
// fitted rectangles accepted by a display with those capabilities.
#include <gtest/gtest.h>

#include "OverlayFit.h"

namespace orvex::pictor {
namespace {

using platform::OverlayCaps;

// Checks the arithmetic that turns a wanted picture placement into one the overlay hardware takes.
// Stretch limits are in thousandths, so 1500 means 1.5, and a limit of 0 means none; right and
// bottom edges are exclusive. The table tests feed each function by itself, while the last test
// chains them in the order they depend on each other: effective capabilities, source, destination,
// clipping, then the surface's own check. That test also changes the shared display configuration
// and has to put it back.
constexpr std::uint32_t kStretch = platform::kOverlayCapOverlay | platform::kOverlayCapStretch;

// Alignment values are not parameters: a test that sets an alignment flag here fills in the
// matching align field afterwards.
OverlayCaps caps_with(std::uint32_t flags, std::uint32_t minStretch = 0, std::uint32_t maxStretch = 0) {
    OverlayCaps caps;
    caps.flags = flags;
    caps.minStretch = minStretch;
    caps.maxStretch = maxStretch;
    return caps;
}

bool same(const Rect& a, const Rect& b) {
    return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
}
std::string show(const Rect& r) {
    return "(" + std::to_string(r.left) + "," + std::to_string(r.top) + "," + std::to_string(r.right) + "," +
           std::to_string(r.bottom) + ")";
}

TEST(OverlayFit, SourceRect) {
    // With both alignments the left edge moves first and the width is measured from there: left 3
    // becomes 8, 720 - 8 = 712 goes down to 704, and the right edge lands on 8 + 704 = 712.
    OverlayCaps aligned = caps_with(kStretch | platform::kOverlayCapAlignBoundarySrc | platform::kOverlayCapAlignSizeSrc);
    aligned.srcBoundaryAlign = 8;
    aligned.srcSizeAlign = 32;
    // An alignment of 4 is weaker than the built-in 16, so 718 becomes 704 and not 716.
    OverlayCaps smallAlign = caps_with(kStretch | platform::kOverlayCapAlignSizeSrc);
    smallAlign.srcSizeAlign = 4;
    struct Case {
        Rect source, destination;
        OverlayCaps caps;
        bool noStretch;
        Rect want;
        const char* why;
    };
    const Case cases[] = {
        {{0, 0, 720, 480}, {0, 0, 1000, 700}, caps_with(kStretch, 1500), false, {0, 0, 656, 464},
         "minimum stretch 1.5: 666 -> 656 wide, 466 -> 464 high"},
        {{0, 0, 720, 480}, {0, 0, 1440, 960}, caps_with(kStretch, 1500), false, {0, 0, 720, 480},
         "a destination stretched enough keeps the whole source"},
        {{0, 0, 720, 480}, {0, 0, 410, 302}, caps_with(platform::kOverlayCapOverlay), false, {0, 0, 400, 300},
         "no stretch hardware: cropped to the destination, then aligned"},
        {{0, 0, 720, 480}, {0, 0, 410, 302}, caps_with(kStretch, 1500), true, {0, 0, 400, 300},
         "the no-stretch mark crops even with stretch hardware"},
        {{0, 0, 720, 480}, {0, 0, 410, 302}, caps_with(kStretch, 0), false, {0, 0, 400, 300},
         "no minimum stretch: cropped like a display without stretch"},
        {{0, 0, 720, 480}, {0, 0, 1920, 1080}, caps_with(platform::kOverlayCapOverlay), false, {0, 0, 720, 480},
         "a destination larger than the source crops nothing"},
        {{3, 0, 720, 480}, {0, 0, 1920, 1080}, aligned, false, {8, 0, 712, 480},
         "source left up to the boundary alignment, width 712 down to 32s"},
        {{0, 0, 718, 478}, {0, 0, 1920, 1080}, smallAlign, false, {0, 0, 704, 476},
         "size alignment below 16 counts as 16; height down to 4s"},
        {{0, 0, 720, 480}, {0, 0, 0, 0}, caps_with(kStretch, 1500), false, {0, 0, 0, 0},
         "an empty destination gives an empty source"},
    };
    for (const Case& c : cases) {
        const Rect got = FitSourceRect(c.source, c.destination, c.caps, c.noStretch);
        EXPECT_TRUE(same(got, c.want)) << c.why << ": got " << show(got) << " want " << show(c.want);
    }
}

// Here the rounding goes outwards, unlike the source: left edge down, then width up. For {-7, 0,
// 100, 100} the left becomes -8, the width 108 grows to 112, and the right edge ends at 104.
// Dividing with truncation towards zero would give -4 for that left edge.
TEST(OverlayFit, DestinationRect) {
    OverlayCaps aligned = caps_with(kStretch | platform::kOverlayCapAlignBoundaryDest | platform::kOverlayCapAlignSizeDest);
    aligned.destBoundaryAlign = 4;
    aligned.destSizeAlign = 8;
    struct Case {
        Rect source, destination;
        OverlayCaps caps;
        Rect want;
        const char* why;
    };
    const Case cases[] = {
        {{0, 0, 720, 480}, {0, 0, 2400, 1600}, caps_with(kStretch, 0, 3000), {0, 0, 2160, 1440},
         "beyond a maximum stretch of 3.0 the destination shrinks to 3.0"},
        {{0, 0, 720, 480}, {10, 20, 1450, 980}, caps_with(kStretch, 0, 3000), {10, 20, 1450, 980},
         "within the maximum stretch nothing changes"},
        {{0, 0, 720, 480}, {0, 0, 2400, 1600}, caps_with(platform::kOverlayCapOverlay, 0, 3000), {0, 0, 2400, 1600},
         "without the stretch capability the maximum is not applied"},
        {{0, 0, 720, 480}, {7, 0, 108, 100}, aligned, {4, 0, 108, 100},
         "left down to 4s (width 104 is already a multiple of 8)"},
        {{0, 0, 720, 480}, {8, 0, 109, 100}, aligned, {8, 0, 112, 100}, "width 101 up to 104"},
        {{0, 0, 720, 480}, {-7, 0, 100, 100}, aligned, {-8, 0, 104, 100},
         "a left off screen rounds towards minus; width 108 up to 112"},
    };
    for (const Case& c : cases) {
        const Rect got = FitDestRect(c.source, c.destination, c.caps);
        EXPECT_TRUE(same(got, c.want)) << c.why << ": got " << show(got) << " want " << show(c.want);
    }
}

// What is cut from the destination must be cut from the source at the same scale, or the visible
// part would be squeezed. At scale 2 an overhang of 1020 columns removes 510 from the source,
// leaving 720 - 510 = 210.
TEST(OverlayFit, ClipToScreen) {
    const Rect screen{0, 0, 1920, 1080};
    struct Case {
        Rect source, destination, wantSource, wantDestination;
        const char* why;
    };
    const Case cases[] = {
        {{0, 0, 720, 480}, {-100, -50, 620, 430}, {100, 50, 720, 480}, {0, 0, 620, 430}, "left and top at scale 1"},
        {{0, 0, 720, 480}, {1500, 900, 2940, 1860}, {0, 0, 210, 90}, {1500, 900, 1920, 1080},
         "right and bottom at scale 2: overhang 1020 -> 510 source, 780 -> 390"},
        {{0, 0, 720, 480}, {100, 100, 820, 580}, {0, 0, 720, 480}, {100, 100, 820, 580}, "inside: unchanged"},
    };
    for (const Case& c : cases) {
        // ClipToScreen changes both rectangles in place, so it works on copies of the table's
        // entries.
        Rect source = c.source, destination = c.destination;
        ClipToScreen(source, destination, screen);
        EXPECT_TRUE(same(source, c.wantSource)) << c.why << ": source " << show(source);
        EXPECT_TRUE(same(destination, c.wantDestination)) << c.why << ": destination " << show(destination);
    }
}

TEST(OverlayFit, LetterboxOutputSizeAndCaps) {
    // The two bars differ: the top takes an eighth of 700, rounded down to 87, and the bottom an
    // eighth of the remaining 613, which is 76.
    const Rect box = LetterboxRect({0, 0, 800, 700});
    EXPECT_EQ(box.top, 87);      // 700 / 8
    EXPECT_EQ(box.bottom, 624);  // 700 - 613 / 8
    // Each dimension is the smaller of the fitted source and the given size: 528 from the width
    // pair 656 and 528, 464 from the height pair 464 and 576.
    const OutputSize panScan = OverlayOutputSize({0, 0, 656, 464}, 528, 576);
    EXPECT_EQ(panScan.width, 528u);
    EXPECT_EQ(panScan.height, 464u);
    const OutputSize whole = OverlayOutputSize({0, 0, 720, 480}, 720, 480);
    EXPECT_EQ(whole.width, 720u);
    EXPECT_EQ(whole.height, 480u);
    EXPECT_EQ(OverlayOutputSize({0, 0, 0, 0}, 720, 480).width, 0u);

    // Capabilities that could not be read, or that lack the overlay flag, are taken as able to
    // stretch. Only a set that has the overlay flag without the stretch flag counts as unable to.
    const OverlayCaps unread = EffectiveOverlayCaps(std::nullopt);
    EXPECT_TRUE(unread.flags & platform::kOverlayCapStretch);
    EXPECT_TRUE(unread.flags & platform::kOverlayCapOverlay);
    const OverlayCaps noOverlay = EffectiveOverlayCaps(caps_with(0, 1500));
    EXPECT_TRUE(noOverlay.flags & platform::kOverlayCapStretch);
    EXPECT_EQ(noOverlay.minStretch, 1500u);
    const OverlayCaps plain = EffectiveOverlayCaps(caps_with(platform::kOverlayCapOverlay));
    EXPECT_FALSE(plain.flags & platform::kOverlayCapStretch);
}

// What the fit produces, the display accepts: fitted source, fitted and
// clipped destination, placed on a surface of the picture size.
TEST(OverlayFit, FittedRectanglesArePlaceable) {
    struct Case {
        OverlayCaps caps;
        Rect destination;
        bool noStretch;
    };
    // With destination {33, 17, 1300, 950} the left edge goes down to 32 and the width of 1268 up
    // to 1272, while the source width drops from 720 to 704.
    OverlayCaps aligned = caps_with(kStretch | platform::kOverlayCapAlignBoundaryDest |
                                        platform::kOverlayCapAlignSizeDest | platform::kOverlayCapAlignSizeSrc,
                                    1500, 3000);
    aligned.destBoundaryAlign = 4;
    aligned.destSizeAlign = 8;
    aligned.srcSizeAlign = 32;
    const Case cases[] = {
        {caps_with(kStretch, 1500), {0, 0, 1000, 700}, false},
        {caps_with(kStretch, 1000, 3000), {100, 100, 2700, 1000}, false},
        {caps_with(platform::kOverlayCapOverlay), {0, 0, 500, 300}, false},
        {caps_with(platform::kOverlayCapOverlay), {0, 0, 720, 480}, false},
        {aligned, {33, 17, 1300, 950}, false},
    };
    for (const Case& c : cases) {
        platform::OverlayDisplayConfig config;
        config.caps = c.caps;
        // The configuration must be in place before open, since a display keeps the one it was
        // opened with.
        platform::SetOverlayDisplayConfig(config);
        auto display = platform::OverlayDisplay::open();
        ASSERT_TRUE(display);
        std::unique_ptr<platform::OverlaySurface> surface;
        ASSERT_EQ(display->create_surface(platform::OverlayFormat::Yuy2, 720, 480, true, surface),
                  platform::OverlayStatus::Ok);
        const OverlayCaps caps = EffectiveOverlayCaps(display->caps());
        // The order matters: the maximum stretch in FitDestRect is measured against the already
        // fitted source, and clipping needs the final scale between the two. In the second case a
        // width of 2600 shrinks to 3 * 720 = 2160, which still passes the screen's right edge and
        // is clipped.
        Rect source = FitSourceRect({0, 0, 720, 480}, c.destination, caps, c.noStretch);
        Rect destination = FitDestRect(source, c.destination, caps);
        ClipToScreen(source, destination, display->screen());
        // Without stretch hardware the destination shows the source 1:1.
        if (!(caps.flags & platform::kOverlayCapStretch)) {
            // The source may have been rounded below the destination: 500 wide gives a source of
            // 496, so the destination narrows to 496 too. A size mismatch would be refused without
            // stretch hardware.
            destination.right = destination.left + source.width();
            destination.bottom = destination.top + source.height();
        }
        EXPECT_EQ(surface->update(source, destination, true), platform::OverlayStatus::Ok)
            << show(source) << " -> " << show(destination);
    }
    // The configuration is shared by the whole process, so it would otherwise carry over to later
    // tests.
    platform::ResetOverlayDisplayConfig();
}

}  // namespace
}  // namespace orvex::pictor
