// The library's exports: the one decoder object of the process, its
// processor probe, and the decoder state it drives.
#include <memory>
#include <new>

#include "Ac3Core.h"
#include "Ac3Params.h"
#include "Chorus.h"
#include "Export.h"

namespace chorus {

namespace {

// Processor class: 0 no MMX, 1 Intel without MMX, 2 Intel with MMX, 3 Intel
// with SSE, 4 other vendor with MMX. Every x86-64 processor has SSE2, so
// this build always reports 3 or 4; all classes run the same routines.
std::int32_t DetectCpu() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_cpu_init();
    const bool intel = __builtin_cpu_is("intel");
    const bool mmx = __builtin_cpu_supports("mmx");
    const bool sse = __builtin_cpu_supports("sse");
    if (intel) return sse ? 3 : (mmx ? 2 : 1);
    return mmx ? 4 : 0;
#else
    return 0;
#endif
}

// The decoder state lives as long as the library: parameters set before a
// destroy stay in force for the next object.
Ac3Params g_params;
std::unique_ptr<Ac3Core> g_core;

class Ac3Decoder final : public IAudioDec {
public:
    Ac3Decoder() : m_cpuClass(DetectCpu()) {}

    std::int32_t GetStatus() override { return m_status; }

    std::int32_t Decode(const std::uint16_t* frame, std::int16_t* pcm) override {
        if (frame == nullptr || pcm == nullptr) return -1;
        if (frame[0] != 0x0B77) return 0;
        if (!g_core) return -1;
        // The caller passes one complete frame; its size comes from its header.
        const std::size_t words = 4096;
        Ac3Status s = g_core->DecodeFrame(frame, words, pcm, g_params);
        return s == Ac3Status::Ok || s == Ac3Status::NoSync ? 0 : -1;
    }

    std::int32_t GetParam(std::int32_t id, std::int32_t* out) override { return g_params.Get(id, out); }
    std::int32_t SetParam(std::int32_t id, const void* value) override { return g_params.Set(id, value); }

    std::int32_t cpuClass() const { return m_cpuClass; }

private:
    std::int32_t m_status = 0;
    std::int32_t m_cpuClass;
};

std::unique_ptr<Ac3Decoder> g_decoder;

}  // namespace

}  // namespace chorus

ORVEX_EXPORT std::int32_t AUDIODEC_Create(IAudioDec** out) {
    using namespace chorus;
    if (out == nullptr) return kCreateNoMemory;
    if (!g_decoder) {
        try {
            if (!g_core) g_core = std::make_unique<Ac3Core>();
            g_decoder = std::make_unique<Ac3Decoder>();
        } catch (const std::bad_alloc&) {
            return kCreateNoMemory;
        }
    }
    *out = g_decoder.get();
    return kCreateOk;
}

ORVEX_EXPORT std::int32_t AUDIODEC_Destroy(IAudioDec* obj) {
    using namespace chorus;
    if (obj == nullptr || !g_decoder) return 0;
    if (obj != g_decoder.get()) return -1;
    g_decoder.reset();
    return 0;
}
