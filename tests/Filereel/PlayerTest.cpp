// The file player loaded by name, as the file play component binds it, with
// a splitter double: what reaches the ring, where seeks and scan jumps land,
// the end of the data, operations racing a step of the sending thread, and
// the failures of Open.
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <cstring>
#include <fstream>
#include <memory>
#include <random>
#include <thread>

#include "Filereel.h"
#include "Library.h"
#include "MediaProbe.h"
#include "Oracle.h"
#include "SieveDouble.h"

namespace {

using namespace filereel;
namespace fs = std::filesystem;
using filereel_test::fixture;
using filereel_test::read_all;
using filereel_test::scratch_folder;
using filereel_test::write_all;

constexpr std::uint32_t kScanPicture = 0xC000B, kScanPictureSameTime = 0xC000C;
constexpr std::uint32_t kMarkerAt = 28;  // where a synthetic sector's index lies

// A program stream of `sectors` 2048-byte packs, each a video packet whose
// time stamp is 40 ms after the last one and whose payload starts with the
// pack's index.
std::vector<std::uint8_t> timed_program_stream(std::uint32_t sectors) {
    std::vector<std::uint8_t> bytes(std::size_t{sectors} * 2048, 0xAA);
    for (std::uint32_t i = 0; i < sectors; ++i) {
        std::uint8_t* s = bytes.data() + std::size_t{i} * 2048;
        const std::uint8_t pack[14] = {0, 0, 1, 0xBA, 0x44, 0, 4, 0, 4, 1, 0x01, 0x89, 0xC3, 0xF8};
        std::memcpy(s, pack, sizeof pack);
        const std::int64_t pts = 90000 + std::int64_t{i} * 3600;
        const std::uint8_t pes[14] = {0, 0, 1, 0xE0, 0x07, 0xEC, 0x80, 0x80, 0x05,
                                      static_cast<std::uint8_t>(0x21 | ((pts >> 29) & 0x0E)),
                                      static_cast<std::uint8_t>(pts >> 22),
                                      static_cast<std::uint8_t>(((pts >> 14) & 0xFE) | 1),
                                      static_cast<std::uint8_t>(pts >> 7),
                                      static_cast<std::uint8_t>(((pts << 1) & 0xFE) | 1)};
        std::memcpy(s + 14, pes, sizeof pes);
        std::memcpy(s + kMarkerAt, &i, 4);
    }
    return bytes;
}

std::uint32_t sector_index(const std::vector<std::uint8_t>& chunk) {
    std::uint32_t i = 0;
    std::memcpy(&i, chunk.data() + kMarkerAt, 4);
    return i;
}

// A program stream of random bytes behind one pack header: no time stamps.
std::vector<std::uint8_t> untimed_program_stream(std::size_t size) {
    std::vector<std::uint8_t> bytes(size);
    std::mt19937 random(7);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    const std::uint8_t pack[4] = {0, 0, 1, 0xBA};
    std::memcpy(bytes.data(), pack, 4);
    return bytes;
}

fs::path made(const char* name, const std::vector<std::uint8_t>& bytes) {
    const fs::path path = scratch_folder() / name;
    if (!fs::exists(path)) write_all(path, bytes);
    return path;
}

class PlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::set_library_search_path({FILEREEL_DOUBLES});
        m_sieve_library = platform::Library::load("Sieve");
        ASSERT_TRUE(m_sieve_library) << platform::last_library_error();
        auto state = m_sieve_library->function<SieveDoubleStateFn>("SieveDouble_State");
        ASSERT_TRUE(state);
        sieve = state();
        sieve->clear();
        m_library = platform::Library::load("FILEREEL.DLL");
        ASSERT_TRUE(m_library) << platform::last_library_error();
        auto create = m_library->function<DvdFPCreateFn>("DvdFP_Create");
        m_destroy = m_library->function<DvdFPDestroyFn>("DvdFP_Destroy");
        ASSERT_TRUE(create && m_destroy);
        ASSERT_EQ(create(&player), kOk);
        ASSERT_NE(player, nullptr);
    }
    void TearDown() override {
        if (sieve) sieve->release_data_written();
        if (m_destroy) m_destroy(player);
        m_library.reset();
        m_sieve_library.reset();
        platform::set_library_search_path({});
    }

    // Waits until the double's state satisfies `pred`.
    template <class Pred>
    bool until(Pred pred) {
        return sieve->wait_for([&] { return pred(*sieve); });
    }
    std::uint32_t end_of_input() { return static_cast<std::uint32_t>(sieve->record->EndOfInput.load()); }

    IFilePlayer* player = nullptr;
    SieveDoubleState* sieve = nullptr;

