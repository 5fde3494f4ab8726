#pragma once
// The processor level of the decoders' pixel and sample kernels (Pictor,
// Chorus, Layerdec) and of the splitter's start-code search: one level for
// the whole process, so forcing the portable kernels makes every decoder
// portable at once.
namespace platform {

// Lowest first. Portable is plain C++, the reference every twin matches
// byte for byte.
// Avx512 is AVX-512 F, BW, DQ and VL, which every processor with AVX-512
// since its first server parts has.
enum class CpuLevel { Portable = 0, Sse2 = 1, Avx2 = 2, Avx512 = 3 };

// The highest level this processor runs.
CpuLevel detected_cpu_level();

// The level of this process, chosen once on first use: the processor's,
// or the lower level the setting ORVEX_CPU_LEVEL names.
CpuLevel process_cpu_level();

}  // namespace platform
