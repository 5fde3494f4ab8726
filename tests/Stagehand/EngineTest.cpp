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

TEST(StagehandPlayback, CellRangesAcrossFilesReachTheRingUnchanged) {
    std::vector<Sector> a = plain_vobus(4, 20);
    std::vector<Sector> b = plain_vobus(3, 25, 1000);
    std::string pa = cell_file("a.vob", a), pb = cell_file("b.vob", b);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(pa, 20, 79).add(pb, 0, 74);  // the last three VOBUs of a, all of b
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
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

TEST(StagehandPlayback, StartPositionsAndJumps) {
    std::vector<Sector> a = plain_vobus(4, 20);
    std::string pa = cell_file("jump.vob", a);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(pa, 0, 79);
    r.request.StartPosition = 40;
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.run_cell();
    EXPECT_TRUE(h.received() == bytes_of(a, 40, 40));

    h.clear_received();
    r.request.StartPosition = 80;  // at the total: from the start
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.run_cell();
    EXPECT_TRUE(h.received() == bytes_of(a, 0, 80));

    h.clear_received();
    EXPECT_EQ(h.engine->JumpToSector(60), kOk);
    h.run_cell();
    EXPECT_TRUE(h.received() == bytes_of(a, 60, 20));

    h.clear_received();
    EXPECT_EQ(h.engine->JumpToSector(kEndOfCell), kOk);
    std::int32_t result = 0;
    h.engine->Process(&result);
    EXPECT_EQ(result, kCellDelivered);
    EXPECT_TRUE(h.received().empty());
}

TEST(StagehandPlayback, VobuStillDeliversItsWholeVobuThenHolds) {
    std::vector<Sector> a = plain_vobus(3, 100);
    std::string pa = cell_file("still.vob", a);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(pa, 0, 299);
    r.request.VobuStill = 1;
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    for (int i = 0; i < 20; ++i) {
        std::int32_t result = 0;
        h.engine->Process(&result);
        h.sieve->drain();
        EXPECT_EQ(result, kMoreToDo);
    }
    EXPECT_TRUE(h.received() == bytes_of(a, 0, 100));
}

TEST(StagehandPlayback, PathsFillingTheWholeEntryAreSafe) {
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add("x", 0, 9);
    std::memset(r.entries[0].Path, 'A', sizeof r.entries[0].Path);  // no terminating NUL
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    EXPECT_TRUE(h.received().empty());
}

TEST(StagehandPlayback, MissingFileEndsTheItemAndBadRequestsAreRefused) {
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request missing;
    missing.add(temp_folder() + "/none.vob", 0, 99);
    ASSERT_EQ(h.engine->PlayItems(missing.get()), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    Request none;
    EXPECT_EQ(h.engine->PlayItems(none.get()), kBadArgument);  // no items
    EXPECT_EQ(h.engine->PlayItems(nullptr), kOk);
}

TEST(StagehandPlayback, DisplayModeMessageCarriesItsValues) {
    std::vector<Sector> a = plain_vobus(15, 20);  // more than the start reads
    std::string pa = cell_file("display.vob", a);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    platform::MessageQueue window;
    h.engine->Control(4, &window);
    Request r;
    r.add(pa, 0, 299);
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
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

TEST(StagehandPlayback, ControlAndQueries) {
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    h.sieve->wait_end_result = 0;
    EXPECT_EQ(h.engine->Control(13, nullptr), kNotPlayedOut);
    h.sieve->wait_end_result = 1;
    EXPECT_EQ(h.engine->Control(13, nullptr), kOk);
    std::int32_t standard = 1;
    h.engine->Control(0, &standard);
    std::int32_t out = 0;
    h.engine->GetParameter(0, &out);
    EXPECT_EQ(out, 1);
    EXPECT_EQ(h.engine->SetAngle(9, nullptr), kBadArgument);
    EXPECT_EQ(h.engine->SetAngle(0, nullptr), kOk);  // the current angle
    std::int32_t bit = -1;
    h.engine->GetDisabledUOPs(17, &bit);
    EXPECT_EQ(bit, 0);  // no PCI yet
    EXPECT_EQ(h.engine->ButtonCommand(nullptr), kNoButton);
}

TEST(StagehandSpeed, ShortCellRefusesScanAndSlowKeepsTheSplitter) {
    std::vector<Sector> a = plain_vobus(20, 20);
    std::string pa = cell_file("short.vob", a);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(pa, 0, 399);
    r.request.CellTime = 2000;
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.engine->Run();
    EXPECT_EQ(h.engine->SetSpeed(2000), kOk);
    std::int32_t speed = 0;
    h.engine->GetSpeed(&speed);
    EXPECT_EQ(speed, 1000);

    r.request.CellTime = 20000;
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.sieve->reset();
    EXPECT_EQ(h.engine->SetSpeed(500), kOk);
    h.engine->GetSpeed(&speed);
    EXPECT_EQ(speed, 500);
    EXPECT_TRUE(h.sieve->calls_of(FakeSieveState::kCallStop).empty());
    auto speeds = h.sieve->calls_of(8);
    ASSERT_EQ(speeds.size(), 1u);
    EXPECT_EQ(speeds[0].ints[0], 500);
}

TEST(StagehandSpeed, ForwardScanVisitsEverySecondVobu) {
    std::vector<Sector> a = plain_vobus(12, 30);  // more than the start reads
    std::string pa = cell_file("scan.vob", a);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(pa, 0, 359);
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.engine->Run();
    h.sieve->drain();
    h.clear_received();
    ASSERT_EQ(h.engine->SetSpeed(4000), kOk);
    EXPECT_EQ(h.run_cell(), kCellDelivered);
    // Only video packs, and of each visited VOBU only up to its first
    // reference picture's end (2 sectors after the NAV pack).
    std::vector<std::uint8_t> got = h.received();
    ASSERT_EQ(got.size() % 2048, 0u);
    std::vector<std::uint32_t> tags;
    for (std::size_t at = 0; at < got.size(); at += 2048) tags.push_back(video_tag(&got[at]));
    ASSERT_FALSE(tags.empty());
    for (std::size_t i = 1; i < tags.size(); ++i) {
        if (tags[i] / 30 == tags[i - 1] / 30) continue;
        EXPECT_EQ(tags[i] / 30, tags[i - 1] / 30 + 2) << "after sector " << tags[i - 1];
    }
    for (std::uint32_t t : tags) EXPECT_LE(t % 30, 2u);
    EXPECT_GE(tags.back() / 30, 10u);  // on to the cell's last VOBUs
}

TEST(StagehandStop, StopNowEndsARunningPump) {
    // A cell larger than the splitter's ring that nobody drains: the pump
    // waits for room until StopNow ends it.
    std::vector<Sector> a = plain_vobus(7, 100);
    std::string pa = cell_file("stop.vob", a);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(pa, 0, 699);
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.engine->Run();
    std::atomic<bool> done{false};
    std::thread worker([&] {
        std::int32_t result = 0;
        while (!done) h.engine->Process(&result);
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    auto before = std::chrono::steady_clock::now();
    EXPECT_EQ(h.engine->StopNow(1), kOk);
    auto took = std::chrono::steady_clock::now() - before;
    done = true;
    worker.join();
    EXPECT_LT(took, std::chrono::milliseconds(500));
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallFlush).size(), 1u);
}

TEST(StagehandStop, PausedPumpDoesNotWaitForRoom) {
    std::vector<Sector> a = plain_vobus(7, 100);
    std::string pa = cell_file("pause.vob", a);
    EngineHarness h;
    ASSERT_TRUE(h.ready());
    Request r;
    r.add(pa, 0, 699);
    ASSERT_EQ(h.engine->PlayItems(r.get()), kOk);
    h.engine->Pause();
    std::int32_t result = 0;
    for (int i = 0; i < 3; ++i) {
        auto before = std::chrono::steady_clock::now();
        h.engine->Process(&result);
        EXPECT_LT(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(200));
        EXPECT_EQ(result, kMoreToDo);
    }
}
