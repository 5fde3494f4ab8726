#pragma once
// Helmsman: the DVD navigator. This header grows with the navigator; for now
// it holds the result codes that the information-file side reports.
#include "ResultCodes.h"

namespace helmsman {

using orvex::ResultCode;
using orvex::kOk;

inline constexpr ResultCode kNoDiscFolder = orvex::family::Helmsman | 0x03;      // no folder given
inline constexpr ResultCode kNoPresEngine = orvex::family::Helmsman | 0x06;      // drive search without an engine
inline constexpr ResultCode kNotADrive = orvex::family::Helmsman | 0x07;         // a drive letter below "A"
inline constexpr ResultCode kNoVideoManager = orvex::family::Helmsman | 0x08;    // no readable VIDEO_TS.IFO/.INF/.BUP

}  // namespace helmsman
