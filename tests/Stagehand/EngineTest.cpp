// The engine loaded by name over the splitter double: factories, binding,
// playback of synthetic cells, stills, display messages, buttons, speeds
// and StopNow under a running pump.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "CriticalSection.h"
#include "EngineHarness.h"
#include "Message.h"
#include "Signal.h"
#include "SplitterIds.h"
#include "SyntheticVob.h"

using namespace stagehand;
using namespace stagehand_test;

namespace {

std::vector<std::uint8_t> bytes_of(const std::vector<Sector>& sectors, std::size_t first, std::size_t count) {
    std::vector<std::uint8_t> out;
    for (std::size_t i = first; i < first + count; ++i) out.insert(out.end(), sectors[i].begin(), sectors[i].end());
    return out;
}

std::string cell_file(const std::string& name, const std::vector<Sector>& sectors) {
    std::string path = temp_folder() + "/" + name;
    write_file(path, sectors);
    return path;
}

// One engine over the splitter double and a request, most often for one
// synthetic cell file played whole.
class EngineCell : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(h.ready()); }

    // Writes `vobus` VOBUs of `per_vobu` sectors as file `name` and adds the
    // whole file to the request.
    void make_cell(const std::string& name, int vobus, int per_vobu, void (*pci_edit)(PciFields&) = nullptr) {
        cell = plain_vobus(vobus, per_vobu, 0, pci_edit);
        path = cell_file(name, cell);
        r.add(path, 0, static_cast<std::uint32_t>(vobus * per_vobu - 1));
    }
    std::uint32_t play() { return h.engine->PlayItems(r.get()); }
    // Sectors [first, first + count) of the cell as the ring should get them.
    std::vector<std::uint8_t> cell_bytes(std::size_t first, std::size_t count) const {
        return bytes_of(cell, first, count);
    }
    // From a running start, plays the rest of the cell at `speed` and gives
    // the tag of every sector that reached the ring meanwhile.
    std::vector<std::uint32_t> scan_tags(std::int32_t speed) {
        h.sieve->drain();
        h.clear_received();
        EXPECT_EQ(h.engine->SetSpeed(speed), kOk);
        EXPECT_EQ(h.run_cell(), kCellDelivered);
        std::vector<std::uint8_t> got = h.received();
        EXPECT_EQ(got.size() % 2048, 0u);
        std::vector<std::uint32_t> tags;
        for (std::size_t at = 0; at + 2048 <= got.size(); at += 2048) tags.push_back(video_tag(&got[at]));
        return tags;
    }

    EngineHarness h;
    Request r;
    std::vector<Sector> cell;
    std::string path;
};

using StagehandPlayback = EngineCell;
using StagehandSpeed = EngineCell;
using StagehandStop = EngineCell;
using StagehandButtons = EngineCell;
using StagehandTime = EngineCell;

}  // namespace

TEST(StagehandFactories, CreateArgumentsAndBinding) {
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    EXPECT_EQ(h.status, kOk);
    EXPECT_EQ(h.create(nullptr, nullptr), kBadArgument);
    // Without a create record: a splitter, no disc manager.
    std::int32_t count = 7;
    EXPECT_EQ(h.engine->GetNumberOfDrives(&count), kNoDiscManager);
    EXPECT_EQ(count, 0);
    char letter = 'x';
    EXPECT_EQ(h.engine->GetDriveLetter(0, &letter), kNoDiscManager);
    EXPECT_EQ(letter, 0);
    // A second engine replaces the first, which closes its splitter.
    IPresEngine* second = nullptr;
    EXPECT_EQ(h.create(nullptr, &second), kOk);
    EXPECT_NE(second, nullptr);
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallClose).size(), 1u);
    h.engine = second;
}

