// The Video CD caption controls against a scripted navigator and caption
// engine: the caption clock and segment timing as tables, the tick, the
// rows drawn into the labels, skips, and the segment messages.
#include <gtest/gtest.h>

#include <QWidget>
#include <cstring>
#include <string>
#include <vector>

#include "VcdCaptions.h"

namespace {

struct FakePlayer final : app::VcdCaptionPlayer {
    std::uint32_t position = 0, start = 0, end = 3600000;
    int motion = 0;
    std::vector<std::pair<std::uint32_t, std::uint32_t>> plays;
    std::vector<std::uint32_t> seeks;
    std::uint32_t GetPrecisePosition() override { return position; }
    void SetPrecisePosition(std::uint32_t ms) override { seeks.push_back(ms); position = ms; }
    std::uint32_t GetStartPosition() override { return start; }
    std::uint32_t GetEndPosition() override { return end; }
    int GetMotion() override { return motion; }
    void SetPause(bool on) override { motion = on ? 1 : 0; }
    void Play(std::uint32_t from, std::uint32_t to) override { plays.emplace_back(from, to); position = from; motion = 0; }
};

struct FakeEngine final : app::VcdCaptionEngine {
    std::int32_t answer = 0;
    std::vector<std::string> rows;        // the caption on screen
    std::vector<std::uint16_t> lines;     // its screen rows
    std::size_t next = 0;
    std::uint32_t skip = 0;
    std::vector<std::uint32_t> runs, moves;
    std::vector<int> sent;
    bool channel1 = true, channel2 = false, browser = false;
    int channel = 1, closes = 0;
    // Rewinds the row cursor, so each tick can fetch the caption again from its first row.
    std::int32_t Run(std::uint32_t p) override { runs.push_back(p); next = 0; return answer; }
    std::int32_t DispRows() override { return static_cast<std::int32_t>(rows.size()); }
    // Hands out one row per call and leaves the record untouched after the last. The copy stops
    // one byte short of the buffer and adds no terminator to a row that long, so the caller has to
    // pass a zeroed record.
    void GetDisplayInfo(cci::TCCI_DISPLAYINFO_PARAM* r) override {
        if (next >= rows.size()) return;
        r->LinePosition = lines[next];
        std::strncpy(r->Text, rows[next].c_str(), sizeof r->Text - 1);
        ++next;
    }
    std::uint32_t SkipPos() override { return skip; }
    void MoveCapPos(std::uint32_t p) override { moves.push_back(p); }
    bool IsChannel_1() override { return channel1; }
    bool IsChannel_2() override { return channel2; }
    void SetChannel(std::int32_t c) override { channel = c; }
    void SetBrowserVisible(bool v) override { browser = v; }
    bool BrowserVisible() override { return browser; }
    void SendBrowserMessage(int m) override { sent.push_back(m); }
    void Close() override { ++closes; }
};

struct Rig {
    Rig() {
        video.resize(640, 480);
        // Item type 1 turns the captions on, so every test starts with working controls unless it
        // changes the type itself.
        controls.ItemTypeChanged(1, true);
    }
    FakePlayer player;
    FakeEngine engine;
    QWidget video;
    std::vector<std::pair<int, bool>> looks;
    // Declared last because it is built from the members above and its callback appends to
    // `looks`; members are destroyed in reverse order, so the controls go first.
    app::VcdCaptionControls controls{player, engine, &video, [this](int f, bool e) { looks.emplace_back(f, e); }};

    // The video widget is never shown, so isVisible() would be false for every label.
    // isVisibleTo() asks instead whether a label would appear if its parent did.
    int ShownLabels() {
        int n = 0;
        for (int i = 0; i < app::kCaptionLabelCount; ++i) n += controls.CaptionLabel(i)->isVisibleTo(&video);
        return n;
    }
};

}  // namespace

