// The settings file: defaults on a fresh system, a round trip of every
// value, and a table of damaged values that each read as their default.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <functional>
#include <QTemporaryDir>

#include "Configuration.h"

namespace {

// A configuration folder of its own, as XDG_CONFIG_HOME.
struct ConfigHome {
    // Both members are initialised before the constructor's body runs, so `saved` holds the value
    // from before this fixture redirects the variable. The destructor's body in turn runs before
    // `dir` is destroyed, so the variable no longer names the folder when that is deleted.
    QTemporaryDir dir;
    QByteArray saved = qgetenv("XDG_CONFIG_HOME");
    ConfigHome() { qputenv("XDG_CONFIG_HOME", dir.path().toLocal8Bit()); }
    ~ConfigHome() { qputenv("XDG_CONFIG_HOME", saved); }
    QString Path() const { return app::SettingsFilePath(); }
    // Takes only the lines of the section, since the [Player] header is put in front here. The
    // parent folder has to be made first, because QFile::open creates a file but no folders. The
    // file is closed when `file` goes out of scope, so the bytes are on disk before the test calls
    // LoadSettings. A failed ASSERT leaves only this function, and the calling test goes on.
    void Write(const QByteArray& section) const {
        QDir().mkpath(QFileInfo(Path()).absolutePath());
        QFile file(Path());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Player]\n" + section);
    }
};

TEST(Configuration, LivesInTheUsersConfigFolder) {
    ConfigHome home;
    EXPECT_EQ(home.Path(), home.dir.path() + "/Velk/Orvex Soft.ini");
}

TEST(Configuration, FreshSystemGivesTheDefaults) {
    ConfigHome home;
    const app::PlayerSettings s = app::LoadSettings();
    EXPECT_EQ(s.VideoParam, 0x00323232u);
    EXPECT_EQ(s.ControlPosition, QPoint(240, 420));
    EXPECT_EQ(s.OverlayPosition, QRect(0, 0, 640, 480));
    EXPECT_FALSE(s.PositionsStored) << "a first start places the windows itself";
    EXPECT_EQ(s.MenuLanguage, "English");
    EXPECT_EQ(s.AudioLanguage, "English");
    EXPECT_EQ(s.SubpictureLanguage, "English");
    EXPECT_TRUE(s.KeepAspectRatio);
    EXPECT_EQ(s.DriveIndex, 0);
    EXPECT_TRUE(s.DriveType);
    EXPECT_EQ(s.ScanMode, 0);
    EXPECT_EQ(s.SoundConnect, 0);
    EXPECT_TRUE(s.DolbySurround);
    EXPECT_TRUE(s.Title.Empty());
    // The empty record still prints five fields: the all-ones disc id, two zeros, and "Default"
    // for each empty stream name.
    EXPECT_EQ(app::FormatResumeRecord(s.Title), "ffffffff 0 0 Default Default");
    EXPECT_TRUE(s.SavingPosition && s.AutoPlay && s.ShowDMAWarning);
    EXPECT_EQ(s.FilePlayPath, "");
    EXPECT_EQ(s.SkinDllIndex, 0);
    EXPECT_FALSE(QFile::exists(home.Path())) << "reading creates no file";
}

// Each value set here differs from its default, so a field that the save or the load forgets makes
// the final comparison fail. A new setting needs a non-default value here to be covered.
TEST(Configuration, EveryValueSurvivesARoundTrip) {
    ConfigHome home;
    app::PlayerSettings s;
    s.VideoParam = 0x00644b01;
    s.ControlPosition = {-20, 1000};
    s.OverlayPosition = {33, 44, 720, 576};
    s.MenuLanguage = "Deutsch";
    s.AudioLanguage = "Francais";
    s.SubpictureLanguage = "Nihongo";
    s.KeepAspectRatio = false;
    s.DriveIndex = 3;
    s.DriveType = false;
    s.ScanMode = 2;
    s.SoundConnect = 1;
    s.DolbySurround = false;
    // The disc id has its top bit set, so a round trip through a signed 32-bit number would not
    // bring it back.
    s.Title = {0xfedcba98u, 7, 0x1e2d, "English", "Off"};
    s.SavingPosition = false;
    s.AutoPlay = false;
    s.ShowDMAWarning = false;
    // The comma and the space are deliberate: QSettings, for one, reads an unquoted comma in an
    // INI value as a list separator.
    s.FilePlayPath = "/home/user/Videos, old";
    s.SkinDllIndex = 4;
    ASSERT_TRUE(app::SaveSettings(s));
    s.PositionsStored = true;  // read back, the positions are the user's
    EXPECT_EQ(app::LoadSettings(), s);
}