TEST(StagehandFactories, DiscManagerBoundUnderTheLockAndReleasedOnFailure) {
    auto spindle = platform::Library::load(std::string(STAGEHAND_DOUBLES) + "/spindle/Spindle.so");
    ASSERT_TRUE(spindle);
    auto set_status = spindle->function<void (*)(std::uint32_t)>("FakeSpindle_SetStatus");
    auto uses = spindle->function<int (*)()>("FakeSpindle_Uses");
    ASSERT_TRUE(set_status && uses);
    platform::CriticalSection lock;
    PresEngineParam param{0, &lock};
    {
        set_status(4);  // no drive: the bind fails and gives its use back
        EngineHarness h(&param, true);
        EXPECT_EQ(h.status, kDiscManagerFailed);
        EXPECT_EQ(uses(), 0);
    }
    set_status(0);
    {
        EngineHarness h(&param, true);
        ASSERT_TRUE(h.ready());
        EXPECT_EQ(h.status, kOk);
        EXPECT_EQ(uses(), 1);
        std::int32_t count = 0;
        EXPECT_EQ(h.engine->GetNumberOfDrives(&count), kOk);
        EXPECT_EQ(count, 2);
        char letter = 0;
        EXPECT_EQ(h.engine->GetDriveLetter(1, &letter), kOk);
        EXPECT_EQ(letter, 'W');
        std::int32_t sector = 0;
        EXPECT_EQ(h.engine->GetFileSector("V:\\VIDEO_TS\\X.VOB", &sector), kDiscOperationFailed);
        EXPECT_EQ(sector, 1234);  // the manager's output is passed on
    }
    EXPECT_EQ(uses(), 0);
}

TEST(StagehandDiscPlayback, ItemsWithoutAPathReadDiscSectors) {
    auto spindle = platform::Library::load(std::string(STAGEHAND_DOUBLES) + "/spindle/Spindle.so");
    ASSERT_TRUE(spindle);
    spindle->function<void (*)(std::uint32_t)>("FakeSpindle_SetStatus")(0);
    platform::CriticalSection lock;
    PresEngineParam param{0, &lock};
    EngineHarness h(&param, true);
    ASSERT_TRUE(h.ready());
    Request r;
    r.add("", 500, 539).add("", 9990, 10009);  // the second range runs off the disc
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    // A disc that ends inside the cell is a read failure, not the cell's end.
    EXPECT_EQ(h.run_cell(), kCellUnreadable);
    std::vector<std::uint8_t> got = h.received();
    ASSERT_GE(got.size(), 40u * 2048);
    for (std::uint32_t i = 0; i < 40; ++i) EXPECT_EQ(video_tag(&got[i * 2048]), 500 + i);
    // What the disc holds of the last range still goes out: its first 10 sectors.
    ASSERT_EQ(got.size(), 50u * 2048);
    for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(video_tag(&got[(40 + i) * 2048]), 9990 + i);
}

TEST_F(StagehandPlayback, CellRangesAcrossFilesReachTheRingUnchanged) {
    std::vector<Sector> a = plain_vobus(4, 20);
    std::vector<Sector> b = plain_vobus(3, 25, 1000);
    std::string pa = cell_file("a.vob", a), pb = cell_file("b.vob", b);
    r.add(pa, 20, 79).add(pb, 0, 74);  // the last three VOBUs of a, all of b
    ASSERT_EQ(play(), kOk);
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallStart).size(), 1u);
    EXPECT_EQ(h.engine->Run(), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    std::vector<std::uint8_t> want = bytes_of(a, 20, 60);
    std::vector<std::uint8_t> tail = bytes_of(b, 0, 75);
    want.insert(want.end(), tail.begin(), tail.end());
    EXPECT_TRUE(h.received() == want);
    std::int32_t index = -1;
    h.engine->GetSectorIndex(0, &index);
    EXPECT_EQ(index, 60 + 50);  // the last NAV pack: b's third VOBU
}

TEST_F(StagehandPlayback, StartPositionsAndJumps) {
    make_cell("jump.vob", 4, 20);
    r.request.StartPosition = 40;
    ASSERT_EQ(play(), kOk);
    h.run_cell();
    EXPECT_TRUE(h.received() == cell_bytes(40, 40));

    h.clear_received();
    r.request.StartPosition = 80;  // at the total: from the start
    ASSERT_EQ(play(), kOk);
    h.run_cell();
    EXPECT_TRUE(h.received() == cell_bytes(0, 80));

    h.clear_received();
    EXPECT_EQ(h.engine->JumpToSector(60), kOk);
    h.run_cell();
    EXPECT_TRUE(h.received() == cell_bytes(60, 20));

    h.clear_received();
    EXPECT_EQ(h.engine->JumpToSector(kEndOfCell), kOk);
    std::int32_t result = 0;
    h.engine->Process(&result);
    EXPECT_EQ(result, kCellDelivered);
    EXPECT_TRUE(h.received().empty());
}