// Sectors are milliseconds times 75 / 1000, rounded down, and the clock is that less 222, held at
// zero. For 2974 ms this gives 223.05, so sector 223 and clock 1; for 2946 ms it gives 220, where
// an unsigned subtraction would wrap to a huge clock.
TEST(VcdCaptionTiming, CaptionClockFollowsTheNavigatorBy222Sectors) {
    struct Case { std::uint32_t ms, sectors, clock; };
    const Case cases[] = {
        {0, 0, 0},
        {2946, 220, 0},       // below the lag
        {2960, 222, 0},       // 222 - 222
        {2974, 223, 1},
        {3000, 225, 3},
        {20000, 1500, 1278},
        {3600000, 270000, 269778},  // one hour
    };
    for (const Case& c : cases) {
        EXPECT_EQ(app::ToSectors(c.ms), c.sectors) << c.ms;
        EXPECT_EQ(app::CaptionClock(c.ms), c.clock) << c.ms;
    }
    EXPECT_EQ(app::ToMilliseconds(75), 1000u);
    EXPECT_EQ(app::ToMilliseconds(1500), 20000u);
    EXPECT_EQ(app::ToMilliseconds(750), 10000u);
}

// The tick handler is called directly, so no event loop or real time is involved. Only motion 0
// feeds the engine: 20000 ms is sector 1500 and clock 1278, yet the same position with motion 1 or
// 3 must produce no run.
TEST(VcdCaptionTiming, TickFeedsTheEngineWithTheCaptionClock) {
    struct Case { std::uint32_t position; int motion; bool expect_run; std::uint32_t clock; };
    const Case cases[] = {
        {2960, 0, true, 0}, {2946, 0, true, 0}, {20000, 0, true, 1278}, {20000, 1, false, 0}, {20000, 3, false, 0},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.player.position = c.position;
        rig.player.motion = c.motion;
        rig.controls.TimerCciTimer();
        ASSERT_EQ(rig.engine.runs.size(), c.expect_run ? 1u : 0u) << c.position << " motion " << c.motion;
        if (c.expect_run) {
            EXPECT_EQ(rig.engine.runs[0], c.clock);
        }
    }
    Rig off;
    off.controls.ItemTypeChanged(3, true);  // not a track: captions off
    EXPECT_FALSE(off.controls.ButtonEnabled());
    EXPECT_EQ(off.controls.ButtonFrame(), app::kCciFrameDisabled);
    off.controls.TimerCciTimer();
    EXPECT_TRUE(off.engine.runs.empty());
}

// The message carries the start sector in lparam, offset by 100, and a length in wparam to which
// 322 is added. For 1600 and 428, the start is 1500 sectors or 20000 ms, the length is 750 sectors
// or 10000 ms, and the end is therefore 30000 ms.
TEST(VcdCaptionTiming, SegmentPlaysFromItsStartAndPausesOnceAtItsEnd) {
    struct Case { std::uint32_t lparam, wparam, start, end; };
    const Case cases[] = {
        {1600, 428, 20000, 30000},
        {100, 0, 0, 4293},       // length 322 sectors: 4293 ms
        {175, 53, 1000, 6000},
    };
    for (const Case& c : cases) {
        Rig rig;
        rig.controls.WindowMessage(app::kWmVcdPlayItem, c.wparam, c.lparam);
        ASSERT_EQ(rig.player.plays.size(), 1u);
        // The second argument stays 0: the player is not told where the segment ends, so stopping
        // there depends on the tick comparing the position with SegmentEnd.
        EXPECT_EQ(rig.player.plays[0], std::make_pair(c.start, 0u));
        EXPECT_EQ(rig.controls.SegmentEnd, c.end);
        rig.player.position = c.end;  // not yet past it
        rig.controls.TimerCciTimer();
        EXPECT_TRUE(rig.engine.sent.empty());
        rig.player.position = c.end + 1;
        rig.controls.TimerCciTimer();
        EXPECT_EQ(rig.engine.sent, std::vector<int>{app::kWmVcdSegmentPlayed});
        EXPECT_EQ(rig.player.motion, 1) << "paused at the segment's end";
        // Played on by the user: the end is not told again.
        rig.player.motion = 0;
        rig.player.position = c.end + 1000;
        rig.controls.TimerCciTimer();
        EXPECT_EQ(rig.engine.sent.size(), 1u);
        EXPECT_EQ(rig.player.motion, 0);
    }
    Rig rig;
    // Start sector 99 lies below the offset of 100, so subtracting would wrap; the message must be
    // dropped without a play.
    rig.controls.WindowMessage(app::kWmVcdPlayItem, 0, 99);  // before the disc's first sector
    EXPECT_TRUE(rig.player.plays.empty());
    rig.controls.WindowMessage(app::kWmVcdPause, 0, 0);
    EXPECT_EQ(rig.player.motion, 1);
    rig.controls.WindowMessage(app::kWmVcdPlayItem, 428, 1600);
    // Resuming clears SegmentEnd, so later ticks have no end to pause at, and playback is left
    // running.
    rig.controls.WindowMessage(app::kWmVcdResume, 0, 0);
    EXPECT_EQ(rig.controls.SegmentEnd, 0u);
    EXPECT_EQ(rig.player.motion, 0);
}

