// The presenter loaded by name over the splitter double, in file mode over
// host files whose every byte says where it lies: what reaches the
// splitter, the splitter calls, the edges of items, scans and stills.
#include <gtest/gtest.h>

#include <cstdio>
#include <unistd.h>

#include "PresenterHarness.h"

using namespace cdstage_test;
using namespace cdstage;

namespace {


std::vector<std::uint8_t> slice(const std::vector<std::uint8_t>& bytes, std::size_t from, std::size_t to) {
    to = std::min(to, bytes.size());
    if (from >= to) return {};
    return {bytes.begin() + static_cast<std::ptrdiff_t>(from), bytes.begin() + static_cast<std::ptrdiff_t>(to)};
}

// The offset a pattern file's bytes at `at` were taken from.
std::uint32_t offset_of(const std::vector<std::uint8_t>& bytes, std::size_t at) {
    // Word-aligned offsets hold their own value, little-endian.
    const std::size_t aligned = (at + 3) & ~std::size_t{3};
    std::uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v |= std::uint32_t{bytes[aligned + i]} << (8 * i);
    return v - static_cast<std::uint32_t>(aligned - at);
}

}  // namespace

TEST(CdstagePresenter, FactoriesCheckTheirArguments) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    EXPECT_EQ(h.status, kOk);
    EXPECT_EQ(h.create(nullptr, nullptr), kBadArgument);
    std::int32_t value = 0;
    EXPECT_EQ(h.presenter->GetRate(&value), kOk);
    EXPECT_EQ(value, kNormalRate);
    EXPECT_EQ(h.presenter->Process(nullptr), kBadArgument);
    // Another pointer is not the library's presenter: it stays.
    EXPECT_EQ(h.destroy(reinterpret_cast<IVideoCdPresenter*>(&value)), kOk);
    EXPECT_EQ(h.presenter->GetLastError(), kOk);
}

// Ranges of one file: start and end sectors, the end being the first sector
// after the item and cut to the file; the file's last, short sector and
// the last short block are delivered too.
TEST(CdstagePresenter, FileItemsArriveByteForByte) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    const std::size_t size = 40 * kRaw + 1000;  // a multiple of neither 2352 nor 2048
    const std::string path = pattern_file("items", size);
    const std::vector<std::uint8_t> bytes = read_host_file(path);
    ASSERT_EQ(bytes.size(), size);
    struct Case {
        std::uint32_t start, end;
        std::size_t from, to;  // expected byte range
        std::int32_t length;
    };
    const Case cases[] = {
        {0, 1000, 0, size, 41},           // the whole file, to its last byte
        {0, 41, 0, size, 41},
        {3, 9, 3 * kRaw, 9 * kRaw, 41},   // inside the file
        {0, 40, 0, 40 * kRaw, 41},        // ends before the short last sector
        {39, 1000, 39 * kRaw, size, 41},  // the short tail only
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("sectors " + std::to_string(c.start) + ".." + std::to_string(c.end));
        h.clear_received();
        ASSERT_EQ(h.open(path, c.start, c.end), kOk);
        std::int32_t length = 0;
        h.presenter->GetLength(&length);
        EXPECT_EQ(length, c.length);
        ASSERT_EQ(h.presenter->Play(0, 0), kOk);
        EXPECT_EQ(h.run(), kCdstageEnded);
        EXPECT_EQ(h.received(), slice(bytes, c.from, c.to));
        std::int32_t remaining = 0;
        h.presenter->GetParam(kCdstageParamDataRemaining, &remaining);
        EXPECT_EQ(remaining, 0);
    }
    std::remove(path.c_str());
}

TEST(CdstagePresenter, AnItemFileThatDoesNotOpenEndsWithAnError) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    EXPECT_EQ(h.open("/nonexistent/cdstage/ITEM0001.DAT", 0, 100), kItemUnreadable);
    EXPECT_EQ(h.presenter->Play(0, 0), kItemUnreadable);
    EXPECT_EQ(h.run(100), kCdstageEnded);
    EXPECT_TRUE(h.received().empty());
    EXPECT_EQ(h.presenter->GetLastError(), kItemUnreadable);
}

