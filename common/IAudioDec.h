#pragma once
#include <cstdint>

// The audio decoder interface that both decoder libraries (AC-3 and MPEG
// audio) implement. The audio host binds AUDIODEC_Create / AUDIODEC_Destroy
// by name and drives the one decoder of the process through these slots.
class IAudioDec {
public:
    virtual ~IAudioDec() = default;
    // The status word; 0 for every object the factory hands out.
    virtual std::int32_t GetStatus() = 0;
    // Decodes one frame into interleaved 16-bit PCM: 0 or -1. The frame and
    // output layouts are given by each decoder library.
    virtual std::int32_t Decode(const std::uint16_t* frame, std::int16_t* pcm) = 0;
    // Parameters by id; unknown ids are ignored and both return 0.
    virtual std::int32_t GetParam(std::int32_t id, std::int32_t* out) = 0;
    virtual std::int32_t SetParam(std::int32_t id, const void* value) = 0;
};

// Parameter ids of the AC-3 decoder (Chorus), and the value each SetParam reads.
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

// Parameter ids of the MPEG audio decoder (Layerdec).
enum class MpaParam : std::int32_t {
    // int32 output mode 0-7 (0 = 1+1, 1 = 1/0, 2 = 2/0 ... 7 = 3/2); others
    // are ignored. Mode 1 gives one channel: a mix of both stream channels.
    OutputMode = 8,
    // int32: non-zero adds one position to every sample frame.
    ExtraChannel = 9,
    // six int32: positions of L, C, R, Ls, Rs, LFE in a sample frame; a
    // position outside 0..N-1 drops that channel. Set only.
    ChannelMap = 10,
    // Layer III reset: a non-null value pointer resynchronises (silence
    // until the bit reservoir is filled), null is the plain reset. Set only.
    Layer3Reset = 12,
    // int32 bytes handed with each following Decode call (0 = one frame).
    // Layer I decodes a second and third frame only when they lie wholly
    // within it.
    FrameBytes = 13,
};

// The number a parameter id travels as.
template <class Id>
constexpr std::int32_t param_id(Id id) { return static_cast<std::int32_t>(id); }

// Exported by each decoder library (extern "C"):
//   std::int32_t AUDIODEC_Create(IAudioDec** out);   0, or 1 without memory
//   std::int32_t AUDIODEC_Destroy(IAudioDec* obj);   0, or -1 for a foreign object
using AudioDecCreateFn = std::int32_t (*)(IAudioDec** out);
using AudioDecDestroyFn = std::int32_t (*)(IAudioDec* obj);
