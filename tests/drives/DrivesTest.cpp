#include <gtest/gtest.h>

#include <fstream>

#include "DiscFixtures.h"
#include "Drives.h"
#include "Settings.h"

using namespace platform;
using platform::ScopedSetting;
using platform::Setting;

namespace {

struct TempFolder {
    std::string path;
    TempFolder() {
        char name[] = "/tmp/orvex_drivesXXXXXX";
        path = ::mkdtemp(name);
    }
    ~TempFolder() { std::system(("rm -rf '" + path + "'").c_str()); }
    std::string touch(const std::string& name) {
        std::ofstream(path + "/" + name) << "x";
        return path + "/" + name;
    }
};

}  // namespace

TEST(Drives, DeclaredDrivesAndOpticalDrivesInLetterOrder) {
    TempFolder t;
    // Stand-ins for device nodes: the table only lists them.
    t.touch("sr0");
    t.touch("sr1");
    t.touch("sr10");
    t.touch("sr2");
    const std::string iso = t.touch("disc.iso");
    ScopedSetting drives(Setting::Drives, "e=" + iso + ";W=" + t.path + ";E=/ignored/second.iso;bad;=x");
    ScopedSetting optical(Setting::OpticalDevices, t.path + "/sr*");
    const auto list = list_drives();
    ASSERT_EQ(list.size(), 6u);
    const char letters[] = {'D', 'E', 'F', 'G', 'H', 'W'};
    const std::string paths[] = {t.path + "/sr0", iso, t.path + "/sr1", t.path + "/sr2", t.path + "/sr10", t.path};
    for (std::size_t i = 0; i < list.size(); ++i) {
        EXPECT_EQ(list[i].letter, letters[i]);
        EXPECT_EQ(list[i].path, paths[i]);
    }
    EXPECT_EQ(list[1].kind, DriveKind::Image);
    EXPECT_EQ(list[5].kind, DriveKind::Folder);
    auto w = find_drive('w');
    ASSERT_TRUE(w.has_value());
    EXPECT_EQ(w->letter, 'W');
    EXPECT_FALSE(find_drive('Q').has_value());
    // A "device node" that is a plain file is no SCSI device.
    EXPECT_EQ(open_drive_device(list[0]), nullptr);
    EXPECT_FALSE(mount_point(list[0]).has_value());
    // A folder drive is a drive with no medium; an unreadable image has no device.
    EXPECT_NE(open_drive_device(list[5]), nullptr);
    EXPECT_EQ(open_drive_device(list[1]), nullptr);  // one byte: no whole sector
}

TEST(Drives, NoDrivesAtAll) {
    ScopedSetting optical(Setting::OpticalDevices, "");
    ScopedSetting drives(Setting::Drives, std::nullopt);
    EXPECT_TRUE(list_drives().empty());
}
