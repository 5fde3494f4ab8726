// The whole program on a display (Xvfb) with the real engines: the video
// window shows the DVD's menu, a mouse click on a menu button plays its
// title with its subtitle, and a Video CD and a media file play too. Each
// screenshot of the window's area is compared with ffmpeg's decode of the
// same stream by PSNR and kept as an artefact. The program's sound goes to
// the platform's recording device; the title's, the Video CD's and the
// media file's are compared with ffmpeg's decode by SNR.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QPixmap>
#include <QProcess>
#include <QRegularExpression>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <dlfcn.h>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "Reference.h"

namespace {

constexpr int kLeft = 600, kTop = 40, kWidth = 720, kHeight = 576;

// Where the video window opens, its size before a picture sizes it, and
// whether the picture keeps its aspect.
struct Place {
    int left = kLeft, top = kTop, width = kWidth, height = kHeight;
    bool keep_aspect = false;
};

// A stream's pictures as RGB bytes, one after another.
struct Pictures {
    QByteArray rgb;
    QSize size;
    std::size_t Bytes() const { return static_cast<std::size_t>(size.width()) * size.height() * 3; }
    std::size_t Count() const { return Bytes() ? static_cast<std::size_t>(rgb.size()) / Bytes() : 0; }
    const std::uint8_t* At(std::size_t f) const { return reinterpret_cast<const std::uint8_t*>(rgb.constData()) + f * Bytes(); }
};

// A screenshot's RGB bytes, row by row.
std::vector<std::uint8_t> RgbOf(const QImage& image) {
    std::vector<std::uint8_t> rgb;
    rgb.reserve(static_cast<std::size_t>(image.width()) * image.height() * 3);
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            const QRgb p = image.pixel(x, y);
            rgb.insert(rgb.end(), {std::uint8_t(qRed(p)), std::uint8_t(qGreen(p)), std::uint8_t(qBlue(p))});
        }
    return rgb;
}