// The numbers are written in hexadecimal without a prefix, so 0x1234 and 0x50 become "1234" and
// "50". Spaces separate the fields, hence the space inside a name turns into an underscore;
// "Director comments" kept as it is would make six fields, and the parser refuses any count but
// five. Such a name therefore does not come back exactly as it was given.
TEST(Configuration, EmptyStreamNamesAreWrittenAsDefault) {
    app::ResumeRecord r{0x1234, 2, 0x50, "", "Off"};
    EXPECT_EQ(app::FormatResumeRecord(r), "1234 2 50 Default Off");
    r.audio = "Director comments";
    EXPECT_EQ(app::ParseResumeRecord(app::FormatResumeRecord(r)).audio, "Director_comments");
}

// Zero is a valid disc id, while ffffffff is well formed and yet means "no disc". One digit more,
// 100000000, needs 33 bits and must be refused rather than cut down to 0.
TEST(Configuration, ResumeRecordDiscIdIsThirtyTwoBits) {
    struct Case {
        const char* text;
        std::uint32_t disc;  // kNoDisc: the record is refused
    };
    const Case cases[] = {
        {"ffffffff 0 0 Default Default", app::ResumeRecord::kNoDisc},
        {"89abcdef 1 2 English Off", 0x89abcdefu},
        {"0 1 2 English Off", 0},
        {"100000000 1 2 English Off", app::ResumeRecord::kNoDisc},  // 33 bits
        {"ffffffffffffffff 1 2 English Off", app::ResumeRecord::kNoDisc},
        {"-1 1 2 English Off", app::ResumeRecord::kNoDisc},
        {"xyz 1 2 English Off", app::ResumeRecord::kNoDisc},
        {"12 1 2 English", app::ResumeRecord::kNoDisc},  // four fields
        {"12 1 2 English Off extra", app::ResumeRecord::kNoDisc},
        {"12 1 1ffffffff English Off", app::ResumeRecord::kNoDisc},
    };
    for (const Case& c : cases) {
        const app::ResumeRecord r = app::ParseResumeRecord(c.text);
        EXPECT_EQ(r.disc, c.disc) << c.text;
        // A refused record must equal a default one in every field, so that no number or stream
        // name from the damaged text is left behind.
        if (r.Empty()) {
            EXPECT_EQ(r, app::ResumeRecord{}) << c.text;
        }
    }
}

