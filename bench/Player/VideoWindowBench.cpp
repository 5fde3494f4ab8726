// GUI-side cost of one 720 x 576 picture on the processor's path.
#include <benchmark/benchmark.h>

#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <random>
#include <vector>

#include "VideoFrames.h"
#include "YuvToRgb.h"

namespace {

constexpr int kWidth = 720, kHeight = 576;

std::vector<std::uint8_t> Picture() {
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(kWidth) * 2 * kHeight);
    std::mt19937 random(1);
    for (auto& b : bytes) b = static_cast<std::uint8_t>(16 + random() % 224);
    return bytes;
}

void Convert(benchmark::State& state, app::YuvRowConverter row) {
    const auto yuv = Picture();
    QImage rgb(kWidth, kHeight, QImage::Format_RGB32);
    for (auto _ : state) {
        app::ConvertYuvPicture(yuv.data(), 2 * kWidth, rgb.bits(), rgb.bytesPerLine(), kWidth, kHeight,
                               app::PackedYuv::Yuy2, row);
        benchmark::DoNotOptimize(rgb.bits());
    }
}

void BM_ConvertPortable(benchmark::State& state) { Convert(state, app::ConvertYuvRowPortable); }
void BM_ConvertBest(benchmark::State& state) { Convert(state, app::BestYuvRowConverter()); }

// What the window does per flip: take the newest picture from the mailbox
// (the render thread's Put is outside the timing), convert it and paint it
// into a window-sized surface, 1:1 or scaled smoothly.
void WindowWork(benchmark::State& state, QSize window) {
    const auto yuv = Picture();
    platform::OverlayFrame frame;
    frame.bytes = yuv.data();
    frame.pitch = 2 * kWidth;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.source = {0, 0, kWidth, kHeight};
    frame.visible = true;
    app::VideoFrameMailbox mailbox({});
    QImage rgb(kWidth, kHeight, QImage::Format_RGB32);
    QImage backing(window, QImage::Format_RGB32);
    for (auto _ : state) {
        state.PauseTiming();
        ++frame.sequence;
        mailbox.Put(frame);
        state.ResumeTiming();
        auto picture = mailbox.Take();
        app::ConvertYuvPicture(picture->bytes.data(), 2 * picture->width, rgb.bits(), rgb.bytesPerLine(),
                               picture->width, picture->height, picture->format);
        QPainter painter(&backing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform, window != rgb.size());
        painter.drawImage(QRect(QPoint(0, 0), window), rgb);
    }
}

void BM_WindowOneToOne(benchmark::State& state) { WindowWork(state, {kWidth, kHeight}); }
void BM_WindowScaled1280x1024(benchmark::State& state) { WindowWork(state, {1280, 1024}); }

// The render thread's side: the copy into the mailbox.
void BM_SinkPut(benchmark::State& state) {
    const auto yuv = Picture();
    platform::OverlayFrame frame;
    frame.bytes = yuv.data();
    frame.pitch = 2 * kWidth;
    frame.width = kWidth;
    frame.height = kHeight;
    frame.source = {0, 0, kWidth, kHeight};
    app::VideoFrameMailbox mailbox({});
    for (auto _ : state) {
        ++frame.sequence;
        mailbox.Put(frame);
        state.PauseTiming();
        mailbox.Take();
        state.ResumeTiming();
    }
}

BENCHMARK(BM_ConvertPortable)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ConvertBest)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowOneToOne)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WindowScaled1280x1024)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_SinkPut)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