TEST_F(StagehandPlayback, VobuStillDeliversItsWholeVobuThenHolds) {
    make_cell("still.vob", 3, 100);
    r.request.VobuStill = 1;
    ASSERT_EQ(play(), kOk);
    for (int i = 0; i < 20; ++i) {
        std::int32_t result = 0;
        h.engine->Process(&result);
        h.sieve->drain();
        EXPECT_EQ(result, kMoreToDo);
    }
    EXPECT_TRUE(h.received() == cell_bytes(0, 100));
}

TEST_F(StagehandPlayback, PathsFillingTheWholeEntryAreSafe) {
    r.add("x", 0, 9);
    std::memset(r.entries[0].Path, 'A', sizeof r.entries[0].Path);  // no terminating NUL
    ASSERT_EQ(play(), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    EXPECT_TRUE(h.received().empty());
}

TEST_F(StagehandPlayback, MissingFileEndsTheItemAndBadRequestsAreRefused) {
    r.add(temp_folder() + "/none.vob", 0, 99);
    ASSERT_EQ(play(), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    Request none;
    EXPECT_EQ(h.engine->PlayItems(none.get()), kBadArgument);  // no items
    EXPECT_EQ(h.engine->PlayItems(nullptr), kOk);
}

// The owner may name its window after the first play started (the
// navigator's worker starts it at once): the splitter's messages of that
// play still reach the window.
TEST_F(StagehandPlayback, AWindowSetAfterTheStartGetsTheSplittersMessages) {
    make_cell("late-window.vob", 2, 20);
    ASSERT_EQ(play(), kOk);
    platform::MessageTarget* notify = nullptr;
    {
        std::lock_guard lock(h.sieve->mutex);
        notify = h.sieve->start_notify;
    }
    ASSERT_NE(notify, nullptr);
    platform::MessageQueue window;
    h.engine->Control(stagehand::control::NotifyWindow, &window);
    ASSERT_TRUE(platform::post_message(notify, platform::kMessageEndOfStream, 0, 0));
    const std::vector<platform::Message> messages = window.drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, platform::kMessageEndOfStream);
}

TEST_F(StagehandPlayback, DisplayModeMessageCarriesItsValues) {
    make_cell("display.vob", 15, 20);  // more than the start reads
    platform::MessageQueue window;
    h.engine->Control(stagehand::control::NotifyWindow, &window);
    ASSERT_EQ(play(), kOk);
    window.drain();
    h.engine->QueueDisplayMode(4);
    std::int32_t result = 0;
    h.engine->Process(&result);
    std::vector<platform::Message> messages = window.drain();
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0].id, platform::kMessageDisplayChange);
    EXPECT_EQ(messages[0].wparam, 1);
    ASSERT_EQ(messages[0].data.size(), sizeof(DisplayMessage));
    DisplayMessage m;
    std::memcpy(&m, messages[0].data.data(), sizeof m);
    EXPECT_EQ(m.Aspect, 3);
    EXPECT_EQ(m.Mode, 2);
    auto records = h.sieve->calls_of(0);
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().ints, (std::vector<std::int32_t>{3, 2}));
}

TEST_F(StagehandPlayback, ControlAndQueries) {
    h.sieve->wait_end_result = 0;
    EXPECT_EQ(h.engine->Control(stagehand::control::WaitPlayedOut, nullptr), kNotPlayedOut);
    h.sieve->wait_end_result = 1;
    EXPECT_EQ(h.engine->Control(stagehand::control::WaitPlayedOut, nullptr), kOk);
    std::int32_t standard = 1;
    h.engine->Control(stagehand::control::VideoStandard, &standard);
    std::int32_t out = 0;
    h.engine->GetParameter(stagehand::query::VideoStandard, &out);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(h.engine->SetAngle(9, nullptr), kBadArgument);
    EXPECT_EQ(h.engine->SetAngle(0, nullptr), kOk);  // the current angle
    std::int32_t bit = -1;
    h.engine->GetDisabledUOPs(17, &bit);
    EXPECT_EQ(bit, 0);  // no PCI yet
    EXPECT_EQ(h.engine->ButtonCommand(nullptr), kNoButton);
}

