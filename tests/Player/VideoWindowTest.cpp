// The video window: its size rules, the picture from the overlay's frame
// sink (converted by the processor's path, checked against ffmpeg's own
// conversion), and the engines' notifications with the error box.
#include <gtest/gtest.h>

#include <QFile>
#include <QOffscreenSurface>
#include <QOpenGLContext>
#include <QOpenGLFunctions>
#include <QProcess>
#include <QTest>
#include <cstring>
#include <thread>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <random>

#include "EngineBindings.h"
#include "EngineErrors.h"
#include "Overlay.h"
#include "PanelFixture.h"
#include "ResourceText.h"
#include "VideoGlView.h"
#include "VideoSizing.h"
#include "WindowDrag.h"
#include "YuvToRgb.h"

namespace {

using app::Aspect;
using app::SizingEdge;

// --- size rules ---

TEST(VideoSizes, PictureSizesFollowTheStretchAndFitBothAspects) {
    struct Case {
        int factor, width, height;
        QSize picture, normal, wide;
    } cases[] = {
        {1500, 720, 480, {1081, 721}, {1081, 810}, {1281, 721}},
        {1000, 720, 480, {720, 480}, {720, 540}, {853, 480}},
        {1000, 720, 576, {720, 576}, {768, 576}, {1024, 576}},
        {800, 352, 240, {352, 240}, {352, 264}, {426, 240}},
        {2000, 352, 288, {705, 577}, {769, 577}, {1025, 577}},
    };
    for (const Case& c : cases) {
        const app::PictureSizes s = app::SizesForPicture(c.factor, c.width, c.height);
        EXPECT_EQ(s.picture, c.picture) << c.factor << " " << c.width << "x" << c.height;
        EXPECT_EQ(s.normal, c.normal) << c.factor << " " << c.width << "x" << c.height;
        EXPECT_EQ(s.wide, c.wide) << c.factor << " " << c.width << "x" << c.height;
    }
}

TEST(VideoSizes, StoredSizeFollowsTheClient) {
    struct Case {
        QSize client, stored;
        Aspect aspect;
        QSize expected;
    } cases[] = {
        {{800, 480}, {720, 480}, Aspect::Wide, {800, 450}},    // only the width changed
        {{720, 540}, {720, 480}, Aspect::Wide, {960, 540}},    // only the height changed
        {{1000, 500}, {720, 480}, Aspect::Wide, {1000, 562}},  // both: fitted outward
        {{800, 480}, {640, 480}, Aspect::Normal, {800, 600}},
        {{640, 300}, {640, 480}, Aspect::Normal, {400, 300}},
        {{529, 396}, {529, 396}, Aspect::Normal, {529, 396}},  // unchanged: not rounded to 528
    };
    for (const Case& c : cases)
        EXPECT_EQ(app::FollowClient(c.client, c.stored, c.aspect), c.expected) << c.client.width() << "x" << c.client.height();
}

TEST(VideoSizes, DraggedEdgesKeepTheAspectAndTheOppositeEdge) {
    const QRect start(100, 50, 800, 400);  // being dragged
    struct Case {
        SizingEdge edge;
        Aspect aspect;
        QRect expected;
    } cases[] = {
        {SizingEdge::Right, Aspect::Wide, QRect(100, 50, 800, 450)},   // height = w * 9/16, top-left kept
        {SizingEdge::Left, Aspect::Wide, QRect(100, 50, 800, 450)},    // right edge kept, bottom follows
        {SizingEdge::Bottom, Aspect::Normal, QRect(100, 50, 533, 400)},
        {SizingEdge::Top, Aspect::Wide, QRect(100, 50, 711, 400)},     // bottom kept
        {SizingEdge::TopLeft, Aspect::Normal, QRect(100, 50 - 200, 800, 600)},  // bottom-right kept
        {SizingEdge::TopRight, Aspect::Wide, QRect(100, 0, 800, 450)},
        {SizingEdge::BottomLeft, Aspect::Normal, QRect(100, 50, 800, 600)},
        {SizingEdge::BottomRight, Aspect::Wide, QRect(100, 50, 800, 450)},
    };
    for (const Case& c : cases) {
        QSize stored;
        const QRect r = app::SizingRect(start, c.edge, c.aspect, &stored);
        EXPECT_EQ(r, c.expected) << static_cast<int>(c.edge);
        EXPECT_EQ(stored, c.expected.size()) << static_cast<int>(c.edge);
    }
    // A left drag moves the left edge and keeps the right one.
    const QRect narrower = app::SizingRect(QRect(300, 50, 600, 400), SizingEdge::Left, Aspect::Wide);
    EXPECT_EQ(narrower.right(), 899);
    EXPECT_EQ(narrower.size(), QSize(600, 337));
}

TEST(VideoSizes, FirstStartPlacesThePanelAtTheBottomAndTheVideoAboveIt) {
    struct Case {
        QRect desktop;
        QSize panel, video;
        QPoint panel_at, video_at;
    };
    const Case cases[] = {
        {{0, 0, 1280, 1000}, {600, 220}, {770, 600}, {340, 780}, {255, 180}},
        {{0, 30, 1920, 1050}, {600, 220}, {770, 600}, {660, 860}, {575, 260}},   // a bar above the desktop
        {{0, 0, 1024, 600}, {600, 220}, {770, 600}, {212, 380}, {127, 0}},        // too low for both
        {{100, 0, 500, 400}, {600, 220}, {770, 600}, {100, 180}, {100, 0}},       // narrower than both
    };
    for (const Case& c : cases) {
        const app::FirstPlaces p = app::FirstStartPlaces(c.desktop, c.panel, c.video);
        EXPECT_EQ(p.panel, c.panel_at) << c.desktop.width() << "x" << c.desktop.height();
        EXPECT_EQ(p.video, c.video_at) << c.desktop.width() << "x" << c.desktop.height();
    }
}

TEST(VideoSizes, ScreenLimitsMinimumAndLetterbox) {
    EXPECT_EQ(app::KeptOnScreen({-20, -5}, {640, 480}, {1920, 1080}), QPoint(0, 0));
    EXPECT_EQ(app::KeptOnScreen({1500, 900}, {640, 480}, {1920, 1080}), QPoint(1280, 600));
    EXPECT_EQ(app::KeptOnScreen({10, 10}, {2000, 480}, {1920, 1080}), QPoint(0, 10)) << "never below 0";
    EXPECT_EQ(app::MinimumTrackSize({8, 30}, true, true), QSize(114, 90));
    EXPECT_EQ(app::MinimumTrackSize({8, 30}, false, true), QSize(88, 90));
    EXPECT_EQ(app::MinimumTrackSize({8, 30}, true, false), QSize(88, 90));
    const app::Letterbox box = app::LetterboxFor({1920, 1080});
    EXPECT_EQ(box.top, QRect(0, 0, 1920, 135));
    EXPECT_EQ(box.picture, QRect(0, 135, 1920, 945 - 135));
    EXPECT_EQ(box.bottom, QRect(0, 945, 1920, 135));
}

// A picture keeps its shape: the largest rectangle of its aspect, centred;
// a window sized for it keeps the picture's height; a destination of an
// earlier window area goes to the same place in the new one.
TEST(VideoSizes, PicturesKeepTheirShapeAndFollowTheWindow) {
    struct Fit {
        QRect area;
        QSize aspect;
        QRect expected;
    } fits[] = {
        {{0, 0, 1024, 576}, {16, 9}, {0, 0, 1024, 576}},     // a wide window of a wide picture: filled
        {{0, 0, 1024, 768}, {16, 9}, {0, 96, 1024, 576}},    // a 4:3 screen: bars above and below
        {{0, 0, 1400, 700}, {4, 3}, {233, 0, 933, 700}},     // a wide screen: bars left and right
        {{10, 20, 720, 576}, {4, 3}, {10, 18 + 20, 720, 540}},
        {{0, 0, 720, 576}, {}, {0, 0, 720, 576}},            // no shape: as it is
    };
    for (const Fit& c : fits) EXPECT_EQ(app::FitInside(c.area, c.aspect), c.expected) << c.aspect.width();
    struct Size {
        QSize picture, aspect, expected;
    } sizes[] = {
        {{720, 576}, {16, 9}, {1024, 576}},
        {{720, 576}, {4, 3}, {768, 576}},
        {{352, 288}, {352 * 10000, 288 * 9157}, {384, 288}},  // MPEG-1's 625-line samples
        {{352, 240}, {352 * 10000, 240 * 10950}, {321, 240}},  // and its 525-line ones
        {{720, 576}, {}, {720, 576}},
    };
    for (const Size& c : sizes) EXPECT_EQ(app::SizeAtAspect(c.picture, c.aspect), c.expected) << c.picture.width();
    EXPECT_EQ(app::MapBetween({600, 40, 768, 576}, {600, 40, 768, 576}, {0, 0, 1024, 768}), QRect(0, 0, 1024, 768));
    EXPECT_EQ(app::MapBetween({0, 96, 1024, 576}, {0, 0, 1024, 768}, {600, 40, 768, 576}), QRect(600, 112, 768, 432));
    EXPECT_TRUE(app::NarrowScreen({1024, 768}));
    EXPECT_TRUE(app::NarrowScreen({1280, 1024}));
    EXPECT_FALSE(app::NarrowScreen({1920, 1080}));
}

// A left press moves the window only once it is a real drag off the menu
// buttons: a tap that the window manager would keep following is the fault.
TEST(VideoSizes, OnlyADragPastTheDistanceOffAMenuButtonMovesTheWindow) {
    struct Step {
        QPoint to;
        bool moves;
    };
    struct Case {
        const char* what;
        bool on_button;
        bool full_screen;
        std::vector<Step> steps;
    };
    constexpr int kDistance = 10;
    const QPoint from(100, 100);
    const Case cases[] = {
        {"a quick click", false, false, {}},
        {"a jitter within the distance", false, false, {{{103, 104}, false}, {{96, 101}, false}}},
        {"a drag moves once", false, false, {{{105, 104}, false}, {{108, 104}, true}, {{150, 150}, false}}},
        {"a drag from a menu button", true, false, {{{200, 200}, false}}},
        {"a drag at full screen", false, true, {{{200, 200}, false}}},
    };
    for (const Case& c : cases) {
        app::WindowDragStart drag;
        drag.Press(from, c.on_button, c.full_screen);
        for (const Step& step : c.steps) EXPECT_EQ(drag.Move(step.to, kDistance), step.moves) << c.what;
        drag.Release();
        EXPECT_FALSE(drag.Move({400, 400}, kDistance)) << c.what << ": nothing moves after the release";
    }
}

// --- the processor's conversion ---

std::vector<std::uint8_t> RandomBytes(std::size_t n, unsigned seed) {
    std::mt19937 random(seed);
    std::vector<std::uint8_t> bytes(n);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    return bytes;
}

TEST(YuvToRgb, FastRowsAreByteEqualToThePortableOnes) {
    const std::vector<app::YuvRowConverter> rows = app::YuvRowConverters();
    if (rows.size() < 2) GTEST_SKIP() << "no SIMD routine on this processor";
    EXPECT_EQ(app::BestYuvRowConverter(), rows.back());
    for (std::size_t fast_row = 1; fast_row < rows.size(); ++fast_row) {
        const app::YuvRowConverter fast_routine = rows[fast_row];
        SCOPED_TRACE("routine " + std::to_string(fast_row));
        for (int width : {1, 2, 7, 8, 9, 15, 16, 17, 23, 24, 31, 32, 33, 64, 351, 720, 1921}) {
            for (auto format : {app::PackedYuv::Yuy2, app::PackedYuv::Uyvy}) {
                const auto src = RandomBytes(static_cast<std::size_t>(width + 1) * 2, static_cast<unsigned>(width));
                std::vector<std::uint32_t> slow(static_cast<std::size_t>(width) + 1, 0xDEADBEEF), fast = slow;
                app::ConvertYuvRowPortable(src.data(), slow.data(), width, format);
                fast_routine(src.data(), fast.data(), width, format);
                EXPECT_EQ(slow, fast) << "width " << width;
                EXPECT_EQ(fast.back(), 0xDEADBEEFu) << "nothing written past the row";
            }
        }
        // Every Y, U and V value at the ends of the range.
        std::vector<std::uint8_t> all;
        for (int y : {0, 1, 15, 16, 17, 128, 234, 235, 236, 254, 255})
            for (int u = 0; u < 256; u += 5)
                for (int v = 0; v < 256; v += 3)
                    all.insert(all.end(), {std::uint8_t(y), std::uint8_t(u), std::uint8_t(255 - y), std::uint8_t(v)});
        const int width = static_cast<int>(all.size() / 2);
        std::vector<std::uint32_t> slow(static_cast<std::size_t>(width)), fast(slow.size());
        app::ConvertYuvRowPortable(all.data(), slow.data(), width, app::PackedYuv::Yuy2);
        fast_routine(all.data(), fast.data(), width, app::PackedYuv::Yuy2);
        EXPECT_EQ(slow, fast);
    }
}

// A part of a picture, as a window converts the part it repaints, is the
// same part of the whole picture's conversion, from an odd column too.
TEST(YuvToRgb, PartsOfAPictureMatchTheWholeConversion) {
    const int width = 50, height = 6;
    const auto src = RandomBytes(static_cast<std::size_t>(width) * 2 * height, 3);
    for (auto format : {app::PackedYuv::Yuy2, app::PackedYuv::Uyvy}) {
        std::vector<std::uint32_t> whole(static_cast<std::size_t>(width) * height);
        app::ConvertYuvPicture(src.data(), 2 * width, reinterpret_cast<std::uint8_t*>(whole.data()), 4 * width, width,
                               height, format, app::ConvertYuvRowPortable);
        struct Part { int left, top, w, h; };
        for (const Part part : {Part{0, 0, 50, 6}, Part{1, 2, 1, 1}, Part{3, 1, 40, 4}, Part{17, 0, 33, 6},
                                Part{48, 5, 2, 1}, Part{49, 0, 1, 6}, Part{20, 3, 0, 2}}) {
            const std::uint32_t untouched = 0xDEADBEEF;
            std::vector<std::uint32_t> out(static_cast<std::size_t>(width) * height, untouched);
            app::ConvertYuvArea(src.data(), 2 * width, part.left, part.top, part.w, part.h,
                                reinterpret_cast<std::uint8_t*>(&out[static_cast<std::size_t>(part.top * width + part.left)]),
                                4 * width, format);
            for (int y = 0; y < height; ++y)
                for (int x = 0; x < width; ++x) {
                    const bool inside = x >= part.left && x < part.left + part.w && y >= part.top && y < part.top + part.h;
                    const std::size_t i = static_cast<std::size_t>(y * width + x);
                    ASSERT_EQ(out[i], inside ? whole[i] : untouched)
                        << "part " << part.left << "," << part.top << " " << part.w << "x" << part.h << " at " << x << "," << y;
                }
        }
    }
}

TEST(YuvToRgb, MatchesFfmpegsConversionOfTheSamePicture) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty()) GTEST_SKIP() << "no ffmpeg";
    QTemporaryDir dir;
    const int width = 256, height = 64;
    // Gradients in every channel and noise, YUY2.
    std::vector<std::uint8_t> picture(static_cast<std::size_t>(width) * 2 * height);
    std::mt19937 random(7);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; x += 2) {
            std::uint8_t* p = &picture[static_cast<std::size_t>(y * width + x) * 2];
            p[0] = static_cast<std::uint8_t>(16 + (x * 219 / width));
            p[2] = static_cast<std::uint8_t>(16 + ((x + 1) * 219 / width));
            p[1] = static_cast<std::uint8_t>(y < height / 2 ? 16 + y * 7 : random() % 225 + 16);
            p[3] = static_cast<std::uint8_t>(16 + (x / 2 * 224 / (width / 2)));
        }
    QFile in(dir.filePath("in.yuv"));
    ASSERT_TRUE(in.open(QIODevice::WriteOnly));
    in.write(reinterpret_cast<const char*>(picture.data()), static_cast<qint64>(picture.size()));
    in.close();
    QProcess run;
    run.start(ffmpeg, {"-v", "error", "-f", "rawvideo", "-pix_fmt", "yuyv422", "-s", QString("%1x%2").arg(width).arg(height),
                       "-i", in.fileName(), "-sws_flags", "accurate_rnd", "-f", "rawvideo", "-pix_fmt", "bgra",
                       dir.filePath("out.bgra")});
    ASSERT_TRUE(run.waitForFinished(60000));
    ASSERT_EQ(run.exitCode(), 0) << run.readAllStandardError().toStdString();
    QFile out(dir.filePath("out.bgra"));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    const QByteArray reference = out.readAll();
    ASSERT_EQ(reference.size(), width * height * 4);

    std::vector<std::uint32_t> ours(static_cast<std::size_t>(width) * height);
    app::ConvertYuvPicture(picture.data(), width * 2, reinterpret_cast<std::uint8_t*>(ours.data()), width * 4, width,
                           height, app::PackedYuv::Yuy2);
    int worst = 0;
    double total = 0;
    for (int i = 0; i < width * height; ++i)
        for (int c = 0; c < 3; ++c) {
            const int a = (ours[static_cast<std::size_t>(i)] >> (8 * c)) & 0xFF;
            const int b = static_cast<std::uint8_t>(reference[i * 4 + c]);
            worst = std::max(worst, std::abs(a - b));
            total += std::abs(a - b);
        }
    // ffmpeg rounds its own way and may blend chroma between pairs: the
    // same colours to within a few steps.
    EXPECT_LE(total / (width * height * 3), 1.0);
    EXPECT_LE(worst, 24) << "chroma blending at the sharpest edges only";
}