// PSNR of two RGB pictures `width` pixels wide over the pixels of `area`
// outside `left_out`, every `step`th row and column.
double Psnr(const std::uint8_t* a, const std::uint8_t* b, int width, const QRect& area, const QRect& left_out,
            int step = 1) {
    double sum = 0;
    std::size_t n = 0;
    for (int y = area.top(); y <= area.bottom(); y += step)
        for (int x = area.left(); x <= area.right(); x += step) {
            if (left_out.contains(x, y)) continue;
            for (std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3, c = 0; c < 3; ++c, ++i) {
                sum += (a[i] - b[i]) * double(a[i] - b[i]);
                ++n;
            }
        }
    if (n == 0 || sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

// ffmpeg's pictures of the streams (all of one size), one after another.
Pictures Decode(const QStringList& inputs, QSize size) {
    Pictures pictures{{}, size};
    for (const QString& input : inputs) {
        QProcess decode;
        decode.start(QStandardPaths::findExecutable("ffmpeg"),
                     {"-v", "error", "-i", input, "-map", "0:v:0", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                      QString("%1x%2").arg(size.width()).arg(size.height()), "-"});
        if (!decode.waitForFinished(120000)) return {};
        pictures.rgb += decode.readAllStandardOutput();
    }
    return pictures;
}

// What the program played: its sound devices' recordings (the platform's
// "record:" device, a WAVE file per device opened) one after another, as
// 16-bit samples, when all that played were of one format.
struct Sound {
    std::vector<std::int16_t> samples;
    int channels = 0;
    int rate = 0;
    std::size_t Frames() const { return channels ? samples.size() / static_cast<std::size_t>(channels) : 0; }
};

// The program with its own settings, its windows where the test looks for
// them, on the drive and command line given, its sound recorded.
class Program {
public:
    Program(const QString& drive, const QStringList& arguments, const Place& place = {}) {
        for (const char* folder : {"run", "config/Velk", "data"}) QDir().mkpath(m_home.filePath(folder));
        QFile::setPermissions(m_home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile ini(m_home.filePath("config/Velk/Orvex Soft.ini"));
        if (ini.open(QIODevice::WriteOnly))
            ini.write(QString("[Player]\nOverlayPosition=%1 %2 %3 %4\nControlPosition=0 0\nKeepAspectRatio=%5\n")
                          .arg(place.left).arg(place.top).arg(place.width).arg(place.height)
                          .arg(place.keep_aspect ? "true" : "false").toUtf8());
        ini.close();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("XDG_RUNTIME_DIR", m_home.filePath("run"));
        env.insert("XDG_CONFIG_HOME", m_home.filePath("config"));
        env.insert("XDG_DATA_HOME", m_home.filePath("data"));
        env.insert("ORVEX_DRIVES", drive);
        env.insert("ORVEX_OPTICAL_DEVICES", "");
        env.insert("ORVEX_WAVE_DEVICE", "record:" + m_home.filePath("sound"));
        m_process.setProcessEnvironment(env);
        m_process.start(ORVEX_BIN_DIR "/Orvex", arguments);
        m_process.waitForStarted(10000);
    }
    ~Program() {
        m_process.terminate();
        if (!m_process.waitForFinished(20000)) m_process.kill(), m_process.waitForFinished(5000);
    }
    bool Running() const { return m_process.state() == QProcess::Running; }

    // The sound played so far (the files grow as the devices play; a
    // header's sizes are only right once its device closed, so the data is
    // taken to the file's end).
    Sound Played() const {
        Sound sound;
        QStringList files = QDir(m_home.path()).entryList({"sound-*.wav"}, QDir::Files);
        const auto number = [](const QString& name) { return name.section('-', -1).section('.', 0, 0).toInt(); };
        std::sort(files.begin(), files.end(), [&](const QString& a, const QString& b) { return number(a) < number(b); });
        for (const QString& name : files) {
            QFile file(m_home.filePath(name));
            if (!file.open(QIODevice::ReadOnly)) continue;
            const QByteArray bytes = file.readAll();
            constexpr qsizetype kHeader = 44;
            // A device that played nothing (one opened before the stream's
            // format was known) is left out.
            if (bytes.size() <= kHeader || !bytes.startsWith("RIFF")) continue;
            const auto le = [&](qsizetype at, int n) {
                std::uint32_t v = 0;
                for (int i = n - 1; i >= 0; --i) v = v << 8 | static_cast<std::uint8_t>(bytes[at + i]);
                return static_cast<int>(v);
            };
            const int channels = le(22, 2), rate = le(24, 4), bits = le(34, 2);
            if (bits != 16 || (sound.channels && (channels != sound.channels || rate != sound.rate))) return {};
            sound.channels = channels;
            sound.rate = rate;
            const std::size_t count = static_cast<std::size_t>(bytes.size() - kHeader) / 2;
            const std::size_t at = sound.samples.size();
            sound.samples.resize(at + count);
            std::memcpy(sound.samples.data() + at, bytes.constData() + kHeader, count * 2);
        }
        return sound;
    }
    // Waits until `frames` frames were played, the program ended or the
    // deadline passed.
    Sound PlayedAtLeast(std::size_t frames, int deadline_ms) const {
        QDeadlineTimer deadline(deadline_ms);
        Sound sound = Played();
        while (sound.Frames() < frames && Running() && !deadline.hasExpired()) {
            QThread::msleep(50);
            sound = Played();
        }
        return sound;
    }

private:
    QTemporaryDir m_home;
    QProcess m_process;
};

// The screen where the video window's picture is: the window sizes itself
// to the picture, at its place from the settings.
QImage Screenshot(QSize size, QPoint at = {kLeft, kTop}) {
    QScreen* screen = QGuiApplication::primaryScreen();
    if (!screen) return {};
    return screen->grabWindow(0, at.x(), at.y(), size.width(), size.height()).toImage().convertToFormat(QImage::Format_RGB32);
}

struct Match {
    double psnr = 0;
    QImage shot;
    std::size_t index = 0;  // the reference picture it is nearest to
};

// The reference picture nearest to a screenshot: found on every 4th row
// and column, then measured on every pixel.
Match Compare(const QImage& shot, const Pictures& reference, const QRect& left_out) {
    const std::vector<std::uint8_t> rgb = RgbOf(shot);
    const QRect whole(QPoint(0, 0), reference.size);
    const int width = reference.size.width();
    double coarse_best = -1;
    std::size_t nearest = 0;
    for (std::size_t f = 0; f < reference.Count(); ++f) {
        const double p = Psnr(rgb.data(), reference.At(f), width, whole, left_out, 4);
        if (p > coarse_best) coarse_best = p, nearest = f;
    }
    if (coarse_best < 0) return {};
    return {Psnr(rgb.data(), reference.At(nearest), width, whole, left_out), shot, nearest};
}

// Screenshots until one matches a reference picture by `goal` dB or the
// deadline passes; `each` sees every screenshot (to act on what shows).
Match WaitForPicture(const Program& program, const Pictures& reference, const QRect& left_out, double goal,
                     int deadline_ms, const std::function<void(const QImage&)>& each = {},
                     QPoint at = {kLeft, kTop}) {
    Match best;
    QDeadlineTimer deadline(deadline_ms);
    while (!deadline.hasExpired() && best.psnr < goal && program.Running()) {
        QThread::msleep(40);
        const QImage shot = Screenshot(reference.size, at);
        if (shot.size() != reference.size) continue;
        if (each) each(shot);
        const Match match = Compare(shot, reference, left_out);
        if (match.psnr > best.psnr) best = match;
    }
    return best;
}

// Keeps the best screenshot, and the whole screen beside it when the
// picture never matched (where the windows were, what they showed).
void Keep(const Match& match, const char* name, double goal) {
    const QString artefacts = qEnvironmentVariable("ORVEX_SCREENSHOTS", QDir::tempPath());
    QDir().mkpath(artefacts);
    if (!match.shot.isNull()) match.shot.save(artefacts + "/" + name);
    if (match.psnr < goal)
        if (QScreen* screen = QGuiApplication::primaryScreen())
            screen->grabWindow(0).save(artefacts + "/screen-" + name);
    std::printf("%s: best PSNR against ffmpeg's decode %.2f dB\n", name, match.psnr);
}

// A real click of the X server's pointer (XTest), as a person's mouse
// gives it: the pointer moves to the point, then the left button goes
// down and up. False where the X libraries are missing.
bool ClickAt(QPoint screen_point) {
    struct Closer {
        void operator()(void* library) const { dlclose(library); }
    };
    const std::unique_ptr<void, Closer> x11(dlopen("libX11.so.6", RTLD_NOW));
    const std::unique_ptr<void, Closer> xtst(dlopen("libXtst.so.6", RTLD_NOW));
    if (!x11 || !xtst) return false;
    using OpenDisplay = void* (*)(const char*);
    using DisplayCall = int (*)(void*);
    using FakeMotion = int (*)(void*, int, int, int, unsigned long);
    using FakeButton = int (*)(void*, unsigned, int, unsigned long);
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(x11.get(), "XOpenDisplay"));
    const auto close = reinterpret_cast<DisplayCall>(dlsym(x11.get(), "XCloseDisplay"));
    const auto sync = reinterpret_cast<DisplayCall>(dlsym(x11.get(), "XFlush"));
    const auto motion = reinterpret_cast<FakeMotion>(dlsym(xtst.get(), "XTestFakeMotionEvent"));
    const auto button = reinterpret_cast<FakeButton>(dlsym(xtst.get(), "XTestFakeButtonEvent"));
    if (!open || !close || !sync || !motion || !button) return false;
    void* display = open(nullptr);
    if (!display) return false;
    const bool sent = motion(display, -1, screen_point.x(), screen_point.y(), 0) &&
                      button(display, 1, 1, 20) && button(display, 1, 0, 20);
    sync(display);
    close(display);
    return sent;
}

bool HaveDisplayAndFfmpeg(QString* why) {
    if (QGuiApplication::platformName() != "xcb") return *why = "needs a display (run under xvfb-run)", false;
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty()) return *why = "no ffmpeg", false;
    return true;
}

const QString kFixtures = ORVEX_FIXTURES;
const QString kDvdImage = kFixtures + "/dvd/dvd.iso";
const QString kDvdFolder = kFixtures + "/dvd/folder/VIDEO_TS/";

// The menu's first button: its highlight, which the player blends in from
// the subpicture and ffmpeg's decode of the video does not have, and the
// point a person clicks.
const QRect kHighlight(66, 386, 190, 90);
const QPoint kFirstButton(160, 430);

const QSize kDvdSize(kWidth, kHeight);

// The test media's sound: 48 kHz stereo. AC-3 and MPEG audio decode as
// ffmpeg's within these margins (as in the engines' end-to-end tests).
constexpr int kSoundRate = 48000;
constexpr double kMinAc3Snr = 40.0;
constexpr double kMinMpegAudioSnr = 30.0;

// The first frame from `from` on whose sound is heard (a sample of either
// channel at least this loud); the frame count when there is none.
constexpr int kHeard = 256;
std::size_t FirstHeard(const std::vector<std::int16_t>& stereo, std::size_t from) {
    for (std::size_t f = from; 2 * f + 1 < stereo.size(); ++f)
        if (std::abs(stereo[2 * f]) >= kHeard || std::abs(stereo[2 * f + 1]) >= kHeard) return f;
    return stereo.size() / 2;
}

// A stream's sound in what the program played from frame `from` on:
// `reference` (ffmpeg's decode, 16-bit stereo at `rate`) is lined up where
// the two begin to be heard (the test streams are tones, alike at every
// period, so only their onset places them), give or take half a period,
// and matches by `min_snr` dB over all of it the recording holds.
void ExpectSoundOf(const Sound& sound, const std::vector<std::int16_t>& reference, int rate, std::size_t from,
                   double min_snr, const char* what) {
    ASSERT_EQ(sound.channels, 2) << what;
    ASSERT_EQ(sound.rate, rate) << what;
    const std::size_t heard = FirstHeard(sound.samples, from);
    ASSERT_LT(heard, sound.Frames()) << what << ": nothing was heard";
    const long onset = static_cast<long>(heard) - static_cast<long>(FirstHeard(reference, 0));
    constexpr long kHalfPeriod = 24;  // frames: under half a period of the fixtures' tones (440 Hz and up)
    // Reference frame i lines up with recorded frame i + lag.
    const e2e::SoundMatch m = e2e::match_sound(reference, sound.samples, 2, onset, kHalfPeriod);
    std::printf("%s: SNR %.1f dB against ffmpeg's decode over %zu frames, from frame %ld of %zu played\n", what,
                m.snr_db, m.frames, m.lag, sound.Frames());
    EXPECT_GE(m.snr_db, min_snr) << what;
    EXPECT_GE(m.frames, static_cast<std::size_t>(rate)) << what << ": less than a second of it was played";
}

TEST(ProgramVideo, TheDiscsFirstPictureShowsInTheVideoWindow) {
    QString why;
    if (!HaveDisplayAndFfmpeg(&why)) GTEST_SKIP() << why.toStdString();
    if (!QFile::exists(kDvdImage)) GTEST_SKIP() << "no DVD fixture";
    const Pictures menu = Decode({kDvdFolder + "VIDEO_TS.VOB"}, kDvdSize);
    ASSERT_GE(menu.Count(), 1u);

    const Program program("V=" + kDvdImage, {});
    const Match match = WaitForPicture(program, menu, kHighlight, 40, 40000);
    Keep(match, "program-video-window.png", 40);
    EXPECT_GE(match.psnr, 40.0) << "the menu in the video window";
}

// The first subtitle of title 1 (seconds 1 to 3): a white bar with a black
// 4-pixel border, as the fixture's maker draws it.
const QRect kSubtitle(200, 440, 320, 60);

Pictures WithSubtitle(Pictures pictures) {
    const QSize size = pictures.size;
    for (std::size_t f = 0; f < pictures.Count(); ++f) {
        QImage picture(reinterpret_cast<uchar*>(pictures.rgb.data()) + f * pictures.Bytes(), size.width(),
                       size.height(), size.width() * 3, QImage::Format_RGB888);
        QPainter painter(&picture);
        painter.fillRect(kSubtitle, Qt::black);
        painter.fillRect(kSubtitle.adjusted(4, 4, -4, -4), Qt::white);
    }
    return pictures;
}

// The information line the program shows over a title's first seconds
// (its time and the audio stream's name), in the picture's top left corner.
const QRect kInformationLine(0, 0, 200, 48);

TEST(ProgramVideo, AClickOnAMenuButtonPlaysItsTitleWithItsSubtitle) {
    QString why;
    if (!HaveDisplayAndFfmpeg(&why)) GTEST_SKIP() << why.toStdString();
    if (!QFile::exists(kDvdImage)) GTEST_SKIP() << "no DVD fixture";
    const Pictures menu = Decode({kDvdFolder + "VIDEO_TS.VOB"}, kDvdSize);
    const Pictures title = WithSubtitle(Decode({kDvdFolder + "VTS_01_1.VOB"}, kDvdSize));
    ASSERT_GE(menu.Count(), 1u);
    ASSERT_GE(title.Count(), 100u);

    const Program program("V=" + kDvdImage, {});
    ASSERT_GE(WaitForPicture(program, menu, kHighlight, 40, 40000).psnr, 40.0) << "the menu never showed";

    // A click on the first button; while the menu shows again (the title
    // ended before a matching screenshot), the click is repeated.
    const QPoint click(kLeft + kFirstButton.x(), kTop + kFirstButton.y());
    const std::size_t played_before_click = program.Played().Frames();
    if (!ClickAt(click)) GTEST_SKIP() << "no XTest to click with";
    QElapsedTimer since_click;
    since_click.start();
    const auto click_on_menu = [&](const QImage& shot) {
        if (since_click.elapsed() < 3000 || Compare(shot, menu, kHighlight).psnr < 40) return;
        ClickAt(click);
        since_click.restart();
    };
    const Match match = WaitForPicture(program, title, kInformationLine, 40, 60000, click_on_menu);
    Keep(match, "program-dvd-title.png", 40);
    EXPECT_GE(match.psnr, 40.0) << "the title's picture with its subtitle";

    // The subtitle's rows on their own, against the painted bar.
    const std::vector<std::uint8_t> rgb =
        RgbOf(match.shot.isNull() ? QImage(kDvdSize, QImage::Format_RGB32) : match.shot);
    const Pictures painted = WithSubtitle({QByteArray(static_cast<qsizetype>(kWidth * kHeight * 3), '\0'), kDvdSize});
    const double subtitle = Psnr(rgb.data(), painted.At(0), kWidth, kSubtitle, QRect());
    std::printf("subtitle rows: PSNR %.2f dB\n", subtitle);
    EXPECT_GE(subtitle, 30.0) << "the subtitle over the title";

    // The title's sound (its AC-3 stream, which the title starts with),
    // found in what the program played after the click.
    const std::vector<std::int16_t> title_sound = e2e::reference_pcm((kDvdFolder + "VTS_01_1.VOB").toStdString(), 0x80, 2);
    ASSERT_GT(title_sound.size(), 2u * kSoundRate * 2);
    const Sound sound = program.PlayedAtLeast(played_before_click + 2 * kSoundRate, 30000);
    ExpectSoundOf(sound, title_sound, kSoundRate, played_before_click, kMinAc3Snr, "the title's sound");
}

// vcdxrip's rip of a Video CD image: its sequences (avseqNN.mpg) in a
// folder of their own, in track order; empty when the rip fails.
// With `segments`, its segment items (itemNNNN.mpg) instead.
QStringList RippedSequences(const QTemporaryDir& rip, const QString& cue, bool segments = false) {
    const QString vcdxrip = QStandardPaths::findExecutable("vcdxrip");
    if (vcdxrip.isEmpty()) return {};
    QProcess ripper;
    ripper.setWorkingDirectory(rip.path());
    ripper.start(vcdxrip, {"-q", "--nofiles", segments ? "--nosequences" : "--nosegments", "-o",
                           rip.filePath("videocd.xml"), "-c", cue});
    if (!ripper.waitForFinished(60000)) return {};
    QStringList sequences;
    for (const QString& name : QDir(rip.path()).entryList({segments ? "item*.mpg" : "avseq*.mpg"}, QDir::Files, QDir::Name))
        sequences << rip.filePath(name);
    return sequences;
}

// A picture scaled to its display aspect by the window matches ffmpeg's
// scaled the same way by this much (the two scalers differ a little: 28 to
// 33 dB were measured); one of another shape, or one letterboxed twice,
// matches by 4 to 19 dB. Screenshots are taken until one matches by it.
constexpr double kScaledGoal = 25.0;

// Other media play the same way: a Video CD as the drive, a media file
// named as the program's first argument. Their 352x288 pictures show at
// their display aspect, the window sized to them: the Video CD's square
// samples 1:1, the file's 4:3 at 384x288. Their sound is the first
// stream's.
TEST(ProgramVideo, AVideoCdAndAMediaFilePlayInTheVideoWindow) {
    QString why;
    if (!HaveDisplayAndFfmpeg(&why)) GTEST_SKIP() << why.toStdString();
    const QString cue = kFixtures + "/vcd/vcd.cue";
    const QString file = kFixtures + "/files/ps_mpeg2_mp2.mpg";
    QTemporaryDir rip;
    const QStringList sequences = RippedSequences(rip, cue);
    if (sequences.isEmpty()) GTEST_SKIP() << "no vcdxrip, or it gave no sequence";

    struct Case {
        const char* name;
        QString drive;
        QStringList arguments;
        QStringList streams;
        QString sound;  // the stream whose sound plays first
        int rate;       // its sample rate
        QSize shown;    // the picture's display size
        double goal;    // 1:1 matches closely, scaled a little less
    };
    const Case cases[] = {
        {"program-vcd.png", "V=" + cue, {}, sequences, sequences.first(), 44100, {352, 288}, 40},
        {"program-file.png", "", {file}, {file}, file, kSoundRate, {384, 288}, kScaledGoal},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pictures reference = Decode(c.streams, c.shown);
        ASSERT_GE(reference.Count(), 25u);
        const Program program(c.drive, c.arguments);
        const Match match = WaitForPicture(program, reference, kInformationLine, c.goal, 40000);
        Keep(match, c.name, c.goal);
        EXPECT_GE(match.psnr, c.goal);
        // Its MPEG audio from the start, at the decoder's output gain.
        std::vector<std::int16_t> sound = e2e::reference_pcm(c.sound.toStdString(), 0x1C0, 2);
        for (std::int16_t& sample : sound) sample = static_cast<std::int16_t>(std::lround(sample * e2e::kLayer12Gain));
        ASSERT_GT(sound.size(), 2u * static_cast<std::size_t>(c.rate) * 2);
        ExpectSoundOf(program.PlayedAtLeast(sound.size() / 2 - static_cast<std::size_t>(c.rate) / 10, 30000), sound,
                      c.rate, 0, kMinMpegAudioSnr, c.name);
    }
}

// Every medium's picture fills a window of its display aspect, with the
// aspect kept: a 16:9 anamorphic DVD title at 1024x576 (not letterboxed a
// second time inside it), a 4:3 DVD menu at 768x576, a Video CD of
// 625-line MPEG-1 samples at 384x288, MPEG-2 files of 720x576 at 768x576 (4:3) and 1024x576 (16:9).
// Each is compared with ffmpeg's decode scaled to that size.
TEST(ProgramVideo, PicturesShowAtTheirDisplayAspect) {
    QString why;
    if (!HaveDisplayAndFfmpeg(&why)) GTEST_SKIP() << why.toStdString();
    const QString shapes = kFixtures + "/shapes/";
    if (!QFile::exists(shapes + "wide.iso")) GTEST_SKIP() << "no shapes fixtures";
    struct Case {
        const char* name;
        QString drive;
        QStringList arguments;
        QStringList streams;
        QSize shown;
        QRect left_out;  // what the player draws over the picture
    };
    const Case cases[] = {
        {"shape-dvd-16x9.png", "V=" + shapes + "wide.iso", {}, {shapes + "wide/VIDEO_TS/VTS_01_1.VOB"}, {1024, 576},
         kInformationLine},
        {"shape-dvd-4x3.png", "V=" + kDvdImage, {}, {kDvdFolder + "VIDEO_TS.VOB"}, {768, 576}, QRect(60, 380, 220, 100)},
        {"shape-vcd.png", "V=" + shapes + "vcd_4x3.cue", {}, {shapes + "vcd_4x3.mpg"}, {384, 288}, kInformationLine},
        {"shape-file-4x3.png", "", {shapes + "file_4x3.mpg"}, {shapes + "file_4x3.mpg"}, {768, 576}, kInformationLine},
        {"shape-file-16x9.png", "", {shapes + "file_16x9.mpg"}, {shapes + "file_16x9.mpg"}, {1024, 576},
         kInformationLine},
    };
    const Place place{200, 40, 640, 480, true};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Pictures reference = Decode(c.streams, c.shown);
        ASSERT_GE(reference.Count(), 1u);
        const Program program(c.drive, c.arguments, place);
        const Match match = WaitForPicture(program, reference, c.left_out, kScaledGoal, 30000, {}, {place.left, place.top});
        Keep(match, c.name, kScaledGoal);
        EXPECT_GE(match.psnr, kScaledGoal);
    }
}

