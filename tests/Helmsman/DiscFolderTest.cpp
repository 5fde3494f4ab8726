// Opening a disc folder by drive letter: the fallbacks from .ifo to .inf and
// .bup, title sets on first use, and VOB file lists over sparse files.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

#include "DiscFolder.h"
#include "Settings.h"

namespace helmsman {
namespace {

namespace fs = std::filesystem;

// Without ORVEX_FIXTURES the path is relative, so the tests then depend on the working directory
// they start in.
fs::path fixtures() {
    const char* env = std::getenv("ORVEX_FIXTURES");
    return fs::path(env ? env : "fixtures") / "ifo";
}

// Two letters packed into one word, first letter high: 'e' is 0x65 and 'n' is 0x6E, giving 0x656E.
constexpr std::uint16_t kEnglish = ('e' << 8) | 'n';

class DiscFolderTest : public ::testing::Test {
protected:
    // The skip returns from here before scratch is set. gtest still runs TearDown after it, which
    // is why TearDown tests scratch for being empty.
    void SetUp() override {
        if (!fs::exists(fixtures() / "two_sets" / "VIDEO_TS" / "VIDEO_TS.IFO"))
            GTEST_SKIP() << "no fixtures: run tools/make-fixtures.sh";
        // Process id and test name together keep tests that run side by side out of each other's
        // folders.
        scratch = fs::temp_directory_path() / ("orvex_ifo_" + std::to_string(::getpid()) + "_" +
                                               ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(scratch);
        fs::create_directories(scratch);
    }
    void TearDown() override {
        if (!scratch.empty()) fs::remove_all(scratch);
    }
    // Binds drive V to a folder.
    static void bind(const fs::path& folder) {
        // Replaces the whole Drives setting, so V is the one drive bound and a second bind in a
        // test redirects it for the next open.
        platform::settings().set(platform::Setting::Drives, "V=" + folder.string());
    }
    // A copy of the authored disc in the scratch folder.
    fs::path copy_disc() {
        // With no copy options, the files directly in VIDEO_TS are copied and the target folder is
        // created; subfolders are not followed.
        fs::copy(fixtures() / "two_sets" / "VIDEO_TS", scratch / "VIDEO_TS");
        return scratch / "VIDEO_TS";
    }
    // Opening for both reading and writing keeps the file's other bytes; output mode alone would
    // truncate it. The file must already exist, and its length stays the same while the patch fits
    // inside it.
    static void damage(const fs::path& file, std::size_t at, const std::string& bytes) {
        std::fstream f(file, std::ios::in | std::ios::out | std::ios::binary);
        f.seekp(static_cast<std::streamoff>(at));
        f.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    }
    fs::path scratch;
};

TEST_F(DiscFolderTest, OpensTheDriveOfAnyFolder) {
    bind(fixtures() / "two_sets");
    DiscFolder disc;
    // Only the drive letter counts: the path below it is dropped, and the folder becomes VIDEO_TS
    // at the drive's root.
    ASSERT_EQ(disc.open("V:\\MOVIES\\DISC1", 0, 1, kEnglish), kOk);
    EXPECT_EQ(disc.folder(), "V:\\VIDEO_TS\\");
    EXPECT_EQ(disc.title_set_count(), 2u);
    EXPECT_TRUE(disc.has_title_menu());
    // Each kind of bad path has its own result code. The same object is reused so that the last
    // check shows a failed open also drops the video manager read before.
    EXPECT_EQ(disc.open("", 0, 1, kEnglish), kNoDiscFolder);
    EXPECT_EQ(disc.open("@:\\", 0, 1, kEnglish), kNotADrive);
    EXPECT_EQ(disc.open("W:\\", 0, 1, kEnglish), kNoVideoManager);  // a drive without a disc
    EXPECT_EQ(disc.video_manager(), nullptr);
}

TEST_F(DiscFolderTest, TitleSetsLoadOnceOnFirstUse) {
    bind(fixtures() / "two_sets");
    DiscFolder disc;
    ASSERT_EQ(disc.open("V:", 0, 1, kEnglish), kOk);
    // Title sets count from 1 to 2 on this disc, so 0 and 3 are the numbers just outside and give
    // null.
    EXPECT_EQ(disc.title_set(0), nullptr);
    EXPECT_EQ(disc.title_set(3), nullptr);
    EXPECT_FALSE(disc.title_set_loaded(1));
    VtsInformation* first = disc.title_set(1);
    ASSERT_NE(first, nullptr);
    EXPECT_TRUE(disc.title_set_loaded(1));
    EXPECT_FALSE(disc.title_set_loaded(2));
    // The same pointer on the second request shows that the set was kept and not read again.
    EXPECT_EQ(disc.title_set(1), first);
    EXPECT_EQ(first->title_vob_count(), 1u);
    ASSERT_NE(disc.title_set(2), nullptr);
    EXPECT_TRUE(disc.title_set(2)->vob_files()[0].path.empty());  // the second set has no menus
}

TEST_F(DiscFolderTest, DamagedFilesFallBackToTheirBackups) {
    fs::path folder = copy_disc();
    bind(scratch);
    // The twelve bytes at the start are the file's identifier, so the reader has to reject this
    // file from its first bytes.
    damage(folder / "VIDEO_TS.IFO", 0, "DVDVIDEO-XXX");
    // The identifier stays intact here. The damage shows only when the table's sector is followed,
    // so falling back must also cover failures later in the read.
    damage(folder / "VTS_01_0.IFO", 0xCC, std::string("\x7F\xFF\xFF\xFF", 4));  // chain table far past the end
    DiscFolder disc;
    ASSERT_EQ(disc.open("V:\\", 0, 1, kEnglish), kOk);
    VtsInformation* vts = disc.title_set(1);
    ASSERT_NE(vts, nullptr);
    EXPECT_EQ(vts->chains().count(), 2u);

    // With both copies damaged the title set stays unread, and is tried
    // again on the next request.
    fs::path bup = folder / "VTS_01_0.BUP";
    fs::copy_file(bup, scratch / "saved.bup");
    damage(bup, 0, "DVDVIDEO-XXX");
    DiscFolder again;
    ASSERT_EQ(again.open("V:\\", 0, 1, kEnglish), kOk);
    EXPECT_EQ(again.title_set(1), nullptr);
    // The .IFO is still damaged, so the second request on the same object can succeed only by
    // reading the restored backup.
    fs::copy_file(scratch / "saved.bup", bup, fs::copy_options::overwrite_existing);
    EXPECT_NE(again.title_set(1), nullptr);

    // A cut-short backup and no other copy: no video manager.
    fs::resize_file(folder / "VIDEO_TS.BUP", 1000);
    EXPECT_EQ(disc.open("V:\\", 0, 1, kEnglish), kNoVideoManager);
    // The .inf stand-by is tried between the two.
    fs::copy_file(fixtures() / "two_sets" / "VIDEO_TS" / "VIDEO_TS.IFO", folder / "VIDEO_TS.INF");
    EXPECT_EQ(disc.open("V:\\", 0, 1, kEnglish), kOk);
}

TEST_F(DiscFolderTest, TitleSetCountMustBeOneToNinetyNine) {
    fs::path folder = copy_disc();
    bind(scratch);
    // With the backup in place the reader would fall back to its good count and the open would
    // succeed.
    fs::remove(folder / "VIDEO_TS.BUP");
    for (unsigned char count : {0, 100}) {
        // The braces build a two-byte string, zero and then the count, for the high-byte-first
        // word at 0x3E. A plain "\0" literal would give an empty string. 0 and 100 are the nearest
        // values outside 1 to 99.
        damage(folder / "VIDEO_TS.IFO", 0x3E, std::string{'\0', static_cast<char>(count)});
        DiscFolder disc;
        EXPECT_EQ(disc.open("V:\\", 0, 1, kEnglish), kNoVideoManager) << int(count);
    }
}

TEST_F(DiscFolderTest, MenuVobMustExistWhenReadByName) {
    fs::path folder = copy_disc();
    bind(scratch);
    fs::remove(folder / "VIDEO_TS.VOB");
    DiscFolder disc;
    EXPECT_EQ(disc.open("V:\\", 0, 1, kEnglish), kNoVideoManager);
    // Read by disc sector, the menu VOB is not looked for.
    EXPECT_EQ(disc.open("V:\\", 1000, 0, kEnglish), kOk);
    EXPECT_EQ(disc.disc_base_sector(), 1000u);
}

TEST_F(DiscFolderTest, PlayRangesSplitCellsAtFileBoundaries) {
    bind(fixtures() / "multivob");
    DiscFolder disc;
    ASSERT_EQ(disc.open("V:\\", 0, 1, kEnglish), kOk);
    VtsInformation* vts = disc.title_set(1);
    ASSERT_NE(vts, nullptr);
    ASSERT_EQ(vts->title_vob_count(), 2u);
    EXPECT_EQ(vts->vob_files()[1].start_sector, 0u);
    EXPECT_EQ(vts->vob_files()[1].size_sectors, 524288u);
    EXPECT_EQ(vts->vob_files()[2].start_sector, 524288u);
    EXPECT_EQ(vts->vob_files()[2].size_sectors, 300000u);
    // Cell sectors count through all title VOBs as one run, while expected entries count from the
    // start of each file. In the first case file 1 ends at 524287, so the rest is 0 to 524500 -
    // 524288 = 212 in file 2. Both files hold 524288 + 300000 = 824288 sectors, so 824287 is the
    // last that can play.
    struct Case {
        std::uint32_t first, last;
        std::vector<PlayRangeEntry> expected;
    } cases[] = {
        {524000, 524500, {{524000, 524287, "V:\\VIDEO_TS\\Vts_01_1.vob"}, {0, 212, "V:\\VIDEO_TS\\Vts_01_2.vob"}}},
        {524287, 524288, {{524287, 524287, "V:\\VIDEO_TS\\Vts_01_1.vob"}, {0, 0, "V:\\VIDEO_TS\\Vts_01_2.vob"}}},
        {0, 524287, {{0, 524287, "V:\\VIDEO_TS\\Vts_01_1.vob"}}},
        {524288, 824287, {{0, 299999, "V:\\VIDEO_TS\\Vts_01_2.vob"}}},
        {824000, 824288, {}},  // ends past the last file
    };
    for (const auto& c : cases) {
        // Built anew for each case because play_range changes the cell it is given, as the checks
        // at the end of the loop show.
        CellInfo cell{false, false, false, false, c.first, c.last, c.first, c.last, 0};
        auto range = vts->play_range(cell, false);
        // An empty list in the table stands for a refusal: no range comes back at all, rather than
        // one without entries.
        if (c.expected.empty()) {
            EXPECT_FALSE(range) << c.first;
            continue;
        }
        ASSERT_TRUE(range) << c.first;
        ASSERT_EQ(range->size(), c.expected.size());
        for (std::size_t i = 0; i < range->size(); ++i) {
            EXPECT_EQ((*range)[i].first_sector, c.expected[i].first_sector);
            EXPECT_EQ((*range)[i].last_sector, c.expected[i].last_sector);
            EXPECT_EQ((*range)[i].path, c.expected[i].path);
        }
        // On success the cell itself is moved from VOB-relative sectors to sectors counted from
        // the title VOB's position.
        EXPECT_EQ(cell.first_sector, c.first + vts->title_vob_sector());
        EXPECT_EQ(cell.last_sector, c.last + vts->title_vob_sector());
    }
    // A menu cell plays from the menu VOB.
    CellInfo menu{false, false, false, false, 0, 3, 0, 3, 0};
    auto range = vts->play_range(menu, true);
    ASSERT_TRUE(range);
    EXPECT_EQ((*range)[0].path, "V:\\VIDEO_TS\\Vts_01_0.vob");
    EXPECT_EQ(menu.first_sector, vts->menu_vob_sector());
}

TEST_F(DiscFolderTest, VobListStopsAtTheFirstMissingFile) {
    bind(fixtures() / "gap");
    DiscFolder disc;
    ASSERT_EQ(disc.open("V:\\", 0, 1, kEnglish), kOk);
    VtsInformation* vts = disc.title_set(1);
    ASSERT_NE(vts, nullptr);
    EXPECT_EQ(vts->title_vob_count(), 2u);
    EXPECT_EQ(vts->vob_files()[2].start_sector, 1000u);
    // Both files hold 1000 sectors, so 1999 is the last one present and the cell runs over the end
    // by one.
    CellInfo cell{false, false, false, false, 1999, 2000, 1999, 2000, 0};
    EXPECT_FALSE(vts->play_range(cell, false));  // sector 2000 would be in the missing third file

    // Without any title VOB the title set cannot be read.
    fs::path folder = copy_disc();
    bind(scratch);
    // Opening still succeeds below because title sets are read on first use; the missing VOB shows
    // only when set 1 is asked for.
    fs::remove(folder / "VTS_01_1.VOB");
    DiscFolder bare;
    ASSERT_EQ(bare.open("V:\\", 0, 1, kEnglish), kOk);
    EXPECT_EQ(bare.title_set(1), nullptr);
}

}  // namespace
}  // namespace helmsman
