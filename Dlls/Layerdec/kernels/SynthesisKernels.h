#pragma once
// The inner loop of the polyphase synthesis, one routine table per
// processor group. Every variant runs the same template with the same
// order of operations, so all give the same bytes.
namespace layerdec {

// acc[j] = sum over age 0-15 of window[age][j] x rows[age][j], j = 0-31,
// accumulated age by age.
template <typename T>
using WindowFn = void (*)(const T* const* rows, const T* window, T* acc);

// out[m] = sum over k of matrix[k][m] x in[k], m, k = 0-31, accumulated k by
// k: the 32-point DCT-II of the synthesis (matrix[k][m] = cos((2k + 1) m pi / 64)).
template <typename T>
using DctFn = void (*)(const T* in, const T* matrix, T* out);

struct SynthesisKernels {
    const char* name;
    WindowFn<float> window_float;
    WindowFn<double> window_double;
    DctFn<float> dct_float;
};

// Processor groups, lowest first.
enum class CpuLevel { Portable = 0, Avx2 = 1 };

const SynthesisKernels& synthesis_kernels(CpuLevel level);
// The highest group the processor runs, lowered by the environment variable
// ORVEX_LAYERDEC_CPU=portable (for tests and benchmarks).
CpuLevel detect_cpu_level();
bool cpu_supports(CpuLevel level);

}  // namespace layerdec