// The size of the picture the video window shows at its place: the extent
// of what is not black from its top left corner, once something shows.
QSize ShownPictureSize(const Program& program, int deadline_ms) {
    QDeadlineTimer deadline(deadline_ms);
    while (!deadline.hasExpired() && program.Running()) {
        QThread::msleep(40);
        QScreen* screen = QGuiApplication::primaryScreen();
        if (!screen) return {};
        const QImage shot = screen->grabWindow(0, kLeft, kTop, screen->size().width() - kLeft,
                                               screen->size().height() - kTop).toImage();
        const auto lit = [&](int x, int y) { return qGray(shot.pixel(x, y)) > 8; };
        if (shot.isNull() || !lit(2, 2)) continue;
        int width = 0, height = 0;
        while (width < shot.width() && lit(width, 2)) ++width;
        while (height < shot.height() && lit(2, height)) ++height;
        if (width > 16 && height > 16) return {width, height};
    }
    return {};
}

// Files only the media graph plays (an H.264 .mp4, a Matroska file) show
// in the video window from their first pictures to their last. The window
// keeps its size and the picture fills it: ffmpeg scales its pictures the
// same way, so a picture matches its own one by far more than its
// neighbours.
TEST(ProgramVideo, MediaGraphFilesPlayToTheirEnd) {
    QString why;
    if (!HaveDisplayAndFfmpeg(&why)) GTEST_SKIP() << why.toStdString();
    const QString folder = kFixtures + "/graphfiles/";
    if (!QFile::exists(folder + "h264_aac.mp4")) GTEST_SKIP() << "no media graph fixtures";
    constexpr double kGoal = 25.0;
    for (const char* name : {"h264_aac.mp4", "h264_vorbis.mkv"}) {
        SCOPED_TRACE(name);
        const QString file = folder + name;
        // A first play shows the size of the window's picture; ffmpeg's
        // pictures at that size are ready before the second starts.
        QSize size;
        {
            const Program program("", {file});
            size = ShownPictureSize(program, 40000);
        }
        ASSERT_TRUE(size.isValid()) << "no picture of the file showed";
        const Pictures reference = Decode({file}, size);
        const Program program("", {file});
        ASSERT_GE(reference.Count(), 50u);
        // Every screenshot is placed among ffmpeg's pictures; the play has
        // reached its end once one of its last pictures showed.
        const std::size_t last = reference.Count() - 1, near_end = reference.Count() * 9 / 10;
        std::size_t first_index = last, furthest = 0;
        const Match match = WaitForPicture(program, reference, kInformationLine, 99, 20000, [&](const QImage& shot) {
            const Match m = Compare(shot, reference, kInformationLine);
            if (m.psnr < kGoal) return;
            first_index = std::min(first_index, m.index);
            furthest = std::max(furthest, m.index);
        });
        const QString shot = QString("program-%1.png").arg(QString(name).replace('.', '-'));
        Keep(match, shot.toUtf8().constData(), kGoal);
        std::printf("%s: %dx%d, pictures %zu to %zu of %zu matched by %.0f dB or more\n", name, size.width(),
                    size.height(), first_index, furthest, last, kGoal);
        EXPECT_GE(match.psnr, kGoal) << "no picture of the file showed";
        EXPECT_LE(first_index, reference.Count() / 4) << "its first pictures did not show";
        EXPECT_GE(furthest, near_end) << "the file did not play to its end";
    }
}

