// Builds for processors without an AVX2 variant.
#include "TransformKernels.h"

namespace chorus {

const TransformKernels* Avx2TransformKernels() { return nullptr; }

}  // namespace chorus
