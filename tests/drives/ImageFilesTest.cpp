// Files of image drives through File.h, checked against the folders the
// images were made from and against the authoring tools' listings.
#include <gtest/gtest.h>

#include <cstring>

#include "DiscFixtures.h"
#include "CdImage.h"
#include "File.h"
#include "ImageFiles.h"
#include "Scsi.h"
#include "Settings.h"

using namespace platform;
using disc_test::fixture;
using platform::ScopedSetting;
using platform::Setting;

namespace {

// Reads a freshly opened file to its end in short pieces. A read that stops early leaves a string
// shorter than size(), so a comparison with the full contents fails.
std::string read_all(File& f) {
    std::string out(static_cast<std::size_t>(f.size()), '\0');
    std::size_t done = 0;
    while (done < out.size()) {
        // Odd piece sizes cross sector boundaries.
        const auto n = f.read(out.data() + done, std::min<std::size_t>(out.size() - done, 1000));
        if (n <= 0) break;
        done += static_cast<std::size_t>(n);
    }
    out.resize(done);
    return out;
}

// Turns a listing's disc path into one below a host folder: "DIR1\A.BIN" becomes "DIR1/A.BIN".
std::string host_name(std::string path) {
    for (char& c : path)
        if (c == '\\') c = '/';
    return path;
}

// Mounts the image as drive V and compares each listed entry with the folder that holds the same
// files: folders must exist as folders and not as files, files must match in size and then in
// bytes. An empty list means that the listing saved next to the image is read.
void check_image_against_folder(const std::string& image, const std::string& folder,
                                std::vector<disc_test::ListedFile> listed = {}) {
    ScopedSetting drives(Setting::Drives, "V=" + image);
    if (listed.empty()) listed = disc_test::read_isoinfo_listing(image + ".lst");
    // A missing listing comes out empty and would otherwise pass without comparing anything.
    ASSERT_GT(listed.size(), 5u);
    for (const auto& item : listed) {
        const std::string path = "V:\\" + item.path;
        if (item.directory) {
            EXPECT_TRUE(directory_exists(path)) << path;
            EXPECT_FALSE(file_exists(path)) << path;
            continue;
        }
        EXPECT_TRUE(file_exists(path)) << path;
        auto f = open_file(path);
        ASSERT_NE(f, nullptr) << path;
        EXPECT_EQ(static_cast<std::uint64_t>(f->size()), item.size) << path;
        EXPECT_EQ(read_all(*f), disc_test::slurp(folder + "/" + host_name(item.path))) << path;
    }
}

}  // namespace

TEST(ImageFiles, PlainIsoFilesMatchTheirSources) {
    REQUIRE_FIXTURE(fixture("plain.iso"));
    check_image_against_folder(fixture("plain.iso"), fixture("src"));
}

// The sources are those of the plain ISO, so the two images must give the same file contents.
TEST(ImageFiles, UdfBridgeIsoFilesMatchTheirSources) {
    REQUIRE_FIXTURE(fixture("udf.iso"));
    check_image_against_folder(fixture("udf.iso"), fixture("src"));
}

TEST(ImageFiles, DvdVideoIsoFilesMatchTheDvdauthorFolder) {
    REQUIRE_FIXTURE(fixture("dvd.iso"));
    check_image_against_folder(fixture("dvd.iso"), fixture("dvdfolder"));
}

TEST(ImageFiles, SharedDvdIsoFilesMatchItsFolder) {
    const std::string dvd = disc_test::fixtures_root() + "/dvd/";
    REQUIRE_FIXTURE(dvd + "dvd.iso");
    std::istringstream listing(disc_test::run_command("isoinfo -l -i '" + dvd + "dvd.iso' 2>/dev/null"));
    auto listed = disc_test::parse_isoinfo_listing(listing);
    // An empty list passed on would make the helper look for a saved .lst file, so a missing tool
    // has to stop the test here.
    ASSERT_FALSE(listed.empty()) << "isoinfo (genisoimage) is needed";
    check_image_against_folder(dvd + "dvd.iso", dvd + "folder", listed);
}

