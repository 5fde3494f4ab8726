// The whole program on a display (Xvfb) with the real engines: a disc or
// file that cannot play puts up the player's error box, with the language
// library's text saying why. The box is found among the display's windows
// by its title, kept as a screenshot, and its text read from the program's
// debug lines (ORVEX_DEBUG), which record every message box it shows.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QTemporaryDir>
#include <cstdio>
#include <dlfcn.h>
#include <memory>
#include <optional>

// Named apart from the other whole-program tests', which share a unity
// build with these.
namespace error_box_test {
namespace {

const QString kFixtures = ORVEX_FIXTURES;
// The panel's caption of an engine error's box.
const QString kErrorCaption = "Orvex Soft Error";

// The X window id of a top-level window titled `title`, if one is on the
// display (no window manager under Xvfb: the program's windows are the
// root's children). Qt destroys a message box's window when it closes, so
// one found is one showing.
std::optional<unsigned long> WindowTitled(const QString& title) {
    struct Closer {
        void operator()(void* library) const { dlclose(library); }
    };
    const std::unique_ptr<void, Closer> x11(dlopen("libX11.so.6", RTLD_NOW));
    if (!x11) return std::nullopt;
    using OpenDisplay = void* (*)(const char*);
    using DisplayCall = int (*)(void*);
    using RootWindow = unsigned long (*)(void*);
    using QueryTree = int (*)(void*, unsigned long, unsigned long*, unsigned long*, unsigned long**, unsigned*);
    using FetchName = int (*)(void*, unsigned long, char**);
    using Free = int (*)(void*);
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(x11.get(), "XOpenDisplay"));
    const auto close = reinterpret_cast<DisplayCall>(dlsym(x11.get(), "XCloseDisplay"));
    const auto root_of = reinterpret_cast<RootWindow>(dlsym(x11.get(), "XDefaultRootWindow"));
    const auto query_tree = reinterpret_cast<QueryTree>(dlsym(x11.get(), "XQueryTree"));
    const auto fetch_name = reinterpret_cast<FetchName>(dlsym(x11.get(), "XFetchName"));
    const auto free = reinterpret_cast<Free>(dlsym(x11.get(), "XFree"));
    if (!open || !close || !root_of || !query_tree || !fetch_name || !free) return std::nullopt;
    void* display = open(nullptr);
    if (!display) return std::nullopt;
    std::optional<unsigned long> found;
    unsigned long root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (query_tree(display, root_of(display), &root, &parent, &children, &count)) {
        for (unsigned i = 0; i < count && !found; ++i) {
            char* name = nullptr;
            if (fetch_name(display, children[i], &name) && name) {
                if (QString::fromUtf8(name) == title) found = children[i];
                free(name);
            }
        }
        if (children) free(children);
    }
    close(display);
    return found;
}

// The text of a language library's entry, from its manifest
// ("text <id> <text>").
QString LanguageText(int id) {
    QFile manifest(ORVEX_LANG_FOLDER "/english.manifest");
    if (!manifest.open(QIODevice::ReadOnly | QIODevice::Text)) return {};
    const QString prefix = QString("text %1 ").arg(id);
    while (!manifest.atEnd()) {
        const QString line = QString::fromUtf8(manifest.readLine()).trimmed();
        if (line.startsWith(prefix)) return line.mid(prefix.size());
    }
    return {};
}

// The program on the drive and command line given, in English, with its
// own settings and its debug lines kept.
class Program {
public:
    Program(const QString& drive, const QStringList& arguments) {
        for (const char* folder : {"run", "config", "data"}) QDir().mkpath(m_home.filePath(folder));
        QFile::setPermissions(m_home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        env.insert("ORVEX_DRIVES", drive);
        env.insert("ORVEX_OPTICAL_DEVICES", "");
        env.insert("ORVEX_WAVE_DEVICE", "null");
        env.insert("ORVEX_DEBUG", "1");
        env.insert("LC_ALL", "C.UTF-8");
        m_process.setProcessEnvironment(env);
        m_process.setProcessChannelMode(QProcess::MergedChannels);
        m_process.start(ORVEX_BIN_DIR "/Orvex", arguments);
        m_process.waitForStarted(10000);
    }
    ~Program() {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) m_process.kill(), m_process.waitForFinished(5000);
    }
    bool Running() const { return m_process.state() == QProcess::Running; }
    // Waits up to `ms` for more of the program's output.
    void WaitForOutput(int ms) {
        m_process.waitForReadyRead(ms);
        m_lines += QString::fromUtf8(m_process.readAll());
    }
    // The debug lines written so far.
    QString Lines() {
        m_lines += QString::fromUtf8(m_process.readAll());
        return m_lines;
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
    QString m_lines;
};

// The text of the first message box titled `caption` the debug lines
// record.
std::optional<QString> MessageText(const QString& lines, const QString& caption) {
    const QString marker = QString("player: message \"%1\": ").arg(caption);
    const qsizetype at = lines.indexOf(marker);
    if (at < 0) return std::nullopt;
    const qsizetype end = lines.indexOf('\n', at);
    if (end < 0) return std::nullopt;  // the line is still being written
    return lines.mid(at + marker.size(), end - at - marker.size());
}

// An image with something drawn on it (text on a background), not one
// colour.
bool HasDrawing(const QImage& image) {
    if (image.isNull()) return false;
    const QRgb first = image.pixel(0, 0);
    int different = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) != first) ++different;
    return different > image.width() * image.height() / 100;
}

