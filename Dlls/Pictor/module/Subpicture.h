#pragma once
// The subpicture and caption slots: play state, palette, button highlight
// and stream selection of the subpicture side. The decoding thread is
// SubpictureDecoder's; the render thread draws its entries
// (SubpictureRender.h).
#include <cstdint>

#include "SubpictureBlend.h"

#include "ResultCodes.h"

namespace orvex::pictor {

orvex::ResultCode VM_SubpicOpen();
orvex::ResultCode VM_SubpicClose();
orvex::ResultCode VM_SubpicPlay();
orvex::ResultCode VM_SubpicPause();
orvex::ResultCode VM_SubpicStop();

void SetSubpicturePalette(const std::uint8_t* entries);  // 16 x {0, Y, Cr, Cb}
void SetSubpictureHighlight(const std::uint8_t* record);  // 36 bytes
void SetSubpictureSelection(std::int32_t displayEnabled, std::int32_t shown, std::int32_t recognised);

struct SubpictureSelection {
    bool displayEnabled = false;  // units of the shown stream are drawn
    std::int32_t shown = 255;     // sub-stream numbers, 255 none
    std::int32_t recognised = 255;
};
SubpictureSelection CurrentSubpictureSelection();
// A forced start shows this and later units until the next selection.
void EnableSubpictureDisplay();
// The button highlight when it is on at the clock (display lock held).
bool HighlightActiveAt(std::int64_t clock, HighlightLook& look);
void ResetSubpictureState();
// Ends the subpicture thread (VM_SubpicClose, VM_Close).
void StopSubpictureReader();
// True while the subpicture side plays units that a still hold waits for.
bool SubpictureHoldsDrain();
// Subpicture play state: 2 play, 3 pause, 4 stop.
std::int32_t SubpicturePlayState();
// The stored palette word of entry i: Cr << 16 | Cb << 8 | Y.
std::uint32_t SubpicturePaletteWord(int i);

}  // namespace orvex::pictor
