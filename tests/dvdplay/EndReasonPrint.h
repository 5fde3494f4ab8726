#pragma once
// Test messages name an end reason in words.
#include <ostream>

#include "PlayEnd.h"

namespace dvdplay {
inline void PrintTo(EndReason reason, std::ostream* os) { *os << end_reason_text(reason); }
}  // namespace dvdplay
