// Portable synthesis kernels (the x86-64 baseline, SSE2) and the choice of
// processor group.
#include <cstdlib>
#include <cstring>

#include "SynthesisKernels.h"
#include "WindowKernel.h"

namespace layerdec {

const SynthesisKernels* avx2_synthesis_kernels();

namespace {

void window_float(const float* const* rows, const float* window, float* acc) { kernel::window_sum(rows, window, acc); }
void window_double(const double* const* rows, const double* window, double* acc) {
    kernel::window_sum(rows, window, acc);
}

void dct_float(const float* in, const float* matrix, float* out) { kernel::dct32(in, matrix, out); }

constexpr SynthesisKernels kPortable{"portable", window_float, window_double, dct_float};

}  // namespace

bool cpu_supports(CpuLevel level) {
    switch (level) {
        case CpuLevel::Portable: return true;
        case CpuLevel::Avx2: return avx2_synthesis_kernels() && __builtin_cpu_supports("avx2");
    }
    return false;
}

CpuLevel detect_cpu_level() {
    const char* forced = std::getenv("ORVEX_LAYERDEC_CPU");
    if (forced && std::strcmp(forced, "portable") == 0) return CpuLevel::Portable;
    return cpu_supports(CpuLevel::Avx2) ? CpuLevel::Avx2 : CpuLevel::Portable;
}

const SynthesisKernels& synthesis_kernels(CpuLevel level) {
    if (level == CpuLevel::Avx2 && cpu_supports(CpuLevel::Avx2)) return *avx2_synthesis_kernels();
    return kPortable;
}

}  // namespace layerdec
