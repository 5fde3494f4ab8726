// The Spindle library as its callers load it: one use-counted object, the
// system's drive table (image drives here), and reads that match the images.
#include <gtest/gtest.h>

#include <atomic>
#include <dlfcn.h>
#include <thread>
#include <unistd.h>

#include "../drives/DiscFixtures.h"
#include "Settings.h"
#include "Spindle.h"

using disc_test::fixture;
using platform::ScopedSetting;
using platform::Setting;
using namespace spindle;

namespace {

// Holds the loaded library and its two entry points. If loading or a symbol lookup fails, the
// pointers stay null and loaded() is false, so tests assert on that before they call through them.
class Library {
public:
    Library() {
        // From the program folder, as the player loads it (a plain name would
        // depend on whose RUNPATH the loader consults, which sanitizers change).
        char self[4096] = {};
        // readlink adds no terminator and returns the length, or -1 on failure, so the string is
        // built from the count and a failure gives an empty one.
        const ssize_t n = ::readlink("/proc/self/exe", self, sizeof self - 1);
        std::string folder = n > 0 ? std::string(self, static_cast<std::size_t>(n)) : std::string();
        // Keeps the text up to and including the last slash. With no slash, find_last_of gives
        // npos, npos + 1 wraps to 0, and the folder is empty.
        folder = folder.substr(0, folder.find_last_of('/') + 1);
        // RTLD_NOW makes an unresolved symbol fail here instead of at a later call, and RTLD_LOCAL
        // keeps the library's names from serving other libraries.
        m_handle = ::dlopen((folder + "Spindle.so").c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!m_handle) return;
        create = reinterpret_cast<DvdMgrCreateFn>(::dlsym(m_handle, "DvdMgr_Create"));
        destroy = reinterpret_cast<DvdMgrDestroyFn>(::dlsym(m_handle, "DvdMgr_Destroy"));
    }
    // The entry points are unusable after this, so a Library must outlive each Session made on it.
    // The tests declare it first, which makes it the last to be destroyed.
    ~Library() {
        if (m_handle) ::dlclose(m_handle);
    }
    bool loaded() const { return m_handle && create && destroy; }
    DvdMgrCreateFn create = nullptr;
    DvdMgrDestroyFn destroy = nullptr;

private:
    void* m_handle = nullptr;
};

// A manager for the duration of a test, over the given drive table.
class Session {
public:
    // Both settings are members set up before the body runs, so they are in place when create
    // looks for drives. They last until after the destructor's body has given the manager back.
    Session(Library& lib, const std::string& drives)
        : m_lib(lib), m_drives(Setting::Drives, drives), m_optical(Setting::OpticalDevices, "") {
        create_code = lib.create(&manager);
    }
    ~Session() {
        // A failed create leaves the pointer null, and then there is no use to give back.
        if (manager) m_lib.destroy(manager);
    }
    IDiscManager* manager = nullptr;
    std::uint32_t create_code = 99;

private:
    Library& m_lib;
    ScopedSetting m_drives;
    ScopedSetting m_optical;
};

// Turns bytes into a string so that they can be compared with the file and dd helpers, which give
// strings.
std::string as_text(const std::vector<std::uint8_t>& v) { return std::string(v.begin(), v.end()); }

}  // namespace

TEST(Library, NoDriveGivesCode4) {
    Library lib;
    ASSERT_TRUE(lib.loaded()) << ::dlerror();
    Session s(lib, "");
    // Creating succeeds even with no drive; the caller learns of it from the new object's last
    // error.
    ASSERT_EQ(s.create_code, kOk);
    ASSERT_NE(s.manager, nullptr);
    EXPECT_EQ(s.manager->GetLastError(), kNoDrive);
    EXPECT_EQ(s.manager->IsOpen(), kNoCurrentDrive);
}

