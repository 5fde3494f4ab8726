#pragma once
#include <array>

#include "DisplayKernels.h"

// The packer families of each twin, before they are arranged into the
// routine tables. Tests reach every twin through these to compare it with
// the portable reference of the same averaging.
namespace orvex::pictor::pack {

// Each array is indexed by (UYVY ? 8 : 0) + sign pattern.
struct PackFamilies {
    std::array<WeavePackFn, 16> weave;
    std::array<WeavePackFn, 16> weaveLineDrop;
    std::array<InterpPackFn, 16> interp;
    std::array<InterpPackFn, 16> interpLineDrop;
};

// Portable reference with truncating halves (the group 0 routines).
const PackFamilies& PortableTruncatingPackers();
// Portable reference with the rounding byte average (what groups 1-3 must
// match).
const PackFamilies& PortableRoundingPackers();
// SSE2 twin with the rounding byte average (groups 1, 2, 3 and the weave
// table).
const PackFamilies& Sse2Packers();
#if defined(__x86_64__)
// AVX2 twin of the SSE2 one, the same bytes; call only where the processor
// has AVX2.
const PackFamilies& Avx2Packers();
#endif

}  // namespace orvex::pictor::pack
