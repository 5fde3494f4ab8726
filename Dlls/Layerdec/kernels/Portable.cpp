// Portable synthesis kernels and the choice of processor group.
#include <string>

#include "CpuLevel.h"
#include "SynthesisKernels.h"
#include "ImdctKernel.h"
#include "WindowKernel.h"

namespace layerdec {

// Supplies the scalar kernel table and picks the table for a processor level. detect_cpu_level
// turns the process's level into one that can run here, and synthesis_kernels maps a level to its
// routines, checking support again because callers may pass a level of their own.
const SynthesisKernels* sse2_synthesis_kernels();
const SynthesisKernels* avx2_synthesis_kernels();

namespace {

// One subband at a time.
void imdct_long(const ImdctConstants& t, const float* xr, const float* window, float* overlap, float* slots,
                int slot_stride, int end_sb) {
    for (int sb = 0; sb < end_sb; ++sb) {
        float ov[18], out[18];
        // The overlap of one subband lies 32 floats apart, while the kernel wants it contiguous,
        // hence the copy in and back out.
        for (int i = 0; i < 18; ++i) ov[i] = overlap[32 * i + sb];
        kernel::imdct_long(t, xr + 18 * sb, window, ov, out);
        for (int i = 0; i < 18; ++i) overlap[32 * i + sb] = ov[i];
        for (int i = 0; i < 18; ++i) slots[sb * slot_stride + i] = (sb & 1) && (i & 1) ? -out[i] : out[i];
    }
}

constexpr SynthesisKernels kPortable{"portable", kernel::window_block8, kernel::synthesis_vectors8, imdct_long, kernel::requantise_run};

}  // namespace

bool cpu_supports(CpuLevel level) {
    switch (level) {
        case CpuLevel::Portable: return true;
        // A null table rules the level out before the processor is asked.
        case CpuLevel::Sse2: return sse2_synthesis_kernels() && __builtin_cpu_supports("sse2");
        case CpuLevel::Avx2: return avx2_synthesis_kernels() && __builtin_cpu_supports("avx2");
    }
    return false;
}

CpuLevel detect_cpu_level() {
    // The process's level, lowered to what this build holds.
    const auto level = static_cast<CpuLevel>(platform::process_cpu_level());
    // Levels are tried from the highest down, so Avx2 without support can still yield Sse2.
    if (level >= CpuLevel::Avx2 && cpu_supports(CpuLevel::Avx2)) return CpuLevel::Avx2;
    if (level >= CpuLevel::Sse2 && cpu_supports(CpuLevel::Sse2)) return CpuLevel::Sse2;
    return CpuLevel::Portable;
}

const SynthesisKernels& synthesis_kernels(CpuLevel level) {
    if (level == CpuLevel::Avx2 && cpu_supports(CpuLevel::Avx2)) return *avx2_synthesis_kernels();
    if (level == CpuLevel::Sse2 && cpu_supports(CpuLevel::Sse2)) return *sse2_synthesis_kernels();
    // An unsupported Avx2 request lands here directly, without trying Sse2.
    return kPortable;
}

}  // namespace layerdec
