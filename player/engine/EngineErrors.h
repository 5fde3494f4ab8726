#pragma once
// Result codes the engine components give of their own, beside the codes
// they pass on from their engines.
#include "ResultCodes.h"

namespace engine {

// A file name longer than the engine's name field (127 characters): the
// file is refused, never cut.
inline constexpr orvex::ResultCode kFileNameTooLong = orvex::family::Filereel | 0x100;

}  // namespace engine
