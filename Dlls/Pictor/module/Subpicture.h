#pragma once
// The subpicture and caption slots as the video side answers them while no
// subpicture decoder is built in: the side opens and changes state, holds
// no units, and delivers no caption text. While it is open a thread of its
// own takes what the splitter writes to the subpicture ring (waiting on
// &SubpicWriteIndex, signalling &SubpicReadIndex) and drops it, so the
// splitter never waits for room there. The palette, highlight and stream
// selection are kept for the decoder that will read them.
#include <cstdint>

#include "ResultCodes.h"

namespace orvex::pictor {

orvex::ResultCode VM_SubpicOpen();
orvex::ResultCode VM_SubpicClose();
orvex::ResultCode VM_SubpicPlay();
orvex::ResultCode VM_SubpicPause();
orvex::ResultCode VM_SubpicStop();
orvex::ResultCode VM_CaptionStart();
std::int32_t VM_CaptionGetText(char* text, std::int32_t* time);
void VM_CaptionStop();

void SetSubpicturePalette(const std::uint8_t* entries);  // 16 x {0, Y, Cr, Cb}
void SetSubpictureHighlight(const std::uint8_t* record);  // 36 bytes
void SetSubpictureSelection(std::int32_t forcedOnly, std::int32_t shown, std::int32_t recognised);
void ResetSubpictureState();
// Ends the subpicture ring's reader (VM_SubpicClose, VM_Close).
void StopSubpictureReader();
// True while the subpicture side plays units that a still hold waits for.
bool SubpictureHoldsDrain();
// Subpicture play state: 2 play, 3 pause, 4 stop.
std::int32_t SubpicturePlayState();
// The stored palette word of entry i: Cr << 16 | Cb << 8 | Y.
std::uint32_t SubpicturePaletteWord(int i);

}  // namespace orvex::pictor
