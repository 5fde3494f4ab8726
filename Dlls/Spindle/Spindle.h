#pragma once
// Spindle: the disc manager library. DvdMgr_Create hands every caller the
// same use-counted IDiscManager; DvdMgr_Destroy drops one use and destroys
// the object at the last. After DvdMgr_Create a caller checks
// GetLastError(): 4 means the computer has no CD or DVD drive (the object
// is still counted and must be destroyed).
#include <cstdint>

#include "Export.h"
#include "IDiscManager.h"

namespace spindle {

enum Code : std::uint32_t {
    kOk = 0,
    kOutOfMemory = 2,       // DvdMgr_Create (returned, not stored)
    kBadArgument = 3,       // DvdMgr_Destroy of another pointer; no path or null out-pointer (not stored)
    kNoDrive = 4,           // no CD or DVD drive found
    kBadDriveIndex = 6,     // drive index or letter out of range, or no drive
    kNoCurrentDrive = 7,
    kReadFailed = 18,       // Read, ReadRaw, and the sector reads of GetFileSector
    kFileNotFound = 23,     // GetFileSector: another drive, or no such folder or file
    kStructureFailed = 24,  // GetMagicNumber
    kMediaEventFailed = 25, // GetMediaEvent
};

// Media event codes that GetMediaEvent writes.
enum MediaEvent : std::int32_t { kNoChange = 0, kEjectRequest = 1, kNewMedia = 2, kMediaRemoval = 3 };

}  // namespace spindle

using DvdMgrCreateFn = std::uint32_t (*)(IDiscManager** manager);
using DvdMgrDestroyFn = std::uint32_t (*)(IDiscManager* manager);

ORVEX_EXPORT std::uint32_t DvdMgr_Create(IDiscManager** manager);
ORVEX_EXPORT std::uint32_t DvdMgr_Destroy(IDiscManager* manager);