TEST(CdstagePresenter, SeeksAndRatesAtTheItemsEdges) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    const std::string path = pattern_file("edges", 20 * kRaw);
    ASSERT_EQ(h.open(path, 2, 12), kOk);
    EXPECT_EQ(h.presenter->Seek(13), kBadArgument);  // one past the end
    EXPECT_EQ(h.presenter->Seek(1), kBadArgument);   // before the start
    EXPECT_EQ(h.presenter->SetRate(1234, -1), kBadArgument);
    // A seek while stopped plays from there and stops again.
    EXPECT_EQ(h.presenter->Seek(12), kOk);
    h.clear_received();
    ASSERT_EQ(h.presenter->Play(5, 0), kOk);
    EXPECT_EQ(h.run(), kCdstageEnded);
    EXPECT_EQ(h.received(), slice(read_host_file(path), 5 * kRaw, 12 * kRaw));
    // Everything was handed over: no rate change any more.
    EXPECT_EQ(h.presenter->SetRate(2000, -1), kDataEnded);
    std::remove(path.c_str());
}

// Modes 0-2 are NTSC, 3-5 PAL; the splitter gets the standard and the
// mode, which picks stream 0xE0 + mode mod 3.
TEST(CdstagePresenter, VideoModesSetStandardAndStream) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    for (std::int32_t mode = 0; mode <= 5; ++mode) {
        h.sieve->reset();
        h.presenter->SetVideoMode(static_cast<std::uint32_t>(mode));
        auto standard = h.sieve->calls_of(1);
        auto stream = h.sieve->calls_of(15);
        ASSERT_EQ(standard.size(), 1u);
        ASSERT_EQ(stream.size(), 1u);
        EXPECT_EQ(standard[0].ints.at(0), mode >= 3 ? 1 : 0) << mode;
        EXPECT_EQ(stream[0].ints.at(0), mode) << mode;
    }
}

TEST(CdstagePresenter, AStillPlaysTwice) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    const std::string path = pattern_file("still", 5 * kRaw);
    const std::vector<std::uint8_t> bytes = read_host_file(path);
    ASSERT_EQ(h.open(path, 0, 5, 4), kOk);  // PAL still
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    EXPECT_EQ(h.run(), kCdstageEnded);
    std::vector<std::uint8_t> twice = bytes;
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    EXPECT_EQ(h.received(), twice);
    EXPECT_EQ(h.sieve->calls_of(FakeSieveState::kCallWaitEnd).size(), 2u);
    // A still keeps normal speed, whatever is asked.
    std::int32_t rate = 0;
    h.presenter->GetRate(&rate);
    EXPECT_EQ(rate, kNormalRate);
}

// Each scan read starts where the jumps lead: 37, 74 or 148 sectors on or
// back from the last one, until a jump would reach the item's edge.
TEST(CdstagePresenter, ScansJumpBySectorsToTheEdge) {
    struct Case {
        std::int32_t rate;
        std::uint32_t from;
        std::vector<std::uint32_t> sectors;  // where the reads start
        std::int32_t final_position;
    };
    const Case cases[] = {
        {2000, 0, {37, 74, 111, 148, 185, 222, 259, 296, 333, 370}, 400},
        {8000, 10, {158, 306}, 400},
        {52000, 200, {163, 126, 89, 52, 15}, 0},
        {54000, 390, {316, 242, 168, 94, 20}, 0},
    };
    const std::string path = pattern_file("scan", 400 * kRaw);
    for (const Case& c : cases) {
        SCOPED_TRACE("rate " + std::to_string(c.rate));
        PresenterHarness h;
        ASSERT_TRUE(h.ready());
        ASSERT_EQ(h.open(path, 0, 400), kOk);
        ASSERT_EQ(h.presenter->Play(c.from, 0), kOk);
        std::int32_t position = 0;
        h.presenter->GetPosition(&position);
        EXPECT_EQ(position, static_cast<std::int32_t>(c.from));
        ASSERT_EQ(h.presenter->SetRate(c.rate, -1), kOk);
        h.set_scan_answer(0xC000B);  // every read finishes a picture
        EXPECT_EQ(h.run(), kCdstageEnded);
        const std::vector<std::uint8_t> got = h.received();
        ASSERT_EQ(got.size(), c.sectors.size() * 4096);
        for (std::size_t i = 0; i < c.sectors.size(); ++i)
            EXPECT_EQ(offset_of(got, i * 4096), c.sectors[i] * kRaw) << "read " << i;
        h.presenter->GetPosition(&position);
        EXPECT_EQ(position, c.final_position);
    }
    std::remove(path.c_str());
}