TEST_F(StagehandSpeed, ShortCellRefusesScanAndSlowKeepsTheSplitter) {
    make_cell("short.vob", 20, 20);
    r.request.CellTime = 2000;
    ASSERT_EQ(play(), kOk);
    h.engine->Run();
    EXPECT_EQ(h.engine->SetSpeed(2000), kOk);
    std::int32_t speed = 0;
    h.engine->GetSpeed(&speed);
    EXPECT_EQ(speed, 1000);

    r.request.CellTime = 20000;
    ASSERT_EQ(play(), kOk);
    h.sieve->reset();
    EXPECT_EQ(h.engine->SetSpeed(500), kOk);
    h.engine->GetSpeed(&speed);
    EXPECT_EQ(speed, 500);
    EXPECT_TRUE(h.sieve->calls_of(FakeSieveState::kCallStop).empty());
    auto speeds = h.sieve->calls_of(8);
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].ints[0], 500);
}

TEST_F(StagehandSpeed, ForwardScanVisitsEverySecondVobu) {
    make_cell("scan.vob", 12, 30);  // more than the start reads
    ASSERT_EQ(play(), kOk);
    // Only video packs, and of each visited VOBU only up to its first
    // reference picture's end (2 sectors after the NAV pack).
    h.engine->Run();
    const std::vector<std::uint32_t> tags = scan_tags(4000);
    ASSERT_FALSE(tags.empty());
    for (std::size_t i = 1; i < tags.size(); ++i) {
        if (tags[i] / 30 == tags[i - 1] / 30) continue;
        EXPECT_EQ(tags[i] / 30, tags[i - 1] / 30 + 2) << "after sector " << tags[i - 1];
    }
    for (std::uint32_t t : tags) EXPECT_LE(t % 30, 2u);
    EXPECT_GE(tags.back() / 30, 10u);  // on to the cell's last VOBUs
}

TEST_F(StagehandStop, StopNowEndsARunningPump) {
    // A cell larger than the splitter's ring that nobody drains: the pump
    // waits for room until StopNow ends it.
    make_cell("stop.vob", 7, 100);
    ASSERT_EQ(play(), kOk);
    h.engine->Run();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::int32_t result = 0;
        while (!done) h.engine->Process(&result);
    });
    // The ring is full and a step blocks on its read index.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (h.sieve->room() >= 2 * 2048 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    const std::uint64_t waits = platform::signal_blocked_waits();
    while (platform::signal_blocked_waits() == waits && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    ASSERT_NE(platform::signal_blocked_waits(), waits);
    const auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(h.engine->StopNow(1), kOk);
    // StopNow returns once the waiting step has: it ended that step, well
    // before the step's 500 ms limit for room would have.
    EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(400));
    done = true;
    worker.join();
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallFlush).size(), 1u);
}

TEST_F(StagehandStop, PausedPumpDoesNotWaitForRoom) {
    make_cell("pause.vob", 7, 100);
    ASSERT_EQ(play(), kOk);
    h.engine->Pause();
    std::int32_t result = 0;
    const std::uint64_t waits = platform::signal_blocked_waits();
    for (int i = 0; i < 3; ++i) {
        h.engine->Process(&result);
        EXPECT_EQ(result, kMoreToDo);
    }
    // The ring is full after the first step, yet no step blocked for room:
    // a paused splitter frees none.
    EXPECT_LT(h.sieve->room(), 2u * 2048);
    EXPECT_EQ(platform::signal_blocked_waits(), waits);
}

namespace {

// Two buttons: 1 with colour number 1, 2 with colour number 0; button 2 is
// forcedly selected; user operations 8 and 9 (scans) prohibited.
void menu_pci(PciFields& pci) {
    put32(pci.at(8), (1u << 8) | (1u << 9));
    put32(pci.at(106), 0);
    put16(pci.at(96), 1);
    pci.raw[110] = 1 << 4;
    pci.raw[113] = 2;
    pci.raw[116] = 2;
    put32(pci.at(118), 0x12345678);  // colour 1, selection
    put32(pci.at(122), 0x9ABCDEF0);  // colour 1, action
    put_button(pci, 0, 1, 100, 100, 199, 149, 0, 0, 2, 2, 0, 0x40);
    put_button(pci, 1, 0, 300, 100, 399, 149, 0, 0, 1, 1, 0, 0x50);
}

}  // namespace

