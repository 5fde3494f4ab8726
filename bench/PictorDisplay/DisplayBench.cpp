// Packing a 720 x 576 picture into a YUY2 surface, in pictures per second,
// for every processor group and kind, beside a plain memcpy of the same
// number of output bytes (the floor any packer is measured against) and the
// resampler shrinking the same picture.
#include <benchmark/benchmark.h>

#include <cstring>
#include <random>
#include <vector>

#include "DisplayKernels.h"

namespace orvex::pictor {
namespace {

constexpr std::uint32_t kWidth = 720;
constexpr std::uint32_t kHeight = 576;
constexpr std::int32_t kPitch = 1472;  // 1440 bytes rounded up to 64, as a surface pads

struct Picture {
    std::vector<std::uint8_t> luma, chroma, surface;
    std::vector<std::uint32_t> keep;
    PackContext context;
    Picture() : luma(kWidth * kHeight), chroma(kWidth * kHeight / 2), surface(kPitch * kHeight), keep(kHeight) {
        std::mt19937 rng(1);
        for (auto& b : luma) b = static_cast<std::uint8_t>(rng());
        for (auto& b : chroma) b = static_cast<std::uint8_t>(rng());
        // Five lines kept of six: 576 -> 480.
        for (std::uint32_t i = 0; i < kHeight; ++i) keep[i] = i % 6 != 5;
        SetColourAdjust(context.offsets, 10, 5, 5);
        context.lineKeep = keep.data();
    }
};

void report(benchmark::State& state) {
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * 2 * kWidth * kHeight);
}

// Arguments: group, line drop.
void BM_PackInterpolate(benchmark::State& state) {
    Picture p;
    const auto group = static_cast<ProcessorGroup>(state.range(0));
    const InterpPackFn fn = GetOverlayPackTable().entries[OverlayPackTable::index(state.range(1) != 0, group, false,
                                                                                  SignPattern(true, false, true))];
    for (auto _ : state) {
        fn(p.surface.data(), p.luma.data(), p.chroma.data(), kWidth, kHeight, kPitch - 2 * kWidth, 0, kPitch, p.context);
        benchmark::DoNotOptimize(p.surface.data());
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_PackInterpolate)->ArgsProduct({{0, 1, 2, 3}, {0, 1}})->ArgNames({"group", "linedrop"});

// Weave has one set of routines for every group. Argument: line drop.
void BM_PackWeave(benchmark::State& state) {
    Picture p;
    const WeavePackFn fn =
        GetWeavePackTable().entries[WeavePackTable::index(state.range(0) != 0, false, SignPattern(true, true, true))];
    for (auto _ : state) {
        fn(p.surface.data(), p.luma.data(), p.chroma.data(), kWidth, kHeight, kPitch - 2 * kWidth, 0, p.context);
        benchmark::DoNotOptimize(p.surface.data());
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_PackWeave)->Arg(0)->Arg(1)->ArgName("linedrop");

// The same output bytes copied row by row from an already packed picture.
void BM_CopyPackedPicture(benchmark::State& state) {
    Picture p;
    std::vector<std::uint8_t> packed(2 * kWidth * kHeight, 0x80);
    for (auto _ : state) {
        for (std::uint32_t row = 0; row < kHeight; ++row) {
            std::memcpy(p.surface.data() + row * kPitch, packed.data() + row * 2 * kWidth, 2 * kWidth);
        }
        benchmark::DoNotOptimize(p.surface.data());
        benchmark::ClobberMemory();
    }
    report(state);
}
BENCHMARK(BM_CopyPackedPicture);

// 720 x 576 shrunk to 656 x 464 into the spare picture.
void BM_ResampleNearest(benchmark::State& state) {
    Picture p;
    ScaleMaps maps;
    if (!maps.build(656, 464, kWidth, kHeight).ok()) {
        state.SkipWithError("scale maps refused the size");
        return;
    }
    std::vector<std::uint8_t> luma(656 * kHeight), chroma(656 * kHeight / 2);
    for (auto _ : state) {
        ResamplePictureNearest(luma.data(), chroma.data(), 656, p.luma.data(), p.chroma.data(), kHeight, kWidth, maps);
        benchmark::DoNotOptimize(luma.data());
        benchmark::ClobberMemory();
    }
    state.counters["fps"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ResampleNearest);

}  // namespace
}  // namespace orvex::pictor

BENCHMARK_MAIN();