TEST(Library, OneUseCountedObjectForEveryCreator) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    ScopedSetting optical(Setting::OpticalDevices, "");
    ScopedSetting drives(Setting::Drives, "W=" + fixture("src"));
    // This refusal must not count as a use, or the last destroy below would not be the final one.
    EXPECT_EQ(lib.create(nullptr), kBadArgument);
    IDiscManager* first = nullptr;
    ASSERT_EQ(lib.create(&first), kOk);
    ASSERT_NE(first, nullptr);
    // Creators on several threads all get the same object.
    constexpr int kCreators = 8;
    // One element per thread, so the writes need no lock; they are read after every thread has
    // been joined.
    IDiscManager* got[kCreators] = {};
    std::vector<std::thread> threads;
    for (int i = 0; i < kCreators; ++i) threads.emplace_back([&, i] { lib.create(&got[i]); });
    for (auto& t : threads) t.join();
    for (IDiscManager* m : got) EXPECT_EQ(m, first);
    // Another pointer is refused and changes nothing.
    int not_a_manager = 0;
    // Neither refusal may take a use away. The count stands at 9 here, one from first and eight
    // from the threads.
    EXPECT_EQ(lib.destroy(reinterpret_cast<IDiscManager*>(&not_a_manager)), kBadArgument);
    EXPECT_EQ(lib.destroy(nullptr), kBadArgument);
    // The old threads are already joined, and joining them again in the loop below would throw.
    threads.clear();
    for (int i = 0; i < kCreators; ++i) threads.emplace_back([&] { EXPECT_EQ(lib.destroy(first), kOk); });
    for (auto& t : threads) t.join();
    // One use left: the object still works.
    std::int32_t count = 0;
    // Eight of the nine uses are gone, so the object must still answer.
    EXPECT_EQ(first->GetNumberOfDrives(&count), kOk);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(lib.destroy(first), kOk);
    EXPECT_EQ(lib.destroy(first), kBadArgument);  // gone
    // A later creator gets a fresh object that scans the drives again.
    ScopedSetting more(Setting::Drives, "W=" + fixture("src") + ";X=" + fixture("plain.iso"));
    IDiscManager* fresh = nullptr;
    ASSERT_EQ(lib.create(&fresh), kOk);
    EXPECT_EQ(fresh->GetNumberOfDrives(&count), kOk);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(lib.destroy(fresh), kOk);
}

// Every file that isoinfo lists is found at the extent it reports.
TEST(Library, FileSectorsMatchIsoinfo) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    for (const char* image : {"plain.iso", "udf.iso", "dvd.iso"}) {
        REQUIRE_FIXTURE(fixture(image));
        Session s(lib, std::string("V=") + fixture(image));
        ASSERT_EQ(s.manager->GetLastError(), kOk);
        int files = 0;
        for (const auto& item : disc_test::read_isoinfo_listing(fixture(image) + ".lst")) {
            // Folders are in the listing too, but a lookup refuses them.
            if (item.directory) continue;
            // Reset for each file, so a lookup that fails without writing cannot pass with the
            // sector of the file before.
            std::int32_t sector = -1;
            // The drive is listed as V, so the small letter also checks that case does not matter.
            const std::string path = "v:\\" + item.path;
            EXPECT_EQ(s.manager->GetFileSector(path.c_str(), &sector), kOk) << image << " " << path;
            EXPECT_EQ(sector, static_cast<std::int32_t>(item.extent)) << image << " " << path;
            ++files;
        }
        // Without this, a listing that was empty or not understood would pass with nothing
        // checked.
        EXPECT_GT(files, 4) << image;
    }
}

TEST(Library, DvdVideoIfoSectorMatchesXorriso) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    REQUIRE_FIXTURE(fixture("dvd.iso"));
    Session s(lib, "V=" + fixture("dvd.iso"));
    const std::string report = disc_test::slurp(fixture("dvd.iso.xorriso"));
    const auto at = report.find("'/VIDEO_TS/VIDEO_TS.IFO'");
    ASSERT_NE(at, std::string::npos);
    // Searches backwards from the file name, which gives the label nearest before it and so the
    // numbers that belong to that file.
    const auto line = report.rfind("File data lba:", at);
    // 14 is the length of the label "File data lba:". The fields are split at spaces, so text such
    // as " 0 , 37 ," gives "0", "," and "37", and the third is the sector.
    std::istringstream fields(report.substr(line + 14));
    std::string extent_number, comma, lba;
    fields >> extent_number >> comma >> lba;
    std::int32_t sector = -1;
    ASSERT_EQ(s.manager->GetFileSector("V:\\VIDEO_TS\\VIDEO_TS.IFO", &sector), kOk);
    EXPECT_EQ(sector, std::stoi(lba));
}

