// An image drive answers MMC commands as a drive does: data, status and
// sense checked command by command.
#include <gtest/gtest.h>

#include <cstring>

#include "CdImage.h"
#include "CdToc.h"
#include "DiscFixtures.h"
#include "ByteSwap.h"
#include "Scsi.h"

using namespace platform;
using disc_test::fixture;

namespace {

// What one command gave back; run() cuts data down to the bytes the device says it moved, so its
// size can be checked as well.
struct Reply {
    ScsiResult result;
    std::vector<std::uint8_t> data;
};

// Sends one command with a buffer of the given length. A length of 0 goes out as a command without
// data and with a null pointer, which is how the tray and lock commands are sent.
Reply run(ScsiDevice& device, std::vector<std::uint8_t> cdb, std::size_t length) {
    Reply r;
    r.data.assign(length, 0xEE);
    r.result = device.execute(cdb, length ? ScsiDirection::In : ScsiDirection::None, length ? r.data.data() : nullptr,
                              length, 5000);
    // The residual is the part of the buffer left unused: 2053 bytes with a residual of 1 leave
    // 2052. It must not exceed the length, or the subtraction wraps round.
    r.data.resize(length - r.result.residual);
    return r;
}

// READ(12) has the address in bytes 2 to 5 and the count in bytes 6 to 9, high byte first, so
// sector 16 puts 0x10 in byte 5.
std::vector<std::uint8_t> read12(std::uint32_t lba, std::uint32_t count) {
    return {0xA8, 0, std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8), std::uint8_t(lba),
            std::uint8_t(count >> 24), std::uint8_t(count >> 16), std::uint8_t(count >> 8), std::uint8_t(count), 0, 0};
}
// READ CD takes the expected sector type in bits 2 to 4 of byte 1: 0 accepts any type, 2 is Mode
// 1, 4 is Mode 2 Form 1 and 5 is Mode 2 Form 2. Byte 9 picks the fields: 0xF8 asks for the whole
// 2352 bytes, 0x10 for user data and 0x40 for the sub-header. The count has 24 bits, so higher
// ones are lost.
std::vector<std::uint8_t> read_cd(std::uint32_t lba, std::uint32_t count, std::uint8_t type, std::uint8_t fields) {
    return {0xBE, std::uint8_t(type << 2), std::uint8_t(lba >> 24), std::uint8_t(lba >> 16), std::uint8_t(lba >> 8),
            std::uint8_t(lba), std::uint8_t(count >> 16), std::uint8_t(count >> 8), std::uint8_t(count), fields, 0, 0};
}
const std::vector<std::uint8_t> kTestUnitReady = {0, 0, 0, 0, 0, 0};
// GET EVENT STATUS NOTIFICATION: byte 1 asks for an immediate answer, 0x10 is the bit of media
// class 4, and the reply may take 8 bytes.
const std::vector<std::uint8_t> kMediaEvent = {0x4A, 0x01, 0, 0, 0x10, 0, 0, 0, 8, 0};
// In START STOP UNIT, bit 1 of byte 4 moves the tray and bit 0 tells the direction: 2 ejects, 3
// loads. Without bit 1 the command just stops or starts the disc.
const std::vector<std::uint8_t> kEject = {0x1B, 0x01, 0, 0, 0x02, 0};
const std::vector<std::uint8_t> kLoad = {0x1B, 0x01, 0, 0, 0x03, 0};
const std::vector<std::uint8_t> kPrevent = {0x1E, 0, 0, 0, 1, 0};
const std::vector<std::uint8_t> kAllow = {0x1E, 0, 0, 0, 0, 0};

void expect_sense(const Reply& r, std::uint8_t key, std::uint8_t asc, std::uint8_t ascq) {
    EXPECT_FALSE(r.result.ok());
    EXPECT_EQ(r.result.status, scsi_status::CheckCondition);
    const SenseInfo s = r.result.sense_info();
    EXPECT_EQ(s.key, key);
    EXPECT_EQ(s.asc, asc);
    EXPECT_EQ(s.ascq, ascq);
}