// Each row is one line of the section with a check on the loaded settings. Limits are tested from
// both sides: drive 25 is kept and 26 reads as 0, scan mode 2 is kept and 3 reads as 0.
// VideoParam=0 is the exception to the test's name, as it loads as 0x1A693 and not as the default
// 0x00323232.
TEST(Configuration, DamagedValuesReadAsTheirDefaults) {
    struct Case {
        std::string line;
        std::function<bool(const app::PlayerSettings&)> holds;
    };
    const app::PlayerSettings d;
    const Case cases[] = {
        {"VideoParam=0", [](auto& s) { return s.VideoParam == 0x1A693u; }},
        {"VideoParam=zz", [&](auto& s) { return s.VideoParam == d.VideoParam; }},
        {"VideoParam=1ffffffff", [&](auto& s) { return s.VideoParam == d.VideoParam; }},
        {"VideoParam=7f000000", [&](auto& s) { return s.VideoParam == d.VideoParam; }},  // beyond three bytes
        {"ControlPosition=12", [&](auto& s) { return s.ControlPosition == d.ControlPosition; }},
        {"ControlPosition=12 x", [&](auto& s) { return s.ControlPosition == d.ControlPosition; }},
        {"ControlPosition=99999999 5", [&](auto& s) { return s.ControlPosition == d.ControlPosition; }},
        {"ControlPosition=-5 7", [](auto& s) { return s.ControlPosition == QPoint(-5, 7); }},
        {"OverlayPosition=0 0 0 480", [&](auto& s) { return s.OverlayPosition == d.OverlayPosition; }},
        {"OverlayPosition=0 0 640", [&](auto& s) { return s.OverlayPosition == d.OverlayPosition; }},
        {"OverlayPosition=0 0 99999 480", [&](auto& s) { return s.OverlayPosition == d.OverlayPosition; }},
        {"DriveIndex=-1", [](auto& s) { return s.DriveIndex == 0; }},
        {"DriveIndex=26", [](auto& s) { return s.DriveIndex == 0; }},
        {"DriveIndex=25", [](auto& s) { return s.DriveIndex == 25; }},
        {"DriveIndex=4294967296", [](auto& s) { return s.DriveIndex == 0; }},
        {"ScanMode=3", [](auto& s) { return s.ScanMode == 0; }},
        {"ScanMode=2", [](auto& s) { return s.ScanMode == 2; }},
        {"SoundConnect=-1", [](auto& s) { return s.SoundConnect == 0; }},
        {"SoundConnect=banana", [](auto& s) { return s.SoundConnect == 0; }},
        {"SkinDllIndex=5", [](auto& s) { return s.SkinDllIndex == 0; }},
        {"SkinDllIndex=-2", [](auto& s) { return s.SkinDllIndex == 0; }},
        {"SkinDllIndex=3", [](auto& s) { return s.SkinDllIndex == 3; }},
        {"KeepAspectRatio=perhaps", [](auto& s) { return s.KeepAspectRatio; }},
        {"KeepAspectRatio=0", [](auto& s) { return !s.KeepAspectRatio; }},
        {"DriveType=false", [](auto& s) { return !s.DriveType; }},
        {"DolbySurround=7", [](auto& s) { return s.DolbySurround; }},
        {"DolbySurround=0", [](auto& s) { return !s.DolbySurround; }},
        {"DolbySurround=on", [](auto& s) { return s.DolbySurround; }},
        {"Title=100000000 1 0 English Off", [](auto& s) { return s.Title.Empty(); }},
        {"MenuLanguage=" + std::string(100, 'x'), [](auto& s) { return s.MenuLanguage == "English"; }},
        {"MenuLanguage=a\\tb", [](auto& s) { return s.MenuLanguage == "English"; }},
    };
    // A new folder for each row keeps the line of one row from being read in the next.
    for (const Case& c : cases) {
        ConfigHome home;
        home.Write(QByteArray::fromStdString(c.line) + "\n");
        EXPECT_TRUE(c.holds(app::LoadSettings())) << c.line;
    }
}

TEST(Configuration, AFileThatIsNotIniGivesTheDefaults) {
    ConfigHome home;
    QFile file(home.Path());
    QDir().mkpath(QFileInfo(home.Path()).absolutePath());
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The first byte is a null, so the length has to be passed along; a QByteArray made from the
    // pointer alone would be empty. The minus one drops the terminator the compiler adds.
    static const char kGarbage[] = "\x00\xff\x13[[[=\n==";
    file.write(QByteArray(kGarbage, sizeof kGarbage - 1));
    // Closing flushes the buffered bytes, without which LoadSettings could still find an empty
    // file.
    file.close();
    EXPECT_EQ(app::LoadSettings(), app::PlayerSettings{});
}

}  // namespace
