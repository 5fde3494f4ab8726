// Disc kinds and track tables of folder drives laid out as the file view
// shows a disc: which folders make a Video CD, how track files count, and
// that a bad ENTRIES.VCD leaves the file totals.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>

#include <unistd.h>

#include "ByteSwap.h"
#include "FolderDisc.h"
#include "PsdBuilder.h"
#include "PsdContext.h"
#include "Settings.h"
#include "VcdFormat.h"

namespace cdpilot {
namespace {


std::vector<std::uint8_t> entries_file(std::vector<std::pair<std::uint8_t, std::uint32_t>> entries, const char* sig = "ENTRYVCD") {
    std::vector<std::uint8_t> s(kSectorBytes, 0);
    std::memcpy(s.data(), sig, 8);
    s[11] = static_cast<std::uint8_t>(entries.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
        s[12 + 4 * i] = entries[i].first;
        sector_to_msf(entries[i].second, &s[13 + 4 * i]);
    }
    return s;
}

TEST(DiscDetection, FoldersTellTheKind) {
    {
        test::FolderDisc disc('K');
        EXPECT_EQ(PsdContext('K').type(), DiscType::Other);  // empty root
        disc.file("Track01.cda", std::vector<std::uint8_t>(44));
        EXPECT_EQ(PsdContext('K').type(), DiscType::AudioCd);
    }
    {
        test::FolderDisc disc('K');
        disc.folder("MPEGAV");
        disc.folder("VCD");
        EXPECT_EQ(PsdContext('K').type(), DiscType::RawVideoCd);  // no CDI
        disc.folder("cdi");
        EXPECT_EQ(PsdContext('K').type(), DiscType::VideoCd);
    }
}

TEST(DiscDetection, TrackFilesAndEntries) {
    test::FolderDisc disc('K');
    disc.folder("CDI");
    disc.file("MPEGAV/AVSEQ01.DAT", std::vector<std::uint8_t>(kRawHeaderBytes + 5 * kRawSectorBytes));  // raw: 5 sectors
    disc.file("MPEGAV/AVSEQ02.DAT", std::vector<std::uint8_t>(3 * kSectorBytes));                     // plain: 3
    disc.file("MPEGAV/AVSEQ03_WITH_A_NAME_TOO_LONG.DAT", std::vector<std::uint8_t>(kSectorBytes));
    disc.file("MPEGAV/README.TXT", std::vector<std::uint8_t>(kSectorBytes));
    disc.file("VCD/ENTRIES.VCD", entries_file({{0x02, 600}, {0x02, 602}, {0x03, 900}}));
    PsdContext ctx('K');
    ASSERT_EQ(ctx.type(), DiscType::VideoCd);  // no INFO.VCD: plain tracks
    ASSERT_EQ(ctx.track_count(), 2u);
    EXPECT_EQ(ctx.tracks()[0].length, 5u);
    EXPECT_EQ(ctx.tracks()[1].length, 3u);
    EXPECT_EQ(ctx.tracks()[0].start, 600u);  // each track starts at its first entry
    EXPECT_EQ(ctx.tracks()[1].start, 900u);

    // A bad signature: the file totals stay.
    disc.file("VCD/ENTRIES.VCD", entries_file({{0x02, 600}}, "ENTRIES?"));
    PsdContext bad('K');
    ASSERT_EQ(bad.track_count(), 2u);
    EXPECT_EQ(bad.tracks()[0].start, 0u);
    EXPECT_EQ(bad.tracks()[1].start, 5u);
    EXPECT_TRUE(bad.entries().empty());
}

std::vector<std::uint8_t> info_file(std::uint32_t psd_size) {
    std::vector<std::uint8_t> info(kSectorBytes, 0);
    std::memcpy(info.data(), "VIDEO_CD", 8);
    info[8] = 2;
    orvex::put_be32(&info[0x2C], psd_size);
    info[0x33] = 8;
    info[0x35] = 2;
    return info;
}

TEST(DiscDetection, DescriptorIsReadWholeAsInfoVcdSays) {
    // PSD.VCD of more than one sector, with a list across the sector border.
    test::PsdBuilder psd;
    psd.play({2}, 0);
    while (psd.bytes.size() < 2030) psd.play({3}, 1);
    const std::uint16_t across = psd.play({4, 5, 6, 7, 8, 9, 10}, 0);
    const std::uint16_t last = psd.play({11}, 0);
    ASSERT_GT(psd.bytes.size(), kSectorBytes);
    test::FolderDisc disc('K');
    disc.folder("CDI");
    disc.folder("MPEGAV");
    disc.file("VCD/PSD.VCD", psd.bytes);
    disc.file("VCD/INFO.VCD", info_file(static_cast<std::uint32_t>(psd.bytes.size())));
    {
        PsdContext ctx('K');
        ASSERT_EQ(ctx.type(), DiscType::PlaySequence);
        EXPECT_EQ(ctx.descriptor_size(), psd.bytes.size());
        ASSERT_TRUE(ctx.load_list(across));
        EXPECT_EQ(ctx.item_count(), 7u);
        EXPECT_TRUE(ctx.load_list(last));
    }
    // The size INFO.VCD gives bounds the descriptor: the last list is out.
    disc.file("VCD/INFO.VCD", info_file(std::uint32_t{last} * 8));
    PsdContext bounded('K');
    ASSERT_EQ(bounded.type(), DiscType::PlaySequence);
    EXPECT_TRUE(bounded.load_list(across));
    EXPECT_FALSE(bounded.load_list(last));
    // Without a descriptor the disc plays its tracks.
    disc.file("VCD/INFO.VCD", info_file(0));
    EXPECT_EQ(PsdContext('K').type(), DiscType::VideoCd);
}

}  // namespace
}  // namespace cdpilot

