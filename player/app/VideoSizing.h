#pragma once
// The video window's size rules, as plain arithmetic on sizes and
// rectangles so they can be checked without a window: the picture size the
// video module reports, the 4:3 and 16:9 fits, following a resized client,
// the edges of a dragged frame, and keeping the window on the screen.
#include <QPoint>
#include <QRect>
#include <QSize>

namespace app {

enum class Aspect { Normal, Wide };  // 4:3, 16:9

// Grows one side so that the size has the aspect: if h * num < w * den the
// height follows the width, else the width follows the height.
QSize FitToAspect(QSize size, Aspect aspect);

// The window size for a picture the video module reports: `factor` is the
// stretch in thousandths; above 1000 the picture is scaled by it, one pixel
// more each side.
QSize ScaledPictureSize(int factor, int width, int height);

// The largest rectangle of the shape `aspect` (width to height) inside
// `area`, centred in it; `area` itself for an empty aspect.
QRect FitInside(const QRect& area, QSize aspect);

// A picture of `picture` pixels shown at `aspect`: its height kept, its
// width following; `picture` itself for an empty aspect.
QSize SizeAtAspect(QSize picture, QSize aspect);

// `rect` placed in `from` moved and scaled to the same place in `to`.
QRect MapBetween(const QRect& rect, const QRect& from, const QRect& to);

// Whether a screen of `size` is 4:3 or narrower, where a wide picture
// needs bars above and below.
bool NarrowScreen(QSize size);

// The sizes a new picture size gives.
struct PictureSizes {
    QSize picture;  // the scaled picture
    QSize normal;   // fitted to 4:3
    QSize wide;     // fitted to 16:9
};
PictureSizes SizesForPicture(int factor, int width, int height);

// The stored size of an aspect after the client became `client`: both
// sides changed fit as above; only the height changed (width as stored)
// sets the width from it; only the width changed sets the height from it;
// an unchanged client keeps the stored size.
QSize FollowClient(QSize client, QSize stored, Aspect aspect);

// Edges of a frame being dragged (the system's numbering).
enum class SizingEdge { Left = 1, Right = 2, Top = 3, TopLeft = 4, TopRight = 5, Bottom = 6, BottomLeft = 7,
                        BottomRight = 8 };

// A dragged frame rectangle brought to the aspect: a side edge makes the
// height follow, a top or bottom edge the width, a corner fits as a new
// picture does; the edge opposite to the dragged one stays. `stored`
// receives the new size.
QRect SizingRect(const QRect& dragged, SizingEdge edge, Aspect aspect, QSize* stored = nullptr);

// The top-left corner that keeps a window of `size` on a screen of
// `screen`: moved back left or up where it would stick out, never below 0.
QPoint KeptOnScreen(QPoint top_left, QSize size, QSize screen);

// Where the panel and the video window open when no positions were saved:
// the panel centred on the desktop's bottom edge, the video window centred
// above it, as low as lets a frame of `video` end at the panel's top edge
// and never above the desktop. On a desktop too small for both the video
// window keeps the top edge.
// The largest picture the window sizes itself to on its own: a 576-line
// picture at square pixels.
inline constexpr QSize kFullPictureSize{768, 576};

struct FirstPlaces {
    QPoint panel, video;
};
FirstPlaces FirstStartPlaces(const QRect& desktop, QSize panel, QSize video);

// The smallest frame a user may drag: frame borders plus 106 x 60 for a
// 16:9 picture with the aspect kept, else 80 x 60.
QSize MinimumTrackSize(QSize borders, bool keep_aspect, bool wide);

// The two black bars and the picture band of a letterboxed desktop: the
// top and bottom eighths are black.
struct Letterbox {
    QRect top, bottom, picture;
};
Letterbox LetterboxFor(QSize desktop);

}  // namespace app
