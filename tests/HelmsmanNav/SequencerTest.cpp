// The sequencer stepped without threads on the authored fixtures, against
// the recording engine double: first play, menus and buttons, titles with
// chapters, post-commands and resume, stills, and command lists that loop.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>

#include "Clock.h"
#include "DiscFolder.h"
#include "Message.h"
#include "Sequencer.h"
#include "TestSupport.h"

namespace helmsman {
namespace {

// Packed record fields, read by value (gtest binds its arguments to references).
template <typename T>
T value(T v) {
    return v;
}

using test::fs::path;

constexpr std::uint16_t kEnglish = 0x656E;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

class SequencerTest : public ::testing::Test {
protected:
    void SetUp() override {
        if (!test::fs::exists(test::fixtures() / "dvd" / "folder" / "VIDEO_TS" / "VIDEO_TS.IFO"))
            GTEST_SKIP() << "no fixtures: run tools/make-fixtures.sh";
        ASSERT_TRUE(engine.loaded());
        auto make = engine.library().function<PresEngineNewFn>("PresEngine_New");
        auto destroy = engine.library().function<PresEngineDestroyFn>("PresEngine_Destroy");
        ASSERT_TRUE(make && destroy);
        destroy_engine = destroy;
        pres = make(nullptr);
    }
    void TearDown() override {
        seq.reset();
        if (destroy_engine) destroy_engine(nullptr);
    }
    void open(const path& folder) {
        test::bind_drives("V=" + folder.string());
        ASSERT_EQ(disc.open("V:\\VIDEO_TS\\", 0, 1, kEnglish), kOk);
        seq.reset();
        seq.set_engine(pres);
        seq.set_notify_window(&window);
        seq.start_first_play();
    }
    // Steps with the clock moving on `ms` a step until `done` or the limit.
    template <typename Done>
    bool run_until(Done done, int limit = 400, std::uint64_t ms = 100) {
        if (done()) return true;
        for (int i = 0; i < limit; ++i) {
            seq.step();
            if (done()) return true;
            platform::advance_clock(ms);
        }
        return false;
    }
    std::size_t plays() { return engine->plays_copy().size(); }