// --- the picture from the frame sink ---

// A surface of colour bars: each eighth of the width one (Y, U, V).
constexpr std::uint8_t kBars[8][3] = {{235, 128, 128}, {210, 16, 146}, {170, 166, 16}, {145, 54, 34},
                                      {106, 202, 222}, {81, 90, 240}, {41, 240, 110}, {16, 128, 128}};

// `reversed`: the last bar first.
void PaintBars(platform::OverlaySurface& surface, bool reversed = false) {
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;
    ASSERT_EQ(surface.lock(data, pitch), platform::OverlayStatus::Ok);
    const bool yuy2 = surface.format() == platform::OverlayFormat::Yuy2;
    const int w = static_cast<int>(surface.width());
    for (int y = 0; y < static_cast<int>(surface.height()); ++y)
        for (int x = 0; x < w; x += 2) {
            const int index = x * 8 / w;
            const auto& bar = kBars[reversed ? 7 - index : index];
            std::uint8_t* p = data + y * pitch + x * 2;
            if (yuy2) {
                p[0] = p[2] = bar[0], p[1] = bar[1], p[3] = bar[2];
            } else {
                p[1] = p[3] = bar[0], p[0] = bar[1], p[2] = bar[2];
            }
        }
    ASSERT_EQ(surface.unlock(), platform::OverlayStatus::Ok);
}

