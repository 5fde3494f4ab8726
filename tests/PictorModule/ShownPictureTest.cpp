// What reaches the overlay besides plain frames: colour offsets, the
// interpolating packers, a menu's first picture with its button lit, a
// high-definition picture shrunk into a small
// window, and message 2028 on a display-mode change.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>

#include "DisplayKernels.h"
#include "ModuleState.h"
#include "Overlay.h"
#include "Pictor.h"
#include "ShownFrames.h"
#include "SubpictureDecoder.h"

using namespace pictor_module_test;
using pictor_test::Yuv;

namespace {

TEST(ShownPicture, ColourAdjustRedrawsWithOffsets) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_TRUE(StartPlaying(p, nullptr, 0, stream, false, 90000, kFrameByFrame));
    ASSERT_TRUE(PauseAtPicture(p, 4));
    const Frame before = p.Frames().back();
    const std::size_t count = p.FrameCount();
    // Luma 60 (add 10), Cb 50 (neutral), Cr 35 (subtract 15).
    const std::int32_t adjust = 60 | 50 << 8 | 35 << 16;
    ASSERT_EQ(r.SetProperty(VmProperty::ColourAdjust, &adjust), 0u);
    ASSERT_TRUE(p.WaitFrames(count + 1, 2000));
    const Frame after = p.Frames()[count];
    ASSERT_EQ(after.y.size(), before.y.size());
    for (std::size_t i = 0; i < before.y.size(); ++i)
        ASSERT_EQ(after.y[i], std::min(255, before.y[i] + 10)) << i;
    for (std::size_t i = 0; i < before.cb.size(); ++i) {
        ASSERT_EQ(after.cb[i], before.cb[i]) << i;
        ASSERT_EQ(after.cr[i], std::max(0, before.cr[i] - 15)) << i;
    }
    // The setting outlives the stream (it is the user's); back to neutral.
    const std::int32_t neutral = 50 | 50 << 8 | 50 << 16;
    r.SetProperty(VmProperty::ColourAdjust, &neutral);
    r.Stop();
}

TEST(ShownPicture, ChangedHighlightRedrawsThePausedPicture) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_TRUE(StartPlaying(p, nullptr, 0, stream, false, 90000, kFrameByFrame));
    ASSERT_TRUE(PauseAtPicture(p, 3));
    const std::size_t count = p.FrameCount();
    std::uint8_t highlight[36] = {1, 0, 0, 0};
    highlight[20] = 0x42;
    EXPECT_EQ(r.SetProperty(VmProperty::Highlight, highlight), 0u);
    EXPECT_EQ(p.FrameCount(), count + 1);  // redrawn at once
    EXPECT_EQ(r.SetProperty(VmProperty::Highlight, highlight), 0u);
    EXPECT_EQ(p.FrameCount(), count + 1);  // unchanged: nothing to redraw
    r.Stop();
}

// A still (here a paused picture) drawn before its window is placed shows
// nowhere until something draws it again: every placement, the first at
// the picture's own size among them, hands the picture on screen over again.
TEST(ShownPicture, EveryPlacementShowsThePictureAgain) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_TRUE(StartPlaying(p, nullptr, 0, stream, false, 90000, kFrameByFrame));
    ASSERT_TRUE(PauseAtPicture(p, 3));
    const Frame still = p.Frames().back();
    const std::int32_t w = static_cast<std::int32_t>(still.width), h = static_cast<std::int32_t>(still.height);
    const orvex::Rect placements[] = {
        {0, 0, w, h},            // where the overlay was made: the size stays
        {40, 30, 40 + w, 30 + h},  // moved
        {40, 30, 40 + w, 30 + h},  // placed again where it is
    };
    for (const orvex::Rect& at : placements) {
        const std::size_t count = p.FrameCount();
        EXPECT_EQ(r.SetWindowRect(0, &at), 0u);
        ASSERT_TRUE(p.WaitFrames(count + 1, 2000)) << "placed at " << at.left << "," << at.top << ": not shown";
        const Frame shown = p.Frames().back();
        EXPECT_EQ(shown.destination.left, at.left);
        EXPECT_EQ(shown.destination.top, at.top);
        EXPECT_TRUE(shown.y == still.y) << "another picture than the still";
    }
    r.Stop();
}