TEST_F(StagehandButtons, HighlightRecordsAndForcedSelection) {
    make_cell("menu.vob", 8, 20, &menu_pci);
    ASSERT_EQ(play(), kOk);
    std::int32_t bit = 0;
    h.engine->GetDisabledUOPs(8, &bit);
    EXPECT_EQ(bit, 1);
    h.engine->GetDisabledUOPs(17, &bit);
    EXPECT_EQ(bit, 1);
    EXPECT_EQ(h.engine->GetDisabledUOPs(0xFFFF, nullptr), (1u << 8) | (1u << 9));
    EXPECT_EQ(h.engine->SetSpeed(2000), kOk);  // prohibited: refused silently
    std::int32_t speed = 0;
    h.engine->GetSpeed(&speed);
    EXPECT_EQ(speed, 1000);

    tagButtonRequest forced{};
    EXPECT_EQ(h.engine->GetHighlight(&forced), kOk);
    EXPECT_EQ(forced.Kind, 9);
    EXPECT_EQ(forced.Button, 2);

    h.sieve->reset();
    tagButtonRequest q{};
    q.Kind = button::Activate;  // activate by number (offset 0)
    q.Button = 1;
    ASSERT_EQ(h.engine->ButtonCommand(&q), kOk);
    EXPECT_EQ(q.Activated, 1);
    EXPECT_EQ(q.Command[0], 0x40);
    auto shown = h.sieve->calls_of(6);
    ASSERT_EQ(shown.size(), 1u);
    const std::vector<std::uint8_t>& rec = shown[0].bytes;
    ASSERT_EQ(rec.size(), 36u);
    // Action colours 0x9ABCDEF0: bytes e2/e1, pattern/background, contrasts.
    const std::uint8_t colours[4] = {0x0C, 0x0B, 0x0A, 0x09};
    const std::uint8_t contrasts[4] = {0x00, 0x0F, 0x0E, 0x0D};
    EXPECT_EQ(std::memcmp(&rec[28], colours, 4), 0);
    EXPECT_EQ(std::memcmp(&rec[32], contrasts, 4), 0);

    q = tagButtonRequest{};
    q.Kind = button::Right;  // right of 1 is 2, which has colour number 0
    q.CurrentButton = 1;
    ASSERT_EQ(h.engine->ButtonCommand(&q), kOk);
    EXPECT_EQ(q.Button, 2);
    EXPECT_EQ(q.Activated, 0);
    shown = h.sieve->calls_of(6);
    ASSERT_EQ(shown.size(), 2u);
    EXPECT_EQ(shown[1].ints[3], 300);
    for (int i = 28; i < 36; ++i) EXPECT_EQ(shown[1].bytes[static_cast<std::size_t>(i)], 0) << i;
}

// The last cell's highlight is taken off the picture (an all-zero record)
// before the new cell shows its own.
TEST_F(StagehandButtons, ANewCellShowsItsHighlightAfresh) {
    make_cell("menu-again.vob", 8, 20, &menu_pci);
    for (int round = 0; round < 2; ++round) {
        ASSERT_EQ(play(), kOk);
        std::int32_t result = 0;
        h.engine->Process(&result);
        tagButtonRequest q{};
        q.Kind = 5;
        q.Button = 1;
        ASSERT_EQ(h.engine->ButtonCommand(&q), kOk);
        const auto shown = h.sieve->calls_of(6);
        ASSERT_EQ(shown.size(), static_cast<std::size_t>(2 * round + 1)) << round;
        EXPECT_NE(shown.back().bytes[0], 0) << round;
        if (round == 1) {
            ASSERT_GE(shown[1].bytes.size(), 36u);
            for (std::size_t i = 0; i < 36; ++i) EXPECT_EQ(shown[1].bytes[i], 0) << "the old highlight, byte " << i;
        }
    }
}

namespace {

// The menu with button 1 forcedly activated at a selection end inside
// each VOBU.
void forced_activation_pci(PciFields& pci) {
    menu_pci(pci);
    pci.raw[117] = 1;
    std::uint32_t start = static_cast<std::uint32_t>(pci.raw[12]) << 24 | pci.raw[13] << 16 | pci.raw[14] << 8 | pci.raw[15];
    put32(pci.at(106), start + 10);
}

}  // namespace