orvex::Rect ScreenRect(const QWidget& w) {
    const QPoint o = w.mapToGlobal(QPoint(0, 0));
    return {o.x(), o.y(), o.x() + w.width(), o.y() + w.height()};
}

TEST(VideoWindowPicture, AFlipShowsItsPictureWhereTheOverlayWasPlaced) {
    for (auto format : {platform::OverlayFormat::Yuy2, platform::OverlayFormat::Uyvy}) {
        app::TOverlayForm window;
        window.UseCpuRenderer();
        window.move(40, 30);
        window.resize(128, 64);
        window.show();
        ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
        auto display = platform::OverlayDisplay::open();
        ASSERT_TRUE(display);
        std::unique_ptr<platform::OverlaySurface> surface;
        ASSERT_EQ(display->create_surface(format, 128, 64, true, surface), platform::OverlayStatus::Ok);

        // Not placed yet: the window stays black.
        PaintBars(*surface);
        ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
        ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));
        EXPECT_EQ(window.grab().toImage().pixel(64, 32), qRgb(0, 0, 0));

        // Placed over the whole client: the bars, pixel for pixel.
        ASSERT_EQ(surface->update({0, 0, 128, 64}, ScreenRect(window), true), platform::OverlayStatus::Ok);
        PaintBars(*surface);
        ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
        ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));
        const QImage shown = window.grab().toImage();
        for (int bar = 0; bar < 8; ++bar) {
            const QRgb expected = app::YuvToRgb32(kBars[bar][0], kBars[bar][1], kBars[bar][2]);
            EXPECT_EQ(shown.pixel(bar * 16 + 8, 32), expected) << "bar " << bar;
        }

        // Placed in the right half at half size: the left half is black.
        orvex::Rect half = ScreenRect(window);
        half.left += 64;
        half.top += 16;
        half.bottom -= 16;
        ASSERT_EQ(surface->update({0, 0, 128, 64}, half, true), platform::OverlayStatus::Ok);
        PaintBars(*surface);
        ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
        ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));
        const QImage scaled = window.grab().toImage();
        EXPECT_EQ(scaled.pixel(30, 32), qRgb(0, 0, 0));
        EXPECT_EQ(scaled.pixel(100, 8), qRgb(0, 0, 0));
        EXPECT_EQ(scaled.pixel(64 + 2, 32), app::YuvToRgb32(kBars[0][0], kBars[0][1], kBars[0][2]));
        EXPECT_EQ(scaled.pixel(127 - 2, 32), app::YuvToRgb32(kBars[7][0], kBars[7][1], kBars[7][2]));
    }
}

