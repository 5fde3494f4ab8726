#pragma once
// One demultiplexing pass over a whole file in the calling thread, for the
// benchmarks: the file goes through the splitter's input ring, the parse
// runs in this thread, and whenever a decoder ring is full it is emptied by
// moving its read index (with the time-stamp queue and the GOP table), as
// a decoder that drops everything would. The splitter must be initialised
// with the null decoders of bench/Sieve/null on the library search path.
#include <algorithm>
#include <cstdint>
#include <mutex>
#include <vector>

#include "ByteRing.h"
#include "SieveState.h"

namespace sieve_bench {

inline void empty_sinks() {
    sieve::State& s = *sieve::g_sieve;
    if (sieve::sink_runs(s.video_sink)) {
        VmInterface& vm = *s.vm;
        vm.VideoReadIndex.store(vm.VideoWriteIndex.load(std::memory_order_acquire), std::memory_order_release);
        vm.PtsReadIndex.store(vm.PtsWriteIndex.load(std::memory_order_acquire), std::memory_order_release);
        vm.GopReadIndex.store(vm.GopWriteIndex.load(std::memory_order_acquire), std::memory_order_release);
    }
    if (sieve::sink_runs(s.subpic_sink)) {
        VmInterface& vm = *s.vm;
        vm.SubpicReadIndex.store(vm.SubpicWriteIndex.load(std::memory_order_acquire), std::memory_order_release);
    }
    if (sieve::sink_runs(s.audio_sink)) {
        std::scoped_lock guard(s.audio_lock);
        s.audio_read.store(s.audio_write.load(std::memory_order_acquire), std::memory_order_release);
    }
}

// False when the stream kind is not recognised or the parse stops on an
// error before the end of the file.
inline bool demux_file(SpInterface& record, const std::vector<std::uint8_t>& data) {
    record.Stop();
    record.Reset();
    std::size_t at = 0;
    bool detected = false;
    for (;;) {
        std::uint32_t room =
            orvex::ring::free_room(record.ReadIndex, record.WriteIndex, SpInterface::kRingSize) - 1;
        std::uint32_t n = static_cast<std::uint32_t>(std::min<std::size_t>(room, data.size() - at));
        if (n) {
            std::uint32_t w = record.WriteIndex;
            orvex::ring::write_wrapped(record.RingBase, SpInterface::kRingSize, w, data.data() + at, n);
            record.WriteIndex = orvex::ring::advance(w, n, SpInterface::kRingSize);
            at += n;
        }
        if (at == data.size()) record.EndOfInput = 1;
        if (!detected) {
            std::scoped_lock guard(sieve::g_sieve->parse_mutex);
            if (sieve::detect_stream_kind(at == data.size()) != 0) return false;
            // Opened, not running: a full ring ends the pass at once and
            // this thread empties it, so no wait counts.
            sieve::g_sieve->play_state = sieve::kOpened;
            detected = true;
        }
        orvex::ResultCode code = sieve::parse_once().code;
        if (code == sieve::kSinkFull) {
            empty_sinks();
            continue;
        }
        if (code == sieve::kShortOfData && at < data.size()) continue;
        sieve::g_sieve->play_state = sieve::kStopped;
        return code == sieve::kEndOfData || code == sieve::kShortOfData;
    }
}

}  // namespace sieve_bench
