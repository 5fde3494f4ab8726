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

// Exported by each decoder library (extern "C"):
//   std::int32_t AUDIODEC_Create(IAudioDec** out);   0, or 1 without memory
//   std::int32_t AUDIODEC_Destroy(IAudioDec* obj);   0, or -1 for a foreign object
using AudioDecCreateFn = std::int32_t (*)(IAudioDec** out);
using AudioDecDestroyFn = std::int32_t (*)(IAudioDec* obj);