int ChannelDistance(QRgb a, QRgb b) {
    return std::max({std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)), std::abs(qBlue(a) - qBlue(b))});
}

// ORVEX_VIDEO_RENDERER set for one scope.
class RendererChoice {
public:
    explicit RendererChoice(const char* choice) : m_before(qgetenv("ORVEX_VIDEO_RENDERER")) {
        qputenv("ORVEX_VIDEO_RENDERER", choice);
    }
    ~RendererChoice() {
        if (m_before.isNull())
            qunsetenv("ORVEX_VIDEO_RENDERER");
        else
            qputenv("ORVEX_VIDEO_RENDERER", m_before);
    }

private:
    QByteArray m_before;
};

// The shader runs only on a graphics processor unless asked for: a
// software renderer costs more of the processor than the processor's path.
TEST(VideoWindowPicture, SoftwareOpenGlLeavesThePictureToTheProcessor) {
    for (const char* software : {"llvmpipe (LLVM 15.0.6, 256 bits)", "softpipe", "Software Rasterizer",
                                 "Mesa DRI Intel(R) HD Graphics (swrast)"})
        EXPECT_TRUE(app::VideoGlView::SoftwareRenderer(software)) << software;
    for (const char* hardware : {"AMD Radeon RX 6600 (navi23, LLVM 15.0.6, DRM 3.49, 6.1.0-13-amd64)",
                                 "Mesa Intel(R) UHD Graphics 620 (KBL GT2)", "NVIDIA GeForce GTX 1060 6GB/PCIe/SSE2",
                                 "virgl"})
        EXPECT_FALSE(app::VideoGlView::SoftwareRenderer(hardware)) << hardware;

    const RendererChoice own_choice("");
    app::TOverlayForm chosen;
    const bool gl_works = [] {
        const RendererChoice gl("gl");
        return app::VideoGlView::Available();
    }();
    if (!gl_works) {
        EXPECT_EQ(chosen.PictureRenderer(), app::TOverlayForm::Renderer::Cpu) << "no OpenGL context here";
        return;
    }
    QOpenGLContext context;
    QOffscreenSurface surface;
    ASSERT_TRUE(context.create());
    surface.setFormat(context.format());
    surface.create();
    ASSERT_TRUE(context.makeCurrent(&surface));
    const QByteArray renderer(reinterpret_cast<const char*>(context.functions()->glGetString(GL_RENDERER)));
    context.doneCurrent();
    EXPECT_EQ(chosen.PictureRenderer(), app::VideoGlView::SoftwareRenderer(renderer) ? app::TOverlayForm::Renderer::Cpu
                                                                                     : app::TOverlayForm::Renderer::Gpu)
        << renderer.toStdString();
    const RendererChoice cpu("cpu");
    EXPECT_EQ(app::TOverlayForm().PictureRenderer(), app::TOverlayForm::Renderer::Cpu);
}

// Where a display with OpenGL exists (the test run under Xvfb), the shader
// gives the processor's colours to within a step of rounding.
TEST(VideoWindowPicture, TheGraphicsProcessorsPathShowsTheSameColours) {
    const RendererChoice gl("gl");
    app::TOverlayForm window;
    if (window.PictureRenderer() != app::TOverlayForm::Renderer::Gpu) GTEST_SKIP() << "no OpenGL context here";
    window.move(40, 30);
    window.resize(128, 64);
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    for (auto format : {platform::OverlayFormat::Yuy2, platform::OverlayFormat::Uyvy}) {
        auto display = platform::OverlayDisplay::open();
        std::unique_ptr<platform::OverlaySurface> surface;
        ASSERT_EQ(display->create_surface(format, 128, 64, true, surface), platform::OverlayStatus::Ok);
        ASSERT_EQ(surface->update({0, 0, 128, 64}, ScreenRect(window), true), platform::OverlayStatus::Ok);
        PaintBars(*surface);
        ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
        ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));
        const QImage shown = window.grab().toImage();
        for (int bar = 0; bar < 8; ++bar) {
            const QRgb expected = app::YuvToRgb32(kBars[bar][0], kBars[bar][1], kBars[bar][2]);
            EXPECT_LE(ChannelDistance(shown.pixel(bar * 16 + 8, 32), expected), 1) << "bar " << bar;
        }
    }
}

TEST(VideoWindowPicture, ManyFlipsWakeTheWindowWithoutQueueingThem) {
    app::TOverlayForm window;
    window.UseCpuRenderer();
    window.resize(64, 32);
    window.show();
    auto display = platform::OverlayDisplay::open();
    std::unique_ptr<platform::OverlaySurface> surface;
    ASSERT_EQ(display->create_surface(platform::OverlayFormat::Yuy2, 64, 32, true, surface), platform::OverlayStatus::Ok);
    ASSERT_EQ(surface->update({0, 0, 64, 32}, ScreenRect(window), true), platform::OverlayStatus::Ok);
    // The flips come from another thread, as the render thread's do.
    std::thread render([&] {
        for (int i = 0; i < 200; ++i) {
            PaintBars(*surface);
            surface->flip();
        }
    });
    render.join();
    const std::uint64_t last = platform::OverlayFlipsMade();
    ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == last; }));
    EXPECT_LT(window.PicturesShown(), 200u) << "pictures not taken in time are replaced, not queued";
    EXPECT_GE(window.PicturesShown(), 1u);
}

