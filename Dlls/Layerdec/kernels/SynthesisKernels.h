#pragma once
#include <cstdint>
// The inner loops of the polyphase synthesis, one routine table per
// processor group. Every variant runs the same operations in the same order
// per output, so all give the same bytes.
namespace layerdec {

// pcm[j] = the sum over age 0-15 of window[age][j] x rows[age][j], j = 0-31,
// accumulated age by age, clipped to the 16-bit range and truncated toward
// zero.
using WindowFn = void (*)(const float* const* rows, const float* window, std::int16_t* pcm);

// out[m] = sum over k of matrix[k][m] x in[k], m, k = 0-31, accumulated k by
// k: the 32-point DCT-II of the synthesis (matrix[k][m] = cos((2k + 1) m pi / 64)).
using DctFn = void (*)(const float* in, const float* matrix, float* out);

struct SynthesisKernels {
    const char* name;
    WindowFn window;
    DctFn dct;
};

// Processor groups, lowest first.
enum class CpuLevel { Portable = 0, Sse2 = 1, Avx2 = 2 };

const SynthesisKernels& synthesis_kernels(CpuLevel level);
// The highest group the processor runs, lowered by the environment variable
// ORVEX_LAYERDEC_CPU=portable or =sse2 (for tests and benchmarks).
CpuLevel detect_cpu_level();
bool cpu_supports(CpuLevel level);

}  // namespace layerdec
