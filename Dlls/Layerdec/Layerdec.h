#pragma once
// Layerdec: the MPEG audio decoder library (Layers I, II with the MPEG-2
// multichannel extension mixed to two channels, and Layer III at MPEG-1,
// MPEG-2 and the lowest sampling frequencies). The audio host loads
// "Layerdec.dll" (bin/Layerdec.so) by name, binds AUDIODEC_Create and
// AUDIODEC_Destroy and drives the one decoder of the process through
// IAudioDec. Calls come from one thread at a time.
//
// Decode(frame, pcm): `frame` points at the first byte of an MPEG audio
// frame (header first) given as bytes in stream order; the whole frame must
// be there (its length follows from the header). `pcm` receives signed
// 16-bit samples, N per sample frame, N = the output mode's full-band
// channels + the extra channel (2 by default): 384 sample frames per Layer I
// frame (up to three per call, see FrameBytes), 1152 for Layer II and
// MPEG-1 Layer III, 576 for Layer III at the lower sampling frequencies.
// Result 0, or -1 when the header is rejected (pcm untouched) or a Layer III
// frame gave no samples (its output zeroed).
#include <cstdint>

#include "Export.h"
#include "IAudioDec.h"

// Parameter ids: MpaParam, beside the interface (IAudioDec.h).

// Results of the interface operations.
inline constexpr std::int32_t kLayerdecOk = 0;
inline constexpr std::int32_t kLayerdecDecodeFailed = -1;
inline constexpr std::int32_t kLayerdecUnknownParam = 5;
inline constexpr std::int32_t kLayerdecNoMemory = 1;   // AUDIODEC_Create
inline constexpr std::int32_t kLayerdecForeignObject = -1;  // AUDIODEC_Destroy

extern "C" {
std::int32_t AUDIODEC_Create(IAudioDec** out);
std::int32_t AUDIODEC_Destroy(IAudioDec* obj);
}