// Paint events a widget receives.
class PaintCounter : public QObject {
public:
    int paints = 0;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) ++paints;
        return false;
    }
};

// A flipped picture is painted while it is taken, once: no later second
// paint, and no paint without a new picture.
TEST(VideoWindowPicture, EachPictureIsPaintedOnceWhenItIsTaken) {
    app::TOverlayForm window;
    window.UseCpuRenderer();
    window.resize(64, 32);
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    auto display = platform::OverlayDisplay::open();
    std::unique_ptr<platform::OverlaySurface> surface;
    ASSERT_EQ(display->create_surface(platform::OverlayFormat::Yuy2, 64, 32, true, surface), platform::OverlayStatus::Ok);
    ASSERT_EQ(surface->update({0, 0, 64, 32}, ScreenRect(window), true), platform::OverlayStatus::Ok);
    // The first show's own paints, done now rather than waited for: what is
    // queued is handled, and a paint of the window as it stands leaves no
    // update pending.
    QCoreApplication::processEvents();
    window.repaint();
    QCoreApplication::sendPostedEvents();
    PaintCounter counter;
    window.installEventFilter(&counter);
    for (int flip = 0; flip < 5; ++flip) {
        PaintBars(*surface);
        ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
        // On X a picture in the same place goes straight to the screen.
        auto drawn = [&] { return counter.paints + static_cast<int>(window.PicturesPutDirectly()); };
        const int before = drawn();
        ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));
        EXPECT_EQ(drawn(), before + 1) << "flip " << flip << ": drawn as it was taken";
        QTest::qWait(30);
        EXPECT_EQ(drawn(), before + 1) << "flip " << flip << ": not drawn twice";
    }
    EXPECT_EQ(window.grab().toImage().pixel(4, 16), app::YuvToRgb32(kBars[0][0], kBars[0][1], kBars[0][2]));
    window.removeEventFilter(&counter);
}

// On an X server that shares memory, a picture in the place of the last
// one is put on the screen past the backing store; the screen then shows
// it, and a part of the window covered and uncovered shows it again, not
// the older picture the store holds.
TEST(VideoWindowPicture, APicturePutStraightOnTheScreenSurvivesAnExposure) {
    app::TOverlayForm window;
    window.UseCpuRenderer();
    window.move(40, 30);
    window.resize(128, 64);
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    auto display = platform::OverlayDisplay::open();
    std::unique_ptr<platform::OverlaySurface> surface;
    ASSERT_EQ(display->create_surface(platform::OverlayFormat::Yuy2, 128, 64, true, surface), platform::OverlayStatus::Ok);
    ASSERT_EQ(surface->update({0, 0, 128, 64}, ScreenRect(window), true), platform::OverlayStatus::Ok);
    // The first picture places the window's picture (painted through Qt);
    // the second, bars of another order, goes past the store.
    PaintBars(*surface);
    ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
    ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));
    PaintBars(*surface, true);
    ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
    ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));
    if (window.PicturesPutDirectly() == 0) GTEST_SKIP() << "no X server sharing memory here";

    auto screen_shows_reversed_bars = [&] {
        const QImage shown = window.screen()->grabWindow(window.winId()).toImage();
        for (int bar = 0; bar < 8; ++bar)
            if (shown.pixel(bar * 16 + 8, 32) != app::YuvToRgb32(kBars[7 - bar][0], kBars[7 - bar][1], kBars[7 - bar][2]))
                return false;
        return true;
    };
    EXPECT_TRUE(WaitFor(screen_shows_reversed_bars)) << "the picture put directly is on the screen";

    // Another window over it, then gone: the exposed part shows the newest picture.
    QWidget cover(nullptr, Qt::Window | Qt::FramelessWindowHint);
    cover.setGeometry(QRect(window.mapToGlobal(QPoint(0, 0)), QSize(128, 64)));
    QPalette white = cover.palette();
    white.setColor(QPalette::Window, Qt::white);
    cover.setPalette(white);
    cover.setAutoFillBackground(true);
    cover.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&cover));
    cover.hide();
    EXPECT_TRUE(WaitFor(screen_shows_reversed_bars)) << "an exposure paints the newest picture, not the store's";
}

// --- notifications and the error box ---

platform::Message Msg(std::uint32_t id, std::intptr_t wparam, std::intptr_t lparam, std::vector<std::uint8_t> data = {}) {
    platform::Message m;
    m.id = id;
    m.wparam = wparam;
    m.lparam = lparam;
    m.data = std::move(data);
    return m;
}

std::vector<std::uint8_t> AspectRecord(std::int32_t aspect, std::int32_t mode) {
    std::vector<std::uint8_t> bytes(8);
    std::memcpy(bytes.data(), &aspect, 4);
    std::memcpy(bytes.data() + 4, &mode, 4);
    return bytes;
}

TEST(VideoWindowMessages, SizeAndAspectMessagesSizeTheWindowAndPlaceThePicture) {
    PanelFixture f;
    auto& panel = f.Start();
    FakeNavigator& nav = *f.engines.navigator;
    app::TOverlayForm& window = panel.Overlay();
    panel.EnterMedium(app::kMediaDvd);
    window.MenuKeepAspectRatio->setChecked(true);
    window.show();

    // Posted from an engine thread through the window's message target.
    app::VideoWindowTarget target;
    target.Bind(&window);
    // (The offscreen screen is small: a Video CD sized picture, stretched.)
    std::thread engine([&] {
        target.post(Msg(platform::kMessageDisplayChange, 1, 8, AspectRecord(3, 0)));
        target.post(Msg(platform::kMessageFrameBuffersReady, 1500, (352 << 16) | 240));
    });
    engine.join();
    ASSERT_TRUE(WaitFor([&] { return window.NormalSize == QSize(529, 396); }));
    EXPECT_TRUE(window.Wide);
    EXPECT_EQ(window.DisplayMode, 0);
    EXPECT_EQ(window.WideSize, QSize(641, 361));
    EXPECT_EQ(window.TargetSize, QSize(641, 361)) << "a wide DVD with the aspect kept";
    EXPECT_EQ(window.size(), QSize(641, 361));
    ASSERT_FALSE(nav.windows.empty());
    EXPECT_EQ(nav.windows.back().size(), window.size());
    EXPECT_EQ(nav.windows.back().topLeft(), window.mapToGlobal(QPoint(0, 0)));

    // A 4:3 picture; a size of 0 x 0 changes no size but places again.
    window.EngineMessage(Msg(platform::kMessageDisplayChange, 1, 8, AspectRecord(0, 0)));
    EXPECT_FALSE(window.Wide);
    EXPECT_EQ(window.DisplayMode, 3);
    EXPECT_EQ(window.size(), QSize(529, 396));
    const std::size_t placed = nav.windows.size();
    window.EngineMessage(Msg(platform::kMessageFrameBuffersReady, 1000, 0));
    EXPECT_EQ(window.size(), QSize(529, 396));
    EXPECT_GT(nav.windows.size(), placed);
    // Display modes beyond 2 count as 3; wparam other than 1 is ignored.
    window.EngineMessage(Msg(platform::kMessageDisplayChange, 1, 8, AspectRecord(3, 5)));
    EXPECT_EQ(window.DisplayMode, 3);
    window.EngineMessage(Msg(platform::kMessageDisplayChange, 0, 8, AspectRecord(0, 0)));
    EXPECT_TRUE(window.Wide);

    // The screen sizes of the menu, PAL heights for PAL.
    panel.IsPal = true;
    window.Menu320x240Click();
    EXPECT_EQ(window.size(), QSize(320, 288));
    EXPECT_FALSE(window.MenuKeepAspectRatio->isChecked());
}