private:
    std::unique_ptr<platform::Library> m_sieve_library, m_library;
    DvdFPDestroyFn m_destroy = nullptr;
};

TEST_F(PlayerTest, OneObjectPerProcess) {
    IFilePlayer* again = nullptr;
    auto create = reinterpret_cast<DvdFPCreateFn>(platform::Library::load("FILEREEL.DLL")->symbol("DvdFP_Create"));
    EXPECT_EQ(create(&again), kOk);
    EXPECT_EQ(again, player);
    // The splitter was told to drop subpictures once bound.
    EXPECT_GE(sieve->count(10), 1u);
}

// Every byte of the file reaches the ring, in order, and the end of the
// input is told once.
TEST_F(PlayerTest, BytesSentEqualTheFile) {
    const std::vector<std::uint8_t> bytes = untimed_program_stream(3'300'000);
    ASSERT_EQ(player->Open(made("random.mpg", bytes).c_str()), kNoLength);  // opens, without a length
    {
        std::scoped_lock lock(sieve->mutex);
        ASSERT_EQ(sieve->starts.size(), 1u);
        EXPECT_EQ(sieve->starts[0].write_index, kFirstFill);  // the first fill: all of the ring but a sector
    }
    ASSERT_EQ(player->Play(), kOk);
    ASSERT_TRUE(until([&](SieveDoubleState& s) { return s.received.size() >= bytes.size() && s.end_of_input_notices > 0; }));
    {
        std::scoped_lock lock(sieve->mutex);
        ASSERT_EQ(sieve->received.size(), bytes.size());
        EXPECT_TRUE(sieve->received == bytes);
    }
    EXPECT_EQ(end_of_input(), 1u);
    // The data is all sent: more steps add nothing and tell nothing again.
    EXPECT_EQ(player->SendChunk(), kEndOfData);
    EXPECT_EQ(player->SendChunk(), kEndOfData);
    std::scoped_lock lock(sieve->mutex);
    EXPECT_EQ(sieve->end_of_input_notices, 1);
}

// A file shorter than the first fill is in the ring whole at the start,
// which already marks the end of the input.
TEST_F(PlayerTest, ShortFileInOneFill) {
    const fs::path path = fixture("ps_mpeg2_mp2.mpg");
    if (!fs::exists(path)) GTEST_SKIP() << "fixtures missing";
    ASSERT_EQ(player->Open(path.c_str()), kOk);
    {
        std::scoped_lock lock(sieve->mutex);
        ASSERT_EQ(sieve->starts.size(), 1u);
        EXPECT_EQ(sieve->starts[0].write_index, fs::file_size(path));
    }
    EXPECT_EQ(end_of_input(), 1u);
    std::uint8_t length[3]{};
    EXPECT_EQ(player->GetLength(length), kOk);
    EXPECT_EQ(length[0] * 3600 + length[1] * 60 + length[2], 4);
}

struct SeekCase {
    const char* what;
    fs::path path;
    std::uint32_t seconds;
    std::int64_t expected;  // byte offset of the ring's first byte after the seek
};

