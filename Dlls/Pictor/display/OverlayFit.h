#pragma once
#include <cstdint>
#include <optional>

#include "Geometry.h"
#include "Overlay.h"

// Fitting the overlay's source and destination rectangles to what the
// display's overlay can do. Pure functions of their arguments; the video
// module reads the capabilities before every fit and calls these under its
// display lock. Stretch factors are in thousandths (1000 = 1.0).
namespace orvex::pictor {

// The capabilities the fit works with: the display's own when it reports an
// overlay, else an assumed overlay that can stretch (the display may still
// refuse a placement, which the caller handles).
platform::OverlayCaps EffectiveOverlayCaps(const std::optional<platform::OverlayCaps>& reported);

// Shrinks the source so the display can show it in the destination:
// with stretch hardware (and no no-stretch mark) and a minimum stretch m,
// a source too wide for it becomes destination x 1000 / (m + 1) wide (the
// height likewise); otherwise a source larger than the destination is
// cropped to the destination's size. Then the source left is rounded up to
// the boundary alignment, the width down to the size alignment (at least 16)
// and the height down to a multiple of 4.
Rect FitSourceRect(Rect source, const Rect& destination, const platform::OverlayCaps& caps, bool noStretchMark);

// Shrinks a destination that would stretch the source beyond the maximum
// stretch M to source x M / 1000 (width and height alike), then rounds its
// left down to the destination boundary alignment and its width up to the
// destination size alignment.
Rect FitDestRect(const Rect& source, Rect destination, const platform::OverlayCaps& caps);

// Cuts the parts of the destination outside the screen and the matching
// parts of the source, at the current scale.
void ClipToScreen(Rect& source, Rect& destination, const Rect& screen);

// Letterbox: an eighth of the height off the top, then an eighth of what is
// left off the bottom.
Rect LetterboxRect(Rect destination);

struct OutputSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// The size the overlay shows: the fitted source, at most the shown width
// (pan-scan width with pan-scan on, else the picture width) and the picture
// height. Empty (0) when the fitted source is empty.
OutputSize OverlayOutputSize(const Rect& fittedSource, std::uint32_t shownWidth, std::uint32_t pictureHeight);

}  // namespace orvex::pictor