namespace cdpilot {
namespace {

// Most burnt discs have no CDI folder: the INFO file's signature and
// version then tell a disc with playback control, which plays its
// descriptor; any other two-folder disc stays one read by raw sectors.
TEST(DiscDetection, WithoutCdiTheInfoFileTellsADiscWithPlaybackControl) {
    test::PsdBuilder psd;
    psd.play({2}, 0);
    struct Case {
        const char* what;
        const char* tracks;   // the track folder
        const char* info;     // the info folder
        const char* suffix;   // of INFO, PSD
        const char* signature;
        std::uint8_t version, profile;
        bool cdi;
        DiscType type;
    };
    const Case cases[] = {
        {"Video CD 2.0", "MPEGAV", "VCD", "VCD", "VIDEO_CD", 2, 0, false, DiscType::PlaySequence},
        {"Video CD 2.0 with CDI", "MPEGAV", "VCD", "VCD", "VIDEO_CD", 2, 0, true, DiscType::PlaySequence},
        {"Super Video CD", "MPEG2", "SVCD", "SVD", "SUPERVCD", 1, 0, false, DiscType::PlaySequence},
        {"HQ Video CD", "MPEG2", "SVCD", "SVD", "HQ-VCD  ", 1, 0, false, DiscType::PlaySequence},
        {"Video CD 1.1", "MPEGAV", "VCD", "VCD", "VIDEO_CD", 1, 1, false, DiscType::RawVideoCd},
        {"another signature", "MPEGAV", "VCD", "VCD", "KARAOKE ", 2, 0, false, DiscType::RawVideoCd},
        {"Super Video CD of version 2", "MPEG2", "SVCD", "SVD", "SUPERVCD", 2, 0, false, DiscType::RawVideoCd},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        test::FolderDisc disc('K');
        if (c.cdi) disc.folder("CDI");
        disc.file(std::string(c.tracks) + "/AVSEQ01.DAT", std::vector<std::uint8_t>(3 * kSectorBytes));
        std::vector<std::uint8_t> info = info_file(static_cast<std::uint32_t>(psd.bytes.size()));
        std::memcpy(info.data(), c.signature, 8);
        info[8] = c.version;
        info[9] = c.profile;
        disc.file(std::string(c.info) + "/INFO." + c.suffix, info);
        disc.file(std::string(c.info) + "/PSD." + c.suffix, psd.bytes);
        PsdContext ctx('K');
        EXPECT_EQ(ctx.type(), c.type);
        if (c.type == DiscType::PlaySequence) {
            EXPECT_EQ(ctx.descriptor_size(), psd.bytes.size());
            EXPECT_EQ(ctx.track_count(), 1u) << "the tracks are read through their files";
        }
    }
    // A signed Video CD 2.0 without a descriptor is read through its files too.
    test::FolderDisc disc('K');
    disc.file("MPEGAV/AVSEQ01.DAT", std::vector<std::uint8_t>(3 * kSectorBytes));
    disc.file("VCD/INFO.VCD", info_file(0));
    EXPECT_EQ(PsdContext('K').type(), DiscType::VideoCd);
}

}  // namespace
}  // namespace cdpilot