TEST(VideoWindowMessages, FullScreenTellsTheEngineAndLetterboxesAWidePicture) {
    PanelFixture f;
    auto& panel = f.Start();
    FakeNavigator& nav = *f.engines.navigator;
    app::TOverlayForm& window = panel.Overlay();
    panel.EnterMedium(app::kMediaDvd);
    window.MenuKeepAspectRatio->setChecked(true);
    window.show();
    window.EngineMessage(Msg(platform::kMessageDisplayChange, 1, 8, AspectRecord(3, 2)));
    window.ToggleFullScreen();
    ASSERT_TRUE(WaitFor([&] { return window.IsFullScreen(); }));
    EXPECT_EQ(nav.screen_modes, std::vector<bool>({true}));
    EXPECT_TRUE(window.FitOnResize);
    nav.colour_keys.clear();
    window.repaint();
    const QSize screen = window.screen()->geometry().size();
    ASSERT_FALSE(nav.colour_keys.empty());
    EXPECT_EQ(nav.colour_keys.back().top() - window.mapToGlobal(QPoint(0, 0)).y(), screen.height() / 8);
    EXPECT_EQ(nav.colour_keys.back().height(), 7 * screen.height() / 8 - screen.height() / 8);
    window.ToggleFullScreen();
    ASSERT_TRUE(WaitFor([&] { return !window.IsFullScreen(); }));
    EXPECT_EQ(nav.screen_modes, std::vector<bool>({true, false}));
    EXPECT_FALSE(window.FitOnResize);
}

// Whether a window pixel shows the picture (not the black around it).
bool Lit(const QImage& image, int x, int y) { return qGray(image.pixel(x, y)) > 24; }

// Whether the colour bars span the image's width: the second bar in the
// middle of its sixteenth-wide place, the seventh likewise (the last is
// black, as the window around a picture is).
bool BarsSpanTheWidth(const QImage& shown) {
    const int mid = shown.height() / 2;
    return ChannelDistance(shown.pixel(shown.width() * 3 / 16, mid), app::YuvToRgb32(kBars[1][0], kBars[1][1], kBars[1][2])) <= 2 &&
           ChannelDistance(shown.pixel(shown.width() * 13 / 16, mid), app::YuvToRgb32(kBars[6][0], kBars[6][1], kBars[6][2])) <= 2;
}

// A media file's window takes the shape of its pictures' display aspect
// (a 352x288 MPEG-1 picture of 625-line samples shows 384 wide), and a
// window of another shape shows the picture at its shape with black bars.
TEST(VideoWindowMessages, AFilesPictureShowsAtItsDisplayAspect) {
    PanelFixture f;
    auto& panel = f.Start();
    app::TOverlayForm& window = panel.Overlay();
    window.UseCpuRenderer();
    panel.EnterMedium(app::kMediaFile);
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    window.EngineMessage(Msg(platform::kMessageFrameBuffersReady, 1000, (352 << 16) | 288));
    ASSERT_EQ(window.size(), QSize(352, 288));

    auto display = platform::OverlayDisplay::open();
    ASSERT_TRUE(display);
    std::unique_ptr<platform::OverlaySurface> surface;
    ASSERT_EQ(display->create_surface(platform::OverlayFormat::Yuy2, 352, 288, true, surface),
              platform::OverlayStatus::Ok);
    surface->set_aspect(352 * 10000, 288 * 9157);
    const auto flip_over_window = [&] {
        ASSERT_EQ(surface->update({0, 0, 352, 288}, ScreenRect(window), true), platform::OverlayStatus::Ok);
        PaintBars(*surface);
        ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
        ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));
    };
    flip_over_window();
    ASSERT_TRUE(WaitFor([&] { return window.size() == QSize(384, 288); })) << "the window is the picture's shape";
    flip_over_window();
    QImage shown = window.grab().toImage();
    EXPECT_TRUE(BarsSpanTheWidth(shown)) << "the picture fills a window of its shape";
    EXPECT_TRUE(Lit(shown, 192, 1) && Lit(shown, 192, 286)) << "from top to bottom";

    // A taller window: the picture keeps its shape, 384 x 288 in the middle.
    window.resize(384, 388);
    ASSERT_TRUE(WaitFor([&] { return window.size() == QSize(384, 388); }));
    flip_over_window();
    shown = window.grab().toImage();
    EXPECT_FALSE(Lit(shown, 192, 40)) << "a bar above";
    EXPECT_FALSE(Lit(shown, 192, 346)) << "a bar below";
    EXPECT_TRUE(Lit(shown, 192, 60));
    EXPECT_TRUE(Lit(shown, 192, 330));
}