// --- Full screen, under a window manager, on a 4:3 screen ---

// Runs a tool to its end; its standard output.
QString Run(const QString& tool, const QStringList& arguments) {
    QProcess process;
    process.start(QStandardPaths::findExecutable(tool), arguments);
    if (!process.waitForFinished(10000)) return {};
    return QString::fromUtf8(process.readAllStandardOutput());
}

// openbox on the test's display for as long as it lives, once it manages
// windows (the root window names it).
class WindowManager {
public:
    WindowManager() {
        if (QStandardPaths::findExecutable("openbox").isEmpty() || QStandardPaths::findExecutable("xprop").isEmpty())
            return;
        m_process.start(QStandardPaths::findExecutable("openbox"), {"--sm-disable"});
        if (!m_process.waitForStarted(10000)) return;
        QDeadlineTimer deadline(20000);
        while (!deadline.hasExpired() && m_process.state() == QProcess::Running)
            if (Run("xprop", {"-root", "_NET_SUPPORTING_WM_CHECK"}).contains("window id")) {
                m_ready = true;
                return;
            }
    }
    ~WindowManager() {
        m_process.terminate();
        if (!m_process.waitForFinished(10000)) m_process.kill(), m_process.waitForFinished(5000);
    }
    bool Ready() const { return m_ready; }

private:
    QProcess m_process;
    bool m_ready = false;
};