// Where SetPosition starts sending: by the file's length in time, in whole
// sectors; by the frames in MPEG audio; past 4 GiB in a large file.
TEST_F(PlayerTest, SeekLandsWhereTheArithmeticSays) {
    std::vector<SeekCase> cases;
    const std::vector<std::uint8_t> timed = timed_program_stream(1200);
    const fs::path timed_path = made("timed.mpg", timed);
    const std::uint64_t timed_ms = 1199 * 40;
    cases.push_back({"program stream", timed_path, 20,
                     static_cast<std::int64_t>(timed.size() * 20000 / timed_ms) / 2048 * 2048});
    if (fs::exists(fixture("l3_8k_cbr.mp3"))) {
        // 144-byte frames of 72 ms, none of them a tag frame.
        const double frames = static_cast<double>(fs::file_size(fixture("l3_8k_cbr.mp3"))) / 144.0;
        const double total_ms = std::floor(frames * 576 * 1000 / 8000);
        cases.push_back({"MPEG-2.5 audio", fixture("l3_8k_cbr.mp3"), 2,
                         static_cast<std::int64_t>(std::floor(frames * (2000 * 100 / total_ms) / 100)) * 144});
    }
    // A sparse 5 GiB video elementary stream at 1.5 Mbit/s: 28633 s.
    const fs::path large = scratch_folder() / "large.m2v";
    const std::int64_t large_size = std::int64_t{5} << 30;
    const std::uint64_t large_ms = static_cast<std::uint64_t>(large_size) * 20 / 3750;
    const std::uint32_t large_seconds = 27000;
    const std::int64_t large_offset =
        static_cast<std::int64_t>(static_cast<unsigned __int128>(large_size) * large_seconds * 1000 / large_ms) / 2048 * 2048;
    {
        std::ofstream out(large, std::ios::binary);
        const std::uint8_t header[12] = {0, 0, 1, 0xB3, 0x16, 0x01, 0x20, 0x13, 3750 >> 10, (3750 >> 2) & 0xFF, ((3750 & 3) << 6) | 0x20, 0};
        out.write(reinterpret_cast<const char*>(header), sizeof header);
        out.seekp(large_offset);
        out.write("marker past 4 GiB", 17);
        out.seekp(large_size - 1);
        out.put(0);
    }
    ASSERT_GT(large_offset, std::int64_t{4} << 30);
    cases.push_back({"5 GiB video", large, large_seconds, large_offset});

    for (const SeekCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(player->Open(c.path.c_str()), kOk);
        ASSERT_EQ(player->Play(), kOk);
        sieve->clear();
        const std::uint8_t hms[3] = {static_cast<std::uint8_t>(c.seconds / 3600),
                                     static_cast<std::uint8_t>(c.seconds / 60 % 60), static_cast<std::uint8_t>(c.seconds % 60)};
        ASSERT_EQ(player->SetPosition(hms), kOk);
        std::vector<std::uint8_t> head;
        {
            std::scoped_lock lock(sieve->mutex);
            ASSERT_EQ(sieve->starts.size(), 1u);
            head = sieve->starts[0].head;
        }
        std::vector<std::uint8_t> expected(head.size());
        std::ifstream in(c.path, std::ios::binary);
        in.seekg(c.expected);
        in.read(reinterpret_cast<char*>(expected.data()), static_cast<std::streamsize>(expected.size()));
        EXPECT_EQ(head, expected) << "the ring does not start at byte " << c.expected;
        // The splitter's time base is the second asked for.
        bool based = false;
        {
            std::scoped_lock lock(sieve->mutex);
            for (const auto& e : sieve->events) based |= e.call == 17 && e.value == static_cast<std::int32_t>(c.seconds);
        }
        EXPECT_TRUE(based);
        EXPECT_EQ(player->Stop(), kOk);
    }
}

TEST_F(PlayerTest, SeekWhilePausedOrStoppedDoesNothing) {
    ASSERT_EQ(player->Open(made("timed.mpg", timed_program_stream(1200)).c_str()), kOk);
    ASSERT_EQ(player->Play(), kOk);
    ASSERT_EQ(player->Pause(), kOk);
    sieve->clear();
    const std::uint8_t hms[3] = {0, 0, 10};
    EXPECT_EQ(player->SetPosition(hms), kOk);
    ASSERT_EQ(player->Stop(), kOk);
    EXPECT_EQ(player->SetPosition(hms), kOk);
    EXPECT_EQ(sieve->count(SieveDoubleState::kStart), 0u);
}