std::string text(const std::vector<std::uint8_t>& v, std::size_t from = 0, std::size_t size = std::string::npos) {
    return std::string(reinterpret_cast<const char*>(v.data()), v.size()).substr(from, size);
}

std::shared_ptr<const CdImage> open_image(const std::string& path) { return CdImage::open(path); }

}  // namespace

TEST(ImageDevice, IsoReadsMatchDd) {
    const std::string iso = fixture("plain.iso");
    REQUIRE_FIXTURE(iso);
    auto image = open_image(iso);
    ASSERT_NE(image, nullptr);
    auto device = open_image_device(image);
    EXPECT_TRUE(run(*device, kTestUnitReady, 0).result.ok());
    Reply r = run(*device, read12(16, 3), 3 * 2048);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(text(r.data), disc_test::dd(iso, 2048, 16, 3));
    // READ(10) too.
    r = run(*device, {0x28, 0, 0, 0, 0, 17, 0, 0, 2, 0}, 2 * 2048);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(text(r.data), disc_test::dd(iso, 2048, 17, 2));
    // Whole raw sectors: the user data sits at byte 16 of each.
    r = run(*device, read_cd(20, 2, 0, 0xF8), 2 * 2352);
    ASSERT_TRUE(r.result.ok());
    // An ISO file holds just 2048 bytes a sector, so the 16 bytes before them and the 288 after
    // are made up by the drive.
    EXPECT_EQ(text(r.data, 16, 2048), disc_test::dd(iso, 2048, 20, 1));
    EXPECT_EQ(text(r.data, 2352 + 16, 2048), disc_test::dd(iso, 2048, 21, 1));
    // User data only, of an expected Mode 1 sector.
    r = run(*device, read_cd(20, 1, 2, 0x10), 2048);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(text(r.data), disc_test::dd(iso, 2048, 20, 1));
    // Sector 20 is Mode 1 and the command insists on Mode 2 Form 2, so it is refused with 64/00
    // rather than answered with other data.
    expect_sense(run(*device, read_cd(20, 1, 5, 0x10), 2324), sense_key::IllegalRequest, 0x64, 0);
    // Past the end, and a buffer too small for the count.
    expect_sense(run(*device, read12(image->sector_count() - 1, 2), 4096), sense_key::IllegalRequest, 0x21, 0);
    // Two sectors need 4096 bytes; the read is refused whole instead of filling the 2048 there
    // are.
    expect_sense(run(*device, read12(0, 2), 2048), sense_key::IllegalRequest, 0x24, 0);
    r = run(*device, {0x25, 0, 0, 0, 0, 0, 0, 0, 0, 0}, 8);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(orvex::be32(r.data.data()), image->sector_count() - 1);
}

// Reads that move no data: no sectors asked for, or no fields of them, with
// or without a buffer. Each succeeds and leaves the whole buffer unused.
TEST(ImageDevice, ReadsOfNothingSucceedWithoutData) {
    const std::string iso = fixture("plain.iso");
    REQUIRE_FIXTURE(iso);
    auto device = open_image_device(open_image(iso));
    struct Case {
        const char* name;
        std::vector<std::uint8_t> cdb;
        std::size_t length;
    };
    const Case cases[] = {
        {"READ CD of no fields, no buffer", read_cd(20, 2, 0, 0x00), 0},
        {"READ CD of no fields, with a buffer", read_cd(20, 2, 0, 0x00), 2 * 2352},
        {"READ CD of no sectors", read_cd(20, 0, 0, 0xF8), 0},
        {"READ(12) of no sectors", read12(16, 0), 0},
        {"READ(10) of no sectors", {0x28, 0, 0, 0, 0, 16, 0, 0, 0, 0}, 0},
    };
    for (const Case& c : cases) {
        const Reply r = run(*device, c.cdb, c.length);
        EXPECT_TRUE(r.result.ok()) << c.name;
        EXPECT_EQ(r.result.residual, c.length) << c.name;
        EXPECT_TRUE(r.data.empty()) << c.name;
    }
}