// A DVD whose title has no video file, a Video CD image whose .cue names a
// missing .bin, and a file of random bytes named .mpg: each is a medium
// the person chose, nothing of it can play, and the box says why, in the
// language library's words.
TEST(ProgramMessages, AMediumThatCannotPlaySaysWhyInAnErrorBox) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const QString baddisc = kFixtures + "/baddisc/", badfiles = kFixtures + "/badfiles/";
    if (!QFile::exists(baddisc + "cases.txt") || !QFile::exists(badfiles + "bad_random0.mpg"))
        GTEST_SKIP() << "no damaged-input fixtures (tools/make-fixtures.sh)";
    // Language library entries: the DVD's read error, the generic "cannot
    // be played (error code %1)", and the unknown file type.
    constexpr int kDiscError = 4218, kCannotPlay = 4244, kUnknownFileType = 4236;

    struct Case {
        const char* name;
        QString drive;
        QStringList arguments;
        int text;                  // the language library's entry shown
        const char* code_family;   // for the generic text: the code's family ("0xE" and 4 digits)
    };
    const Case cases[] = {
        {"program-error-dvd-vob-missing.png", "V=" + baddisc + "dvd/vob-missing", {}, kDiscError, nullptr},
        {"program-error-vcd-bin-missing.png", "V=" + baddisc + "vcd/bin-missing.cue", {}, kCannotPlay, "E"},
        {"program-error-random-file.png", "", {badfiles + "bad_random0.mpg"}, kUnknownFileType, nullptr},
    };
    const QString artefacts = qEnvironmentVariable("ORVEX_SCREENSHOTS", QDir::tempPath());
    QDir().mkpath(artefacts);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QString expected = LanguageText(c.text);
        ASSERT_FALSE(expected.isEmpty()) << "no text " << c.text << " in the language library";
        Program program(c.drive, c.arguments);
        std::optional<unsigned long> box;
        std::optional<QString> text;
        QDeadlineTimer deadline(40000);
        while (!deadline.hasExpired() && program.Running() && !(box && text)) {
            program.WaitForOutput(40);
            box = WindowTitled(kErrorCaption);
            text = MessageText(program.Lines(), kErrorCaption);
        }
        ASSERT_TRUE(program.Running()) << "the program ended:\n" << program.Lines().toStdString();
        ASSERT_TRUE(box) << "no error box showed:\n" << program.Lines().toStdString();
        ASSERT_TRUE(text) << "the error box's text is not in the debug lines";
        std::printf("%s: \"%s\"\n", c.name, text->toUtf8().constData());

        if (c.code_family) {
            const QString code = QString("0x%1[0-9A-F]{4}").arg(c.code_family);
            const QStringList parts = expected.split("%1");
            ASSERT_EQ(parts.size(), 2) << "the generic text has one place for the code";
            expected = QRegularExpression::escape(parts[0]) + code + QRegularExpression::escape(parts[1]);
            EXPECT_TRUE(QRegularExpression("^" + expected + "$").match(*text).hasMatch())
                << text->toStdString() << " is not " << expected.toStdString();
        } else {
            EXPECT_EQ(*text, expected);
        }
        // The box as the person sees it: drawn, with its text.
        QScreen* screen = QGuiApplication::primaryScreen();
        ASSERT_NE(screen, nullptr);
        const QImage shot = screen->grabWindow(static_cast<WId>(*box)).toImage();
        shot.save(artefacts + "/" + c.name);
        EXPECT_TRUE(HasDrawing(shot)) << "the error box is blank";
    }
}

}  // namespace
}  // namespace error_box_test