// Scan jumps: after each picture the ring starts afresh and the file moves
// on by the speed's share of C (half a second of bytes); backward repeats
// of the same picture go further back each time, and the start of the file
// ends the data.
TEST_F(PlayerTest, ScanJumps) {
    const std::uint32_t sectors = 1200;
    const std::vector<std::uint8_t> bytes = timed_program_stream(sectors);
    const std::int64_t size = static_cast<std::int64_t>(bytes.size());
    const std::int64_t c = size * 500 / ((sectors - 1) * 40);
    ASSERT_EQ(player->Open(made("timed.mpg", bytes).c_str()), kOk);
    ASSERT_EQ(player->Play(), kOk);

    // Forward at 2000: + 0.6C after each sector read.
    {
        std::scoped_lock lock(sieve->mutex);
        sieve->consume = false;
        sieve->verdicts = {kScanPicture};
        sieve->seconds = 0;
    }
    sieve->clear();
    {
        std::scoped_lock lock(sieve->mutex);
        sieve->consume = false;
        sieve->verdicts = {kScanPicture};
    }
    ASSERT_EQ(player->SetRate(2000), kOk);
    ASSERT_TRUE(until([](SieveDoubleState& s) { return s.scan_writes.size() >= 8; }));
    ASSERT_EQ(player->Pause(), kOk);
    {
        std::scoped_lock lock(sieve->mutex);
        for (std::size_t k = 0; k + 1 < 8; ++k) {
            ASSERT_EQ(sieve->scan_writes[k].size(), 2048u);
            const std::int64_t f = (std::int64_t{sector_index(sieve->scan_writes[k])} + 1) * 2048 + 3 * (c / 5);
            EXPECT_EQ(sector_index(sieve->scan_writes[k + 1]), f / 2048) << "jump " << k;
        }
    }

    // Backward at 52000 from 20 s: the same picture twice, then another.
    sieve->clear();
    {
        std::scoped_lock lock(sieve->mutex);
        sieve->consume = false;
        sieve->seconds = 20;
        sieve->verdicts = {kScanPictureSameTime, kScanPictureSameTime, kScanPicture};
    }
    ASSERT_EQ(player->SetRate(52000), kOk);
    ASSERT_TRUE(until([](SieveDoubleState& s) { return s.scan_writes.size() >= 4; }));
    ASSERT_TRUE(until([&](SieveDoubleState&) { return end_of_input() == 1; })) << "the start of the file ends the data";
    {
        std::scoped_lock lock(sieve->mutex);
        const std::int64_t start = size * 20000 / ((sectors - 1) * 40) / 2048;
        EXPECT_EQ(sector_index(sieve->scan_writes[0]), start);
        const std::int64_t back[3] = {c + 2 * (c / 5) + c / 2, c + 2 * (c / 5) + c, c + 2 * (c / 5)};
        for (std::size_t k = 0; k < 3; ++k) {
            const std::int64_t f = std::max<std::int64_t>(0, (std::int64_t{sector_index(sieve->scan_writes[k])} + 1) * 2048 - back[k]);
            EXPECT_EQ(sector_index(sieve->scan_writes[k + 1]), f / 2048) << "jump " << k;
        }
        std::vector<std::uint32_t> read;
        for (const auto& w : sieve->scan_writes)
            if (w.size() == 2048) read.push_back(sector_index(w));
        for (std::size_t k = 1; k < read.size(); ++k) EXPECT_LT(read[k], read[k - 1]) << "no wrap";
    }
    EXPECT_EQ(player->SendChunk(), kEndOfData);
}

TEST_F(PlayerTest, RingFullBelowAChunkOfRoom) {
    ASSERT_EQ(player->Open(made("random.mpg", untimed_program_stream(3'300'000)).c_str()), kNoLength);
    {
        std::scoped_lock lock(sieve->mutex);
        sieve->consume = false;
    }
    ASSERT_EQ(player->Pause(), kOk);  // the sending thread rests
    SpInterface& r = *sieve->record;
    const std::uint32_t w = r.WriteIndex;
    r.ReadIndex = (w + kNormalChunk) & SpInterface::kRingMask;  // exactly a chunk free
    EXPECT_EQ(player->SendChunk(), kRingFull);
    r.ReadIndex = (w + kNormalChunk + 1) & SpInterface::kRingMask;
    EXPECT_EQ(player->SendChunk(), kOk);
    // A chunk, cut at the ring's end.
    EXPECT_EQ(r.WriteIndex, (w + std::min(kNormalChunk, SpInterface::kRingSize - w)) & SpInterface::kRingMask);
}

// Pause, seek and stop wait for a step of the sending thread under way
// before they touch the splitter.
TEST_F(PlayerTest, OperationsWaitForAStepUnderWay) {
    const fs::path path = made("timed.mpg", timed_program_stream(1200));
    struct Op {
        const char* what;
        std::int32_t call;  // the splitter call that must not come while the step runs
        std::function<ResultCode(IFilePlayer&)> run;
    };
    const Op ops[] = {
        {"Stop", SieveDoubleState::kStop, [](IFilePlayer& p) { return p.Stop(); }},
        {"Pause", SieveDoubleState::kPause, [](IFilePlayer& p) { return p.Pause(); }},
        {"SetPosition", SieveDoubleState::kStop, [](IFilePlayer& p) {
             const std::uint8_t hms[3] = {0, 0, 5};
             return p.SetPosition(hms);
         }},
    };
    for (const Op& op : ops) {
        SCOPED_TRACE(op.what);
        ASSERT_EQ(player->Open(path.c_str()), kOk);
        {
            std::scoped_lock lock(sieve->mutex);
            sieve->consume = true;
            sieve->hold_data_written = true;
            sieve->data_written_held = false;
        }
        ASSERT_EQ(player->Play(), kOk);
        ASSERT_TRUE(until([](SieveDoubleState& s) { return s.data_written_held; }));
        const std::size_t before = sieve->count(op.call);
        std::atomic<bool> done{false};
        std::thread caller([&] {
            EXPECT_EQ(op.run(*player), kOk);
            done = true;
        });
        // While the step is held, the operation has not reached the splitter.
        EXPECT_FALSE(sieve->wait_for([&] { return !sieve->events.empty() && sieve->events.back().call == op.call; }, 1));
        EXPECT_EQ(sieve->count(op.call), before);
        sieve->release_data_written();
        caller.join();
        EXPECT_TRUE(done);
        EXPECT_GT(sieve->count(op.call), before);
        std::scoped_lock lock(sieve->mutex);
        std::size_t leave = 0, call = 0;
        for (std::size_t i = 0; i < sieve->events.size(); ++i) {
            if (sieve->events[i].call == SieveDoubleState::kDataWrittenLeave && !call) leave = i;
            if (sieve->events[i].call == op.call && i > leave && !call) call = i;
        }
        EXPECT_GT(call, leave) << "the splitter call came after the step had left SP_DataWritten";
    }
}