// Full screen on a still (no picture follows): the last picture is drawn
// at the new size at once, and again at the old one when full screen ends,
// with the window back at its place and size.
TEST(VideoWindowMessages, FullScreenOnAStillRedrawsTheLastPictureAndReturnsToItsPlace) {
    PanelFixture f;
    auto& panel = f.Start();
    app::TOverlayForm& window = panel.Overlay();
    window.UseCpuRenderer();
    panel.EnterMedium(app::kMediaDvd);
    window.MenuKeepAspectRatio->setChecked(true);
    window.EngineMessage(Msg(platform::kMessageDisplayChange, 1, 8, AspectRecord(0, 0)));
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    window.EngineMessage(Msg(platform::kMessageFrameBuffersReady, 1000, (320 << 16) | 240));
    window.move(60, 50);
    ASSERT_TRUE(WaitFor([&] { return window.size() == QSize(320, 240) && window.pos() == QPoint(60, 50); }))
        << window.x() << "," << window.y() << " " << window.width() << "x" << window.height();
    const QRect before = window.geometry();

    auto display = platform::OverlayDisplay::open();
    ASSERT_TRUE(display);
    std::unique_ptr<platform::OverlaySurface> surface;
    ASSERT_EQ(display->create_surface(platform::OverlayFormat::Yuy2, 320, 240, true, surface),
              platform::OverlayStatus::Ok);
    ASSERT_EQ(surface->update({0, 0, 320, 240}, ScreenRect(window), true), platform::OverlayStatus::Ok);
    PaintBars(*surface);
    ASSERT_EQ(surface->flip(), platform::OverlayStatus::Ok);
    ASSERT_TRUE(WaitFor([&] { return window.LastSequence() == platform::OverlayFlipsMade(); }));

    // The bars across the window at 4:3 (all of a 4:3 window, the middle of
    // another), wherever it is and however large.
    const auto bars_at_edges = [&] {
        const QImage whole = window.grab().toImage();
        if (whole.size() != window.size()) return false;
        const QImage shown = whole.copy(app::FitInside(window.rect(), {4, 3}));
        return BarsSpanTheWidth(shown) && Lit(shown, shown.width() / 2, 2) &&
               Lit(shown, shown.width() / 2, shown.height() - 3);
    };
    ASSERT_TRUE(bars_at_edges());
    window.ToggleFullScreen();
    ASSERT_TRUE(WaitFor([&] { return window.IsFullScreen() && window.size() == window.screen()->geometry().size(); }));
    EXPECT_TRUE(WaitFor([&] { return bars_at_edges(); })) << "the last picture fills the screen";
    window.ToggleFullScreen();
    ASSERT_TRUE(WaitFor([&] { return !window.IsFullScreen(); }));
    EXPECT_TRUE(WaitFor([&] { return window.geometry() == before; }))
        << "back at " << window.geometry().x() << "," << window.geometry().y() << " " << window.width() << "x"
        << window.height();
    EXPECT_TRUE(WaitFor([&] { return bars_at_edges(); })) << "the last picture fills the window again";
}

TEST(VideoWindowMessages, EngineErrorsAreAnsweredByTheComponentOfTheMedium) {
    PanelFixture f;
    auto& panel = f.Start();
    app::TOverlayForm& window = panel.Overlay();
    const QString memory_low = res::LoadLangText(panel.LanguageLibrary(), res::text::ErrorMemoryLow);
    const QString disc_error = res::LoadLangText(panel.LanguageLibrary(), res::text::ErrorDisc);
    ASSERT_FALSE(memory_low.isEmpty());

    // DVD: the navigator's error.
    f.engines.navigator->last_error = 0x20001;
    panel.EnterMedium(app::kMediaDvd);
    window.EngineMessage(Msg(platform::kMessageEngineError, 0, 0));
    EXPECT_EQ(f.messages, QStringList({memory_low}));
    EXPECT_EQ(panel.MediaType, app::kMediaNone) << "the medium is released";

    // Video CD: its own navigator's error, not the DVD component's.
    f.messages.clear();
    f.engines.vcd->last_error = 0x4000D;
    panel.EnterMedium(app::kMediaVcd20);
    window.EngineMessage(Msg(platform::kMessageEngineError, 0, 0));
    EXPECT_EQ(f.messages, QStringList({disc_error}));
    EXPECT_EQ(panel.MediaType, app::kMediaNone);

    // A file: the file player's error; end of stream stops a file.
    f.messages.clear();
    auto file = std::make_unique<FakeFilePlayer>();
    FakeFilePlayer* player = file.get();
    panel.SetFilePlayer(std::move(file));
    player->last_error = 0xD0004;
    panel.EnterMedium(app::kMediaFile);
    window.EngineMessage(Msg(platform::kMessageEngineError, 0, 0));
    EXPECT_EQ(f.messages.size(), 1);
    EXPECT_EQ(panel.MediaType, app::kMediaNone);
    EXPECT_EQ(player->closes, 1);
    panel.EnterMedium(app::kMediaFile);
    player->state = app::kFilePlaying;
    window.EngineMessage(Msg(platform::kMessageEndOfStream, 0, 0));
    EXPECT_EQ(player->state, app::kFileStopped) << "the end of a file's stream stops it";
    panel.EnterMedium(app::kMediaDvd);
    const int dvd_stops = f.engines.navigator->stops;
    window.EngineMessage(Msg(platform::kMessageEndOfStream, 0, 0));
    EXPECT_EQ(f.engines.navigator->stops, dvd_stops) << "a DVD's end of stream is the navigator's business";

    // The components' error event: answered after the reporting call.
    f.messages.clear();
    panel.EnterMedium(app::kMediaDvd);
    ASSERT_TRUE(f.engines.navigator->error_handler);
    f.engines.navigator->error_handler(0x1000008);
    EXPECT_EQ(panel.MediaType, app::kMediaDvd) << "not from inside the engine call";
    ASSERT_TRUE(WaitFor([&] { return panel.MediaType == app::kMediaNone; }));
    EXPECT_EQ(f.messages, QStringList({res::LoadLangText(panel.LanguageLibrary(), res::text::ErrorNoOverlay)}));

    // An error of a medium replaced before it was answered leaves the new
    // one playing.
    f.messages.clear();
    panel.EnterMedium(app::kMediaDvd);
    f.engines.navigator->error_handler(0x20001);
    panel.EnterMedium(app::kMediaVcd20);
    QTest::qWait(4 * app::TMainCtrlForm::kEngineErrorDelayMs);
    EXPECT_EQ(panel.MediaType, app::kMediaVcd20);
    EXPECT_TRUE(f.messages.isEmpty());
}