TEST_F(StagehandButtons, ForcedActivationFromTheHighlightPci) {
    make_cell("forced.vob", 8, 20, &forced_activation_pci);
    ASSERT_EQ(play(), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    tagButtonRequest q{};
    q.In = 1;
    ASSERT_EQ(h.engine->GetHighlight(&q), kOk);
    EXPECT_EQ(q.Kind, 10);
    EXPECT_EQ(q.Button, 1);
    EXPECT_EQ(q.Command[0], 0x40);
    tagButtonRequest without{};  // not asked for: only the forced selection
    ASSERT_EQ(h.engine->GetHighlight(&without), kOk);
    EXPECT_NE(without.Kind, 10);
}

TEST_F(StagehandTime, SplitterSecondsShiftedToTheCellTimeBase) {
    make_cell("time.vob", 8, 20);
    r.request.CellStartTime = 5000;
    ASSERT_EQ(play(), kOk);
    {
        std::lock_guard lock(h.sieve->mutex);
        h.sieve->seconds = 3;
        h.sieve->discontinuity = 1;
    }
    // First NAV pack: elapsed 0 s; first picture at 1 s; base 5 s: the
    // splitter's 3 s are 3 + 5 - 1 = 7 s of the chain.
    std::int32_t ms = 0;
    EXPECT_EQ(h.engine->GetTime(&ms), kOk);
    EXPECT_EQ(ms, 7000);
}

TEST_F(StagehandSpeed, BackwardScanStepsBackToTheCellStart) {
    make_cell("backscan.vob", 12, 30);
    ASSERT_EQ(play(), kOk);
    h.engine->Run();
    std::int32_t nav = -1;
    h.engine->GetSectorIndex(0, &nav);
    ASSERT_GT(nav, 0);
    std::vector<std::uint32_t> vobus;
    for (std::uint32_t tag : scan_tags(54000)) {  // two VOBUs back at a time
        const std::uint32_t v = tag / 30;
        if (vobus.empty() || vobus.back() != v) vobus.push_back(v);
    }
    std::vector<std::uint32_t> want;
    for (std::int32_t v = nav / 30; v >= 0; v -= 2) want.push_back(static_cast<std::uint32_t>(v));
    EXPECT_EQ(vobus, want);
}

TEST_F(StagehandPlayback, PauseResumeCloseAndResume) {
    make_cell("states.vob", 4, 20);
    ASSERT_EQ(play(), kOk);
    h.engine->Run();
    h.engine->Pause();
    std::int32_t speed = -1;
    h.engine->GetSpeed(&speed);
    EXPECT_EQ(speed, 0);
    h.engine->Resume();
    h.engine->GetSpeed(&speed);
    EXPECT_EQ(speed, 1000);
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallPause).size(), 1u);
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallRun).size(), 2u);

    // Closed: the pump reads nothing.
    h.engine->Close();
    h.sieve->drain();
    h.clear_received();
    std::int32_t result = 0;
    h.engine->Process(&result);
    h.sieve->drain();
    EXPECT_TRUE(h.received().empty());

    // A resume starts again at a saved index, on a splitter opened afresh.
    std::int32_t index = 40;
    std::int32_t opened = h.sieve->initialized;
    ASSERT_EQ(h.engine->PlayAt(r.get(), &index), kOk);
    EXPECT_EQ(h.sieve->initialized, opened + 1);
    h.run_cell();
    std::vector<std::uint8_t> got = h.received();
    ASSERT_EQ(got.size(), 40u * 2048);
    EXPECT_EQ(video_tag(&got[2048]), 41u);
}

TEST_F(StagehandPlayback, WholeFileRangeReadsToTheEnd) {
    make_cell("whole.vob", 3, 20);
    r.entries[0].LastSector = 0xFFFFFFFF;  // the length wraps to 0: "to the end of the file"
    ASSERT_EQ(play(), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    EXPECT_TRUE(h.received() == cell_bytes(0, 60));
}

// A delivered cell makes the next start wait for the splitter to play it
// out, unless the splitter is paused or was never run (the navigator leaves
// out the Run of a play another play overtook): it would never finish.
enum class SplitterAfterCell { Running, Paused, NeverRun };
class StagehandPlayOut : public EngineCell, public ::testing::WithParamInterface<SplitterAfterCell> {};

TEST_P(StagehandPlayOut, NextStartWaitsOnlyForASplitterThatPlays) {
    const SplitterAfterCell state = GetParam();
    make_cell(state == SplitterAfterCell::Running ? "playout.vob"
              : state == SplitterAfterCell::Paused ? "playout-paused.vob" : "playout-unrun.vob",
              2, 20);
    ASSERT_EQ(play(), kOk);
    if (state != SplitterAfterCell::NeverRun) h.engine->Run();
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    if (state == SplitterAfterCell::Paused) h.engine->Pause();
    if (state != SplitterAfterCell::Running) {
        EXPECT_EQ(h.engine->Control(stagehand::control::WaitPlayedOut, nullptr), kNotPlayedOut);
    }
    h.sieve->reset();
    ASSERT_EQ(play(), kOk);
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallWaitEnd).size(), state == SplitterAfterCell::Running ? 1u : 0u);
}