// The screen place of a window of exactly `size` (its client area), as the
// X server's window tree gives it; null when there is none yet.
std::optional<QPoint> WindowOfSize(QSize size) {
    static const QRegularExpression line(R"((\d+)x(\d+)[+-]-?\d+[+-]-?\d+\s+\+(-?\d+)\+(-?\d+))");
    for (const QString& row : Run("xwininfo", {"-root", "-tree"}).split('\n')) {
        const QRegularExpressionMatch m = line.match(row);
        if (m.hasMatch() && m.captured(1).toInt() == size.width() && m.captured(2).toInt() == size.height() &&
            row.contains("orvex", Qt::CaseInsensitive))
            return QPoint(m.captured(3).toInt(), m.captured(4).toInt());
    }
    return std::nullopt;
}

std::optional<QPoint> WaitForWindowOfSize(QSize size, int deadline_ms) {
    QDeadlineTimer deadline(deadline_ms);
    std::optional<QPoint> at;
    while (!(at = WindowOfSize(size)) && !deadline.hasExpired()) {
    }
    return at;
}

// A double click of the X server's pointer (XTest) at a screen point.
bool DoubleClickAt(QPoint screen_point) {
    struct Closer {
        void operator()(void* library) const { dlclose(library); }
    };
    const std::unique_ptr<void, Closer> x11(dlopen("libX11.so.6", RTLD_NOW));
    const std::unique_ptr<void, Closer> xtst(dlopen("libXtst.so.6", RTLD_NOW));
    if (!x11 || !xtst) return false;
    using OpenDisplay = void* (*)(const char*);
    using DisplayCall = int (*)(void*);
    using FakeMotion = int (*)(void*, int, int, int, unsigned long);
    using FakeButton = int (*)(void*, unsigned, int, unsigned long);
    const auto open = reinterpret_cast<OpenDisplay>(dlsym(x11.get(), "XOpenDisplay"));
    const auto close = reinterpret_cast<DisplayCall>(dlsym(x11.get(), "XCloseDisplay"));
    const auto sync = reinterpret_cast<DisplayCall>(dlsym(x11.get(), "XFlush"));
    const auto motion = reinterpret_cast<FakeMotion>(dlsym(xtst.get(), "XTestFakeMotionEvent"));
    const auto button = reinterpret_cast<FakeButton>(dlsym(xtst.get(), "XTestFakeButtonEvent"));
    if (!open || !close || !sync || !motion || !button) return false;
    void* display = open(nullptr);
    if (!display) return false;
    const bool sent = motion(display, -1, screen_point.x(), screen_point.y(), 0) && button(display, 1, 1, 20) &&
                      button(display, 1, 0, 20) && button(display, 1, 1, 60) && button(display, 1, 0, 20);
    sync(display);
    close(display);
    return sent;
}