TEST(Library, FileSectorLookupRefusals) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    REQUIRE_FIXTURE(fixture("plain.iso"));
    // V comes first and is the current drive at the start, which is why a path on W is refused
    // although the file exists there.
    Session s(lib, "V=" + fixture("plain.iso") + ";W=" + fixture("src"));
    auto& m = *s.manager;
    std::int32_t sector = -1;
    // Names have to match whole, folder by folder. DIR12 is found while DIR is not, though DIR
    // begins the names of two folders. A version such as ;1 at the end is accepted.
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"V:\\DIR1\\B.BIN;1", kOk},
        {"V:\\README.TXT", kOk},           // the root folder
        {"V:\\DIR1\\SUB\\B.DAT", kOk},     // nested
        {"V:\\DIR12\\B.BIN", kOk},
        {"V:\\DIR1\\.BIN", kFileNotFound}, // no substring matches
        {"V:\\DIR\\A.BIN", kFileNotFound},
        {"V:\\IR1\\A.BIN", kFileNotFound},
        {"V:\\DIR1\\SUB", kFileNotFound},  // a folder is no file
        {"V:\\DIR1\\C.BIN", kFileNotFound},
        {"V:\\DIR1\\", kFileNotFound},
        {"V:README.TXT", kFileNotFound},
        {"W:\\README.TXT", kFileNotFound}, // not the current drive
        {"", kFileNotFound},
    };
    for (const auto& [path, code] : cases) {
        EXPECT_EQ(m.GetFileSector(path, &sector), code) << path;
        EXPECT_EQ(m.GetLastError(), code) << path;
    }
    // B.BIN, not AB.BIN which comes first and contains the name.
    const auto listing = disc_test::read_isoinfo_listing(fixture("plain.iso.lst"));
    // Gives -1 for a path that is not in the listing, which no sector returned by a successful
    // lookup should equal.
    auto extent_of = [&](const std::string& p) {
        for (const auto& f : listing)
            if (f.path == p) return static_cast<std::int32_t>(f.extent);
        return -1;
    };
    ASSERT_EQ(m.GetFileSector("V:\\DIR1\\B.BIN", &sector), kOk);
    EXPECT_EQ(sector, extent_of("DIR1\\B.BIN"));
    // Makes sure the two files really lie apart, since equal extents would let a wrong match pass
    // the check above.
    EXPECT_NE(sector, extent_of("DIR1\\AB.BIN"));
    ASSERT_EQ(m.GetFileSector("V:\\DIR12\\B.BIN", &sector), kOk);
    EXPECT_EQ(sector, extent_of("DIR12\\B.BIN"));
    // The folder drive has files but no sectors: the reads fail.
    ASSERT_EQ(m.SetDriveLetter('w'), kOk);
    // The same path gave kFileNotFound while V was current. Now the drive letter matches, so the
    // lookup goes on to read the disc, and that is what fails.
    EXPECT_EQ(m.GetFileSector("W:\\README.TXT", &sector), kReadFailed);
}

TEST(Library, ReadsMatchDdOfTheImage) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    const std::string iso = fixture("dvd.iso"), cue = fixture("vcd.cue"), bin = fixture("vcd.bin");
    REQUIRE_FIXTURE(iso);
    REQUIRE_FIXTURE(cue);
    Session s(lib, "V=" + iso + ";X=" + cue);
    auto& m = *s.manager;
    const std::uint32_t iso_sectors = static_cast<std::uint32_t>(disc_test::slurp(iso).size() / 2048);
    // The whole DVD image in one call (many transfers).
    std::vector<std::uint8_t> all(std::size_t{iso_sectors} * 2048);
    ASSERT_EQ(m.Read(0, all.data(), iso_sectors), kOk);
    // Compared inside EXPECT_TRUE, so a mismatch reports false instead of printing the whole
    // image.
    EXPECT_TRUE(as_text(all) == disc_test::dd(iso, 2048, 0, iso_sectors));
    std::vector<std::uint8_t> raw(3 * 2352);
    ASSERT_EQ(m.ReadRaw(300, raw.data(), 3), kOk);
    // A raw sector here has 16 bytes, sync and header, before its 2048 bytes of data. For i = 1
    // the data starts at 2352 + 16 = 2368 and must equal sector 301 of the image.
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(as_text(raw).substr(i * 2352 + 16, 2048), disc_test::dd(iso, 2048, 300 + i, 1));
    // Starts on the last sector and asks for two, so the first exists and the second does not. The
    // call fails as a whole.
    EXPECT_EQ(m.Read(iso_sectors - 1, all.data(), 2), kReadFailed);
    EXPECT_EQ(m.GetLastError(), kReadFailed);
    std::int32_t magic = 0;
    EXPECT_EQ(m.GetMagicNumber(&magic), kOk);
    std::int32_t ready = 0;
    EXPECT_EQ(m.GetReady(&ready), kOk);
    EXPECT_EQ(ready, 1);

    // The Video CD: raw sectors as the .bin holds them.
    ASSERT_EQ(m.SetDriveLetter('X'), kOk);
    const std::uint32_t bin_sectors = static_cast<std::uint32_t>(disc_test::slurp(bin).size() / 2352);
    std::vector<std::uint8_t> vcd(std::size_t{bin_sectors} * 2352);
    ASSERT_EQ(m.ReadRaw(0, vcd.data(), bin_sectors), kOk);
    EXPECT_TRUE(as_text(vcd) == disc_test::slurp(bin));
    std::vector<std::uint8_t> one(2048);
    ASSERT_EQ(m.Read(16, one.data(), 1), kOk);
    // The Video CD's sectors have 8 more bytes of subheader after the 16 of sync and header, so
    // the data starts at byte 24.
    EXPECT_EQ(as_text(one), disc_test::dd(bin, 2352, 16, 1).substr(24, 2048));
    const std::uint32_t track2 = disc_test::cue_track_start(cue, 2);
    // A Form 2 sector has no 2048-byte data area with the usual error correction, so a plain read
    // of it fails even though ReadRaw returned it above.
    EXPECT_EQ(m.Read(track2 + 1, one.data(), 1), kReadFailed);  // Form 2
    EXPECT_EQ(m.GetMagicNumber(&magic), kStructureFailed);       // a CD
    std::int32_t sector = 0;
    ASSERT_EQ(m.GetFileSector("X:\\MPEGAV\\AVSEQ01.DAT", &sector), kOk);
    // The film file starts at the first sector of track 2, so the cue sheet confirms the lookup
    // independently of the disc's folders.
    EXPECT_EQ(static_cast<std::uint32_t>(sector), track2);
}

