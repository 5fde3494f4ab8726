#pragma once
// The parameter store of the decoder: written by SetParam at any time, read
// by the decoder at the start of every audio block.
#include <cstdint>

namespace chorus {

struct Ac3Params {
    std::int16_t compressionMode = 2;
    double scale1 = 1.0;  // cut scale, 0..1
    double scale2 = 1.0;  // boost scale, 0..1
    double scale3 = 1.0;  // output gain, 0..1
    std::int16_t stereoDownmix = 3;
    std::int16_t dualMonoSelect = 0;
    std::int32_t reserved7 = 0;
    std::int16_t outputMode = 7;
    std::int16_t lfe = 1;
    std::int32_t channelMap[6] = {0, 1, 2, 3, 4, 5};

    // Both return 0; unknown ids are ignored. `value` points at the type the
    // id takes (see Ac3Param in Chorus.h); `out` may be left untouched.
    std::int32_t Set(std::int32_t id, const void* value);
    std::int32_t Get(std::int32_t id, std::int32_t* out) const;
};

}  // namespace chorus