bool CanGoFullScreen(QString* why) {
    if (!HaveDisplayAndFfmpeg(why)) return false;
    const QSize screen = QGuiApplication::primaryScreen()->size();
    if (screen != QSize(1024, 768)) return *why = "needs a 1024x768 screen", false;
    if (QStandardPaths::findExecutable("xwininfo").isEmpty()) return *why = "no xwininfo", false;
    return true;
}

// A DVD's still menu, the aspect kept: a double click takes the window to
// full screen, where the menu fills the 4:3 screen at once (nothing else
// draws a still again), and a second brings it back to its place and size
// with the menu filling it.
TEST(ProgramFullScreen, AStillMenuFillsTheScreenAndTheWindowReturnsToItsPlace) {
    QString why;
    if (!CanGoFullScreen(&why)) GTEST_SKIP() << why.toStdString();
    if (!QFile::exists(kDvdImage)) GTEST_SKIP() << "no DVD fixture";
    const WindowManager manager;
    if (!manager.Ready()) GTEST_SKIP() << "no window manager (openbox, xprop)";
    const QSize window(768, 576), screen(1024, 768);
    const Pictures in_window = Decode({kDvdFolder + "VIDEO_TS.VOB"}, window);
    const Pictures on_screen = Decode({kDvdFolder + "VIDEO_TS.VOB"}, screen);
    ASSERT_GE(in_window.Count(), 1u);
    const QRect highlight_in_window(60, 380, 220, 100), highlight_on_screen(80, 500, 300, 150);

    const Program program("V=" + kDvdImage, {}, Place{100, 60, 640, 480, true});
    const std::optional<QPoint> at = WaitForWindowOfSize(window, 30000);
    ASSERT_TRUE(at) << "no 768x576 video window";
    const Match before = WaitForPicture(program, in_window, highlight_in_window, kScaledGoal, 30000, {}, *at);
    Keep(before, "fullscreen-before.png", kScaledGoal);
    ASSERT_GE(before.psnr, kScaledGoal) << "the menu did not show";

    // Above the buttons, on the picture.
    ASSERT_TRUE(DoubleClickAt(*at + QPoint(window.width() / 2, 100))) << "no XTest";
    QElapsedTimer since;
    since.start();
    const Match full = WaitForPicture(program, on_screen, highlight_on_screen, kScaledGoal, 10000, {}, QPoint(0, 0));
    const qint64 full_ms = since.elapsed();
    Keep(full, "fullscreen-menu.png", kScaledGoal);
    std::printf("full screen: the menu filled the screen after %lld ms\n", static_cast<long long>(full_ms));
    EXPECT_GE(full.psnr, kScaledGoal) << "the menu does not fill the screen";

    ASSERT_TRUE(DoubleClickAt(QPoint(screen.width() / 2, 100)));
    const std::optional<QPoint> back = WaitForWindowOfSize(window, 10000);
    ASSERT_TRUE(back) << "the window did not return to its size";
    EXPECT_EQ(*back, *at) << "the window did not return to its place";
    const Match after = WaitForPicture(program, in_window, highlight_in_window, kScaledGoal, 10000, {}, *back);
    Keep(after, "fullscreen-back.png", kScaledGoal);
    EXPECT_GE(after.psnr, kScaledGoal) << "the menu does not fill the window again";
}