// A scan asked for without a position starts where the play stands: the
// next sector to read less what is still in the ring, counted by packs.
TEST(CdstagePresenter, AScanStartsWhereThePlayStands) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    const std::string path = pattern_file("scan-start", 400 * kRaw);
    ASSERT_EQ(h.open(path, 0, 400), kOk);
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    std::int32_t state = 0;
    for (int i = 0; i < 3; ++i) h.presenter->Process(&state);  // 16 blocks each
    std::int32_t position = 0;
    h.presenter->GetPosition(&position);
    EXPECT_EQ(position, 42);  // 48 packs of 2048 bytes reach into sector 42
    h.sieve->drain();
    h.clear_received();
    ASSERT_EQ(h.presenter->SetRate(2000, -1), kOk);
    h.presenter->GetPosition(&position);
    EXPECT_EQ(position, 42 + 37);
    h.presenter->Process(&state);
    const std::vector<std::uint8_t> got = h.received();
    ASSERT_GE(got.size(), 4096u);
    EXPECT_EQ(offset_of(got, 0), 79 * kRaw);
    std::remove(path.c_str());
}

// The splitter parses a scan read in the pump's thread, and a paused one
// would never make room for its picture: a paused scan reads nothing.
TEST(CdstagePresenter, APausedScanReadsNothing) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    const std::string path = pattern_file("paused-scan", 400 * kRaw);
    ASSERT_EQ(h.open(path, 0, 400), kOk);
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    ASSERT_EQ(h.presenter->SetRate(2000, -1), kOk);
    ASSERT_EQ(h.presenter->Pause(), kOk);
    const std::int32_t written = h.sieve->data_written;
    std::int32_t state = 0;
    h.presenter->Process(&state);
    EXPECT_EQ(state, kCdstageRunning);
    EXPECT_EQ(h.sieve->data_written, written);
    ASSERT_EQ(h.presenter->Resume(), kOk);
    h.presenter->Process(&state);
    EXPECT_GT(h.sieve->data_written, written);
    std::remove(path.c_str());
}

TEST(CdstagePresenter, SlowAndPausedRatesOnlyTellTheSplitter) {
    PresenterHarness h;
    ASSERT_TRUE(h.ready());
    const std::string path = pattern_file("slow", 30 * kRaw);
    ASSERT_EQ(h.open(path, 0, 30), kOk);
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    h.sieve->reset();
    EXPECT_EQ(h.presenter->SetRate(500, -1), kOk);
    EXPECT_EQ(h.presenter->SetRate(0, -1), kOk);
    auto speeds = h.sieve->calls_of(8);
    ASSERT_EQ(speeds.size(), 2u);
    EXPECT_EQ(speeds[0].ints.at(0), 500);
    EXPECT_EQ(speeds[1].ints.at(0), 0);
    EXPECT_TRUE(h.sieve->calls_of(FakeSieveState::kCallStop).empty());
    std::int32_t rate = -1;
    h.presenter->GetRate(&rate);
    EXPECT_EQ(rate, 0);
    std::remove(path.c_str());
}
