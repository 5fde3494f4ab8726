/*
 * Works out window and picture sizes in integer pixels, with no state kept between calls.
 * FitToAspect is the common rule behind new pictures, resized clients and dragged corners.
 * Divisions truncate except in FitInside and SizeAtAspect, which add half the divisor to round to
 * nearest.
 */
#include "VideoSizing.h"

#include <algorithm>
#include <cstdint>

namespace app {
namespace {

int Num(Aspect a) { return a == Aspect::Wide ? 16 : 4; }
int Den(Aspect a) { return a == Aspect::Wide ? 9 : 3; }

}  // namespace

// Neither side shrinks. For 4:3, 720 x 576 has 2304 against 2160, so the width becomes 768; 800 x
// 450 has 1800 against 2400, so the height becomes 600.
QSize FitToAspect(QSize size, Aspect aspect) {
    int w = size.width(), h = size.height();
    if (h * Num(aspect) < w * Den(aspect))
        h = w * Den(aspect) / Num(aspect);
    else
        w = h * Num(aspect) / Den(aspect);
    return {w, h};
}

QRect FitInside(const QRect& area, QSize aspect) {
    if (aspect.isEmpty() || area.isEmpty()) return area;
    const std::int64_t aw = aspect.width(), ah = aspect.height();
    int w = area.width(), h = area.height();
    // Cross products compare the shapes without division, in 64 bits so they cannot overflow. A
    // 4:3 shape in 1920 x 1080 gives 5760 > 4320: the width becomes 1440 and the left edge moves
    // in by 240.
    if (std::int64_t{w} * ah > std::int64_t{h} * aw)
        w = static_cast<int>((std::int64_t{h} * aw + ah / 2) / ah);
    else
        h = static_cast<int>((std::int64_t{w} * ah + aw / 2) / aw);
    return QRect(area.left() + (area.width() - w) / 2, area.top() + (area.height() - h) / 2, w, h);
}

QSize SizeAtAspect(QSize picture, QSize aspect) {
    if (aspect.isEmpty() || picture.isEmpty()) return picture;
    const std::int64_t aw = aspect.width(), ah = aspect.height();
    return {static_cast<int>((std::int64_t{picture.height()} * aw + ah / 2) / ah), picture.height()};
}

// Edges are mapped rather than sizes, so rectangles that touch in `from` still touch in `to`,
// without gaps from rounding. An empty `from` would divide by zero and returns `rect` unchanged.
QRect MapBetween(const QRect& rect, const QRect& from, const QRect& to) {
    if (from.isEmpty()) return rect;
    const auto x = [&](int v) {
        return to.left() + static_cast<int>(std::int64_t{v - from.left()} * to.width() / from.width());
    };
    const auto y = [&](int v) {
        return to.top() + static_cast<int>(std::int64_t{v - from.top()} * to.height() / from.height());
    };
    // Edges one past the rectangle, so that a whole `from` maps to a whole `to`.
    return QRect(QPoint(x(rect.left()), y(rect.top())),
                 QPoint(x(rect.left() + rect.width()) - 1, y(rect.top() + rect.height()) - 1));
}

// Exactly 4:3 counts as narrow: 1024 x 768 gives 3072 on both sides.
bool NarrowScreen(QSize size) { return std::int64_t{size.width()} * 3 <= std::int64_t{size.height()} * 4; }

// At factor 1500, 720 x 576 becomes 1081 x 865: 1501 * 720 / 1000 truncates to 1080, then one is
// added.
QSize ScaledPictureSize(int factor, int width, int height) {
    if (factor <= 1000) return {width, height};
    return {(factor + 1) * width / 1000 + 1, (factor + 1) * height / 1000 + 1};
}

PictureSizes SizesForPicture(int factor, int width, int height) {
    const QSize picture = ScaledPictureSize(factor, width, height);
    return {picture, FitToAspect(picture, Aspect::Normal), FitToAspect(picture, Aspect::Wide)};
}

QSize FollowClient(QSize client, QSize stored, Aspect aspect) {
    const int w = client.width(), h = client.height();
    // Unchanged: kept as it is (recomputing a side would round it away).
    if (client == stored) return stored;
    // With 768 x 576 stored at 4:3, a client of 768 x 600 changed only in height and gives 800 x
    // 600.
    if (w != stored.width() && h != stored.height()) return FitToAspect(client, aspect);
    if (w == stored.width()) return {h * Num(aspect) / Den(aspect), h};
    return {w, w * Den(aspect) / Num(aspect)};
}

// Dragging the top left corner to 400 x 200 at (100, 100) for 4:3 fits to 400 x 300. The bottom
// right stays at (500, 300), so the top moves to 0.
QRect SizingRect(const QRect& dragged, SizingEdge edge, Aspect aspect, QSize* stored) {
    int w = dragged.width(), h = dragged.height();
    switch (edge) {
    case SizingEdge::Left:
    case SizingEdge::Right: h = w * Den(aspect) / Num(aspect); break;
    case SizingEdge::Top:
    case SizingEdge::Bottom: w = h * Num(aspect) / Den(aspect); break;
    default: {
        const QSize fitted = FitToAspect({w, h}, aspect);
        w = fitted.width();
        h = fitted.height();
    }
    }
    if (stored) *stored = {w, h};
    // Edges as the system keeps them: right and bottom one past the frame.
    int left = dragged.left(), top = dragged.top();
    int right = dragged.left() + dragged.width(), bottom = dragged.top() + dragged.height();
    // Edges not listed here keep the left or top side fixed, so a height that follows a Left or
    // Right drag grows or shrinks at the bottom.
    const bool moves_left = edge == SizingEdge::Left || edge == SizingEdge::TopLeft || edge == SizingEdge::BottomLeft;
    const bool moves_top = edge == SizingEdge::Top || edge == SizingEdge::TopLeft || edge == SizingEdge::TopRight;
    if (moves_left)
        left = right - w;
    else
        right = left + w;
    if (moves_top)
        top = bottom - h;
    else
        bottom = top + h;
    return QRect(QPoint(left, top), QSize(right - left, bottom - top));
}

QPoint KeptOnScreen(QPoint top_left, QSize size, QSize screen) {
    int x = top_left.x(), y = top_left.y();
    // The limit to 0 comes last, so a window larger than the screen starts at 0 instead of a
    // negative position.
    x = std::min(x, screen.width() - size.width());
    y = std::min(y, screen.height() - size.height());
    return {std::max(0, x), std::max(0, y)};
}

// On a 1024 x 768 desktop at the origin, a 400 x 100 panel opens at (312, 668) and a 768 x 576
// video at (128, 92).
FirstPlaces FirstStartPlaces(const QRect& desktop, QSize panel, QSize video) {
    const auto centred = [&](int width) { return desktop.left() + std::max(0, (desktop.width() - width) / 2); };
    const QPoint panel_at(centred(panel.width()), desktop.top() + std::max(0, desktop.height() - panel.height()));
    const int video_top = std::max(desktop.top(), panel_at.y() - video.height());
    return {panel_at, {centred(video.width()), video_top}};
}

QSize MinimumTrackSize(QSize borders, bool keep_aspect, bool wide) {
    // 106 is 60 * 16 / 9 truncated, and 80 is 60 * 4 / 3.
    return {borders.width() + (keep_aspect && wide ? 106 : 80), borders.height() + 60};
}

// The two-point QRect includes its last point, hence the -1 terms. A height of 768 gives bars of
// 96 and a picture of 576; both lower edges use the same 7 * h / 8, so the bands meet at any
// height.
Letterbox LetterboxFor(QSize desktop) {
    const int w = desktop.width(), h = desktop.height();
    return {QRect(0, 0, w, h / 8), QRect(QPoint(0, 7 * h / 8), QPoint(w - 1, h - 1)),
            QRect(QPoint(0, h / 8), QPoint(w - 1, 7 * h / 8 - 1))};
}

}  // namespace app
