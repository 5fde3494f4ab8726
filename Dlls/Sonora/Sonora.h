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

// Parameter ids and event codes live with the record (AudioInterface.h).
using ::AudioParam;
using enum ::AudioParam;

// Output mode -> full-band channel count, shared with both decoders.
inline constexpr int kOutputChannelTable[8] = {2, 1, 2, 3, 3, 4, 4, 5};

}  // namespace sonora

// Opens the one audio host of the process for `record` (owner may be null).
// 0 when an instance already exists (the record is left untouched) or on
// success (the eight slots are written); otherwise the failure code, with
// nothing left behind and the slots untouched.
ORVEX_EXPORT orvex::ResultCode SONORA_Open(platform::MessageTarget* owner, AudioInterface* record);
