/*
 * Turns CPUID results into a feature word and, from that, picks the processor group once per
 * process. A Portable CPU level selects group 0 without probing.
 */
#include <cpuid.h>

#include <cstring>

#include "Kernels.h"
#include "CpuLevel.h"

namespace orvex::pictor {

std::uint32_t ProbeCpuFeatures() {
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(0, &eax, &ebx, &ecx, &edx)) return 0;
    std::uint32_t word = kCpuHasCpuid;
    char vendor[13] = {};
    // CPUID returns the vendor text in the order EBX, EDX, ECX; the thirteenth byte stays zero and
    // ends the string.
    std::memcpy(vendor, &ebx, 4);
    std::memcpy(vendor + 4, &edx, 4);
    std::memcpy(vendor + 8, &ecx, 4);
    if (eax < 1) return word;

    __get_cpuid(1, &eax, &ebx, &ecx, &edx);
    if (edx & (1u << 23)) word |= kCpuHasMmx;
    if (edx & (1u << 25)) word |= kCpuHasIntegerSse | kCpuHasSse;

    // Leaf 0x80000000 reports the highest extended leaf in EAX, so 0x80000001 is read only when it
    // exists.
    if (!__get_cpuid(0x80000000, &eax, &ebx, &ecx, &edx) || eax <= 0x80000000) return word;
    __get_cpuid(0x80000001, &eax, &ebx, &ecx, &edx);
    if (edx & (1u << 31)) word |= kCpuHas3DNow;
    // AMD's MMX extensions carry the byte average without SSE.
    if (std::strcmp(vendor, "AuthenticAMD") == 0 && !(word & kCpuHasIntegerSse) && (edx & (1u << 22))) {
        word |= kCpuHasIntegerSse;
    }
    return word;
}

ProcessorGroup SelectProcessorGroup() {
    static const ProcessorGroup group = platform::process_cpu_level() == platform::CpuLevel::Portable
                                            ? ProcessorGroup{0}
                                            : ProcessorGroupFromFeatures(ProbeCpuFeatures());
    return group;
}

}  // namespace orvex::pictor
