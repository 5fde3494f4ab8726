#pragma once
// A play item without a path names absolute disc sectors: they are read
// through the disc manager, inside the caller's disc-access lock, behind the
// same file interface the VOB files use.
#include <cstdint>
#include <memory>

#include "File.h"

class IDiscManager;
namespace platform {
class CriticalSection;
}

namespace stagehand {

// Reads whole 2048-byte sectors only: a read of a partial sector returns 0.
// Not thread-safe; the engine's callers are serialised.
std::unique_ptr<platform::File> open_disc_sectors(IDiscManager* disc, platform::CriticalSection* lock);

}  // namespace stagehand
