// Kernel throughput per processor group. Each benchmark runs one table entry
// over a strip of macroblocks of a 720-wide picture so the data stays in
// cache the way a decoder's working rows do.
#include <benchmark/benchmark.h>
#include <dlfcn.h>

#include <random>
#include <vector>

#include "Kernels.h"

namespace orvex::pictor {
namespace {

// Times the inverse DCT, motion prediction, reconstruction and intra store kernels next to the
// matching libmpeg2 routines. Where a benchmark takes a group argument, it casts it to
// ProcessorGroup and picks one function pointer before the timed loop, so the lookup stays out of
// the result. Picture planes come from fixed seeds, which lets counterparts such as
// BM_McPredictOne and BM_Libmpeg2McPut work on equal bytes. Over a picture strip, x advances 16
// columns per step, and the item count has to match the number of steps that loop makes.
constexpr std::ptrdiff_t kWidth = 720;
constexpr int kRows = 64;  // four macroblock rows

std::vector<std::uint8_t> random_plane(unsigned seed) {
    // 66 rows cover the field predictors with room to spare: 16 rows at a stride of two lines run
    // from row 0 to row 30, and a vertical half sample needs one more, row 32.
    std::vector<std::uint8_t> plane(kWidth * (kRows + 2));
    std::mt19937 rng(seed);
    // The cast keeps the low byte of each draw. The same seed gives the same plane in every run.
    for (auto& b : plane) b = static_cast<std::uint8_t>(rng());
    return plane;
}

// Arguments: group, and for the IDCT whether the block is sparse.
void BM_Idct(benchmark::State& state) {
    const IdctFn idct = SelectIdct(static_cast<ProcessorGroup>(state.range(0))).transform;
    std::mt19937 rng(1);
    std::uniform_int_distribution<int> value(-300, 300);
    // 64 blocks of 64 coefficients, the count reported as items below.
    std::vector<std::int16_t> blocks(64 * 64);
    for (auto& v : blocks) v = static_cast<std::int16_t>(value(rng));
    std::vector<std::int16_t> work(blocks.size());
    for (auto _ : state) {
        // The transform overwrites its input, so each pass starts again from the saved
        // coefficients; without this the output of one pass would be the input of the next. The
        // copy is part of the measured time.
        work = blocks;
        for (std::size_t b = 0; b < work.size(); b += 64) idct(work.data() + b, 0xFF);
        benchmark::DoNotOptimize(work.data());
    }
    state.SetItemsProcessed(state.iterations() * 64);
}
BENCHMARK(BM_Idct)->DenseRange(0, 3)->ArgName("group");

// One-direction field predictor, 16 rows; argument 1 = half-sample bits
// (x*2 + y), argument 2 = average into the destination.
void BM_McPredictOne(benchmark::State& state) {
    const auto g = static_cast<ProcessorGroup>(state.range(0));
    const int xy = static_cast<int>(state.range(1)), avg = static_cast<int>(state.range(2));
    // The argument is split into its two half-sample bits: xy = 2 gives (1, 0), half a sample in x
    // only, and xy = 1 gives (0, 1).
    const McPredictOneFn fn = GetMcPredictorTable().oneDirection[McPredictorTable::one_index(g, xy >> 1, xy & 1, avg, 0)];
    // With avg 1 the destination is an input too, and its content changes from pass to pass.
    auto src = random_plane(2), dst = random_plane(3);
    for (auto _ : state) {
        // The source starts one column to the right of the destination, so the two never share the
        // same alignment. Stopping at x + 32 leaves 16 columns free at the right edge for the
        // extra column that the offset and a horizontal half sample read.
        for (std::ptrdiff_t x = 0; x + 32 <= kWidth; x += 16) fn(dst.data() + x, src.data() + x + 1, 16, 2 * kWidth, 2 * kWidth);
        benchmark::DoNotOptimize(dst.data());
    }
    // x runs from 0 to 688, which is 45 - 1 = 44 macroblocks per pass. Change this together with
    // the loop bound.
    state.SetItemsProcessed(state.iterations() * (kWidth / 16 - 1));
}
// Registers the full product, 4 * 4 * 2 = 32 runs.
BENCHMARK(BM_McPredictOne)->ArgsProduct({{0, 1, 2, 3}, {0, 1, 2, 3}, {0, 1}})->ArgNames({"group", "xy", "avg"});

// Two-direction field predictor, both sources at a half sample in both
// directions (the heaviest entry).
void BM_McPredictTwo(benchmark::State& state) {
    const auto g = static_cast<ProcessorGroup>(state.range(0));
    const McPredictTwoFn fn = GetMcPredictorTable().twoDirection[McPredictorTable::two_index(g, 1, 1, 1, 1, 0)];
    auto a = random_plane(4), b = random_plane(5), dst = random_plane(6);
    for (auto _ : state) {
        // Only the second source is shifted by one column, so the two sources are read at
        // different alignments.
        for (std::ptrdiff_t x = 0; x + 32 <= kWidth; x += 16) fn(dst.data() + x, a.data() + x, b.data() + x + 1, 16, 2 * kWidth);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * (kWidth / 16 - 1));
}
BENCHMARK(BM_McPredictTwo)->DenseRange(0, 3)->ArgName("group");

// A whole two-direction luma macroblock (two calls, frame DCT) with residual.
void BM_ReconBidirLuma(benchmark::State& state) {
    const auto g = static_cast<ProcessorGroup>(state.range(0));
    const ReconBidirFn fn = GetFrameReconTable().reconBidirLuma[recon_bidir_luma_index(g, 1, 1, 1, 1, 0)];
    auto f = random_plane(7), b = random_plane(8), dst = random_plane(9);
    ResidualBlocks residual;
    for (auto _ : state) {
        for (std::ptrdiff_t x = 0; x + 32 <= kWidth; x += 16) {
            fn(dst.data() + x, f.data() + x, b.data() + x, residual.values, kWidth, 2 * kWidth);
            // The second call takes the other field: every plane pointer moves down one picture
            // line and the residual moves on by 8 values, one row of a block. Both calls step over
            // two lines, so together they fill the macroblock.
            fn(dst.data() + x + kWidth, f.data() + x + kWidth, b.data() + x + kWidth, residual.values + 8, kWidth, 2 * kWidth);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    // One item is a macroblock, that is, a pair of calls.
    state.SetItemsProcessed(state.iterations() * (kWidth / 16 - 1));
}
BENCHMARK(BM_ReconBidirLuma)->DenseRange(0, 3)->ArgName("group");

// A whole one-direction luma macroblock at (x, y) half samples.
void BM_ReconFwdLuma(benchmark::State& state) {
    const auto g = static_cast<ProcessorGroup>(state.range(0));
    const int xy = static_cast<int>(state.range(1));
    const ReconFwdFn fn = GetFrameReconTable().reconFwdLuma[recon_fwd_luma_index(g, xy >> 1, xy & 1, 0)];
    auto src = random_plane(10), dst = random_plane(11);
    ResidualBlocks residual;
    for (auto _ : state) {
        for (std::ptrdiff_t x = 0; x + 32 <= kWidth; x += 16) {
            fn(dst.data() + x, src.data() + x, residual.values, kWidth, 2 * kWidth);
            fn(dst.data() + x + kWidth, src.data() + x + kWidth, residual.values + 8, kWidth, 2 * kWidth);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * (kWidth / 16 - 1));
}
// Runs only the two extremes, xy = 0 with no interpolation and xy = 3 with a half sample in both
// directions.
BENCHMARK(BM_ReconFwdLuma)->ArgsProduct({{0, 1, 2, 3}, {0, 3}})->ArgNames({"group", "xy"});

void BM_StoreIntraLuma(benchmark::State& state) {
    auto dst = random_plane(12);
    ResidualBlocks coefficients;
    for (auto _ : state) {
        // No source plane is read here, so the loop can use the full width: x ends at 704 and a
        // pass stores 45 macroblocks, one more than in the prediction benchmarks.
        for (std::ptrdiff_t x = 0; x + 16 <= kWidth; x += 16) StoreIntraLuma(dst.data() + x, coefficients.values, kWidth);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * (kWidth / 16));
}
BENCHMARK(BM_StoreIntraLuma);

// The same work done by libmpeg2 (the reference decoder, loaded at run time
// when installed): its SSE2 inverse DCT with store, its integer-SSE motion
// compensation.
void* libmpeg2_symbol(const char* name) {
    // The static makes the load happen once, and a failed load is remembered as well. The handle
    // is never closed, so the returned addresses stay valid until the process ends.
    static void* library = dlopen("libmpeg2.so.0", RTLD_NOW | RTLD_LOCAL);
    return library ? dlsym(library, name) : nullptr;
}

// Four luma blocks transformed and stored as one intra macroblock.
void BM_IntraMacroblock(benchmark::State& state) {
    const IdctFn idct = SelectIdct(static_cast<ProcessorGroup>(state.range(0))).transform;
    auto dst = random_plane(13);
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> value(-300, 300);
    ResidualBlocks source;
    for (auto& v : source.values) v = static_cast<std::int16_t>(value(rng));
    for (auto _ : state) {
        for (std::ptrdiff_t x = 0; x + 16 <= kWidth; x += 16) {
            // A fresh copy per macroblock, since the transform works in place.
            // BM_Libmpeg2IntraMacroblock makes the same copy, so both figures carry its cost.
            ResidualBlocks blocks = source;
            for (int b = 0; b < 4; ++b) idct(blocks.values + 64 * b, 0xFF);
            StoreIntraLuma(dst.data() + x, blocks.values, kWidth);
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * (kWidth / 16));
}
BENCHMARK(BM_IntraMacroblock)->DenseRange(0, 3)->ArgName("group");

void BM_Libmpeg2IntraMacroblock(benchmark::State& state) {
    using Copy = void (*)(std::int16_t*, std::uint8_t*, int);
    // dlsym returns an untyped address, so nothing checks this signature; it has to agree with the
    // library's own: block, destination, stride.
    const auto copy = reinterpret_cast<Copy>(libmpeg2_symbol("mpeg2_idct_copy_sse2"));
    if (!copy) {
        state.SkipWithError("libmpeg2 is not installed");
        return;
    }
    auto dst = random_plane(13);
    // Seed and range repeat those of BM_IntraMacroblock, so both transform the same coefficients.
    // Change them in both places.
    std::mt19937 rng(14);
    std::uniform_int_distribution<int> value(-300, 300);
    ResidualBlocks source;
    for (auto& v : source.values) v = static_cast<std::int16_t>(value(rng));
    for (auto _ : state) {
        for (std::ptrdiff_t x = 0; x + 16 <= kWidth; x += 16) {
            ResidualBlocks blocks = source;
            copy(blocks.values, dst.data() + x, static_cast<int>(kWidth));
            copy(blocks.values + 64, dst.data() + x + 8, static_cast<int>(kWidth));
            copy(blocks.values + 128, dst.data() + x + 8 * kWidth, static_cast<int>(kWidth));
            // The fourth block goes 8 lines down and 8 columns right; the four calls cover the 16
            // x 16 area in the order top left, top right, bottom left, bottom right.
            copy(blocks.values + 192, dst.data() + x + 8 * kWidth + 8, static_cast<int>(kWidth));
        }
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * (kWidth / 16));
}
BENCHMARK(BM_Libmpeg2IntraMacroblock);

// libmpeg2's 16-wide put at (x, y) half samples, 16 rows, field stride: the
// counterpart of BM_McPredictOne with avg 0.
void BM_Libmpeg2McPut(benchmark::State& state) {
    // Mirrors the layout of the library's table, because the symbol is a data object read in
    // place. avg is not used here.
    struct McTable {
        void (*put[8])(std::uint8_t*, const std::uint8_t*, int, int);
        void (*avg[8])(std::uint8_t*, const std::uint8_t*, int, int);
    };
    const auto* mc = static_cast<const McTable*>(libmpeg2_symbol("mpeg2_mc_mmxext"));
    if (!mc) {
        state.SkipWithError("libmpeg2 is not installed");
        return;
    }
    const int xy = static_cast<int>(state.range(0));
    // The library's index has x in the low bit and y in the next, the reverse of xy: xy = 2
    // becomes 1, xy = 1 becomes 2, while 0 and 3 stay the same.
    const auto fn = mc->put[((xy >> 1) & 1) + 2 * (xy & 1)];
    auto src = random_plane(2), dst = random_plane(3);
    for (auto _ : state) {
        // Stride comes before the row count here, the opposite of the order in McPredictOneFn.
        for (std::ptrdiff_t x = 0; x + 32 <= kWidth; x += 16) fn(dst.data() + x, src.data() + x + 1, 2 * kWidth, 16);
        benchmark::DoNotOptimize(dst.data());
    }
    state.SetItemsProcessed(state.iterations() * (kWidth / 16 - 1));
}
BENCHMARK(BM_Libmpeg2McPut)->DenseRange(0, 3)->ArgName("xy");

}  // namespace
}  // namespace orvex::pictor

// Defines main, so it has to stand outside the namespaces.
BENCHMARK_MAIN();