INSTANTIATE_TEST_SUITE_P(Splitter, StagehandPlayOut,
                         ::testing::Values(SplitterAfterCell::Running, SplitterAfterCell::Paused,
                                           SplitterAfterCell::NeverRun),
                         [](const auto& info) {
                             switch (info.param) {
                             case SplitterAfterCell::Running: return "Running";
                             case SplitterAfterCell::Paused: return "Paused";
                             case SplitterAfterCell::NeverRun: break;
                             }
                             return "NeverRun";
                         });

// The navigator's exit after a delivered cell that nothing follows: the
// wait ends the splitter's input first, so that its end of stream runs (the
// decoders play out and 2024 comes); the wait is spent, and a later start
// does not wait again.
TEST_F(StagehandPlayback, WaitForTheLastCellEndsTheSplittersInput) {
    make_cell("last.vob", 40, 20);
    ASSERT_EQ(play(), kOk);
    ASSERT_EQ(h.sieve->record->EndOfInput.load(), 0) << "the cell is longer than the start primes";
    h.engine->Run();
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    EXPECT_EQ(h.engine->Control(stagehand::control::WaitPlayedOut, nullptr), kOk);
    EXPECT_EQ(h.sieve->record->EndOfInput.load(), 1);
    ASSERT_EQ(h.sieve->calls_of(FakeSieveState::kCallWaitEnd).size(), 1u);
    h.sieve->reset();
    ASSERT_EQ(play(), kOk);
    EXPECT_TRUE(h.sieve->calls_of(FakeSieveState::kCallWaitEnd).empty());
}

// How a cell that follows a delivered cell starts, by the kind of join. A
// seamless cell goes on in the running splitter: no stop and no end of
// input; its first sectors go in behind the last cell's before it waits
// for the sound to reach the last cell's end (its last VOBU's end time),
// so the decoders never run dry. A non-seamless one plays the last cell out
// and starts the splitter again; when it continues the same stream (next
// sectors of the same VOB file, played on without a jump) the stop keeps
// the subpictures shown across the join.
struct JoinCase {
    const char* name;
    bool seamless;
    bool same_file;   // the second cell is the next sectors of the first's file
    bool restarts;    // end of input, SP_WaitEnd, SP_Stop and SP_Start
    bool keeps_subpictures;
};

class StagehandJoin : public EngineCell, public ::testing::WithParamInterface<JoinCase> {};

constexpr std::uint32_t kVobuEndPts = 450000;  // 5 s

void vobu_end_at_5s(PciFields& pci) {
    std::uint8_t* p = pci.at(16);
    p[0] = kVobuEndPts >> 24;
    p[1] = (kVobuEndPts >> 16) & 0xFF;
    p[2] = (kVobuEndPts >> 8) & 0xFF;
    p[3] = kVobuEndPts & 0xFF;
}

