// Fuzz target over the demultiplexer: any bytes in the input ring, parsed
// to their end at normal speed with the decoder doubles behind it.
#include <cstdint>
#include <cstring>
#include <mutex>

#include "ByteRing.h"
#include "Library.h"
#include "SieveState.h"

namespace {

SpInterface& splitter() {
    static SpInterface record;
    static bool ready = [] {
        platform::set_library_search_path({platform::program_folder() + "/sieve-doubles"});
        return SP_Initialize(&record) == 0;
    }();
    (void)ready;
    return record;
}

// The doubles' captures of the last input, dropped so a long run keeps its memory.
void forget_captures() {
    static auto pictor = platform::Library::load("Pictor");
    static auto sonora = platform::Library::load("Sonora");
    if (pictor) pictor->function<void (*)(orvex::ResultCode, orvex::ResultCode)>("PictorDouble_Reset")(0, 0);
    if (sonora) sonora->function<void (*)(orvex::ResultCode)>("SonoraDouble_Reset")(0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpInterface& r = splitter();
    if (!r.RingBase) return 0;
    r.Stop();  // the last input left it running: the doubles stop reading before the reset
    r.Reset();
    forget_captures();
    if (size >= SpInterface::kRingSize) size = SpInterface::kRingSize - 1;
    if (size) std::memcpy(r.RingBase, data, size);
    r.WriteIndex = static_cast<std::uint32_t>(size);
    r.EndOfInput = 1;
    // Parse in this thread: running state, then demultiplex until the input is used up.
    {
        std::scoped_lock guard(sieve::g_sieve->parse_mutex);
        if (sieve::detect_stream_kind(true) != 0) return 0;
    }
    sieve::State& s = *sieve::g_sieve;
    s.play_state = sieve::kRunning;
    if (sieve::sink_runs(s.video_sink)) s.vm->Play();
    if (sieve::sink_runs(s.subpic_sink)) s.vm->SubpicPlay();
    for (int i = 0; i < 10000; ++i) {
        orvex::ResultCode code = sieve::parse_once().code;
        if (code != sieve::kShortOfData && code != sieve::kSinkFull && code != sieve::kRetryLater) break;
    }
    return 0;
}
