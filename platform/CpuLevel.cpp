/*
 * Probes the processor from the widest instruction set down, then fixes one level for the whole
 * process on first use, so later changes of the setting have no effect.
 */
#include "CpuLevel.h"

#include <algorithm>
#include <string>

#include "Settings.h"

namespace platform {

CpuLevel detected_cpu_level() {
#if defined(__x86_64__) || defined(__i386__)
    if (__builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
        __builtin_cpu_supports("avx512dq") && __builtin_cpu_supports("avx512vl"))
        return CpuLevel::Avx512;
    if (__builtin_cpu_supports("avx2")) return CpuLevel::Avx2;
    if (__builtin_cpu_supports("sse2")) return CpuLevel::Sse2;
#endif
    return CpuLevel::Portable;
}

CpuLevel process_cpu_level() {
    static const CpuLevel level = [] {
        const CpuLevel detected = detected_cpu_level();
        // The setting accepts only "0" to "3".
        const std::string forced = settings().get(Setting::CpuLevel);
        if (forced.empty()) return detected;
        // A forced level can lower the result but not raise it: "3" on an AVX2 processor stays
        // Avx2, while "1" gives Sse2.
        return std::min(detected, static_cast<CpuLevel>(forced[0] - '0'));
    }();
    return level;
}

}  // namespace platform
