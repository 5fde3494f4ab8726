#pragma once
// Sonora: the audio host. The splitter loads it at its first audio packet,
// calls SONORA_Open with a zeroed AudioInterface record whose five splitter
// callbacks are set, and from then on drives it through the eight operation
// slots that SONORA_Open writes into the record. Sonora pulls whole PES
// packets through ReadData / PeekData, decodes AC-3 (Chorus) and MPEG audio
// (Layerdec) through IAudioDec, converts DVD LPCM itself, plays 16-bit PCM
// through the platform's wave output and reports the played time through
// OnClock, which is the master clock of the chain.
#include <cstdint>

#include "AudioInterface.h"
#include "Export.h"
#include "ResultCodes.h"

namespace sonora {

// Results of SONORA_Open (the host's status word) and of the slots.
inline constexpr orvex::ResultCode kNoMemory = orvex::family::Sonora | 0x0;        // host could not be made
inline constexpr orvex::ResultCode kCodecOpenFailed = orvex::family::Sonora | 0x1; // decoder libraries
inline constexpr orvex::ResultCode kRingFailed = orvex::family::Sonora | 0x2;      // input ring allocation
inline constexpr orvex::ResultCode kWrongState = orvex::family::Sonora | 0x5;      // no instance / closed
inline constexpr orvex::ResultCode kUnknownParam = orvex::family::Sonora | 0x6;    // id (or a null value)
inline constexpr orvex::ResultCode kOutputFailed = orvex::family::Sonora | 0x7;    // wave output would not open
inline constexpr orvex::ResultCode kFailed = 0xFFFFFFFFu;  // null record or callbacks, event or thread failure

// Parameter ids of AudioInterface::SetParam / GetParam. Values are int32.
enum AudioParam : std::int32_t {
    FramesDecoded = 1,   // get: frames decoded since the last counter reset
    OutputBacklog = 2,   // get: two ints: bytes in the input ring, output buffers not yet played
    InputForm = 3,       // set: 0 or 1 program-stream PES packets, 2 raw elementary audio
    StreamType = 4,      // set: 0 AC-3, 1 MPEG audio, 2 LPCM
    StreamNumber = 5,    // set: sub-stream number 0..7
    Ac3ByteSwap = 6,     // set: 1 (default) AC-3 arrives in stream byte order
    Ac3Passthrough = 8,  // 8..13: AC-3 decoder settings 1..6 (compression, 3 scales, downmix, dual mono)
    Ac3StereoMode = 14,  // set: with output mode 2, 1 gives the decoder's Lt/Rt output (mode 0)
    OutputMode = 15,     // set/get: 1..7 (others ignored); default 2
    ExtraChannel = 17,   // set/get: non-zero adds one output channel (LFE); default 0
    ReopenCodec = 18,    // set: reset the MPEG decoder at the next Play from Stopped
};

// Output mode -> full-band channel count, shared with both decoders.
inline constexpr int kOutputChannelTable[8] = {2, 1, 2, 3, 3, 4, 4, 5};

}  // namespace sonora

// Opens the one audio host of the process for `record` (owner may be null).
// 0 when an instance already exists (the record is left untouched) or on
// success (the eight slots are written); otherwise the failure code, with
// nothing left behind and the slots untouched.
ORVEX_EXPORT orvex::ResultCode SONORA_Open(platform::MessageTarget* owner, AudioInterface* record);
