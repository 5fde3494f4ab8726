#pragma once
// The render thread's side of the subpicture: drawing the entry shown at
// the clock (and the button highlight) over a packed frame, and telling
// when the shown frame must be drawn again because that entry or the
// highlight changed. Both run with the display lock held.
#include <cstdint>

#include "SubpictureBlend.h"

namespace orvex::pictor {

void DrawSubpictureOver(const BlendSurface& surface, const BlendPicture& picture, const BlendGeometry& geometry);

// True when what DrawSubpictureOver would draw now differs from what it
// drew last; waitMs: until the next entry starts or ends (kNever: none).
bool SubpictureRedrawDue(std::uint32_t& waitMs);

}  // namespace orvex::pictor
