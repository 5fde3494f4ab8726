// Fuzz target over the demultiplexer: any bytes in the input ring, parsed
// to their end at normal speed with the decoder doubles behind it.
#include <cstdint>
#include <cstring>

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    SpInterface& r = splitter();
    if (!r.RingBase) return 0;
    r.Stop();
    r.Reset();
    if (size >= SpInterface::kRingSize) size = SpInterface::kRingSize - 1;
    if (size) std::memcpy(r.RingBase, data, size);
    r.WriteIndex = static_cast<std::uint32_t>(size);
    r.EndOfInput = 1;
    // Parse in this thread: running state, then demultiplex until the input is used up.
    if (sieve::detect_stream_kind() != 0) return 0;
    sieve::g_sieve->play_state = sieve::kRunning;
    sieve::g_sieve->parsing.reset();
    for (int i = 0; i < 10000; ++i) {
        orvex::ResultCode code = sieve::demux_once();
        if (code != sieve::kShortOfData && code != sieve::kSinkFull && code != sieve::kRetryLater) break;
    }
    sieve::g_sieve->play_state = sieve::kStopped;
    return 0;
}
