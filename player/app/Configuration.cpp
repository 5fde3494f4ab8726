/*
 * Converts the player's settings to and from an INI file. Loading starts from a default-built
 * PlayerSettings and passes each field's current value as the fallback, so one bad entry leaves
 * the other fields unaffected. Number groups and the resume record are stored as blank-separated
 * words and are accepted or refused whole. Saving writes the same keys in the forms the readers
 * expect, so a change to a key or its format has to be made on both sides.
 */
#include "Configuration.h"

#include <QDir>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <optional>

namespace app {
namespace {

// Positions far outside any desktop are damage, not a placement.
constexpr int kPositionLimit = 100000;
// Applies to the overlay's width and height separately, in addition to the position limit that all
// four of its numbers must meet.
constexpr int kWindowSizeLimit = 16384;
constexpr int kLanguageNameLimit = 64;
constexpr int kStreamNameLimit = 64;
constexpr int kPathLimit = 4096;

// Parsing in 64 bits lets the range check see a value that is too large: "100000000" converts to
// 2^32 and is refused instead of being cut to 0.
std::optional<std::uint32_t> ParseHex32(const QString& text) {
    bool ok = false;
    const qulonglong value = text.trimmed().toULongLong(&ok, 16);
    if (!ok || value > 0xffffffffull) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

// The typed readers: the default for a missing value, one that does not
// convert, or one outside its range.
class Reader {
public:
    // Keeps only a reference, so the QSettings must outlive the reader and must already be in the
    // right group.
    explicit Reader(QSettings& settings) : m_settings(settings) {}

    std::optional<QString> Text(const char* name) const {
        const QVariant value = m_settings.value(name);
        // QSettings turns an unquoted INI value containing commas into a string list; that counts
        // as missing here rather than being joined or cut.
        if (!value.isValid() || value.typeId() == QMetaType::QStringList) return std::nullopt;
        return value.toString();
    }
    int Integer(const char* name, int fallback, int low, int high) const {
        const auto text = Text(name);
        if (!text) return fallback;
        bool ok = false;
        const int value = text->trimmed().toInt(&ok);
        return ok && value >= low && value <= high ? value : fallback;
    }
    // Takes true, false, 1 and 0 in any letter case; other words, such as "yes", give the
    // fallback.
    bool Boolean(const char* name, bool fallback) const {
        const auto text = Text(name);
        if (!text) return fallback;
        const QString word = text->trimmed().toLower();
        if (word == "true" || word == "1") return true;
        if (word == "false" || word == "0") return false;
        return fallback;
    }
    // A text that is too long or holds an unprintable character is replaced by the fallback as a
    // whole, never shortened. An empty stored text passes and is returned as it is.
    QString Word(const char* name, const QString& fallback, int limit) const {
        const auto text = Text(name);
        if (!text || text->size() > limit) return fallback;
        for (QChar c : *text)
            if (!c.isPrint()) return fallback;
        return *text;
    }
    // Whole numbers separated by blanks, each within ±limit.
    std::optional<std::vector<int>> Numbers(const char* name, int count, int limit) const {
        const auto text = Text(name);
        if (!text) return std::nullopt;
        // Skipping empty parts lets repeated blanks count as one separator, so "240  420" still
        // gives two numbers.
        const QStringList words = text->split(' ', Qt::SkipEmptyParts);
        if (words.size() != count) return std::nullopt;
        std::vector<int> numbers;
        for (const QString& word : words) {
            bool ok = false;
            const int value = word.toInt(&ok);
            if (!ok || value < -limit || value > limit) return std::nullopt;
            numbers.push_back(value);
        }
        return numbers;
    }

private:
    QSettings& m_settings;
};

// Each whitespace character inside the name becomes one underscore, so "Track 2 left" is written
// as "Track_2_left". Parsing does not turn the underscores back into blanks.
QString NameWord(const QString& name) {
    QString word = name.trimmed();
    if (word.isEmpty()) return ResumeRecord::kDefaultName;
    word.replace(QRegularExpression("\\s"), "_");
    return word;
}

}  // namespace

QString FormatResumeRecord(const ResumeRecord& record) {
    return QString("%1 %2 %3 %4 %5")
        .arg(record.disc, 0, 16)
        .arg(record.title, 0, 16)
        .arg(record.position, 0, 16)
        .arg(NameWord(record.audio), NameWord(record.subpicture));
}

ResumeRecord ParseResumeRecord(const QString& text) {
    const QStringList words = text.split(' ', Qt::SkipEmptyParts);
    if (words.size() != 5) return {};
    const auto disc = ParseHex32(words[0]);
    const auto title = ParseHex32(words[1]);
    const auto position = ParseHex32(words[2]);
    if (!disc || !title || !position) return {};
    // The writer does not limit name length, so a record with a name over 64 characters is written
    // but reads back as the empty record.
    if (words[3].size() > kStreamNameLimit || words[4].size() > kStreamNameLimit) return {};
    return ResumeRecord{*disc, *title, *position, words[3], words[4]};
}

QString SettingsFilePath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/Velk/Orvex Soft.ini";
}

PlayerSettings LoadSettings(const QString& path) {
    PlayerSettings s;
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(kSettingsSection);
    const Reader read(file);

    if (const auto text = read.Text("VideoParam")) {
        // The value is hexadecimal without a prefix and may use at most 24 bits. A stored zero is
        // valid but is replaced by kVideoParamForZero, while a malformed value keeps the default.
        if (const auto word = ParseHex32(*text); word && *word <= 0xffffff)
            s.VideoParam = *word == 0 ? PlayerSettings::kVideoParamForZero : *word;
    }
    if (const auto p = read.Numbers("ControlPosition", 2, kPositionLimit)) {
        s.ControlPosition = {(*p)[0], (*p)[1]};
        // Set only when both coordinates were accepted, so the default position can be told from a
        // stored one. SaveSettings does not write this flag.
        s.PositionsStored = true;
    }
    if (const auto r = read.Numbers("OverlayPosition", 4, kPositionLimit)) {
        const int width = (*r)[2], height = (*r)[3];
        // Numbers also lets zero and negative values through, which suit a position but not a
        // size, hence the separate check of width and height.
        if (width > 0 && height > 0 && width <= kWindowSizeLimit && height <= kWindowSizeLimit)
            s.OverlayPosition = QRect((*r)[0], (*r)[1], width, height);
    }
    s.MenuLanguage = read.Word("MenuLanguage", s.MenuLanguage, kLanguageNameLimit);
    s.AudioLanguage = read.Word("AudioLanguage", s.AudioLanguage, kLanguageNameLimit);
    s.SubpictureLanguage = read.Word("SubpictureLanguage", s.SubpictureLanguage, kLanguageNameLimit);
    s.KeepAspectRatio = read.Boolean("KeepAspectRatio", s.KeepAspectRatio);
    s.DriveIndex = read.Integer("DriveIndex", s.DriveIndex, 0, PlayerSettings::kDriveLimit - 1);
    s.DriveType = read.Boolean("DriveType", s.DriveType);
    s.ScanMode = read.Integer("ScanMode", s.ScanMode, 0, 2);
    s.SoundConnect = read.Integer("SoundConnect", s.SoundConnect, 0, 2);
    // Stored as a number, unlike the other switches: any nonzero integer means on, and the word
    // "true" does not convert, so it gives the default.
    s.DolbySurround = read.Integer("DolbySurround", s.DolbySurround ? 1 : 0, INT32_MIN, INT32_MAX) != 0;
    if (const auto text = read.Text("Title")) s.Title = ParseResumeRecord(*text);
    s.SavingPosition = read.Boolean("SavingPosition", s.SavingPosition);
    s.AutoPlay = read.Boolean("AutoPlay", s.AutoPlay);
    s.ShowDMAWarning = read.Boolean("ShowDMAWarning", s.ShowDMAWarning);
    s.FilePlayPath = read.Word("FilePlayPath", s.FilePlayPath, kPathLimit);
    s.SkinDllIndex = read.Integer("SkinDllIndex", s.SkinDllIndex, 0, PlayerSettings::kSkinCount - 1);
    return s;
}

bool SaveSettings(const PlayerSettings& s, const QString& path) {
    // The result is not checked here; if the folder cannot be made, the write fails and shows in
    // the status returned at the end.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSettings file(path, QSettings::IniFormat);
    file.beginGroup(kSettingsSection);
    // Written in base 16 because LoadSettings parses it as hexadecimal; the default appears as
    // "323232".
    file.setValue("VideoParam", QString::number(s.VideoParam, 16));
    file.setValue("ControlPosition", QString("%1 %2").arg(s.ControlPosition.x()).arg(s.ControlPosition.y()));
    const QRect& o = s.OverlayPosition;
    file.setValue("OverlayPosition", QString("%1 %2 %3 %4").arg(o.x()).arg(o.y()).arg(o.width()).arg(o.height()));
    file.setValue("MenuLanguage", s.MenuLanguage);
    file.setValue("AudioLanguage", s.AudioLanguage);
    file.setValue("SubpictureLanguage", s.SubpictureLanguage);
    file.setValue("KeepAspectRatio", s.KeepAspectRatio);
    file.setValue("DriveIndex", s.DriveIndex);
    file.setValue("DriveType", s.DriveType);
    file.setValue("ScanMode", s.ScanMode);
    file.setValue("SoundConnect", s.SoundConnect);
    file.setValue("DolbySurround", s.DolbySurround ? 1 : 0);
    file.setValue("Title", FormatResumeRecord(s.Title));
    file.setValue("SavingPosition", s.SavingPosition);
    file.setValue("AutoPlay", s.AutoPlay);
    file.setValue("ShowDMAWarning", s.ShowDMAWarning);
    file.setValue("FilePlayPath", s.FilePlayPath);
    file.setValue("SkinDllIndex", s.SkinDllIndex);
    file.endGroup();
    // QSettings delays its writes, so the status tells whether the file was written only after
    // this sync.
    file.sync();
    return file.status() == QSettings::NoError;
}

}  // namespace app
