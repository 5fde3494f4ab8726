#pragma once
// Errors of the engine components: their own result code, and the answer
// to an engine error message (2027), the last error of the engine that
// raised it, read through the component that binds it.
#include <cstdint>

#include "ResultCodes.h"

class TNavigator;
class TCdpilotigator;

namespace engine {

// The components' own code: a file name longer than the engine's name field
// (127 characters). The file is refused, never cut.
inline constexpr orvex::ResultCode kFileNameTooLong = orvex::family::Filereel | 0x100;

// The control panel's medium (0 none, 1 DVD-Video, 2 Video CD 2.0, 3 Video
// CD 1.x, 4 audio CD, 5 file play, 6 media graph).
enum MediaType : int { kMediaNone = 0, kMediaDvd = 1, kMediaVcd2 = 2, kMediaVcd1 = 3, kMediaAudioCd = 4,
                       kMediaFile = 5, kMediaGraph = 6 };

// A Video CD's error comes from its navigator, a DVD's (or a media graph's)
// from the DVD component; the other media raise no 2027 (0).
std::uint32_t EngineErrorFor(int media_type, TNavigator* dvd, TCdpilotigator* vcd);

}  // namespace engine
