// The whole program on a display (Xvfb): with the test DVD as its drive it
// plays the disc's first picture (its menu) in the video window. A
// screenshot of the window's area is compared with ffmpeg's decode of the
// same VOB and kept as an artefact.
#include <gtest/gtest.h>

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QImage>
#include <QPixmap>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QThread>
#include <cmath>
#include <cstdio>
#include <vector>

namespace {

constexpr int kLeft = 600, kTop = 40, kWidth = 720, kHeight = 576;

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

// The picture may show in RGB on either path (shader or processor); the
// comparison is with ffmpeg's RGB of the same picture, outside the
// highlight of the menu's first button, which the player blends in
// from the subpicture and ffmpeg's decode of the video does not have.
const QRect kHighlight(66, 386, 190, 90);

double Psnr(const std::uint8_t* a, const std::uint8_t* b) {
    double sum = 0;
    std::size_t n = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            if (kHighlight.contains(x, y)) continue;
            for (std::size_t i = (static_cast<std::size_t>(y) * kWidth + x) * 3, c = 0; c < 3; ++c, ++i) {
                sum += (a[i] - b[i]) * double(a[i] - b[i]);
                ++n;
            }
        }
    if (sum == 0) return 99;
    return 10 * std::log10(255.0 * 255.0 / (sum / n));
}

TEST(ProgramVideo, TheDiscsFirstPictureShowsInTheVideoWindow) {
    if (QGuiApplication::platformName() != "xcb") GTEST_SKIP() << "needs a display (run under xvfb-run)";
    const QString fixtures = ORVEX_FIXTURES;
    const QString image = fixtures + "/dvd/dvd.iso";
    const QString vob = fixtures + "/dvd/folder/VIDEO_TS/VIDEO_TS.VOB";
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (!QFile::exists(image) || !QFile::exists(vob)) GTEST_SKIP() << "no DVD fixture";
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "no ffmpeg";

    // ffmpeg's pictures of the menu VOB.
    QProcess decode;
    decode.start(ffmpeg, {"-v", "error", "-i", vob, "-f", "rawvideo", "-pix_fmt", "rgb24", "-s",
                          QString("%1x%2").arg(kWidth).arg(kHeight), "-"});
    ASSERT_TRUE(decode.waitForFinished(120000));
    const QByteArray reference = decode.readAllStandardOutput();
    const std::size_t frame = static_cast<std::size_t>(kWidth) * kHeight * 3;
    ASSERT_GE(static_cast<std::size_t>(reference.size()), frame);

    // The program, its windows where the test looks for them.
    QTemporaryDir home;
    for (const char* folder : {"run", "config/Velk", "data"}) QDir().mkpath(home.filePath(folder));
    QFile::setPermissions(home.filePath("run"), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile ini(home.filePath("config/Velk/Orvex Soft.ini"));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(QString("[Player]\nOverlayPosition=%1 %2 %3 %4\nControlPosition=0 0\nKeepAspectRatio=false\n")
                  .arg(kLeft).arg(kTop).arg(kWidth).arg(kHeight).toUtf8());
    ini.close();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("XDG_RUNTIME_DIR", home.filePath("run"));
    env.insert("XDG_CONFIG_HOME", home.filePath("config"));
    env.insert("XDG_DATA_HOME", home.filePath("data"));
    env.insert("ORVEX_DRIVES", "V=" + image);
    env.insert("ORVEX_OPTICAL_DEVICES", "");
    env.insert("ORVEX_WAVE_DEVICE", "null");
    QProcess program;
    program.setProcessEnvironment(env);
    program.start(ORVEX_BIN_DIR "/Orvex", {});
    ASSERT_TRUE(program.waitForStarted(10000));

    // Screenshots until one matches a reference picture (the menu is still).
    QScreen* screen = QGuiApplication::primaryScreen();
    ASSERT_TRUE(screen);
    double best = 0;
    QImage best_shot;
    QDeadlineTimer deadline(40000);
    while (!deadline.hasExpired() && best < 40 && program.state() == QProcess::Running) {
        QThread::msleep(250);
        const QImage shot = screen->grabWindow(0, kLeft, kTop, kWidth, kHeight).toImage().convertToFormat(QImage::Format_RGB32);
        if (shot.size() != QSize(kWidth, kHeight)) continue;
        const std::vector<std::uint8_t> rgb = RgbOf(shot);
        for (std::size_t f = 0; (f + 1) * frame <= static_cast<std::size_t>(reference.size()); ++f) {
            const double p = Psnr(rgb.data(), reinterpret_cast<const std::uint8_t*>(reference.constData()) + f * frame);
            if (p > best) best = p, best_shot = shot;
        }
    }
    program.terminate();
    program.waitForFinished(20000);

    const QString artefacts = qEnvironmentVariable("ORVEX_SCREENSHOTS", QDir::tempPath());
    QDir().mkpath(artefacts);
    if (!best_shot.isNull()) best_shot.save(artefacts + "/program-video-window.png");
    std::printf("best PSNR against ffmpeg's decode: %.2f dB\n", best);
    EXPECT_GE(best, 40.0) << "best PSNR against ffmpeg's decode; screenshot in " << artefacts.toStdString();
}

}  // namespace
