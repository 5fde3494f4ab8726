#pragma once
// Chorus: the AC-3 (ATSC A/52) decoder library, loaded at run time by the
// audio host ("Chorus.dll" -> Chorus.so) and driven through IAudioDec.
//
// Decode(frame, pcm):
//   frame  one complete sync frame as 16-bit words in host order: word 0 is
//          the sync word 0x0B77 as a number (the host byte-swaps the A/52
//          byte stream). Bits are read from the most significant bit down.
//   pcm    receives 6 blocks x 256 sample frames of N interleaved int16,
//          N = full-band channels of OutputMode (+1 with Lfe). Output channel
//          c (logical L, C, R, Ls/S, Rs, LFE = 0..5) lands at ChannelMap[c]
//          inside each sample frame.
//   result 0 (also when word 0 is not a sync word: pcm untouched), -1 for a
//          corrupt frame (blocks finished before the fault stay in pcm) or
//          for OutputMode 8, which names no layout. A ChannelMap entry
//          outside 0..N-1 leaves that channel out.
// One decoder per process: AUDIODEC_Create hands out the same object until
// AUDIODEC_Destroy. All calls come from one thread.
#include <cstdint>

#include "IAudioDec.h"

namespace chorus {

// Parameter ids: Ac3Param, beside the interface (IAudioDec.h).
using ::Ac3Param;

// Full-band output channels of each OutputMode 0..7.
inline constexpr int kOutputChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

inline constexpr int kSamplesPerFrame = 1536;

// AUDIODEC_Create results.
inline constexpr std::int32_t kCreateOk = 0;
inline constexpr std::int32_t kCreateNoMemory = 1;

}  // namespace chorus

extern "C" std::int32_t AUDIODEC_Create(IAudioDec** out);
extern "C" std::int32_t AUDIODEC_Destroy(IAudioDec* obj);
