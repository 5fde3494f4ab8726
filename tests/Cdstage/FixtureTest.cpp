// The presenter on the vcdimager fixture disc (tools/fixtures/vcd.sh),
// bound as an image drive: in disc mode the packs are the raw sectors as
// dd reads them from the image; in file mode they are the file view of the
// track's file, whose sectors are again dd's.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>

#include "File.h"
#include "PresenterHarness.h"
#include "Settings.h"

using namespace cdstage_test;
using namespace cdstage;

namespace {

// Where vcd-info (vcd-info.txt of the fixture) puts the first track's
// file: MPEGAV/AVSEQ01.DAT at LSN 558, 297 sectors (608256 / 2048).
constexpr std::uint32_t kTrackSector = 558;
constexpr std::uint32_t kTrackSectors = 297;
constexpr std::uint32_t kImageSectors = 1378;

std::string fixture(const char* name) {
    const char* f = std::getenv("ORVEX_FIXTURES");
    return f ? std::string(f) + "/vcd/" + name : std::string();
}

bool have_fixture() { return std::filesystem::exists(fixture("vcd.bin")) && std::filesystem::exists(fixture("vcd.cue")); }

// dd's view of `count` raw sectors of the image from `first`.
std::vector<std::uint8_t> dd_sectors(std::uint32_t first, std::uint32_t count) {
    const std::string command = "dd if='" + fixture("vcd.bin") + "' bs=2352 skip=" + std::to_string(first) +
                                " count=" + std::to_string(count) + " status=none";
    std::vector<std::uint8_t> out;
    if (FILE* p = ::popen(command.c_str(), "r")) {
        std::uint8_t buf[65536];
        std::size_t n;
        while ((n = std::fread(buf, 1, sizeof buf, p)) > 0) out.insert(out.end(), buf, buf + n);
        ::pclose(p);
    }
    return out;
}

std::vector<std::uint8_t> read_view(const std::string& path) {
    std::vector<std::uint8_t> out;
    auto file = platform::open_file(path);
    if (!file) return out;
    std::uint8_t buf[65536];
    std::int64_t n;
    while ((n = file->read(buf, sizeof buf)) > 0) out.insert(out.end(), buf, buf + n);
    return out;
}

class CdstageFixture : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_fixture()) GTEST_SKIP() << "no Video CD fixture (tools/make-fixtures.sh)";
    }
    platform::ScopedSetting m_optical{platform::Setting::OpticalDevices, std::string()};
    platform::ScopedSetting m_drives{platform::Setting::Drives, "V=" + fixture("vcd.cue")};
};

}  // namespace

TEST_F(CdstageFixture, DiscModeDeliversTheRawSectorsAsDdReadsThem) {
    PresenterHarness h(true);
    ASSERT_TRUE(h.ready()) << std::hex << h.status;
    ASSERT_EQ(h.open("", kTrackSector, kTrackSector + kTrackSectors), kOk);
    std::int32_t length = 0;
    h.presenter->GetLength(&length);
    EXPECT_EQ(length, static_cast<std::int32_t>(kTrackSectors));
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    EXPECT_EQ(h.run(), kCdstageEnded);
    const std::vector<std::uint8_t> expected = dd_sectors(kTrackSector, kTrackSectors);
    ASSERT_EQ(expected.size(), std::size_t{kTrackSectors} * kRaw);
    EXPECT_TRUE(h.received() == expected);
    // From a sector inside the item to its end (a "to" does not shorten it).
    h.clear_received();
    ASSERT_EQ(h.presenter->Play(100, 120), kOk);
    EXPECT_EQ(h.run(), kCdstageEnded);
    EXPECT_TRUE(h.received() == dd_sectors(kTrackSector + 100, kTrackSectors - 100));
}

// The image ends at sector 1378: the run that crosses it fails, and the
// item ends with the sectors read before it, nothing stale after them.
TEST_F(CdstageFixture, AFailedReadEndsTheItemWithWhatWasRead) {
    PresenterHarness h(true);
    ASSERT_TRUE(h.ready());
    ASSERT_EQ(h.open("", kImageSectors - 8, kImageSectors + 30), kOk);
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    EXPECT_EQ(h.run(1000), kCdstageEnded);
    EXPECT_TRUE(h.received() == dd_sectors(kImageSectors - 8, 8));
}

TEST_F(CdstageFixture, FileModeDeliversTheFileView) {
    PresenterHarness h(false);
    ASSERT_TRUE(h.ready());
    const std::string path = "V:\\MPEGAV\\AVSEQ01.DAT";
    const std::vector<std::uint8_t> view = read_view(path);
    // The view: a RIFF/CDXA header, then the file's raw sectors as dd reads them.
    ASSERT_EQ(view.size(), 44 + std::size_t{kTrackSectors} * kRaw);
    EXPECT_EQ(std::string(view.begin(), view.begin() + 4), "RIFF");
    EXPECT_TRUE(std::vector<std::uint8_t>(view.begin() + 44, view.end()) == dd_sectors(kTrackSector, kTrackSectors));
    ASSERT_EQ(h.open(path, 0, 10000), kOk);
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    EXPECT_EQ(h.run(), kCdstageEnded);
    EXPECT_TRUE(h.received() == view);
}

// At scan speed raw sectors go straight into the splitter's ring; a write
// that meets the ring's end goes on at its start.
TEST_F(CdstageFixture, ARawScanWriteWrapsAtTheRingsEnd) {
    PresenterHarness h(true);
    ASSERT_TRUE(h.ready());
    ASSERT_EQ(h.open("", kTrackSector, kTrackSector + kTrackSectors), kOk);
    ASSERT_EQ(h.presenter->Play(0, 0), kOk);
    ASSERT_EQ(h.presenter->SetRate(2000, -1), kOk);
    constexpr std::uint32_t kNearEnd = SpInterface::kRingSize - 1000;
    {
        std::lock_guard lock(h.sieve->mutex);
        h.sieve->record->ReadIndex = kNearEnd;
        h.sieve->record->WriteIndex = kNearEnd;
    }
    std::int32_t state = 0;
    h.presenter->Process(&state);
    EXPECT_EQ(state, kCdstageRunning);
    const std::vector<std::uint8_t> got = h.received();
    ASSERT_GE(got.size(), 4u * kRaw);
    // The scan reads from the scan position it started at (the item's start).
    EXPECT_TRUE(std::vector<std::uint8_t>(got.begin(), got.begin() + 4 * kRaw) == dd_sectors(kTrackSector, 4));
    EXPECT_LT(h.sieve->record->WriteIndex.load(), SpInterface::kRingSize);
}
