#pragma once
// The player's settings as they are kept between runs: one INI file in the
// user's configuration folder ($XDG_CONFIG_HOME/Velk/Orvex Soft.ini,
// section "Player"), read once at start and written once at the end.
// Every value is read by a typed reader that answers the default when the
// value is missing, malformed or outside its range, so a damaged file can
// never put a wild number into the panel or an engine.
#include <QPoint>
#include <QRect>
#include <QString>
#include <cstdint>

namespace app {

// What the last DVD was doing when it stopped ("Title").
struct ResumeRecord {
    static constexpr std::uint32_t kNoDisc = 0xffffffffu;
    static constexpr const char* kDefaultName = "Default";
    static constexpr const char* kSubpictureOff = "Off";

    std::uint32_t disc = kNoDisc;  // the disc manager's disc number
    std::uint32_t title = 0;
    std::uint32_t position = 0;    // in the navigator's position unit
    QString audio = kDefaultName;
    QString subpicture = kDefaultName;

    bool Empty() const { return disc == kNoDisc; }
    bool operator==(const ResumeRecord&) const = default;
};

// "%lx %lx %lx %s %s"; empty names are written as "Default" and blanks
// inside a name as '_', so the record always reads back as five words.
QString FormatResumeRecord(const ResumeRecord& record);
// The record of a text; the empty record when the text is not five words
// with three hexadecimal numbers of at most 32 bits.
ResumeRecord ParseResumeRecord(const QString& text);

struct PlayerSettings {
    static constexpr std::uint32_t kDefaultVideoParam = 0x00323232;
    static constexpr std::uint32_t kVideoParamForZero = 0x1A693;
    static constexpr int kSkinCount = 5;
    static constexpr int kDriveLimit = 26;  // one per drive letter

    std::uint32_t VideoParam = kDefaultVideoParam;
    QPoint ControlPosition{240, 420};
    QRect OverlayPosition{0, 0, 640, 480};
    bool PositionsStored = false;  // the panel's position came from the file
    QString MenuLanguage = "English";
    QString AudioLanguage = "English";
    QString SubpictureLanguage = "English";
    bool KeepAspectRatio = true;
    int DriveIndex = 0;
    bool DriveType = true;  // a DVD/CD drive (false: a folder on a disk)
    int ScanMode = 0;       // 0 automatic, 1 weave, 2 bob
    int SoundConnect = 0;   // 0, 1 or 2
    bool DolbySurround = true;
    ResumeRecord Title;
    bool SavingPosition = true;
    bool AutoPlay = true;
    bool ShowDMAWarning = true;
    QString FilePlayPath;
    int SkinDllIndex = 0;

    bool operator==(const PlayerSettings&) const = default;
};

// The settings file: $XDG_CONFIG_HOME (else ~/.config) + "/Velk/Orvex Soft.ini".
QString SettingsFilePath();
inline constexpr const char* kSettingsSection = "Player";

// Reads every value with its default; a missing file gives the defaults.
PlayerSettings LoadSettings(const QString& path = SettingsFilePath());
// Writes every value, creating the folder and the file when needed; false
// when the file could not be written.
bool SaveSettings(const PlayerSettings& settings, const QString& path = SettingsFilePath());

}  // namespace app