// A still as a Video CD menu has it: a stream of one picture, which shows
// at once as the first of its run, ends before the window is placed. Each
// placement afterwards shows that picture where the window now is (it is
// the picture on screen, and stands once its stream has ended).
TEST(ShownPicture, AOnePictureStreamEndedBeforePlacementShowsAtEveryPlacement) {
    const std::vector<std::uint8_t> whole = Fixture("mpeg1_cif.m1v");
    if (whole.empty()) GTEST_SKIP() << "fixture missing";
    // Up to the second picture's start code, then a sequence end.
    std::vector<std::uint8_t> still;
    int pictures = 0;
    for (std::size_t i = 0; i + 3 < whole.size(); ++i) {
        if (whole[i] == 0 && whole[i + 1] == 0 && whole[i + 2] == 1 && whole[i + 3] == 0 && ++pictures == 2) {
            still.assign(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(i));
            break;
        }
    }
    ASSERT_FALSE(still.empty());
    still.insert(still.end(), {0, 0, 1, 0xB7});
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_TRUE(StartPlaying(p, nullptr, 0, still, true));
    ASSERT_TRUE(Producer::WaitNotify(vm_notify::StreamEnded, 20000));
    ASSERT_TRUE(Producer::SettleFlips());
    const std::vector<Frame> drawn = Pictures(p);
    ASSERT_FALSE(drawn.empty()) << "the still was never drawn";
    const Frame still_frame = drawn.back();
    const std::int32_t w = static_cast<std::int32_t>(still_frame.width), h = static_cast<std::int32_t>(still_frame.height);
    const orvex::Rect placements[] = {
        {600, 40, 600 + 2 * w, 40 + 2 * h},  // the window's place from the settings
        {600, 40, 600 + w, 40 + h},          // shrunk to the picture
    };
    for (const orvex::Rect& at : placements) {
        const std::size_t count = p.FrameCount();
        EXPECT_EQ(r.SetWindowRect(0, &at), 0u);
        ASSERT_TRUE(p.WaitFrames(count + 1, 2000)) << "placed at " << at.width() << "x" << at.height() << ": not shown";
        const Frame shown = p.Frames().back();
        EXPECT_EQ(shown.destination.left, at.left);
        EXPECT_EQ(shown.destination.width(), at.width());
        EXPECT_FALSE(IsBlack(shown));
        if (shown.width == still_frame.width && shown.height == still_frame.height) {
            EXPECT_TRUE(shown.y == still_frame.y) << "another picture than the still";
        }
    }
    r.Stop();
}

// While a drain holds the clock more pictures of their own times follow,
// and the held clock may be far ahead of them (pictures that ran late): a
// picture drawn again then shows the subtitle of its own time, and the
// clock expires nothing.
TEST(ShownPicture, ARedrawDuringADrainHoldShowsTheSubtitleOfThePicturesOwnTime) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_TRUE(StartPlaying(p, nullptr, 0, stream, false, 90000, kFrameByFrame));
    ASSERT_TRUE(PauseAtPicture(p, 3));
    const Frame before = p.Frames().back();
    orvex::pictor::ModuleState& vm = orvex::pictor::Vm();
    const std::int64_t own = vm.lastPosition.load();
    // An opaque white block over the picture's top rows, shown around the
    // picture's own time only.
    auto entry = std::make_shared<orvex::pictor::SubpictureEntry>();
    entry->area = {0, 0, 63, 15};
    entry->stride = 64;
    entry->evenX1 = 0;
    entry->evenX2 = 64;
    entry->firstRow = 0;
    entry->lastRow = 15;
    entry->opaque = true;
    entry->colour.assign(64 * 16, 235 | 128 << 8 | 128 << 16);
    entry->contrast.assign(64 * 16, 16);
    entry->code.assign(64 * 16, 1);
    entry->rowVisible.assign(16, 1);
    orvex::pictor::SubpictureQueue& queue = orvex::pictor::SubpictureEntries();
    ASSERT_EQ(queue.Push(entry, own - 900), orvex::pictor::SubpictureQueue::PushResult::Queued);
    queue.CutLast(own + 900);
    vm.stillHold.store(true);
    vm.clock.Set(own + 90000);
    const std::size_t count = p.FrameCount();
    std::uint8_t highlight[36] = {1, 0, 0, 0};
    highlight[20] = 0x17;
    ASSERT_EQ(r.SetProperty(VmProperty::Highlight, highlight), 0u);
    ASSERT_TRUE(p.WaitFrames(count + 1, 2000));
    const Frame after = p.Frames()[count];
    vm.stillHold.store(false);
    EXPECT_EQ(queue.Size(), 1u) << "the held clock expired the subtitle";
    ASSERT_EQ(after.y.size(), before.y.size());
    EXPECT_EQ(after.y[0], 235);
    EXPECT_EQ(after.y[15 * after.width + 63], 235);
    queue.Clear();
    r.Stop();
}

