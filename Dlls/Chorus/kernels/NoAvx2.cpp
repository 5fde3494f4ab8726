// Builds for processors without x86-64's SSE2 and AVX2 variants.
#include "TransformKernels.h"

namespace chorus {

const TransformKernels* Sse2TransformKernels() { return nullptr; }
const TransformKernels* Avx2TransformKernels() { return nullptr; }

}  // namespace chorus