struct FailureCase {
    const char* what;
    fs::path path;
    ResultCode code;
};

// A file that cannot be read, is empty or of no known kind: a clear code,
// nothing started, nothing sending.
TEST_F(PlayerTest, OpenFailuresLeaveNothingRunning) {
    const std::vector<std::uint8_t> text = {'n', 'o', 't', ' ', 'a', ' ', 'm', 'e', 'd', 'i', 'a', ' ', 'f', 'i', 'l', 'e'};
    const FailureCase cases[] = {
        {"missing", scratch_folder() / "no such file.mpg", kCannotOpen},
        {"empty", made("empty.mpg", {}), kNothingRead},
        {"unknown kind", made("text.mpg", text), kUnknownKind},
        {"a folder", scratch_folder(), kCannotOpen},
    };
    for (const FailureCase& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(player->Open(made("timed.mpg", timed_program_stream(1200)).c_str()), kOk);
        ASSERT_EQ(player->Play(), kOk);
        EXPECT_EQ(player->Open(c.path.c_str()), c.code);
        sieve->clear();
        EXPECT_EQ(player->SendChunk(), kEndOfData);
        std::uint8_t position[3] = {9, 9, 9};
        player->GetPosition(position);
        EXPECT_EQ(position[0] + position[1] + position[2], 0);
        EXPECT_EQ(player->Play(), kNoFile);
        EXPECT_EQ(sieve->count(SieveDoubleState::kStart) + sieve->count(SieveDoubleState::kRun), 0u);
        EXPECT_EQ(sieve->count(SieveDoubleState::kDataWrittenEnter), 0u);
    }
}

// A file opened after a pause plays at normal speed.
TEST_F(PlayerTest, OpenAfterPausePlaysAtNormalSpeed) {
    const fs::path ts = fixture("ts_wrap_ac3.ts");
    if (!fs::exists(ts)) GTEST_SKIP() << "fixtures missing";
    ASSERT_EQ(player->Open(made("timed.mpg", timed_program_stream(1200)).c_str()), kOk);
    ASSERT_EQ(player->Play(), kOk);
    ASSERT_EQ(player->Pause(), kOk);
    ASSERT_EQ(player->Open(ts.c_str()), kOk);
    sieve->clear();
    ASSERT_EQ(player->Play(), kOk);
    EXPECT_EQ(sieve->count(SieveDoubleState::kRun), 1u);
    std::scoped_lock lock(sieve->mutex);
    EXPECT_EQ(sieve->speed, 1000);
}

TEST_F(PlayerTest, LengthAndRateByKind) {
    std::uint8_t length[3]{};
    // No length: it opens all the same and says so.
    ASSERT_EQ(player->Open(made("random.mpg", untimed_program_stream(3'300'000)).c_str()), kNoLength);
    ASSERT_EQ(player->Play(), kOk);
    EXPECT_EQ(player->GetLength(length), kNoLength);
    EXPECT_EQ(player->SetRate(2000), kNoLength);
    const fs::path ts = fixture("ts_wrap_ac3.ts");
    if (!fs::exists(ts)) GTEST_SKIP() << "fixtures missing";
    ASSERT_EQ(player->Open(ts.c_str()), kOk);
    ASSERT_EQ(player->Play(), kOk);
    EXPECT_EQ(player->GetLength(length), kOk);
    EXPECT_EQ(length[2], 4);  // 4.0 s across the time stamps' wrap
    EXPECT_EQ(player->SetRate(2000), kNoLength);
    EXPECT_EQ(player->SetRate(1000), kOk);
    // A time search works in every kind with a length, transport streams too.
    const std::uint8_t hms[3] = {0, 0, 1};
    EXPECT_EQ(player->SetPosition(hms), kOk);
}

}  // namespace