TEST(ImageFiles, NamesListingSeekingAndRefusals) {
    const std::string iso = fixture("plain.iso");
    REQUIRE_FIXTURE(iso);
    ScopedSetting drives(Setting::Drives, "V=" + iso + ";W=" + fixture("src"));
    auto f = open_file("v:/dir1\\b.bin");  // either slash, any case
    ASSERT_NE(f, nullptr);
    const std::string source = disc_test::slurp(fixture("src/DIR1/B.BIN"));
    EXPECT_EQ(f->seek(2000, Seek::Begin), 2000);
    char buffer[1000];
    // The file has 2500 bytes, so 500 are left after 2000 and the read returns fewer than the 1000
    // asked for.
    EXPECT_EQ(f->read(buffer, sizeof buffer), 500);  // to the end of the file
    EXPECT_EQ(std::string(buffer, 500), source.substr(2000));
    EXPECT_EQ(f->read(buffer, sizeof buffer), 0);
    EXPECT_EQ(f->seek(-10, Seek::End), static_cast<std::int64_t>(source.size()) - 10);
    EXPECT_EQ(f->tell(), static_cast<std::int64_t>(source.size()) - 10);
    EXPECT_EQ(f->seek(-1, Seek::Begin), -1);
    EXPECT_EQ(open_file("V:\\DIR1\\B.BIN;1") != nullptr, true);  // the version may be given
    EXPECT_EQ(open_file("V:\\DIR1\\.BIN"), nullptr);
    // DIR is the start of DIR1 and of other folder names; a name has to match in full.
    EXPECT_EQ(open_file("V:\\DIR\\A.BIN"), nullptr);
    EXPECT_EQ(open_file("V:\\DIR1"), nullptr);  // a folder is no file
    EXPECT_EQ(open_file("V:\\DIR1\\A.BIN", OpenMode::ReadWrite), nullptr);
    EXPECT_EQ(open_file("V:\\DIR1\\NEW.BIN", OpenMode::CreateTruncate), nullptr);
    // A file inside an image has no host path, while the folder drive below resolves to one.
    EXPECT_FALSE(resolve_host_path("V:\\DIR1\\A.BIN").has_value());

    auto list = list_directory("V:\\DIR3");
    ASSERT_TRUE(list.has_value());  // more than one sector of records
    // A record takes at least 33 + 10 + 1 = 44 bytes, so 80 need 3520 and run past one 2048-byte
    // sector. Records do not cross a sector boundary, so the reader has to step over the unused
    // end of the first sector.
    ASSERT_EQ(list->size(), 80u);
    EXPECT_EQ((*list)[0].name, "FILE00.TXT");
    EXPECT_EQ((*list)[79].name, "FILE79.TXT");
    EXPECT_TRUE((*list)[0].read_only);
    auto root = list_directory("V:\\");
    ASSERT_TRUE(root.has_value());
    std::vector<std::string> names;
    for (const auto& e : *root) names.push_back(e.name + (e.is_directory ? "/" : ""));
    EXPECT_EQ(names, (std::vector<std::string>{"DIR1/", "DIR12/", "DIR2/", "DIR3/", "MPEGAV2/", "README.TXT"}));
    EXPECT_FALSE(list_directory("V:\\README.TXT").has_value());
    EXPECT_FALSE(list_directory("V:\\NOPE").has_value());

    // A folder drive still resolves to host files.
    auto host = resolve_host_path("w:\\dir1\\sub\\b.dat");
    ASSERT_TRUE(host.has_value());
    EXPECT_EQ(disc_test::slurp(*host), disc_test::slurp(fixture("src/DIR1/SUB/B.DAT")));
    EXPECT_NE(open_file("W:\\README.TXT"), nullptr);
}

// vcdimager's image: the Form 2 sequence file reads as RIFF/CDXA, its body
// the raw sectors of the .bin from the second track on; Form 1 files read
// as plain files.
TEST(ImageFiles, VideoCdForm2FilesReadAsCdxa) {
    const std::string cue = fixture("vcd.cue"), bin = fixture("vcd.bin");
    REQUIRE_FIXTURE(cue);
    ScopedSetting drives(Setting::Drives, "X=" + cue);
    auto f = open_file("X:\\MPEGAV\\AVSEQ01.DAT");
    ASSERT_NE(f, nullptr);
    const std::string all = read_all(*f);
    ASSERT_EQ(all.size(), static_cast<std::size_t>(f->size()));
    ASSERT_GT(all.size(), 44u);
    // The header is 12 bytes of RIFF, 24 of the fmt chunk and 8 of the data chunk header, 44
    // together; the rest must be whole raw sectors.
    ASSERT_EQ((all.size() - 44) % 2352, 0u);
    const std::size_t sectors = (all.size() - 44) / 2352;
    EXPECT_EQ(all.substr(0, 4), "RIFF");
    EXPECT_EQ(all.substr(8, 8), "CDXAfmt ");
    EXPECT_EQ(all.substr(36, 4), "data");
    // Copies the bytes as they are, so it gives the right number on a little-endian host; memcpy
    // avoids an unaligned read.
    auto le32 = [&](std::size_t at) {
        std::uint32_t v;
        std::memcpy(&v, all.data() + at, 4);
        return v;
    };
    // A RIFF size leaves out the tag and itself, 8 bytes.
    EXPECT_EQ(le32(4), all.size() - 8);
    EXPECT_EQ(le32(16), 16u);
    EXPECT_EQ(le32(40), sectors * 2352);
    EXPECT_EQ(all.substr(26, 2), "XA");
    const std::uint32_t track2 = disc_test::cue_track_start(cue, 2);
    EXPECT_EQ(all.substr(44), disc_test::dd(bin, 2352, track2, sectors));
    // Every sector of the sequence is Form 2 and the listing says so too.
    for (std::size_t i = 0; i < sectors; ++i) ASSERT_TRUE(all[44 + i * 2352 + 18] & 0x20) << i;
    auto listing = list_directory("X:\\MPEGAV");
    ASSERT_TRUE(listing.has_value());
    ASSERT_EQ(listing->size(), 1u);
    // The listing has to give the size with header and raw sectors, or a reader that relies on it
    // would stop early.
    EXPECT_EQ((*listing)[0].size, all.size());

    auto info = open_file("X:\\VCD\\INFO.VCD");
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(info->size(), 2048);
    EXPECT_EQ(read_all(*info).substr(0, 8), "VIDEO_CD");
}

