// Builds for processors without x86-64's SSE2, AVX2 and AVX-512 variants.
#include "TransformKernels.h"

namespace chorus {

const TransformKernels* Sse2TransformKernels() { return nullptr; }
const TransformKernels* Avx2TransformKernels() { return nullptr; }
const TransformKernels* Avx512TransformKernels() { return nullptr; }

}  // namespace chorus