// A menu: its button unit and the NAV pack's highlight both start at the
// time of the menu's first picture. That picture, drawn as soon as it is
// decoded, shows the button lit from the start: each time the menu is
// entered, the second time after a title's pictures moved the position on.
// The button rectangle has an odd right edge and an even left edge; every
// pixel of the unit inside it has the highlight's colour, every one outside
// the unit's own.
TEST(ShownPicture, AMenusFirstPictureShowsItsButtonLitEachTimeTheMenuIsEntered) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    namespace pictor = orvex::pictor;
    constexpr std::int64_t kMenuAt = 90000, kTitleAt = 45 * 90000;
    constexpr std::uint8_t kHighlightIndex = 6, kHighlightY = 81, kHighlightCb = 90, kHighlightCr = 240;
    constexpr std::uint8_t kUnitY = 235;
    const orvex::Rect area{32, 32, 96, 64};    // the unit, columns and rows 32..95, 32..63
    const orvex::Rect button{40, 36, 72, 56};  // the button, columns 40..71, rows 36..55
    Producer p;
    VmInterface& r = p.Record();
    std::uint8_t palette[64] = {};
    palette[4 * kHighlightIndex + 1] = kHighlightY;
    palette[4 * kHighlightIndex + 2] = kHighlightCr;
    palette[4 * kHighlightIndex + 3] = kHighlightCb;
    ASSERT_EQ(r.SetProperty(VmProperty::Palette, palette), 0u);
    // The button unit: opaque white, pattern code 1 everywhere.
    auto unit = std::make_shared<pictor::SubpictureEntry>();
    const auto width = static_cast<std::uint32_t>(area.width()), rows = static_cast<std::uint32_t>(area.height());
    unit->area = {area.left, area.top, area.right - 1, area.bottom - 1};
    unit->stride = width;
    unit->evenX1 = area.left;
    unit->evenX2 = area.right;
    unit->firstRow = area.top;
    unit->lastRow = area.bottom - 1;
    unit->opaque = true;
    unit->colour.assign(std::size_t{width} * rows, kUnitY | 128 << 8 | 128 << 16);
    unit->contrast.assign(std::size_t{width} * rows, 16);
    unit->code.assign(std::size_t{width} * rows, 1);
    unit->rowVisible.assign(rows, 1);
    // The NAV pack's highlight: on from the menu's first picture to its
    // cell's end, pattern code 1 in the highlight colour, opaque.
    std::uint8_t highlight[36] = {};
    auto word = [&highlight](int i, std::uint32_t v) { std::memcpy(highlight + 4 * i, &v, 4); };
    word(0, 1);
    word(1, kMenuAt);
    word(2, kMenuAt + 10 * 90000);
    word(3, static_cast<std::uint32_t>(button.left));
    word(4, static_cast<std::uint32_t>(button.top));
    word(5, static_cast<std::uint32_t>(button.right - 1));
    word(6, static_cast<std::uint32_t>(button.bottom - 1));
    highlight[28 + 1] = kHighlightIndex;
    highlight[32 + 1] = 15;
    pictor::SubpictureQueue& queue = pictor::SubpictureEntries();
    const std::uint8_t noHighlight[36] = {};

    struct Run {
        const char* name;
        std::int64_t at;
        bool menu;
    };
    bool opened = false;
    for (const Run& run : {Run{"first entry", kMenuAt, true}, Run{"a title", kTitleAt, false},
                           Run{"menu entered again", kMenuAt, true}}) {
        SCOPED_TRACE(run.name);
        // What the navigator hands over with the run's first pictures.
        queue.Clear();
        if (run.menu) {
            ASSERT_EQ(queue.Push(unit, run.at), pictor::SubpictureQueue::PushResult::Queued);
        }
        ASSERT_EQ(r.SetProperty(VmProperty::Highlight, run.menu ? highlight : noHighlight), 0u);
        const std::size_t before = Pictures(p).size();
        if (!opened) {
            ASSERT_TRUE(StartPlaying(p, nullptr, 0, stream, false, run.at));
            opened = true;
        } else {
            r.Play();
            p.StartFeeding(stream, run.at, false);
        }
        ASSERT_TRUE(p.WaitFramesUntil([&] { return Pictures(p).size() > before; }, 20000));
        const Frame first = Pictures(p)[before];
        r.Stop();
        if (!run.menu) continue;
        std::size_t wrong = 0;
        for (std::int32_t y = area.top; y < area.bottom; ++y) {
            for (std::int32_t x = area.left; x < area.right; ++x) {
                const bool lit = x >= button.left && x < button.right && y >= button.top && y < button.bottom;
                const std::uint8_t luma = first.y[static_cast<std::size_t>(y) * first.width + static_cast<std::size_t>(x)];
                bool right = luma == (lit ? kHighlightY : kUnitY);
                if (y % 2 == 0 && x % 2 == 0) {
                    const std::size_t c = static_cast<std::size_t>(y / 2) * (first.width / 2) + static_cast<std::size_t>(x / 2);
                    right = right && first.cb[c] == (lit ? kHighlightCb : 128) && first.cr[c] == (lit ? kHighlightCr : 128);
                }
                if (!right && ++wrong <= 4)
                    ADD_FAILURE() << "pixel " << x << "," << y << ": luma " << int(luma) << ", want "
                                  << int(lit ? kHighlightY : kUnitY) << (lit ? " (the button, lit)" : " (the unit)");
            }
        }
        EXPECT_EQ(wrong, 0u);
    }
    queue.Clear();
    r.SetProperty(VmProperty::Highlight, noHighlight);
}

