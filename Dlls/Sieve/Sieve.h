#pragma once
// Sieve: the stream splitter. One producer a process fills the 1 MiB input
// ring of its SpInterface record; the splitter's parsing thread demultiplexes
// program streams, MPEG-1 system streams, RIFF-wrapped program streams,
// 188-byte transport streams and video or audio elementary streams, and
// feeds the video decoder (Pictor) and the audio host (Sonora), which it
// loads by name on the first packet of their kind.
#include <cstdint>

#include "Export.h"
#include "ResultCodes.h"
#include "SpInterface.h"
#include "SplitterIds.h"

namespace sieve {

using orvex::ResultCode;
using orvex::kOk;

// Result codes and parameter types are shared with the producers
// (SplitterIds.h).
namespace param = ::sp::param;
using ::sp::kNotInitialised;
using ::sp::kEndOfData;
using ::sp::kNoThread;
using ::sp::kNoMemory;
using ::sp::kUnknownStream;
using ::sp::kAllSinksFailed;
using ::sp::kVideoStreamFailed;
using ::sp::kAudioStreamFailed;
using ::sp::kNoCaptionText;
using ::sp::kNullArgument;
using ::sp::kNoVideoDecoder;
using ::sp::kScanPicture;
using ::sp::kScanPictureSameTime;
using ::sp::kAudioLibraryMissing;
using ::sp::kAudioEntryMissing;
using ::sp::kVideoLibraryMissing;
using ::sp::kVideoEntryMissing;
using ::sp::kShortOfData;
using ::sp::kSinkFull;
using ::sp::kRetryLater;
using ::sp::kScanContinues;
using ::sp::kScanPacketSkipped;

}  // namespace sieve

// Fills the producer's record (ring, indices, lock, the 20 operations) and
// starts the parsing thread. 0, kNoMemory or kNoThread. A second call in a
// process closes the first splitter first.
ORVEX_EXPORT orvex::ResultCode SP_Initialize(SpInterface* record);