TEST(ImageDevice, IsoIsADvdToReadDvdStructure) {
    const std::string iso = fixture("dvd.iso");
    REQUIRE_FIXTURE(iso);
    auto image = open_image(iso);
    auto device = open_image_device(image);
    Reply r = run(*device, {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x05, 0, 0}, 2053);
    ASSERT_TRUE(r.result.ok());
    ASSERT_EQ(r.data.size(), 2052u);  // the reply is shorter than the allocation
    // The length field leaves itself out: 2052 - 2 = 2050 = 0x0802.
    EXPECT_EQ(r.data[0], 0x08);
    EXPECT_EQ(r.data[1], 0x02);
    EXPECT_EQ(r.data[4] >> 4, 0);  // DVD-ROM
    // The data area of a DVD starts at physical sector 0x30000, and the end below is the last
    // sector itself, hence the minus 1.
    EXPECT_EQ(orvex::be32(&r.data[8]), 0x30000u);
    EXPECT_EQ(orvex::be32(&r.data[12]), 0x30000u + image->sector_count() - 1);
    expect_sense(run(*device, {0xAD, 0, 0, 0, 0, 0, 0, 1, 0, 8, 0, 0}, 8), sense_key::IllegalRequest, 0x24, 0);
}

TEST(ImageDevice, VideoCdSectors) {
    const std::string cue = fixture("vcd.cue"), bin = fixture("vcd.bin");
    REQUIRE_FIXTURE(cue);
    auto image = open_image(cue);
    ASSERT_NE(image, nullptr);
    auto device = open_image_device(image);
    const std::uint32_t track2 = disc_test::cue_track_start(cue, 2);
    Reply r = run(*device, read_cd(track2, 3, 0, 0xF8), 3 * 2352);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(text(r.data), disc_test::dd(bin, 2352, track2, 3));
    // Form 2 user data: 2324 bytes from byte 24.
    r = run(*device, read_cd(track2 + 1, 1, 5, 0x10), 2324);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(text(r.data), disc_test::dd(bin, 2352, track2 + 1, 1).substr(24, 2324));
    // Sub-header and user data of a Form 1 sector.
    r = run(*device, read_cd(16, 1, 4, 0x50), 8 + 2048);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(text(r.data), disc_test::dd(bin, 2352, 16, 1).substr(16, 8 + 2048));
    r = run(*device, read12(16, 1), 2048);
    ASSERT_TRUE(r.result.ok());
    // Mode 2 user data starts at byte 24, after the 8-byte sub-header, where Mode 1 has it at byte
    // 16.
    EXPECT_EQ(text(r.data), disc_test::dd(bin, 2352, 16, 1).substr(24, 2048));
    expect_sense(run(*device, read12(track2 + 1, 1), 2048), sense_key::IllegalRequest, 0x64, 0);
    // A CD has no DVD structure.
    expect_sense(run(*device, {0xAD, 0, 0, 0, 0, 0, 0, 0, 0x08, 0x05, 0, 0}, 2053), sense_key::IllegalRequest, 0x30,
                 0x02);
}