TEST(Library, ImageDriveTrayFollowsTheCommands) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    REQUIRE_FIXTURE(fixture("plain.iso"));
    Session s(lib, "V=" + fixture("plain.iso"));
    auto& m = *s.manager;
    std::int32_t event = -1, flag = -1, ready = -1;
    // The first query on a newly opened image drive reports the disc as new, and the later one
    // reports its removal.
    EXPECT_EQ(m.GetMediaEvent(&event), kOk);
    EXPECT_EQ(event, kNewMedia);
    EXPECT_EQ(m.SetLocked(1), kOk);
    EXPECT_EQ(m.SetEjected(1), kOk);  // unlocks, then ejects
    m.GetLocked(&flag);
    EXPECT_EQ(flag, 0);
    m.GetEjected(&flag);
    EXPECT_EQ(flag, 1);
    m.GetReady(&ready);
    EXPECT_EQ(ready, 0);
    std::vector<std::uint8_t> buffer(2048);
    // With the tray out the image cannot be read, though its file is still there. The same read
    // succeeds once the tray is closed.
    EXPECT_EQ(m.Read(16, buffer.data(), 1), kReadFailed);
    EXPECT_EQ(m.GetMediaEvent(&event), kOk);
    EXPECT_EQ(event, kMediaRemoval);
    EXPECT_EQ(m.SetEjected(0), kOk);
    m.GetEjected(&flag);
    EXPECT_EQ(flag, 0);
    m.GetReady(&ready);
    EXPECT_EQ(ready, 1);
    EXPECT_EQ(m.Read(16, buffer.data(), 1), kOk);
}

// The shared disc fixtures: the Video CD's files at the sectors vcd-info
// names, the DVD's at those isoinfo names (run now).
TEST(Library, SharedFixturesFileSectors) {
    Library lib;
    ASSERT_TRUE(lib.loaded());
    const std::string vcd = disc_test::fixtures_root() + "/vcd/", dvd = disc_test::fixtures_root() + "/dvd/dvd.iso";
    REQUIRE_FIXTURE(vcd + "vcd-info.txt");
    REQUIRE_FIXTURE(dvd);
    Session s(lib, "V=" + dvd + ";X=" + vcd + "vcd.cue");
    auto& m = *s.manager;
    std::int32_t sector = -1;
    // The path is quoted for the shell, and error output is dropped so that it cannot end up among
    // the parsed lines.
    std::istringstream listing(disc_test::run_command("isoinfo -l -i '" + dvd + "' 2>/dev/null"));
    const auto dvd_files = disc_test::parse_isoinfo_listing(listing);
    ASSERT_FALSE(dvd_files.empty()) << "isoinfo (genisoimage) is needed";
    int checked = 0;
    for (const auto& item : dvd_files) {
        if (item.directory) continue;
        const std::string path = "V:\\" + item.path;
        EXPECT_EQ(m.GetFileSector(path.c_str(), &sector), kOk) << path;
        EXPECT_EQ(sector, static_cast<std::int32_t>(item.extent)) << path;
        ++checked;
    }
    // Guards against a listing that holds little more than folders, which would leave the loop
    // with nothing to compare.
    EXPECT_GE(checked, 5);
    // Needed before the lookups below, since a path on a drive that is not current is refused.
    ASSERT_EQ(m.SetDriveLetter('x'), kOk);
    for (const auto& item : disc_test::read_vcd_info(vcd + "vcd-info.txt")) {
        const std::string path = "X:\\" + item.path;
        EXPECT_EQ(m.GetFileSector(path.c_str(), &sector), kOk) << path;
        EXPECT_EQ(sector, static_cast<std::int32_t>(item.extent)) << path;
    }
}