// A 16:9 title in full screen on a 4:3 screen: letterboxed once, the
// whole picture at 1024x576 between two black bars.
TEST(ProgramFullScreen, AWideTitleIsLetterboxedOnA4By3Screen) {
    QString why;
    if (!CanGoFullScreen(&why)) GTEST_SKIP() << why.toStdString();
    const QString wide = kFixtures + "/shapes/wide.iso";
    if (!QFile::exists(wide)) GTEST_SKIP() << "no shapes fixtures";
    const WindowManager manager;
    if (!manager.Ready()) GTEST_SKIP() << "no window manager (openbox, xprop)";
    const QSize picture(1024, 576);
    const Pictures title = Decode({kFixtures + "/shapes/wide/VIDEO_TS/VTS_01_1.VOB"}, picture);
    ASSERT_GE(title.Count(), 25u);

    const Program program("V=" + wide, {}, Place{0, 60, 640, 480, true});
    const std::optional<QPoint> at = WaitForWindowOfSize(picture, 30000);
    ASSERT_TRUE(at) << "no 1024x576 video window";
    ASSERT_GE(WaitForPicture(program, title, kInformationLine, kScaledGoal, 30000, {}, *at).psnr, kScaledGoal);
    ASSERT_TRUE(DoubleClickAt(*at + QPoint(picture.width() / 2, picture.height() / 2))) << "no XTest";
    const Match band = WaitForPicture(program, title, kInformationLine, kScaledGoal, 10000, {}, QPoint(0, 96));
    Keep(band, "fullscreen-letterbox.png", kScaledGoal);
    EXPECT_GE(band.psnr, kScaledGoal) << "the title is not in the band between the bars";
    const QImage bars[] = {QGuiApplication::primaryScreen()->grabWindow(0, 0, 0, 1024, 90).toImage(),
                           QGuiApplication::primaryScreen()->grabWindow(0, 0, 678, 1024, 90).toImage()};
    for (const QImage& bar : bars) {
        int brightest = 0;
        for (int y = 0; y < bar.height(); y += 3)
            for (int x = 0; x < bar.width(); x += 3) brightest = std::max(brightest, qGray(bar.pixel(x, y)));
        EXPECT_LE(brightest, 16) << "a bar shows something";
    }
}