// What the person is told for each code, from an operation's answer and
// after an engine's message 2027: every failure releases the medium with a
// text (the generic one names the code); only an operation's refusal, and
// code 0, leave the play as it was.
TEST(VideoWindowMessages, EveryEngineErrorReleasesTheMediumWithAText) {
    PanelFixture f;
    auto& panel = f.Start();
    const QString generic = res::LoadLangText(panel.LanguageLibrary(), res::text::ErrorCannotPlay);
    ASSERT_TRUE(generic.contains("%1")) << generic.toStdString();
    struct Case {
        std::uint32_t code;
        std::optional<res::Id> text;  // nullopt: the generic text with the code
        bool refusal;                 // an operation's answer: ignored
    } cases[] = {
        {0x20001, res::text::ErrorMemoryLow, false},      {0x10000002, res::text::ErrorMemoryLow, false},
        {0xE0003, res::text::ErrorResourcesLow, false},   {0xC0010, res::text::ErrorProgramDamaged, false},
        {0x40011, res::text::ErrorDisc, false},           {0xD0008, res::text::ErrorFileUnreadable, false},
        {0xD000A, res::text::ErrorFileUnreadable, false}, {0x4000D, res::text::ErrorDisc, false},
        {0xC0004, res::text::ErrorUnknownFileType, false}, {0x10000007, res::text::ErrorNoSoundDevice, false},
        {0x1000002, res::text::ErrorNeedsMmx, false},     {0x1000009, res::text::ErrorNoDirectDraw, false},
        {0x1000008, res::text::ErrorNoOverlay, false},    {0x1000001, res::text::ErrorVideoInit, false},
        // The video manager, or a title set, cannot be read.
        {0x20008, res::text::ErrorDisc, false},           {0x20009, res::text::ErrorDisc, false},
        // Failures without a text of their family's.
        {0x20007, std::nullopt, false},                   {0xF0005, std::nullopt, false},
        {0x4000B, std::nullopt, false},                   {0xF0007, std::nullopt, false},
        {0xE0005, std::nullopt, false},                   {0xE0006, std::nullopt, false},
        {0x40005, std::nullopt, false},                   {0xC0000, std::nullopt, false},
        // Refusals: not possible now, bad argument, prohibited, exited.
        {0x20000, std::nullopt, true},                    {0x20003, std::nullopt, true},
        {0x2000A, std::nullopt, true},                    {0x2000C, std::nullopt, true},
        {0xE0000, std::nullopt, true},                    {0xF0001, std::nullopt, true},
        {0xE0010, std::nullopt, true},
    };
    for (const auto source : {app::EngineErrorSource::Operation, app::EngineErrorSource::Notification}) {
        const bool reported = source == app::EngineErrorSource::Notification;
        for (const Case& c : cases) {
            SCOPED_TRACE((reported ? "after 2027, code 0x" : "an operation's answer, code 0x") +
                         QString::number(c.code, 16).toStdString());
            f.messages.clear();
            panel.EnterMedium(app::kMediaDvd);
            EXPECT_EQ(panel.ShowEngineError(c.code, source), 1);
            const bool answered = reported || !c.refusal;
            EXPECT_EQ(panel.MediaType == app::kMediaNone, answered);
            QString text = c.text ? res::LoadLangText(panel.LanguageLibrary(), *c.text) : QString(generic).replace(
                                        "%1", "0x" + QString::number(c.code, 16).toUpper());
            EXPECT_EQ(f.messages, answered ? QStringList({text}) : QStringList());
        }
        f.messages.clear();
        panel.EnterMedium(app::kMediaDvd);
        EXPECT_EQ(panel.ShowEngineError(0, source), 1);
        EXPECT_EQ(panel.MediaType, app::kMediaDvd) << "code 0 is no error";
        EXPECT_TRUE(f.messages.isEmpty());
    }
}

// An engine's 2027 whose code no table names (a title set's failed play,
// the Video CD navigator's own codes) still reaches the person.
TEST(VideoWindowMessages, EngineMessageWithACodeOutsideTheTableShowsTheGenericText) {
    PanelFixture f;
    auto& panel = f.Start();
    app::TOverlayForm& window = panel.Overlay();
    f.engines.navigator->last_error = 0x20000;
    panel.EnterMedium(app::kMediaDvd);
    window.EngineMessage(Msg(platform::kMessageEngineError, 0, 0));
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages[0].contains("0x20000")) << f.messages[0].toStdString();
    EXPECT_EQ(panel.MediaType, app::kMediaNone);

    f.messages.clear();
    f.engines.vcd->last_error = 0xE0006;
    panel.EnterMedium(app::kMediaVcd20);
    window.EngineMessage(Msg(platform::kMessageEngineError, 0, 0));
    ASSERT_EQ(f.messages.size(), 1);
    EXPECT_TRUE(f.messages[0].contains("0xE0006")) << f.messages[0].toStdString();
    EXPECT_EQ(panel.MediaType, app::kMediaNone);
}

TEST(VideoWindowMessages, PointerOnTheWindowReachesTheMenuButtons) {
    PanelFixture f;
    auto& panel = f.Start();
    FakeNavigator& nav = *f.engines.navigator;
    app::TOverlayForm& window = panel.Overlay();
    panel.EnterMedium(app::kMediaDvd);
    panel.MediumStarted = true;
    window.resize(640, 480);
    window.show();
    ASSERT_TRUE(WaitFor([&] { return window.isVisible(); }));
    QTest::mouseMove(&window, QPoint(320, 240));
    ASSERT_FALSE(nav.selected.empty());
    EXPECT_EQ(nav.selected.back(), std::make_pair(360, 240));
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(64, 48));
    ASSERT_EQ(nav.activated.size(), 1u);
    EXPECT_EQ(nav.activated[0], std::make_pair(72, 48));
    QTest::mouseRelease(&window, Qt::LeftButton, {}, QPoint(64, 48));
    window.hide();
    panel.EnterMedium(app::kMediaVcd20);
    window.show();
    QTest::mousePress(&window, Qt::LeftButton, {}, QPoint(320, 240));
    ASSERT_EQ(f.engines.vcd->activated.size(), 1u);
    EXPECT_EQ(f.engines.vcd->activated[0], std::make_pair(128, 128));
}

TEST(VideoWindowMessages, MenuCarriesTheHiddenFormsActionsAndTheWindowItsSmallestSize) {
    PanelFixture f;
    auto& panel = f.Start();
    app::TOverlayForm& window = panel.Overlay();
    const QList<QAction*> items = window.PopupMenu()->actions();
    for (const char* name : {"ActionPlay", "ActionStop", "ActionPause", "ActionTitleMenu"}) {
        QAction* action = panel.MainForm().Action(name);
        ASSERT_TRUE(action) << name;
        EXPECT_TRUE(items.contains(action)) << name;
    }
    EXPECT_LT(items.indexOf(panel.MainForm().Action("ActionPlay")), items.indexOf(window.MenuTitlePopup->menuAction()));
    panel.EnterMedium(app::kMediaDvd);
    window.MenuKeepAspectRatio->setChecked(true);
    window.Wide = true;
    window.FormResize();
    EXPECT_EQ(window.minimumSize(), QSize(106, 60));
    window.Wide = false;
    window.FormResize();
    EXPECT_EQ(window.minimumSize(), QSize(80, 60));
}

TEST(VideoWindowMessages, InformationLineHidesItselfAfterItsTime) {
    app::TOverlayForm window;
    window.show();
    window.ShowInfo("PLAY");
    EXPECT_TRUE(window.InfoShown());
    EXPECT_EQ(window.InfoText(), "PLAY");
    window.InfoTimerTimer();
    EXPECT_FALSE(window.InfoShown());
    EXPECT_EQ(window.InfoText(), "");
}

}  // namespace
