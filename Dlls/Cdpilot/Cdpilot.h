#pragma once
// Cdpilot: the Video CD navigator. Its interface, records and ids are in
// common/IVideoCdNavigator.h (the owner binds them by name); this header
// declares the module's exports.
#include <cstdint>

#include "Export.h"
#include "IVideoCdNavigator.h"

// *out is cleared; kBadArgument for a null param, kNoMemory, else the new
// navigator's GetLastError(): a non-zero code destroys it (and *out stays
// null). An earlier navigator is destroyed first. The worker then starts
// the disc's first list (or its first track).
ORVEX_EXPORT std::uint32_t Cdpilot_Create(const Cdpilot::tagCreateParam* param, IVideoCdNavigator** out);
// Destroys the navigator when `navigator` is the process's one; returns 0.
ORVEX_EXPORT std::uint32_t Cdpilot_Destroy(IVideoCdNavigator* navigator);
