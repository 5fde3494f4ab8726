/*
 * Stores decoder settings by numeric id, converting each from the caller's untyped memory to the
 * field's own form, and reads them back as 32-bit integers. Set replaces values above a field's
 * upper limit with a fixed fallback instead of reporting an error, so Get can return something
 * other than what was set.
 */
#include "Ac3Params.h"

#include <cstring>

#include "Chorus.h"

namespace chorus {

namespace {

// Copying by memcpy lets the caller's pointer have any alignment; exactly two bytes are read.
std::int16_t ReadInt16(const void* value) {
    std::int16_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

std::int32_t ReadInt32(const void* value) {
    std::int32_t v;
    std::memcpy(&v, value, sizeof v);
    return v;
}

double ReadScale(const void* value) {
    // 128 is unity, so 64 gives 0.5. The unsigned cast makes a negative input huge, and it ends at
    // 1.0.
    double s = static_cast<std::uint32_t>(ReadInt32(value)) / 128.0;
    return s > 1.0 ? 1.0 : s;
}

}  // namespace

std::int32_t Ac3Params::Set(std::int32_t id, const void* value) {
    if (value == nullptr) return 0;
    switch (static_cast<Ac3Param>(id)) {
    case Ac3Param::CompressionMode: {
        std::int16_t v = ReadInt16(value);
        compressionMode = v > 3 ? std::int16_t{2} : v;
        break;
    }
    case Ac3Param::Scale1: scale1 = ReadScale(value); break;
    case Ac3Param::Scale2: scale2 = ReadScale(value); break;
    case Ac3Param::Scale3: scale3 = ReadScale(value); break;
    case Ac3Param::StereoDownmix: {
        std::int16_t v = ReadInt16(value);
        stereoDownmix = v > 4 ? std::int16_t{3} : v;
        break;
    }
    case Ac3Param::DualMonoSelect: {
        std::int16_t v = ReadInt16(value);
        dualMonoSelect = v > 3 ? std::int16_t{0} : v;
        break;
    }
    case Ac3Param::Reserved7: reserved7 = ReadInt32(value); break;
    // The fallback here is 2, not the initial value of 7: setting 9 stores 2.
    case Ac3Param::OutputMode: {
        std::int16_t v = ReadInt16(value);
        outputMode = v > 8 ? std::int16_t{2} : v;
        break;
    }
    // Tested at full width before narrowing, so 65536 counts as on although its low 16 bits are
    // zero.
    case Ac3Param::Lfe: lfe = ReadInt32(value) != 0 ? 1 : 0; break;
    // Reads six 32-bit entries, so the caller's array must be that long; the positions are not
    // checked here.
    case Ac3Param::ChannelMap: std::memcpy(channelMap, value, sizeof channelMap); break;
    default: break;
    }
    return 0;
}

std::int32_t Ac3Params::Get(std::int32_t id, std::int32_t* out) const {
    if (out == nullptr) return 0;
    switch (static_cast<Ac3Param>(id)) {
    case Ac3Param::CompressionMode: *out = compressionMode; break;
    // Exact for stored 0..128, as dividing by 128 loses nothing in a double; a scale set as 200
    // reads back as 128.
    case Ac3Param::Scale1: *out = static_cast<std::int32_t>(scale1 * 128.0); break;
    case Ac3Param::Scale2: *out = static_cast<std::int32_t>(scale2 * 128.0); break;
    case Ac3Param::Scale3: *out = static_cast<std::int32_t>(scale3 * 128.0); break;
    case Ac3Param::StereoDownmix: *out = stereoDownmix; break;
    case Ac3Param::DualMonoSelect: *out = dualMonoSelect; break;
    case Ac3Param::OutputMode: *out = outputMode; break;
    case Ac3Param::Lfe: *out = lfe; break;
    case Ac3Param::Zero: *out = 0; break;
    default: break;  // 7, 10 and unknown ids leave *out untouched
    }
    return 0;
}

}  // namespace chorus