// The steps build on each other, since one device keeps its tray, lock and pending event from
// command to command. The removal is read before the load brings a new event.
TEST(ImageDevice, TrayLockAndMediaEvents) {
    const std::string iso = fixture("plain.iso");
    REQUIRE_FIXTURE(iso);
    auto device = open_image_device(open_image(iso));
    Reply r = run(*device, kMediaEvent, 8);
    ASSERT_TRUE(r.result.ok());
    // Length 6 counts the bytes after itself. Then come class 4, the supported classes, event 2
    // for new media and status 0x02 for a medium present.
    const std::vector<std::uint8_t> new_media = {0, 6, 0x04, 0x10, 2, 0x02, 0, 0};
    EXPECT_EQ(r.data, new_media);
    r = run(*device, kMediaEvent, 8);
    EXPECT_EQ(r.data[4], 0);  // reported once
    // A query for another class: "no event available".
    r = run(*device, {0x4A, 0x01, 0, 0, 0x04, 0, 0, 0, 8, 0}, 8);
    ASSERT_TRUE(r.result.ok());
    ASSERT_EQ(r.data.size(), 4u);
    // 0x80 is the bit for no event available; the reply ends after its 4-byte header.
    EXPECT_EQ(r.data[2], 0x80);
    expect_sense(run(*device, {0x4A, 0x00, 0, 0, 0x10, 0, 0, 0, 8, 0}, 8), sense_key::IllegalRequest, 0x24, 0);

    ASSERT_TRUE(run(*device, kPrevent, 0).result.ok());
    // 53/02 says that removal is prevented. The tray must stay shut here, so that the eject after
    // the allow is the one that opens it.
    expect_sense(run(*device, kEject, 0), sense_key::IllegalRequest, 0x53, 0x02);
    ASSERT_TRUE(run(*device, kAllow, 0).result.ok());
    ASSERT_TRUE(run(*device, kEject, 0).result.ok());
    expect_sense(run(*device, kTestUnitReady, 0), sense_key::NotReady, 0x3A, 0x02);
    expect_sense(run(*device, read12(16, 1), 2048), sense_key::NotReady, 0x3A, 0x02);
    r = run(*device, kMediaEvent, 8);
    EXPECT_EQ(r.data[4], 3);     // media removal
    EXPECT_EQ(r.data[5], 0x01);  // tray open, no medium
    ASSERT_TRUE(run(*device, kLoad, 0).result.ok());
    EXPECT_TRUE(run(*device, kTestUnitReady, 0).result.ok());
    r = run(*device, kMediaEvent, 8);
    EXPECT_EQ(r.data[4], 2);
    EXPECT_EQ(r.data[5], 0x02);
    // Spinning up and down needs no medium change.
    EXPECT_TRUE(run(*device, {0x1B, 0x01, 0, 0, 0x00, 0}, 0).result.ok());
    EXPECT_TRUE(run(*device, {0x1B, 0x01, 0, 0, 0x01, 0}, 0).result.ok());
    EXPECT_TRUE(run(*device, kTestUnitReady, 0).result.ok());
}

// A null image gives a closed, empty drive: its sense is 3A/01, where an ejected tray gives 3A/02.
// Commands that need no disc, such as INQUIRY, still answer.
TEST(ImageDevice, FolderDriveIsAnEmptyDrive) {
    auto device = open_image_device(nullptr);
    expect_sense(run(*device, kTestUnitReady, 0), sense_key::NotReady, 0x3A, 0x01);
    expect_sense(run(*device, read12(0, 1), 2048), sense_key::NotReady, 0x3A, 0x01);
    expect_sense(run(*device, read_cd(0, 1, 0, 0xF8), 2352), sense_key::NotReady, 0x3A, 0x01);
    Reply r = run(*device, kMediaEvent, 8);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(r.data[4], 0);
    EXPECT_EQ(r.data[5], 0);
    r = run(*device, {0x12, 0, 0, 0, 36, 0}, 36);
    ASSERT_TRUE(r.result.ok());
    EXPECT_EQ(r.data[0], 5);  // a CD/DVD device
    expect_sense(run(*device, {0xFF, 0, 0, 0, 0, 0}, 0), sense_key::IllegalRequest, 0x20, 0);
    // A READ(12) cut to two bytes is refused for its form, ahead of the missing medium.
    expect_sense(run(*device, {0xA8, 0}, 0), sense_key::IllegalRequest, 0x24, 0);
    ASSERT_EQ(device->units().size(), 1u);
    EXPECT_EQ(device->units()[0].device_type, 5);
}

