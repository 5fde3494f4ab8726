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

// Parameter ids of GetParam / SetParam, and the value each SetParam reads.
enum class Ac3Param : std::int32_t {
    CompressionMode = 1,  // int16: 0, 1 custom, 2 line, 3 RF (above 3 -> 2)
    Scale1 = 2,           // int32 x/128: cut scale, at most 1.0
    Scale2 = 3,           // int32 x/128: boost scale, at most 1.0
    Scale3 = 4,           // int32 x/128: overall output gain, at most 1.0
    StereoDownmix = 5,    // int16: karaoke row 0-3, 4 = no karaoke handling
    DualMonoSelect = 6,   // int16: 1+1 streams: 0 both, 1 first, 2 second, 3 mixed
    Reserved7 = 7,        // int32, stored only
    OutputMode = 8,       // int16: A/52 acmod of the output; 0 = Lt/Rt or 1+1
    Lfe = 9,              // int32: non-zero adds the LFE channel
    ChannelMap = 10,      // six int32: position of L, C, R, Ls, Rs, LFE
    Zero = 11,            // GetParam always yields 0
};

// Full-band output channels of each OutputMode 0..7.
inline constexpr int kOutputChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

inline constexpr int kSamplesPerFrame = 1536;

// AUDIODEC_Create results.
inline constexpr std::int32_t kCreateOk = 0;
inline constexpr std::int32_t kCreateNoMemory = 1;

}  // namespace chorus

extern "C" std::int32_t AUDIODEC_Create(IAudioDec** out);
extern "C" std::int32_t AUDIODEC_Destroy(IAudioDec* obj);