    platform::ScopedDrivenClock clock{100000};
    test::EngineDouble engine;
    PresEngineDestroyFn destroy_engine = nullptr;
    IPresEngine* pres = nullptr;
    DiscFolder disc;
    Sequencer seq{disc};
    platform::MessageQueue window;
};

TEST_F(SequencerTest, FirstPlayReachesTheMenuAndWaitsOnItsInfiniteStill) {
    open(test::fixtures() / "dvd" / "folder");
    ASSERT_TRUE(run_until([&] { return seq.state() == SeqState::Still; }));
    const auto recorded = engine->plays_copy();
    ASSERT_EQ(recorded.size(), 1u);
    const auto& menu = recorded[0];
    EXPECT_EQ(seq.domain(), Domain::VideoManagerMenu);
    EXPECT_EQ(value(menu.request.TitleSetDomain), 1 * 256 + 4);
    ASSERT_EQ(menu.items.size(), 1u);
    EXPECT_NE(lower(menu.items[0].Path).find("video_ts.vob"), std::string::npos) << menu.items[0].Path;
    EXPECT_LE(value(menu.items[0].FirstSector), value(menu.items[0].LastSector));
    EXPECT_LT(value(menu.items[0].LastSector), test::fs::file_size(test::fixtures() / "dvd/folder/VIDEO_TS/VIDEO_TS.VOB") / 2048);
    // The palette of the menu chain: entry 0 yellow (Y 0xD2, Cr 0x92, Cb 0x10).
    EXPECT_EQ(value(menu.request.ColourTable)[1], 0xD2);
    EXPECT_EQ(value(menu.request.ColourTable)[2], 0x92);
    EXPECT_EQ(value(menu.request.ColourTable)[3], 0x10);
    // First play set g0 = 0, the menu's pre-command added one.
    EXPECT_EQ(seq.registers().gprm[0], 1);
    EXPECT_EQ(seq.still_length(), kInfiniteStill);
    EXPECT_EQ(seq.wait_ms(), platform::kInfinite);  // only a user operation ends it
    // An infinite still never ends by itself.
    for (int i = 0; i < 50; ++i) {
        platform::advance_clock(3600 * 1000);
        seq.step();
    }
    EXPECT_EQ(plays(), 1u);
    EXPECT_EQ(seq.state(), SeqState::Still);
}

// Sectors of each cell request checked in the VOB itself: every cell starts
// on a NAV pack (a pack header followed by the system header) and the cells
// of a title follow one another.
void expect_cells_on_nav_packs(const stagehand_double::PlayRecord& play, const path& vob) {
    const std::string bytes = test::read_text(vob);
    ASSERT_EQ(play.items.size(), 1u);
    const auto& e = play.items[0];
    ASSERT_LT(static_cast<std::size_t>(e.LastSector) * 2048, bytes.size());
    const std::size_t at = static_cast<std::size_t>(e.FirstSector) * 2048;
    EXPECT_EQ(test::be32(bytes, at), 0x000001BAu);
    EXPECT_EQ(test::be32(bytes, at + 14), 0x000001BBu);
}

TEST_F(SequencerTest, ButtonJumpPlaysTheTitleCellByCellThenCallsTheMenuWithResume) {
    open(test::fixtures() / "dvd" / "folder");
    ASSERT_TRUE(run_until([&] { return seq.state() == SeqState::Still; }));
    // Button 1: g1 = 1, jump title 1 (as two button commands would leave it).
    seq.registers().gprm[1] = 1;
    EXPECT_TRUE(seq.run_button_command({0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}));
    EXPECT_EQ(seq.domain(), Domain::Title);
    // Title 1: three cells, then the post-commands call the menu.
    ASSERT_TRUE(run_until([&] { return plays() >= 5; }, 2000));
    const auto recorded = engine->plays_copy();
    const path vob = test::fixtures() / "dvd/folder/VIDEO_TS/VTS_01_1.VOB";
    // lsdvd -x: cells of 2.4, 2.4 and 1.2 s.
    const std::int32_t lengths[] = {2400, 2400, 1200};
    std::int32_t start = 0;
    std::uint32_t next_first = recorded[1].items[0].FirstSector;
    for (int c = 0; c < 3; ++c) {
        const auto& play = recorded[1 + c];
        SCOPED_TRACE("cell " + std::to_string(c + 1));
        EXPECT_EQ(value(play.request.TitleSetDomain), 1 * 256 + 6);
        EXPECT_EQ(value(play.request.CellStartTime), start);
        EXPECT_EQ(value(play.request.CellTime), lengths[c] - 1000);
        EXPECT_NE(lower(play.items[0].Path).find("vts_01_1.vob"), std::string::npos);
        EXPECT_EQ(value(play.items[0].FirstSector), next_first);
        next_first = play.items[0].LastSector + 1;
        expect_cells_on_nav_packs(play, vob);
        start += lengths[c];
    }
    EXPECT_EQ(value(recorded[1].request.UserJump), 0);
    // Post-commands: g4 = g2 + g3 = 14, so g5 = 1; then the menu again.
    EXPECT_EQ(seq.registers().gprm[4], 14);
    EXPECT_EQ(seq.registers().gprm[5], 1);
    EXPECT_EQ(value(recorded[4].request.TitleSetDomain) % 256, 4);
    EXPECT_EQ(seq.domain(), Domain::VideoManagerMenu);
    ASSERT_TRUE(seq.resume_available());
    // dvdauthor writes "call vmgm menu 1" with resume cell 1: resume plays
    // the title's first cell from its start.
    EXPECT_TRUE(seq.resume());
    seq.step();  // makes the recorded play
    const auto after = engine->plays_copy();
    ASSERT_EQ(after.size(), 6u);
    EXPECT_TRUE(after[5].resume);
    EXPECT_EQ(after[5].index, 0);
    EXPECT_EQ(value(after[5].request.TitleSetDomain), 1 * 256 + 6);
    EXPECT_EQ(value(after[5].request.Speed), 0);
    EXPECT_EQ(seq.cell(), 1u);
    EXPECT_FALSE(seq.resume_available());
}

// Button 2 of the menu: g1 = 2, jump title 1, whose pre-command sets g3 = 7
// and links to chapter 3 (its last cell, 1.2 s). The chapter plays in the
// title as a title entry would play it: the title stays current while its
// cell plays, and only then do the post-commands call the menu.
TEST_F(SequencerTest, PreCommandLinkToAChapterPlaysItInTheTitleThenRunsThePostCommands) {
    open(test::fixtures() / "dvd" / "folder");
    ASSERT_TRUE(run_until([&] { return seq.state() == SeqState::Still; }));
    seq.registers().gprm[1] = 2;
    EXPECT_TRUE(seq.run_button_command({0x30, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00, 0x00}));  // JumpTT 1
    ASSERT_TRUE(run_until([&] { return plays() >= 2; }));
    const auto recorded = engine->plays_copy();
    ASSERT_EQ(recorded.size(), 2u);
    const auto& chapter = recorded[1].request;
    EXPECT_EQ(value(chapter.TitleSetDomain), 1 * 256 + 6);
    EXPECT_EQ(value(chapter.CellStartTime), 4800);
    EXPECT_EQ(value(chapter.CellTime), 1200 - 1000);  // as the cell's title entry sends it
    EXPECT_EQ(value(chapter.NoScanStart), 1);         // the chain started anew
    ASSERT_EQ(recorded[1].items.size(), 1u);
    EXPECT_NE(lower(recorded[1].items[0].Path).find("vts_01_1.vob"), std::string::npos);
    // The pre-commands set g2 and g3 before their link.
    EXPECT_EQ(seq.registers().gprm[2], 5);
    EXPECT_EQ(seq.registers().gprm[3], 7);

    auto expect_in_chapter_three = [&] {
        EXPECT_EQ(seq.domain(), Domain::Title);
        EXPECT_EQ(seq.run_state(), RunState::Title);
        EXPECT_EQ(seq.title_set_number(), 1u);
        EXPECT_EQ(seq.registers()[SystemRegister::Title], 1);
        EXPECT_EQ(seq.registers()[SystemRegister::TitleInSet], 1);
        EXPECT_EQ(seq.registers()[SystemRegister::TitleChain], 1);
        EXPECT_EQ(seq.registers()[SystemRegister::Part], 3);
        EXPECT_EQ(seq.program(), 3u);
        EXPECT_EQ(seq.cell(), 3u);
        EXPECT_EQ(seq.last_cell(), 3u);
    };
    expect_in_chapter_three();
    // The engine takes the cell's sectors; with the clock standing still the
    // cell is still playing, so the title stays current.
    for (int i = 0; i < 20; ++i) seq.step();
    EXPECT_EQ(seq.state(), SeqState::CellDelivered);
    expect_in_chapter_three();
    platform::advance_clock(1200 - 1000 - 1);
    seq.step();
    expect_in_chapter_three();
    EXPECT_EQ(plays(), 2u);

    // Its playing time (less the engine's second) is over: the post-commands
    // (g4 = 5 + 7, not above 13) call the menu with a resume point.
    platform::advance_clock(1);
    ASSERT_TRUE(run_until([&] { return plays() >= 3; }));
    EXPECT_EQ(seq.registers().gprm[4], 12);
    EXPECT_EQ(seq.registers().gprm[5], 0);
    EXPECT_EQ(seq.domain(), Domain::VideoManagerMenu);
    EXPECT_EQ(value(engine->plays_copy()[2].request.TitleSetDomain) % 256, 4);
    EXPECT_TRUE(seq.resume_available());
}

TEST_F(SequencerTest, ForeignTitleEntryChoosesStreamsAndPartsFailBeyondTheTitle) {
    open(test::fixtures() / "dvd" / "folder");
    EXPECT_FALSE(seq.title_entry(1, 4));  // three chapters
    EXPECT_FALSE(seq.title_entry(9, 1));
    ASSERT_TRUE(seq.title_entry(2, 1));
    ASSERT_TRUE(run_until([&] { return plays() >= 1; }));
    const auto first = engine->plays_copy()[0];
    EXPECT_EQ(value(first.request.TitleSetDomain), 2 * 256 + 6);
    EXPECT_EQ(seq.registers()[SystemRegister::Title], 2);
    EXPECT_EQ(value(first.request.AudioStream), 0);
    EXPECT_EQ(value(first.request.AudioCoding), 0);  // AC-3 is no LPCM code
}

// The worker makes a step's engine calls after letting the navigator's lock
// go: a title play that comes in between leaves the menu's play unmade, so
// the title's request never waits for the menu to play out.
TEST_F(SequencerTest, APlayOvertakenBeforeItIsMadeIsLeftOut) {
    open(test::fixtures() / "dvd" / "folder");
    StepNeeds needs;
    for (int i = 0; i < 10 && !seq.has_engine_calls(); ++i) seq.prepare_step(nullptr, needs);
    ASSERT_EQ(seq.domain(), Domain::VideoManagerMenu);
    std::vector<EngineCall> menu = seq.take_engine_calls();  // recorded, not yet made
    ASSERT_TRUE(seq.title_entry(1, 1));
    auto now = [](auto&& f) { return f(); };
    auto gated = [](auto&& f, bool) { return f(); };
    make_engine_calls(seq, *pres, menu, now, gated);
    ASSERT_TRUE(run_until([&] { return plays() >= 1; }));
    const auto recorded = engine->plays_copy();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(value(recorded[0].request.TitleSetDomain), 1 * 256 + 6);
}

TEST_F(SequencerTest, ForcedActivationRunsTheButtonCommandAtTheCellEnd) {
    open(test::fixtures() / "dvd" / "folder");
    ASSERT_TRUE(run_until([&] { return plays() == 1; }));
    {
        std::scoped_lock lock(engine->mutex);
        engine->buttons[2] = {0x30, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};  // JumpTT 2
        engine->highlight.Kind = stagehand::button::ForcedActivation;
        engine->highlight.Button = 2;
        const std::uint8_t jump[8] = {0x30, 0x02, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00};
        std::copy(std::begin(jump), std::end(jump), engine->highlight.Command);
        engine->highlight_valid = true;
    }
    ASSERT_TRUE(run_until([&] { return plays() == 2; }));
    EXPECT_EQ(seq.domain(), Domain::Title);
    EXPECT_EQ(seq.registers()[SystemRegister::Title], 2);
    EXPECT_EQ(seq.registers().button(), 2u);
}

TEST_F(SequencerTest, NavigationTimerLinksItsChainWhenItRunsOut) {
    open(test::fixtures() / "dvd" / "folder");
    ASSERT_TRUE(seq.title_entry(2, 1));
    {
        std::scoped_lock lock(engine->mutex);
        engine->pump_calls = 1 << 30;  // the cell keeps playing
    }
    ASSERT_TRUE(run_until([&] { return seq.state() == SeqState::Playing; }));
    // SetNVTMR: 2 s, then program chain 1 of the title set.
    seq.run_button_command({0x52, 0x00, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00});
    EXPECT_EQ(seq.registers()[SystemRegister::NavTimer], 2);
    const std::size_t before = plays();
    platform::advance_clock(1500);
    seq.step();
    EXPECT_EQ(seq.registers()[SystemRegister::NavTimer], 2);
    platform::advance_clock(600);
    seq.step();
    EXPECT_EQ(seq.registers()[SystemRegister::NavTimer], 0);
    EXPECT_EQ(seq.registers()[SystemRegister::NavTimerChain], 0);
    EXPECT_EQ(seq.state(), SeqState::StartChain);
    seq.step();
    EXPECT_EQ(plays(), before + 1);
}

// A copy of the disc whose first-play chain starts with "goto 1".
TEST_F(SequencerTest, AGotoCycleIsCutAndReported) {
    const path root = test::scratch_copy(test::fixtures() / "dvd" / "folder" / "VIDEO_TS", "goto");
    {
        std::string ifo = test::read_text(root / "VIDEO_TS" / "VIDEO_TS.IFO");
        const std::size_t pgc = test::be32(ifo, 0x84);
        const std::size_t commands = pgc + test::be16(ifo, pgc + 0xE4) + 8;
        const char loop[8] = {0x00, 0x01, 0, 0, 0, 0, 0, 0x01};
        ifo.replace(commands, 8, loop, 8);
        std::ofstream(root / "VIDEO_TS" / "VIDEO_TS.IFO", std::ios::binary) << ifo;
    }
    open(root);
    ASSERT_NE(disc.video_manager()->first_play(), nullptr);
    seq.step();
    const auto messages = window.drain();
    ASSERT_FALSE(messages.empty());
    EXPECT_EQ(messages[0].id, platform::kMessageEngineError);
    EXPECT_EQ(seq.last_error(), 0x20000u);
    test::fs::remove_all(root);
}

// A copy of the disc with title 1's chain changed by `patch`(file, chain).
template <typename Patch>
path patched_title_chain(const std::string& tag, Patch patch) {
    const path root = test::scratch_copy(test::fixtures() / "dvd" / "folder" / "VIDEO_TS", tag);
    for (const char* name : {"VTS_01_0.IFO", "VTS_01_0.BUP"}) {
        std::string ifo = test::read_text(root / "VIDEO_TS" / name);
        const std::size_t table = test::be32(ifo, 0xCC) * 2048u;
        patch(ifo, table + test::be32(ifo, table + 8 + 4));
        std::ofstream(root / "VIDEO_TS" / name, std::ios::binary) << ifo;
    }
    return root;
}

TEST_F(SequencerTest, ShufflePlaysEveryProgramOnceBeforeThePostCommands) {
    // Playback mode 0x82: shuffle, three programs.
    const path root = patched_title_chain("shuffle", [](std::string& ifo, std::size_t pgc) { ifo[pgc + 0xA2] = '\x82'; });
    open(root);
    for (std::uint32_t seed : {1u, 2u, 3u}) {
        engine->reset_script();
        seq.evaluator() = Evaluator(seed);
        ASSERT_TRUE(seq.title_entry(1, 1));
        std::vector<unsigned> cells;
        ASSERT_TRUE(run_until([&] {
            if (seq.state() == SeqState::Playing && (cells.empty() || cells.back() != seq.cell())) cells.push_back(seq.cell());
            return seq.domain() == Domain::VideoManagerMenu;
        }, 2000));
        std::vector<unsigned> sorted = cells;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, (std::vector<unsigned>{1, 2, 3})) << "seed " << seed;
    }
    test::fs::remove_all(root);
}

// Title 1 made one program whose cells 2 and 3 are an angle block of two
// angles: each angle plays cell 1 and then its own cell of the block.
TEST_F(SequencerTest, AngleBlocksPlayTheCellOfTheCurrentAngle) {
    const path root = patched_title_chain("angles", [](std::string& ifo, std::size_t pgc) {
        ifo[pgc + 2] = 1;  // one program
        const std::size_t cells = pgc + test::be16(ifo, pgc + 0xE8);
        ifo[cells + 24] = '\x50';      // cell 2: first cell of an angle block
        ifo[cells + 48] = '\xD0';      // cell 3: its last
    });
    {
        std::string vmg = test::read_text(root / "VIDEO_TS" / "VIDEO_TS.IFO");
        const std::size_t titles = test::be32(vmg, 0xC4) * 2048u;
        vmg[titles + 8 + 1] = 2;  // title 1: two angles
        std::ofstream(root / "VIDEO_TS" / "VIDEO_TS.IFO", std::ios::binary) << vmg;
    }
    open(root);
    std::vector<std::uint32_t> firsts[2];
    for (unsigned angle : {1u, 2u}) {
        engine->reset_script();
        seq.registers()[SystemRegister::Angle] = static_cast<std::uint16_t>(angle);
        ASSERT_TRUE(seq.title_entry(1, 1));
        ASSERT_TRUE(run_until([&] { return seq.domain() == Domain::VideoManagerMenu; }, 2000));
        for (const auto& play : engine->plays_copy())
            if (value(play.request.TitleSetDomain) == 1 * 256 + 6) firsts[angle - 1].push_back(play.items[0].FirstSector);
        EXPECT_EQ(seq.angle_count(), 2u);
    }
    ASSERT_EQ(firsts[0].size(), 2u);
    ASSERT_EQ(firsts[1].size(), 2u);
    EXPECT_EQ(firsts[0][0], firsts[1][0]);  // cell 1 for both
    EXPECT_LT(firsts[0][1], firsts[1][1]);  // cell 2 for angle 1, cell 3 for angle 2
    test::fs::remove_all(root);
}

TEST_F(SequencerTest, ChainWithCellsButNoProgramsGoesToItsPostCommands) {
    const path root = patched_title_chain("noprograms", [](std::string& ifo, std::size_t pgc) { ifo[pgc + 2] = 0; });
    open(root);
    ASSERT_TRUE(seq.title_entry(1, 1));
    ASSERT_TRUE(run_until([&] { return seq.domain() != Domain::Title; }));
    for (const auto& play : engine->plays_copy()) EXPECT_NE(value(play.request.TitleSetDomain), 1 * 256 + 6);
    EXPECT_EQ(seq.registers().gprm[4], 14);  // the post-commands ran
    EXPECT_EQ(seq.domain(), Domain::VideoManagerMenu);
    test::fs::remove_all(root);
}

TEST_F(SequencerTest, TimedStillWaitsOnlyTheTimeLeftAfterAnEarlyWake) {
    const path folder = test::fixtures() / "navigator" / "commands";
    if (!test::fs::exists(folder)) GTEST_SKIP() << "no navigator fixtures";
    open(folder);
    seq.registers().gprm[1] = 0;
    ASSERT_TRUE(seq.title_entry(1, 1));
    // The title's second cell has a one-second still.
    ASSERT_TRUE(run_until([&] { return seq.state() == SeqState::Still && seq.cell() == 2; }, 400, 50));
    EXPECT_EQ(seq.still_length(), 1000);
    EXPECT_EQ(seq.wait_ms(), 1000u);
    platform::advance_clock(400);
    seq.step();  // a user operation wakes the worker early
    EXPECT_EQ(seq.state(), SeqState::Still);
    EXPECT_EQ(seq.wait_ms(), 600u);
    EXPECT_FALSE(seq.progressed());
    const std::size_t before = plays();
    platform::advance_clock(600);
    seq.step();
    EXPECT_EQ(plays(), before + 1);
    EXPECT_EQ(seq.cell(), 3u);
}

}  // namespace
}  // namespace helmsman