// A Video CD 2.0 as people burn it (no CDI folder) starts with its menu
// still, whenever the program starts: the still is decoded before the
// window is placed and sized to it, and must show all the same (black, or
// a zoomed corner of it, when the still's only picture, drawn at once as
// the first of its run, never counted as the picture on screen).
TEST(ProgramVideo, AVideoCdWithoutACdiFolderStartsWithItsMenuStill) {
    QString why;
    if (!HaveDisplayAndFfmpeg(&why)) GTEST_SKIP() << why.toStdString();
    const QString vcd = kFixtures + "/vcd/vcd.cue";
    if (!QFile::exists(vcd)) GTEST_SKIP() << "no Video CD fixtures";
    QTemporaryDir segments_rip;
    const QStringList segments = RippedSequences(segments_rip, vcd, true);
    if (segments.isEmpty()) GTEST_SKIP() << "no vcdxrip, or it gave no item";
    const Pictures menu = Decode({segments.first()}, QSize(352, 288));
    ASSERT_GE(menu.Count(), 1u);
    constexpr int kStarts = 3;
    for (int start = 0; start < kStarts; ++start) {
        SCOPED_TRACE("start " + std::to_string(start + 1));
        const Program program("V=" + vcd, {});
        const Match match = WaitForPicture(program, menu, QRect(), 40, 30000);
        Keep(match, ("program-vcd-menu-" + std::to_string(start + 1) + ".png").c_str(), 40);
        EXPECT_GE(match.psnr, 40.0) << "the menu still did not show";
    }
}

// A Super Video CD as people burn it (no CDI folder) starts in the program
// and follows its play list, which plays track 2 (a 700 Hz tone) before
// track 1 (500 Hz): the program's sound from its start is track 2's.
TEST(ProgramVideo, ASuperVideoCdWithoutACdiFolderPlaysItsPlayList) {
    QString why;
    if (!HaveDisplayAndFfmpeg(&why)) GTEST_SKIP() << why.toStdString();
    const QString svcd = kFixtures + "/vcdplain/svcd.cue";
    if (!QFile::exists(svcd)) GTEST_SKIP() << "no Video CD fixtures";
    QTemporaryDir svcd_rip;
    const QStringList tracks = RippedSequences(svcd_rip, svcd);
    if (tracks.size() < 2) GTEST_SKIP() << "no vcdxrip, or it gave no track";
    const Program program("V=" + svcd, {});
    // Its sound is mono, which the decoder puts out at full scale on both
    // channels.
    std::vector<std::int16_t> second;
    for (std::int16_t sample : e2e::reference_pcm(tracks[1].toStdString(), 0x1C0, 1)) second.insert(second.end(), {sample, sample});
    ASSERT_GT(second.size(), 2u * 44100 * 2);
    ExpectSoundOf(program.PlayedAtLeast(second.size() / 2 - 44100 / 10, 30000), second, 44100, 0, kMinMpegAudioSnr,
                  "the Super Video CD's first item");
}

}  // namespace
