#pragma once
// cci32: the caption engine the Video CD caption controls drive. The real
// engine lies outside this system; this header fixes the one entry and the
// records the player passes through it. The library in this folder is a
// least stand-in (see README.md).
#include <cstddef>
#include <cstdint>

#include "Export.h"

namespace cci {

// Commands of CCISendCommand(command, value, pointer).
enum Command : std::int32_t {
    kOpen = 0,             // pointer: TCCI_OPEN_PARAM; non-zero = opened
    kClose = 2,
    kStart = 3,            // non-zero = started
    kIsChannel1 = 4,       // non-zero = channel present
    kIsChannel2 = 5,
    kSetChannel = 6,       // value: channel
    kSetStartSector = 7,   // value: first sector of the captioned item
    kMovePosition = 8,     // value: position
    kBrowserWindow = 9,    // value: parent window; result: the browser window
    kShowBrowser = 10,
    kHideBrowser = 11,
    kSetBrowserRect = 13,  // pointer: BrowserRect
    kGetBrowserRect = 14,  // pointer: BrowserRect, filled
    kRun = 15,             // value: position; result: a RunResult
    kGetDisplayInfo = 16,  // pointer: TCCI_DISPLAYINFO_PARAM, the next row
    kDisplayRows = 26,     // result: rows to display after kDisplay
    kSkipPosition = 27,    // result: where to skip to after kSkip
};

// Results of kRun; any other value: nothing to do.
enum RunResult : std::int32_t { kNothing = 0, kErase = 1, kDisplay = 2, kSkip = 3 };

inline constexpr int kMaxDisplayRows = 8;

#pragma pack(push, 1)
struct TCCI_OPEN_PARAM {
    std::uint32_t ParentWindow;
    char FileName[256];   // NUL-terminated, zero-filled
    std::uint16_t Channel;
};
static_assert(sizeof(TCCI_OPEN_PARAM) == 262);

struct TCCI_DISPLAYINFO_PARAM {
    std::uint16_t LinePosition;  // screen row of this caption row
    std::uint16_t Reserved;
    char Text[86];               // NUL-terminated
};
static_assert(sizeof(TCCI_DISPLAYINFO_PARAM) == 90);
static_assert(offsetof(TCCI_DISPLAYINFO_PARAM, Text) == 4);

struct BrowserRect {
    std::uint16_t Left, Top, Right, Bottom;
};
static_assert(sizeof(BrowserRect) == 8);
#pragma pack(pop)

}  // namespace cci

using CCISendCommandFn = std::int32_t (*)(std::int32_t command, std::int32_t value, void* pointer);

ORVEX_EXPORT std::int32_t CCISendCommand(std::int32_t command, std::int32_t value, void* pointer);
