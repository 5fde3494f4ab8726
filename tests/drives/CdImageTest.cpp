/*
 * Runs CdImage over a Video CD image, a plain ISO and a set of broken inputs, mostly with bytes
 * written by other tools as the expected values. CdImage::open gives either an image or null, and
 * sectors are then asked for by their number in the image, counted from 0. A raw sector has 2352
 * bytes and its user data 2048, so one sector can be read in two ways. Tests skip when their main
 * fixture is missing, while the broken inputs are made in a temporary folder.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "CdImage.h"
#include "DiscFixtures.h"

using namespace platform;
using disc_test::fixture;

// vcdimager writes the EDC and ECC of every Form 1 sector: recomputing them
// from the sub-header and data must give the same bytes.
TEST(CdImage, Form1ParityMatchesVcdimager) {
    const std::string bin = fixture("vcd.bin");
    REQUIRE_FIXTURE(bin);
    const std::string bytes = disc_test::slurp(bin);
    ASSERT_EQ(bytes.size() % kRawSectorBytes, 0u);
    int checked = 0;
    for (std::size_t at = 0; at < bytes.size(); at += kRawSectorBytes) {
        std::uint8_t sector[kRawSectorBytes];
        std::memcpy(sector, bytes.data() + at, kRawSectorBytes);
        // Byte 15 is the mode from the header and byte 18 the submode from the sub-header, where
        // bit 0x20 marks Form 2.
        if (sector[15] != 2 || (sector[18] & 0x20)) continue;  // Form 1 only
        // The sub-header and data end at 16 + 8 + 2048 = 2072. Clearing the last 280 bytes makes
        // the encoder produce them, since leftover parity would let the comparison pass without
        // it.
        std::memset(sector + 2072, 0, kRawSectorBytes - 2072);
        encode_mode2_form1(sector);
        ASSERT_EQ(0, std::memcmp(sector, bytes.data() + at, kRawSectorBytes)) << "sector " << at / kRawSectorBytes;
        ++checked;
    }
    // Without a floor on the count, an image with no Form 1 sector would pass.
    EXPECT_GT(checked, 100);
}

TEST(CdImage, CueImageSectorsAndKinds) {
    const std::string cue = fixture("vcd.cue"), bin = fixture("vcd.bin");
    REQUIRE_FIXTURE(cue);
    auto image = CdImage::open(cue);
    ASSERT_NE(image, nullptr);
    EXPECT_TRUE(image->is_raw());
    const std::size_t bin_size = disc_test::slurp(bin).size();
    EXPECT_EQ(image->sector_count(), bin_size / kRawSectorBytes);
    EXPECT_EQ(image->kind(16), SectorKind::Mode2Form1);  // the volume descriptor
    const std::uint32_t track2 = disc_test::cue_track_start(cue, 2);
    ASSERT_GT(track2, 16u);
    EXPECT_EQ(image->kind(track2 + 1), SectorKind::Mode2Form2);
    std::uint8_t user[kUserSectorBytes];
    ASSERT_TRUE(image->read_user(16, user));
    // Byte 0 of the descriptor is its type, so the identifier starts at byte 1.
    EXPECT_EQ(0, std::memcmp(user + 1, "CD001", 5));
    EXPECT_FALSE(image->read_user(track2 + 1, user));  // Form 2 has no 2048-byte user data
    std::uint8_t raw[kRawSectorBytes];
    ASSERT_TRUE(image->read_raw(track2 + 1, raw));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw), kRawSectorBytes), disc_test::dd(bin, 2352, track2 + 1, 1));
    // Sectors run from 0 to the count minus 1, so the count itself is the first address past the
    // end.
    EXPECT_FALSE(image->read_raw(image->sector_count(), raw));
    EXPECT_EQ(image->kind(image->sector_count()), SectorKind::Unreadable);
}

TEST(CdImage, IsoSectorsBecomeMode1RawSectors) {
    const std::string iso = fixture("plain.iso");
    REQUIRE_FIXTURE(iso);
    auto image = CdImage::open(iso);
    ASSERT_NE(image, nullptr);
    EXPECT_FALSE(image->is_raw());
    std::uint8_t raw[kRawSectorBytes];
    ASSERT_TRUE(image->read_raw(16, raw));
    const std::uint8_t sync[12] = {0, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0};
    EXPECT_EQ(0, std::memcmp(raw, sync, 12));
    // The header holds BCD digits: 166 is 2 × 75 + 16, so the frame byte is 0x16 and not 0x10.
    EXPECT_EQ(raw[12], 0x00);  // 16 + 150 = 166 frames = 00:02:16
    EXPECT_EQ(raw[13], 0x02);
    EXPECT_EQ(raw[14], 0x16);
    EXPECT_EQ(raw[15], 0x01);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(raw + 16), 2048), disc_test::dd(iso, 2048, 16, 1));
    EXPECT_EQ(image->kind(16), SectorKind::Mode1);
}

TEST(CdImage, RejectsWhatIsNotAnImage) {
    EXPECT_EQ(CdImage::open("/nonexistent.iso"), nullptr);
    char dir[] = "/tmp/orvex_cueXXXXXX";
    ASSERT_NE(::mkdtemp(dir), nullptr);
    const std::string base = dir;
    auto write = [](const std::string& path, const std::string& text) { std::ofstream(path) << text; };
    write(base + "/empty.iso", "");
    write(base + "/short.iso", std::string(100, 'x'));
    write(base + "/wave.cue", "FILE \"a.wav\" WAVE\n  TRACK 01 AUDIO\n");
    write(base + "/missing.cue", "FILE \"nothere.bin\" BINARY\n  TRACK 01 MODE2/2352\n");
    // x.bin exists, so this sheet cannot be refused for a missing file as the one above is.
    write(base + "/odd.cue", "FILE \"x.bin\" BINARY\n  TRACK 01 MODE2/2336\n");
    write(base + "/notrack.cue", "FILE \"x.bin\" BINARY\n");
    write(base + "/x.bin", std::string(2352 * 2, '\0'));
    for (const char* name : {"empty.iso", "short.iso", "wave.cue", "missing.cue", "odd.cue", "notrack.cue"})
        EXPECT_EQ(CdImage::open(base + "/" + name), nullptr) << name;
    // 4704 bytes are two raw sectors. Being zeros they have no sync pattern, so a bare file of
    // this size opens without one.
    EXPECT_NE(CdImage::open(base + "/x.bin"), nullptr);
    std::system(("rm -rf '" + base + "'").c_str());
}

// Tracks start at their INDEX 01; a pregap (INDEX 00) belongs to the track before.
TEST(CdImage, CueTracksStartAtIndexOne) {
    const std::string cue = fixture("vcd.cue");
    REQUIRE_FIXTURE(cue);
    auto image = CdImage::open(cue);
    ASSERT_NE(image, nullptr);
    const std::vector<CdTrack>& tracks = image->tracks();
    ASSERT_EQ(tracks.size(), 2u);  // the file system track and one sequence
    for (std::uint8_t t = 1; t <= 2; ++t) {
        EXPECT_EQ(tracks[t - 1].number, t);
        EXPECT_EQ(tracks[t - 1].start, disc_test::cue_track_start(cue, t)) << "track " << int(t);
        EXPECT_FALSE(tracks[t - 1].audio);
    }
    auto iso = CdImage::open(fixture("plain.iso"));
    ASSERT_NE(iso, nullptr);
    ASSERT_EQ(iso->tracks().size(), 1u);
    EXPECT_EQ(iso->tracks()[0].start, 0u);
}
