#pragma once
// Cdstage: the Video CD presentation engine. It plays one play item at a
// time for the Video CD navigator: an MPEG file of the disc read by name
// (file mode), or a range of raw 2352-byte sectors read through the disc
// manager (disc mode). The navigator's worker drives it by calling
// IVideoCdPresenter::Process, which reads ahead into the raw sector
// ring and copies 2048-byte packs into the splitter's input ring. Fast scan
// jumps through the item by whole sectors, led by the splitter's verdicts.
// Its one thread sits in the splitter's play-out wait at an item's end, so
// the navigator's worker never does.
//
// Any operation may come from another thread while Process runs: the
// presenter keeps no lock while it waits, reads or calls the splitter or
// the disc manager, and every operation ends a pump that waits for room in
// the splitter's ring; Process never waits longer than 100 ms.
#include <cstdint>

#include "Export.h"
#include "Geometry.h"
#include "IVideoCdPresenter.h"
#include "ResultCodes.h"

namespace cdstage {

enum Code : std::uint32_t {
    kOk = 0,
    kNoMemory = orvex::family::Cdstage,       // 0xF0000
    kBadArgument = 0xF0001,                   // null out-pointer, seek outside the item, unknown rate
    kDataEnded = 0xF0002,                     // rate change after the item's data was all sent
    kNoSplitter = 0xF0003,                    // splitter library, export or record missing
    kNoDiscManagerEntry = 0xF0004,            // DvdMgr_Create not exported
    kDiscManagerFailed = 0xF0005,             // the disc manager reports an error
    kNoDiscManagerLibrary = 0xF0006,          // the disc manager library cannot be loaded
    kItemUnreadable = 0xF0007,                // the item's file cannot be opened: the item ends at once
    kSectorsUnreadable = 0xF0008,             // the item's sectors could not all be read (cut short, zeroed, garbled)
};

// Rates in thousandths of normal speed.
inline constexpr std::int32_t kNormalRate = 1000;
inline constexpr std::int32_t kSlowRate = 500;
inline constexpr std::int32_t kBackwardBase = 50000;  // 52000, 54000, 58000

}  // namespace cdstage

// SetParam id 2 (window update): the record's words 4 to 7 are the
// destination rectangle and word 8 a flag, both passed to the splitter.
struct CdstageWindowRecord {
    orvex::Rect Source;
    orvex::Rect Dest;
    std::int32_t Flag;
};

// Destroys an existing presenter, makes a new one and keeps it as the
// library's presenter; null without memory. Check GetLastError().
ORVEX_EXPORT IVideoCdPresenter* CdstageEngine_New(const Cdstage::tagCreateParam* param);
// kBadArgument for a null out-pointer; kNoMemory; else the construction
// status: on a non-zero status the presenter is destroyed and *out is null.
ORVEX_EXPORT std::uint32_t CdstageEngine_Create(const Cdstage::tagCreateParam* param, IVideoCdPresenter** out);
// Destroys the library's presenter when `engine` is it. Returns 0.
ORVEX_EXPORT std::uint32_t CdstageEngine_Destroy(IVideoCdPresenter* engine);