TEST(ShownPicture, InterpolatedFramesAverageNeighbouringLines) {
    const std::string path = pictor_test::FixturePath("mpeg2_ilace.m2v");
    std::vector<std::uint8_t> stream = pictor_test::ReadFile(path);
    if (stream.empty() || !pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "fixture or ffmpeg missing";
    const std::vector<Yuv> ref = pictor_test::DecodeWithFfmpeg(path, 720, 576);
    Producer p;
    ASSERT_TRUE(StartPlaying(p, nullptr, 2, stream, true, 90000, kFrameByFrame));  // interpolated
    ASSERT_TRUE(p.StepUntilEnded(60000));
    const std::vector<Frame> frames = Pictures(p);
    ASSERT_EQ(frames.size(), ref.size());
    const bool byteAverage = orvex::pictor::Vm().group != 0;
    double worst = 99;
    for (std::size_t i = 0; i < frames.size(); ++i) {
        double se = 0;
        std::size_t n = 0;
        for (int y = 0; y + 1 < 576; ++y)
            for (int x = 0; x < 720; ++x, ++n) {
                const int a = ref[i].data[y * 720 + x], b = ref[i].data[(y + 1) * 720 + x];
                const int expected = byteAverage ? (a + b + 1) >> 1 : (a >> 1) + (b >> 1);
                const double d = double(frames[i].y[std::size_t(y) * frames[i].width + x]) - expected;
                se += d * d;
            }
        worst = std::min(worst, Psnr(se, n));
    }
    std::printf("interpolated mpeg2_ilace.m2v: lowest luma PSNR %.2f dB\n", worst);
    EXPECT_GE(worst, 45.0);
}

TEST(ShownPicture, HighDefinitionShrinksIntoASmallWindow) {
    if (!pictor_test::HaveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg not installed";
    const MadeStream made = MakeStream("pictor_module_shrink.m2v", "1920x1080",
                                       "-frames:v 4 -pix_fmt yuv420p -g 4 -bf 0 -q:v 3", 1920, 1080);
    ASSERT_FALSE(made.stream.empty());
    const std::vector<Yuv>& ref = made.reference;
    platform::OverlayDisplayConfig config;
    platform::OverlayCaps caps;
    caps.minStretch = 1000;
    config.caps = caps;
    platform::SetOverlayDisplayConfig(config);
    {
        Producer p;
        VmInterface& r = p.Record();
        ASSERT_TRUE(StartPlaying(p, nullptr, 1, made.stream, false, 90000, kFrameByFrame));  // woven
        // Frame by frame to the third picture: the first is drawn at once,
        // the second and third by steps; the third is the shown frame.
        ASSERT_TRUE(PauseAtPicture(p, 3, 60000));
        const std::size_t count = p.FrameCount();
        const std::size_t shownIndex = Pictures(p).size() - 1;
        // 1920 x 1088 into 960 x 540 at stretch 1.0 at least: 944 x 536.
        const orvex::Rect window{0, 0, 960, 540};
        EXPECT_EQ(r.SetWindowRect(0, &window), 0u);
        ASSERT_TRUE(p.WaitFrames(count + 1, 3000));
        const Frame f = p.Frames().back();
        ASSERT_EQ(f.source.width(), 944);
        ASSERT_EQ(f.source.height(), 536);
        // The same nearest-sample maps over ffmpeg's picture.
        orvex::pictor::ScaleMaps maps;
        ASSERT_TRUE(maps.build(944, 536, 1920, 1088).ok());
        double se = 0;
        std::size_t n = 0;
        int outRow = 0;
        for (int y = 0; y < 1088 && outRow < 536; ++y) {
            if (!maps.line_keep()[y]) continue;
            if (y < 1080)
                for (int x = 0; x < 944; ++x, ++n) {
                    const double d = double(f.y[std::size_t(outRow) * f.width + x]) -
                                     ref[shownIndex].data[std::size_t(y) * 1920 + maps.luma_columns()[x]];
                    se += d * d;
                }
            ++outRow;
        }
        EXPECT_EQ(outRow, 536);
        EXPECT_GE(Psnr(se, n), 40.0);
        r.Stop();
    }
    platform::ResetOverlayDisplayConfig();
}

TEST(ShownPicture, DisplayModeChangeIsAnnouncedWhenAsked) {
    std::vector<std::uint8_t> stream = Fixture("mpeg1_cif.m1v");
    if (stream.empty()) GTEST_SKIP() << "fixture missing";
    Producer p;
    VmInterface& r = p.Record();
    ASSERT_TRUE(StartPlaying(p, &p.Window(), 0, stream, true));
    ASSERT_TRUE(Producer::WaitNotify(vm_notify::StreamEnded, 20000));
    p.WaitFed();
    std::vector<platform::Message> first = p.Window().drain();
    ASSERT_EQ(std::count_if(first.begin(), first.end(),
                            [](const auto& m) { return m.id == platform::kMessageFrameBuffersReady; }),
              1);
    EXPECT_EQ(first[0].lparam, 352 << 16 | 288);
    r.Stop();
    const std::int32_t notify = 1;
    r.SetProperty(VmProperty::DisplayNotify, &notify);
    const std::int32_t panScan[2] = {3, 1};
    r.SetProperty(VmProperty::DisplayMode, panScan);
    r.Play();
    p.StartFeeding(stream, 90000, true);
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (Producer::NotifyCount(vm_notify::StreamEnded) < 2 && std::chrono::steady_clock::now() < until)
        platform::sleep_ms(5);
    p.WaitFed();
    std::vector<platform::Message> second = p.Window().drain();
    ASSERT_EQ(second.size(), 1u);  // same size, mode changed: (0, 0)
    EXPECT_EQ(second[0].id, platform::kMessageFrameBuffersReady);
    EXPECT_EQ(second[0].wparam, 0);
    EXPECT_EQ(second[0].lparam, 0);
    r.Stop();
}

}  // namespace
