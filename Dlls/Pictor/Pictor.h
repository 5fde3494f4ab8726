#pragma once
// Pictor: the video decoder and display library. The splitter loads it by
// file name, allocates a VmInterface record (common/VmInterface.h), sets the
// record's ring pointers and NotifyCallback, and calls VM_Initialize, which
// fills the other operation slots. One video side per process.
#include <cstdint>

#include "Export.h"
#include "ResultCodes.h"
#include "VmInterface.h"

namespace pictor_result {
inline constexpr orvex::ResultCode Ok = 0;
inline constexpr orvex::ResultCode NullArgument = 0x1000000;      // null record or null value pointer
inline constexpr orvex::ResultCode NotInitialised = 0x1000001;    // VM_Open before VM_Initialize
inline constexpr orvex::ResultCode NoMmx = 0x1000002;             // the processor has no MMX
inline constexpr orvex::ResultCode ThreadFailed = 0x1000003;      // a thread could not be created
inline constexpr orvex::ResultCode TimerFailed = 0x1000004;       // the 5 ms clock timer could not be created
inline constexpr orvex::ResultCode EventFailed = 0x1000005;       // an event could not be created
inline constexpr orvex::ResultCode NoMemory = 0x1000006;          // memory could not be allocated
inline constexpr orvex::ResultCode NoDisplay = 0x1000007;         // no display object or primary surface
inline constexpr orvex::ResultCode NoOverlay = 0x1000008;         // no YUY2 or UYVY overlay surface
inline constexpr orvex::ResultCode NoClipper = 0x1000009;         // the clipper could not be made
inline constexpr orvex::ResultCode PlacementFailed = 0x100000C;   // the overlay could not be updated
inline constexpr orvex::ResultCode ColourKeyFailed = 0x100000D;   // the colour-key fill failed
inline constexpr orvex::ResultCode NoStretch = 0x100000E;         // no stretch hardware for the size
inline constexpr orvex::ResultCode OverlayRecreated = 0x100000F;  // recreated after a failed update
}  // namespace pictor_result

// Checks the processor, chooses the processor group and fills the record's
// operation slots. 0x1000002 without MMX (checked first), 0x1000000 for a
// null record.
ORVEX_EXPORT orvex::ResultCode VM_Initialize(VmInterface* record);
