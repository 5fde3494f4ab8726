// A full-screen 720 x 576 subpicture blended into a packed frame, opaque,
// half-transparent and as a typical subtitle (a text band), beside one YUY2
// pack of the same frame by the render thread's packer.
#include <benchmark/benchmark.h>

#include <random>
#include <vector>

#include "DisplayKernels.h"
#include "SubpictureBlend.h"

namespace orvex::pictor {
namespace {

// Measures BlendSubpicture on synthetic subpictures, with one overlay pack as the yardstick. Frame
// owns the picture planes and the packed surface and hands out views of them, while Entry builds
// the subpicture cell by cell. Both are prepared before the timed loop, so only the blend or the
// pack is measured.
constexpr std::uint32_t kWidth = 720;
constexpr std::uint32_t kHeight = 576;
// A packed row takes 2 * 720 = 1440 bytes, which leaves 32 bytes of padding.
constexpr std::int32_t kPitch = 1472;

struct Frame {
    std::vector<std::uint8_t> luma, chroma, surface;
    Frame() : luma(kWidth * kHeight), chroma(kWidth * kHeight / 2), surface(kPitch * kHeight) {
        std::mt19937 rng(1);
        for (auto& b : luma) b = static_cast<std::uint8_t>(rng());
        for (auto& b : chroma) b = static_cast<std::uint8_t>(rng());
    }
    // Points into the vectors without owning them, so the Frame must outlive the view.
    BlendSurface Surface() { return {surface.data(), kPitch, kWidth, kHeight, false}; }
    BlendPicture Picture() const { return {luma.data(), chroma.data(), kWidth, kHeight}; }
};

// Full screen; k = 16 opaque, 8 half; band: only rows 440-499 drawn;
// buttons: a menu's three outlined buttons over a transparent screen.
SubpictureEntry Entry(std::uint8_t k, bool band, bool buttons = false) {
    SubpictureEntry e;
    // The edges are inclusive: 719 and 575 are the last column and row.
    e.area = {0, 0, kWidth - 1, kHeight - 1};
    e.stride = kWidth;
    const std::size_t cells = std::size_t{kWidth} * kHeight;
    e.colour.assign(cells, 0x808080);
    e.contrast.assign(cells, 0);
    e.code.assign(cells, 0);
    e.rowVisible.assign(kHeight, 0);
    for (std::uint32_t y = 0; y < kHeight; ++y) {
        // Skipped rows keep zero contrast and a cleared rowVisible flag.
        if (band && (y < 440 || y >= 500)) continue;
        for (std::uint32_t x = 0; x < kWidth; ++x) {
            const bool ring = (y % 120 >= 100 && y % 120 < 104) || (x >= 200 && x < 204) || (x >= 516 && x < 520);
            const bool inButton = y % 120 >= 100 - 60 && x >= 200 && x < 520;
            // Without buttons, two of every three 7-column runs are drawn, and the pattern shifts
            // from row to row: in row 0, columns 0 to 6 are clear and 7 to 20 get k. With buttons,
            // only outline cells count: at y = 50, x = 201 is drawn and x = 300 is not.
            e.contrast[y * kWidth + x] = buttons ? (inButton && ring ? k : 0) : (x / 7 + y) % 3 ? k : 0;
        }
        e.rowVisible[y] = 1;
    }
    // Both limits are inclusive and must agree with the band test in the loop.
    e.firstRow = band ? 440 : 0;
    e.lastRow = band ? 499 : kHeight - 1;
    // Describes the drawn cells only; cells of weight 0 occur in an opaque entry too.
    e.opaque = k == 16;
    return e;
}

void BM_PackYuy2(benchmark::State& state) {
    Frame f;
    PackContext context;
    const InterpPackFn fn =
        GetOverlayPackTable().entries[OverlayPackTable::index(false, 1, false, SignPattern(true, true, true))];
    for (auto _ : state) {
        // The seventh-from-first style of row step is passed as padding: 1472 - 1440 = 32 bytes
        // after each packed row.
        fn(f.surface.data(), f.luma.data(), f.chroma.data(), kWidth, kHeight, kPitch - 2 * kWidth, 0, kPitch, context);
        // Makes the compiler treat the surface writes as observed, since nothing reads them back.
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_PackYuy2);

// Arguments: weight, band.
void BM_BlendFullScreen(benchmark::State& state) {
    Frame f;
    const SubpictureEntry e = Entry(static_cast<std::uint8_t>(state.range(0)), state.range(1) != 0);
    for (auto _ : state) {
        BlendSubpicture(f.Surface(), f.Picture(), {}, e);
        benchmark::ClobberMemory();
    }
}
// Weights 16 and 8, each over the full screen and as a band, give four runs.
BENCHMARK(BM_BlendFullScreen)->ArgsProduct({{16, 8}, {0, 1}})->ArgNames({"k", "band"});

void BM_BlendMenuButtons(benchmark::State& state) {
    Frame f;
    const SubpictureEntry e = Entry(16, false, true);
    for (auto _ : state) {
        BlendSubpicture(f.Surface(), f.Picture(), {}, e);
        benchmark::ClobberMemory();
    }
}
BENCHMARK(BM_BlendMenuButtons);

}  // namespace
}  // namespace orvex::pictor

BENCHMARK_MAIN();
