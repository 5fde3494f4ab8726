// GUI-side cost of one 720 x 576 picture on the processor's path: the row
// routines alone, and the video window itself (offscreen platform) taking
// a flipped picture and painting it, 1:1 (converted straight into the
// window's surface) and scaled to 1280 x 1024.
#include <benchmark/benchmark.h>

#include <QApplication>
#include <random>
#include <string>
#include <vector>

#include "OverlayForm.h"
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
    std::vector<std::uint32_t> rgb(static_cast<std::size_t>(kWidth) * kHeight);
    for (auto _ : state) {
        app::ConvertYuvPicture(yuv.data(), 2 * kWidth, reinterpret_cast<std::uint8_t*>(rgb.data()), 4 * kWidth, kWidth,
                               kHeight, app::PackedYuv::Yuy2, row);
        benchmark::DoNotOptimize(rgb.data());
    }
}

// A 720 x 576 YUY2 surface with a back buffer; null, with the benchmark
// skipped, where the display has none.
std::unique_ptr<platform::OverlaySurface> PictureSurface(benchmark::State& state, platform::OverlayDisplay* display) {
    std::unique_ptr<platform::OverlaySurface> surface;
    if (!display || display->create_surface(platform::OverlayFormat::Yuy2, kWidth, kHeight, true, surface) !=
                        platform::OverlayStatus::Ok) {
        state.SkipWithError("no overlay surface");
        return nullptr;
    }
    return surface;
}

// What the window does per flip, on the GUI thread: take the newest
// picture and paint it (the flip itself, the render thread's side, is
// outside the timing).
void WindowWork(benchmark::State& state, QSize client) {
    app::TOverlayForm window;
    window.UseCpuRenderer();
    window.move(0, 0);
    window.resize(client);
    window.show();
    QCoreApplication::processEvents();
    auto display = platform::OverlayDisplay::open();
    std::unique_ptr<platform::OverlaySurface> surface = PictureSurface(state, display.get());
    if (!surface) return;
    const QPoint origin = window.mapToGlobal(QPoint(0, 0));
    surface->update({0, 0, kWidth, kHeight}, {origin.x(), origin.y(), origin.x() + client.width(), origin.y() + client.height()},
                    true);
    const auto yuv = Picture();
    std::uint8_t* data = nullptr;
    std::int32_t pitch = 0;
    for (int buffer = 0; buffer < 2; ++buffer) {
        surface->lock(data, pitch);
        for (int y = 0; y < kHeight; ++y) std::copy_n(yuv.data() + y * 2 * kWidth, 2 * kWidth, data + y * pitch);
        surface->unlock();
        surface->flip();
    }
    QCoreApplication::processEvents();
    const std::uint64_t shown_before = window.PicturesShown();
    for (auto _ : state) {
        state.PauseTiming();
        surface->flip();
        state.ResumeTiming();
        window.TakePicture();
        state.PauseTiming();
        QCoreApplication::processEvents();  // the flip's own wake finds nothing left
        state.ResumeTiming();
    }
    if (window.PicturesShown() - shown_before != static_cast<std::uint64_t>(state.iterations()))
        state.SkipWithError("a flip was not shown");
}

void BM_WindowOneToOne(benchmark::State& state) { WindowWork(state, {kWidth, kHeight}); }
void BM_WindowScaled1280x1024(benchmark::State& state) { WindowWork(state, {1280, 1024}); }

// The render thread's side of a flip: the frame reaches the sink, which
// keeps its buffer as the newest picture (held, not copied).
void BM_SinkPut(benchmark::State& state) {
    auto mailbox = std::make_shared<app::VideoFrameMailbox>(std::function<void()>{});
    app::VideoFrameSinkInstall install(mailbox);
    auto display = platform::OverlayDisplay::open();
    std::unique_ptr<platform::OverlaySurface> surface = PictureSurface(state, display.get());
    if (!surface) return;
    for (auto _ : state) {
        surface->flip();
        state.PauseTiming();
        mailbox->Take();  // the window lets go of the picture
        state.ResumeTiming();
    }
}

// The process's CPU: Qt may scale a picture on helper threads.
BENCHMARK(BM_WindowOneToOne)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_WindowScaled1280x1024)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();
BENCHMARK(BM_SinkPut)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");
    QApplication application(argc, argv);
    const char* names[] = {"Portable", "Sse2", "Avx2"};
    const std::vector<app::YuvRowConverter> rows = app::YuvRowConverters();
    for (std::size_t i = 0; i < rows.size() && i < std::size(names); ++i)
        benchmark::RegisterBenchmark((std::string("BM_Convert") + names[i]).c_str(),
                                     [row = rows[i]](benchmark::State& state) { Convert(state, row); })
            ->Unit(benchmark::kMillisecond);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    return 0;
}