TEST(VcdCaptionDisplay, DrawsAtMostEightRowsCentredAndAtLeastFourFromTheLeft) {
    Rig rig;
    rig.engine.answer = cci::kDisplay;
    for (int i = 0; i < 10; ++i) {
        rig.engine.rows.push_back(i == 9 ? std::string(80, 'W') : "Row " + std::to_string(i));
        rig.engine.lines.push_back(static_cast<std::uint16_t>(6 + i));
    }
    rig.player.position = 20000;
    rig.controls.TimerCciTimer();
    EXPECT_EQ(rig.ShownLabels(), 8) << "a component reporting 10 rows draws 8";
    QLabel* first = rig.controls.CaptionLabel(0);
    const int h = first->fontMetrics().height();
    const int base = std::max(4, rig.video.height() - 8 * h - 4);
    EXPECT_EQ(first->text(), "Row 0");
    EXPECT_EQ(first->y(), base + (6 - 9) * h);
    EXPECT_EQ(first->x(), (rig.video.width() - first->width()) / 2);

    // A row too wide for the window starts at 4.
    rig.engine.rows = {std::string(80, 'W')};
    // Centring a label wider than the 640 pixel window would give a negative x and cut off the
    // start of the text, hence the minimum of 4.
    rig.engine.lines = {15};
    rig.controls.TimerCciTimer();
    EXPECT_EQ(rig.ShownLabels(), 1);
    EXPECT_GT(rig.controls.CaptionLabel(0)->width(), rig.video.width());
    EXPECT_EQ(rig.controls.CaptionLabel(0)->x(), 4);

    // "Off" hides the rows but the engine is still fed.
    rig.controls.MenuCciOffClick();
    // The count is taken after the click, so the one extra run can come only from the next tick.
    const std::size_t runs = rig.engine.runs.size();
    rig.controls.TimerCciTimer();
    EXPECT_EQ(rig.engine.runs.size(), runs + 1);
    EXPECT_EQ(rig.ShownLabels(), 0);

    rig.controls.MenuCciLanguage1Click();
    rig.engine.answer = cci::kErase;
    rig.controls.TimerCciTimer();
    EXPECT_EQ(rig.ShownLabels(), 0);
}

