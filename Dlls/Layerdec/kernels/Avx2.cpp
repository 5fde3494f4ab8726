// AVX2 synthesis kernels: the portable template compiled for 256-bit
// vectors (multiply and add kept apart, as in the portable build, so the
// results are the same bytes).
#include "SynthesisKernels.h"
#include "WindowKernel.h"

namespace layerdec {
namespace {

void window_float(const float* const* rows, const float* window, float* acc) { kernel::window_sum(rows, window, acc); }
void window_double(const double* const* rows, const double* window, double* acc) {
    kernel::window_sum(rows, window, acc);
}

constexpr SynthesisKernels kAvx2{"avx2", window_float, window_double};

}  // namespace

const SynthesisKernels* avx2_synthesis_kernels() { return &kAvx2; }

}  // namespace layerdec
