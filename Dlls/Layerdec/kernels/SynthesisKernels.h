#pragma once
#include <cstdint>
// The inner loops of the polyphase synthesis, one routine table per
// processor group. Every variant runs the same operations in the same order
// per output, so all give the same bytes.
namespace layerdec {

// The window of eight consecutive time slots. The synthesis vectors V are
// stored time-major: rows[i * row_stride + t] is value i (0-63) of the vector
// of time slot t, and the eight slots are t = 0-7 (the 15 before them must be
// readable too). out[s * 32 + j] = the sum over age 0-15 of window[age][j] x
// rows[j + 32 (age & 1)][s - age], accumulated age by age in that order,
// clipped to the 16-bit range and truncated toward zero: the PCM of slot s.
using WindowFn = void (*)(const float* rows, int row_stride, const float* window, std::int16_t* out);

// The synthesis vectors of eight time slots: with y[m] = sum over k of
// in[k] cos((2k + 1) m pi / 64) (the 32-point DCT-II, by its fast recursive
// form), V[i] = y[16 + i] (i < 16), 0 (i = 16), -y[48 - i] (16 < i < 48),
// -y[i - 48] (i >= 48). in[k * in_stride + s] is subband k of slot s (s =
// 0-7), v[i * v_stride + s] receives V[i] of slot s; coef[log2(32 / N)][k] =
// 1 / (2 cos((2k + 1) pi / (2N))).
using VectorsFn = void (*)(const float* in, int in_stride, const float (*coef)[16], float* v, int v_stride);

// Constants of the Layer III long-block IMDCT.
struct ImdctConstants {
    float dct4_pre[18] = {};     // 1 / (2 cos((2k + 1) pi / 72))
    float dct2_18_odd[9] = {};   // 1 / (2 cos((2k + 1) pi / 36))
    float dct2_9[9][9] = {};     // cos(m (2k + 1) pi / 18)
};

// Long-block IMDCT with overlap-add and frequency inversion of subbands 0 to
// end_sb - 1 (a multiple of 4): xr[18 sb + k] is line k of subband sb,
// overlap[32 i + sb] overlap sample i (updated), and time sample i of
// subband sb goes to slots[sb * slot_stride + i].
using ImdctLongFn = void (*)(const ImdctConstants& t, const float* xr, const float* window, float* overlap,
                             float* slots, int slot_stride, int end_sb);

// Layer III requantisation of one run of lines: out[i] = powers[values[i]] x
// gain, where `powers` points at the entry of value 0 of a table that covers
// every value given.
using RequantiseFn = void (*)(const float* powers, const int* values, float gain, float* out, int count);

struct SynthesisKernels {
    const char* name;
    WindowFn window;
    VectorsFn vectors;
    ImdctLongFn imdct_long;
    RequantiseFn requantise;
};

// Processor groups, lowest first.
enum class CpuLevel { Portable = 0, Sse2 = 1, Avx2 = 2 };

const SynthesisKernels& synthesis_kernels(CpuLevel level);
// The process's processor level (ORVEX_CPU_LEVEL caps it), lowered to what
// the processor and the build run.
CpuLevel detect_cpu_level();
bool cpu_supports(CpuLevel level);

}  // namespace layerdec
