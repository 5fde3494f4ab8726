/*
 * Registers the player as the DVD handler by editing two files of the desktop's configuration, and
 * reads the same files back to tell whether it is registered. Both directions work on lists of
 * lines: ReadLines loads them, WithDefault changes them in memory, WriteText puts them back, while
 * DefaultFor and ProgramOfExec do the parsing for AutoPlayCommand. Nothing is cached, so each
 * query reads the disk again. DesktopEntry and ProgramOfExec must agree on how the program path is
 * quoted.
 */
#include "AutoPlay.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>
#include <QStringList>

namespace app {
namespace {

constexpr const char* kDefaultsSection = "[Default Applications]";

// A file that can't be opened reads as no lines. The empty piece after a final newline is dropped,
// so "a\nb\n" gives two lines and SetAutoPlayHandler can add one newline back without the file
// growing.
QStringList ReadLines(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    QStringList lines = QString::fromUtf8(file.readAll()).split('\n');
    if (!lines.isEmpty() && lines.back().isEmpty()) lines.removeLast();
    return lines;
}

bool WriteText(const QString& path, const QString& text) {
    QDir().mkpath(QFileInfo(path).absolutePath());
    QSaveFile file(path);  // written whole or not at all
    if (!file.open(QIODevice::WriteOnly | QIODevice::Text)) return false;
    file.write(text.toUtf8());
    return file.commit();
}

// The mimeapps.list lines with the DVD type's default set to ours (on) or
// taken away when it is ours (off). Other lines stay as they are.
QStringList WithDefault(QStringList lines, bool on) {
    const QString key = QString(kDvdContentType) + "=";
    // While end equals lines.size(), the section's closing header has not been met. With the
    // section header at 0, one entry at 1 and another header at 2, section is 0 and end becomes 2.
    int section = -1, end = lines.size(), entry = -1;
    for (int i = 0; i < lines.size(); ++i) {
        const QString line = lines[i].trimmed();
        if (line.startsWith('[')) {
            if (section >= 0 && end == lines.size()) end = i;
            if (line == kDefaultsSection) section = i;
        } else if (section >= 0 && end == lines.size() && line.startsWith(key)) {
            entry = i;
        }
    }
    if (on) {
        const QString ours = key + kDesktopEntryName + ";";
        if (entry >= 0) {
            lines[entry] = ours;
        } else if (section >= 0) {
            // The new entry goes just before the next header, or after the last line when the
            // section runs to the end.
            lines.insert(end, ours);
        } else {
            lines << kDefaultsSection << ours;
        }
    } else if (entry >= 0 && lines[entry].trimmed().mid(key.size()).split(';', Qt::SkipEmptyParts).value(0) ==
                                 kDesktopEntryName) {
        // Reached only when our entry is the first name in the value; a line led by another
        // program stays.
        lines.removeAt(entry);
    }
    return lines;
}

// The DVD type's default in the lines of mimeapps.list, empty when none.
QString DefaultFor(const QStringList& lines) {
    const QString key = QString(kDvdContentType) + "=";
    bool in_defaults = false;
    for (const QString& raw : lines) {
        const QString line = raw.trimmed();
        if (line.startsWith('[')) in_defaults = line == kDefaultsSection;
        else if (in_defaults && line.startsWith(key))
            return line.mid(key.size()).split(';', Qt::SkipEmptyParts).value(0).trimmed();
    }
    return {};
}

// The program of an Exec line as DesktopEntry writes it: "path" %f, with
// '\\' and '\"' escaped inside the quotes; a bare first word otherwise.
QString ProgramOfExec(const QString& exec) {
    if (!exec.startsWith('"')) return exec.section(' ', 0, 0);
    QString program;
    for (int i = 1; i < exec.size(); ++i) {
        const QChar c = exec[i];
        if (c == '"') return program;
        if (c == '\\' && i + 1 < exec.size()) {
            // The character after a backslash is taken as it is, so an escaped quote doesn't end
            // the path.
            program += exec[++i];
            continue;
        }
        program += c;
    }
    return {};  // no closing quote
}

QString DesktopEntry(const QString& program) {
    QString quoted = program;
    // Backslashes are doubled first; the other way round, those added before quotes would be
    // doubled too.
    quoted.replace('\\', "\\\\").replace('"', "\\\"");
    return QString("[Desktop Entry]\n"
                   "Type=Application\n"
                   "Name=Orvex Player\n"
                   "Comment=Plays DVD-Video discs, Video CDs and MPEG files\n"
                   "Exec=\"%1\" %f\n"
                   "MimeType=%2;\n"
                   "Categories=AudioVideo;Video;Player;\n"
                   "Terminal=false\n")
        .arg(quoted, kDvdContentType);
}

}  // namespace

QString DesktopEntryPath() {
    return QStandardPaths::writableLocation(QStandardPaths::ApplicationsLocation) + "/" + kDesktopEntryName;
}

QString MimeAppsPath() {
    return QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation) + "/mimeapps.list";
}

QString AutoPlayCommand() {
    if (DefaultFor(ReadLines(MimeAppsPath())) != kDesktopEntryName) return {};
    bool in_entry = false;
    for (const QString& raw : ReadLines(DesktopEntryPath())) {
        const QString line = raw.trimmed();
        if (line.startsWith('[')) in_entry = line == "[Desktop Entry]";
        else if (in_entry && line.startsWith("Exec=")) return ProgramOfExec(line.mid(5));
    }
    return {};
}

bool IsAutoPlayHandler(const QString& program) {
    const QString command = AutoPlayCommand();
    // An empty command means not registered and must not match an empty program path.
    return !command.isEmpty() && command.compare(program, Qt::CaseSensitive) == 0;
}

bool SetAutoPlayHandler(bool on, const QString& program) {
    const QStringList lines = ReadLines(MimeAppsPath());
    const QStringList changed = WithDefault(lines, on);
    bool ok = true;
    // An unchanged list is not rewritten.
    if (changed != lines) ok = WriteText(MimeAppsPath(), changed.join('\n') + '\n');
    // WriteText stands before "&& ok", so the entry is written even when the list could not be.
    if (on)
        ok = WriteText(DesktopEntryPath(), DesktopEntry(program)) && ok;
    else
        QFile::remove(DesktopEntryPath());
    return ok;
}

}  // namespace app