// A skip target has the same 100 sector offset as a segment start. 850 becomes 750 sectors, or
// 10000 ms. 100 gives 0, the track's start itself, which does not count as inside; 99 falls below
// the offset; the last gives 300000 sectors, or 4000000 ms, past the end at 3000000.
TEST(VcdCaptionDisplay, SkipsOnlyInsideTheTrack) {
    struct Case { std::uint32_t skip; bool moves; std::uint32_t target; };
    const Case cases[] = {{850, true, 10000}, {100, false, 0}, {99, false, 0}, {100 + 75 * 4000, false, 0}};
    for (const Case& c : cases) {
        Rig rig;
        rig.player.start = 0;
        rig.player.end = 3000000;
        rig.engine.answer = cci::kSkip;
        rig.engine.skip = c.skip;
        rig.controls.TimerCciTimer();
        if (c.moves) {
            EXPECT_EQ(rig.player.seeks, std::vector<std::uint32_t>{c.target});
            // The engine is moved to the target in sectors, 750 here, without the 222 sector lag
            // that the tick subtracts.
            EXPECT_EQ(rig.engine.moves.back(), c.skip - 100);
        } else {
            EXPECT_TRUE(rig.player.seeks.empty()) << c.skip;
        }
    }
}

TEST(VcdCaptionDisplay, ButtonMenusAndFont) {
    Rig rig;
    EXPECT_EQ(rig.controls.ButtonFrame(), app::kCciFrameNormal);
    // Each click flips the browser's visibility in the engine, and the button frame has to follow
    // it both ways.
    rig.controls.BtnCciClick();
    EXPECT_EQ(rig.controls.ButtonFrame(), app::kCciFrameBrowserShown);
    EXPECT_TRUE(rig.engine.browser);
    rig.controls.BtnCciClick();
    EXPECT_EQ(rig.controls.ButtonFrame(), app::kCciFrameNormal);
    EXPECT_FALSE(rig.engine.browser);

    // Opening the menu enables each language according to what the engine reports for its channel.
    // The handler for language 2 is then called directly, which bypasses the disabled menu item.
    rig.controls.PopupCciPopup();
    EXPECT_TRUE(rig.controls.MenuCciLanguage1()->isEnabled());
    EXPECT_FALSE(rig.controls.MenuCciLanguage2()->isEnabled());
    rig.controls.MenuCciLanguage2Click();
    EXPECT_EQ(rig.engine.channel, 2);
    EXPECT_TRUE(rig.controls.MenuCciLanguage2()->isChecked());
    EXPECT_FALSE(rig.controls.MenuCciLanguage1()->isChecked());

    // Replaces the dialog with a function that edits the font and colour in place and returns true
    // for accepted, so the test never waits on a modal window.
    rig.controls.FontDialog = [](QFont& font, QColor& color) {
        font = QFont("DejaVu Serif", 24);
        font.setItalic(true);
        font.setBold(false);
        color = Qt::yellow;
        return true;
    };
    rig.controls.MenuCciFontClick();
    EXPECT_EQ(rig.controls.CaptionFont.size, 24);
    EXPECT_TRUE(rig.controls.CaptionFont.italic);
    EXPECT_FALSE(rig.controls.CaptionFont.bold);
    // The choice must reach all labels, including those with no row to show, because a later
    // caption may use any of them.
    for (int i = 0; i < app::kCaptionLabelCount; ++i) {
        EXPECT_TRUE(rig.controls.CaptionLabel(i)->font().italic());
        EXPECT_EQ(rig.controls.CaptionLabel(i)->palette().color(QPalette::WindowText), QColor(Qt::yellow));
    }

    // Leaving the track and releasing the medium.
    rig.engine.browser = true;
    // Type 0 hides the browser and type 2 brings it back, so the controls must remember that it
    // was visible before they hid it.
    rig.controls.ItemTypeChanged(0, true);
    EXPECT_FALSE(rig.engine.browser);
    rig.controls.ItemTypeChanged(2, true);
    EXPECT_TRUE(rig.engine.browser) << "the browser comes back as it was";
    EXPECT_EQ(rig.controls.ButtonFrame(), app::kCciFrameBrowserShown);
    // Releasing stops the timer as well as closing the engine, so no further tick can reach an
    // engine that is already closed.
    rig.controls.Release();
    EXPECT_FALSE(rig.controls.TimerCci().isActive());
    EXPECT_EQ(rig.engine.closes, 1);
    EXPECT_EQ(rig.controls.ButtonFrame(), app::kCciFrameDisabled);
}
