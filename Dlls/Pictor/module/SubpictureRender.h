#pragma once
// The render thread's side of the subpicture: drawing the entry shown at
// the clock (and the button highlight) over a packed frame, and telling
// when the shown frame must be drawn again because that entry or the
// highlight changed. Both run with the display lock held.
#include <cstdint>

#include "SubpictureBlend.h"

namespace orvex::pictor {

// The time whose subpicture is drawn: a new frame's own stamp, or the
// clock when the shown picture is drawn again.
struct SubpictureTime {
    std::int64_t ticks = 0;
    bool expire = false;  // entries that ended before ticks are done with
};

// True while the shown picture stands (a still, a pause, the end of the
// stream, frame by frame): then the subpicture of the clock is drawn over
// it. In play the next frame brings the change, and a clock running ahead
// of late frames is not looked at.
bool SubpictureStill();

void DrawSubpictureOver(const BlendSurface& surface, const BlendPicture& picture, const BlendGeometry& geometry,
                        SubpictureTime time);

// For a still picture: true when what DrawSubpictureOver would draw at the
// clock differs from what it drew last; waitMs: until the next entry starts
// or ends (kNever: none).
bool SubpictureRedrawDue(std::uint32_t& waitMs);

// In play: true when a subpicture unit (or its highlight) of the shown
// picture's own time came after that picture was drawn (a menu's first
// picture can be decoded before its button unit): it is drawn again at once
// rather than a frame later.
bool SubpictureLateForShownPicture(std::int64_t shownTime);

}  // namespace orvex::pictor