TEST_P(StagehandJoin, NextCellStartsAsItsJoinAsks) {
    const JoinCase& c = GetParam();
    const std::string file = std::string("join-") + c.name + ".vob";
    // Cells longer than a start primes: the first one's end is not the
    // end of the input.
    make_cell(file, 20, 20, &vobu_end_at_5s);
    r.entries[0].LastSector = 199;  // the first cell: sectors 0-199
    ASSERT_EQ(play(), kOk);
    ASSERT_EQ(h.sieve->record->EndOfInput.load(), 0);
    h.engine->Run();
    ASSERT_EQ(h.run_cell(), kCellDelivered);
    ASSERT_TRUE(h.received() == cell_bytes(0, 200));
    h.sieve->reset();

    Request next;
    std::vector<std::uint8_t> second = cell_bytes(200, 200);
    if (c.same_file) {
        next.add(path, 200, 399);
    } else {
        const std::vector<Sector> other = plain_vobus(10, 20);
        second = bytes_of(other, 0, 200);
        next.add(cell_file(std::string("join-other-") + c.name + ".vob", other), 0, 199);
    }
    next.request.Seamless = c.seamless ? 1 : 0;
    ASSERT_EQ(h.engine->PlayItems(next.get()), kOk);
    const std::int32_t end_of_input = h.sieve->record->EndOfInput.load();
    std::vector<std::uint32_t> fill_at_wait;
    {
        std::lock_guard lock(h.sieve->mutex);
        fill_at_wait = h.sieve->wait_end_fill;
    }
    h.engine->Run();
    EXPECT_EQ(h.run_cell(), kCellDelivered);

    ASSERT_EQ(h.sieve->calls_of(FakeSieveState::kCallWaitEnd).size(), 1u);
    ASSERT_EQ(fill_at_wait.size(), 1u);
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallStop).size(), c.restarts ? 1u : 0u);
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallStart).size(), c.restarts ? 1u : 0u);
    std::vector<FakeSieveCall> played_to = h.sieve->calls_of(::sp::param::PlayedTo);
    if (c.restarts) {
        EXPECT_EQ(end_of_input, 1) << "the last cell's end is the end of the input";
        EXPECT_EQ(fill_at_wait[0], 0u) << "the next cell was written before the last one played out";
        EXPECT_TRUE(played_to.empty());
    } else {
        // The rings never ran dry: the second cell was in the input before
        // the wait, and followed in the same input.
        EXPECT_EQ(end_of_input, 0);
        EXPECT_GT(fill_at_wait[0], 0u) << "the wait came before the next cell's sectors";
        ASSERT_EQ(played_to.size(), 1u);
        ASSERT_FALSE(played_to[0].ints.empty());
        EXPECT_EQ(played_to[0].ints[0], static_cast<std::int32_t>(kVobuEndPts / 90));
        EXPECT_TRUE(h.received() == second);
    }
    std::vector<FakeSieveCall> calls;
    {
        std::lock_guard lock(h.sieve->mutex);
        calls = h.sieve->calls;
    }
    std::ptrdiff_t keep_at = -1, stop_at = -1;
    for (std::size_t i = 0; i < calls.size(); ++i) {
        if (calls[i].type == ::sp::param::KeepSubpicOnStop && !calls[i].ints.empty() && calls[i].ints[0] != 0 &&
            keep_at < 0)
            keep_at = static_cast<std::ptrdiff_t>(i);
        if (calls[i].type == FakeSieveState::kCallStop && stop_at < 0) stop_at = static_cast<std::ptrdiff_t>(i);
    }
    EXPECT_EQ(keep_at >= 0, c.keeps_subpictures);
    if (c.keeps_subpictures) {
        EXPECT_LT(keep_at, stop_at) << "the stop it is meant for came first";
    }
}

INSTANTIATE_TEST_SUITE_P(
    Joins, StagehandJoin,
    ::testing::Values(JoinCase{"seamless", true, true, false, false},
                      JoinCase{"seamless_other_file", true, false, false, false},
                      JoinCase{"non_seamless_same_stream", false, true, true, true},
                      JoinCase{"non_seamless_other_file", false, false, true, false}),
    [](const auto& info) { return std::string(info.param.name); });

// A stream chosen while the cell plays reaches the splitter at once, also
// when the cell is already delivered whole: it does not wait for the next
// deliver step, which a delivered cell never takes.
TEST_F(StagehandPlayback, StreamChoiceReachesTheSplitterAtOnce) {
    make_cell("streams.vob", 2, 20);
    ASSERT_EQ(play(), kOk);
    h.engine->Run();
    ASSERT_EQ(h.run_cell(), kCellDelivered);
    h.sieve->reset();
    ASSERT_EQ(h.engine->QueueAudioStream(0, 2), kOk);
    ASSERT_EQ(h.engine->QueueSubpictureStream(0x40, 3), kOk);
    std::vector<FakeSieveCall> audio = h.sieve->calls_of(::sp::param::AudioSelect);
    ASSERT_EQ(audio.size(), 1u);
    ASSERT_GE(audio[0].ints.size(), 3u);
    EXPECT_EQ(audio[0].ints[2], 2);
    std::vector<FakeSieveCall> sub = h.sieve->calls_of(::sp::param::SubpicSelect);
    ASSERT_EQ(sub.size(), 1u);
    ASSERT_GE(sub[0].ints.size(), 3u);
    EXPECT_EQ(sub[0].ints[2], 3);
    // Nothing older comes after it: a later deliver step sends no selection.
    h.sieve->reset();
    std::int32_t result = 0;
    h.engine->Process(&result);
    EXPECT_TRUE(h.sieve->calls_of(::sp::param::AudioSelect).empty());
}