// READ TOC format 0: one descriptor per track from INDEX 01 and the lead-out,
// as logical addresses or as MSF (2 seconds later), and its reader.
TEST(ImageDevice, ReadTocListsTracksAndLeadOut) {
    const std::string cue = fixture("vcd.cue");
    REQUIRE_FIXTURE(cue);
    auto image = open_image(cue);
    ASSERT_NE(image, nullptr);
    auto device = open_image_device(image);
    Reply r = run(*device, {0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x00, 0}, 0x300);
    ASSERT_TRUE(r.result.ok());
    ASSERT_EQ(r.data.size(), 4u + 8 * 3);  // two tracks and the lead-out
    // 2 + 24 = 26: the first and last track numbers and three 8-byte descriptors, without the
    // length field itself.
    EXPECT_EQ(orvex::be16(r.data.data()), 2 + 8 * 3);
    EXPECT_EQ(r.data[2], 1);
    EXPECT_EQ(r.data[3], 2);
    for (int t = 1; t <= 2; ++t) {
        const std::uint8_t* d = r.data.data() + 4 + 8 * (t - 1);
        EXPECT_EQ(d[1], 0x14);  // data track
        EXPECT_EQ(d[2], t);
        EXPECT_EQ(orvex::be32(d + 4), disc_test::cue_track_start(cue, t));
    }
    const std::uint8_t* lead_out = r.data.data() + 4 + 8 * 2;
    // 0xAA is the track number of the lead-out, whose address is one past the last sector.
    EXPECT_EQ(lead_out[2], 0xAA);
    EXPECT_EQ(orvex::be32(lead_out + 4), image->sector_count());
    // MSF from track 2 on.
    r = run(*device, {0x43, 0x02, 0, 0, 0, 0, 2, 0x03, 0x00, 0}, 0x300);
    ASSERT_TRUE(r.result.ok());
    ASSERT_EQ(r.data.size(), 4u + 8 * 2);
    const std::uint32_t address = disc_test::cue_track_start(cue, 2) + 150;
    EXPECT_EQ(r.data[4 + 2], 2);
    // These are plain binary numbers, unlike the BCD of a sector header. Address 450 gives 450 /
    // 4500 = 0 minutes, 6 seconds and 0 frames.
    EXPECT_EQ(r.data[4 + 5], address / 4500);
    EXPECT_EQ(r.data[4 + 6], address / 75 % 60);
    EXPECT_EQ(r.data[4 + 7], address % 75);
    // A track after the last is refused; the reader gives the same table.
    expect_sense(run(*device, {0x43, 0, 0, 0, 0, 0, 3, 0x03, 0x00, 0}, 0x300), sense_key::IllegalRequest, 0x24, 0);
    const auto toc = read_cd_toc(*device);
    ASSERT_TRUE(toc.has_value());
    ASSERT_EQ(toc->tracks.size(), 2u);
    EXPECT_EQ(toc->tracks[1].start, disc_test::cue_track_start(cue, 2));
    EXPECT_FALSE(toc->tracks[1].audio);
    EXPECT_EQ(toc->lead_out, image->sector_count());
    // track_end takes an index from 0 and gives the sector after the track: the next start, or the
    // lead-out for the last one.
    EXPECT_EQ(toc->track_end(0), disc_test::cue_track_start(cue, 2));
    EXPECT_EQ(toc->track_end(1), image->sector_count());
    // No table without a disc.
    EXPECT_TRUE(run(*device, kEject, 0).result.ok());
    expect_sense(run(*device, {0x43, 0, 0, 0, 0, 0, 1, 0x03, 0x00, 0}, 0x300), sense_key::NotReady, 0x3A, 0x02);
    EXPECT_FALSE(read_cd_toc(*device).has_value());
}