// An optical drive's file view reads through MMC commands: over an image
// drive's device it must give what the image view gives.
TEST(ImageFiles, DriveSectorsGiveTheSameFiles) {
    const std::string cue = fixture("vcd.cue"), iso = fixture("plain.iso");
    REQUIRE_FIXTURE(cue);
    REQUIRE_FIXTURE(iso);
    // One file is Form 2 and the other comes from an ISO, so both raw and plain images take the
    // drive route.
    for (const auto& [image_path, file] : {std::pair{cue, "MPEGAV\\AVSEQ01.DAT"}, std::pair{iso, "DIR1\\A.BIN"}}) {
        std::shared_ptr<const CdImage> image = CdImage::open(image_path);
        ASSERT_NE(image, nullptr);
        auto through_drive = drive_sectors(open_image_device(image));
        ASSERT_NE(through_drive, nullptr);
        auto a = image_files::open(image, file);
        auto b = image_files::open(through_drive, file);
        ASSERT_NE(a, nullptr);
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(a->size(), b->size());
        // EXPECT_TRUE on the comparison keeps whole files of binary out of the failure message.
        EXPECT_TRUE(read_all(*a) == read_all(*b)) << image_path;
        auto listing = image_files::list(through_drive, "");
        ASSERT_TRUE(listing.has_value());
        EXPECT_EQ(listing->size(), image_files::list(image, "")->size());
    }
    EXPECT_EQ(drive_sectors(nullptr), nullptr);
    // An empty drive shows no files.
    auto empty = drive_sectors(open_image_device(nullptr));
    // The sector source is made even without a disc; the lack shows when files are asked for.
    EXPECT_EQ(image_files::open(empty, "A.BIN"), nullptr);
    EXPECT_FALSE(image_files::list(empty, "").has_value());
}

// The shared Video CD fixture (segment and two sequences): every file that
// vcd-info lists reads from the sectors it names; Form 2 files as CDXA.
TEST(ImageFiles, SharedVideoCdMatchesVcdInfo) {
    const std::string root = disc_test::fixtures_root() + "/vcd/";
    REQUIRE_FIXTURE(root + "vcd-info.txt");
    ScopedSetting drives(Setting::Drives, "X=" + root + "vcd.cue");
    const auto files = disc_test::read_vcd_info(root + "vcd-info.txt");
    int form2 = 0;
    for (const auto& item : files) {
        const std::string path = "X:\\" + item.path;
        auto f = open_file(path);
        ASSERT_NE(f, nullptr) << path;
        // Rounds up to whole sectors: 2049 bytes take 2. The size of a Form 2 file counts 2048 for
        // each sector, so the division fits it too.
        const std::size_t sectors = (item.size + 2047) / 2048;
        if (item.form2) {
            ++form2;
            // For 297 sectors this is 44 + 698544 = 698588 bytes, well above the recorded 608256.
            ASSERT_EQ(static_cast<std::uint64_t>(f->size()), 44 + sectors * 2352) << path;
            EXPECT_TRUE(read_all(*f).substr(44) == disc_test::dd(root + "vcd.bin", 2352, item.extent, sectors)) << path;
        } else {
            ASSERT_EQ(static_cast<std::uint64_t>(f->size()), item.size) << path;
            const std::string raw = disc_test::dd(root + "vcd.bin", 2352, item.extent, sectors);
            std::string user;
            // Drops the 24 bytes in front of the data and the 280 behind it, sector by sector.
            for (std::size_t i = 0; i < sectors; ++i) user += raw.substr(i * 2352 + 24, 2048);
            // The last sector can run beyond the file's end, so the rest is cut off.
            user.resize(item.size);
            EXPECT_TRUE(read_all(*f) == user) << path;
        }
    }
    EXPECT_EQ(form2, 3);  // the segment and both sequences
}
