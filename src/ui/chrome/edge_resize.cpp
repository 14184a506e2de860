/*
 * Pure pointer geometry for resizing a window by its border, with no state kept between calls. One
 * function names the edge or corner under a point; the other takes that value for each drag step
 * and moves the sides it names, starting from the rectangle of the step before. Both need the
 * point and the rectangles in the same coordinates.
 */
#include "ui/chrome/edge_resize.h"

namespace app {

namespace {

bool within(int value, int low, int high)
{
    return low <= value && value <= high;
}

} // namespace

ResizeEdge hitTestEdge(QPoint point, const QRect& frame, int margin)
{
    const int x = point.x();
    const int y = point.y();
    const int l = frame.x();
    const int t = frame.y();
    const int w = frame.width();
    const int h = frame.height();
    const int m = margin;
    const bool leftBand = within(x, l, l + m);
    const bool rightBand = within(x, l + w - m, l + w);
    const bool topBand = within(y, t, t + m);
    const bool bottomBand = within(y, t + h - m, t + h);
    const bool middleX = within(x, l + m, l + w - m);
    const bool middleY = within(y, t + m, t + h - m);
    // Neighbouring bands share their boundary value. For a frame at (100, 100) with margin 5, x =
    // 105 lies in both the left band and the middle, so (105, 105) gives Left here, while (102,
    // 102) falls through to TopLeft.
    if (leftBand && middleY)
        return ResizeEdge::Left;
    if (rightBand && middleY)
        return ResizeEdge::Right;
    if (middleX && bottomBand)
        return ResizeEdge::Bottom;
    if (middleX && topBand)
        return ResizeEdge::Top;
    if (leftBand && bottomBand)
        return ResizeEdge::BottomLeft;
    if (rightBand && bottomBand)
        return ResizeEdge::BottomRight;
    if (rightBand && topBand)
        return ResizeEdge::TopRight;
    if (leftBand && topBand)
        return ResizeEdge::TopLeft;
    return ResizeEdge::None;
}

QRect dragResizeRect(ResizeEdge edge, const QRect& band, QPoint point, QSize minimum, QPoint framePosition)
{
    // QRect's sides are inclusive, so width is right - left + 1. With sides 100 and 400, a minimum
    // width of 200 and the left edge dragged to 300, the width is 101 and left returns to the
    // frame's x.
    int left = band.left();
    int top = band.top();
    int right = band.right();
    int bottom = band.bottom();
    const int x = point.x();
    const int y = point.y();
    switch (edge) {
    case ResizeEdge::Bottom:
        bottom = y;
        break;
    case ResizeEdge::TopLeft:
        top = y;
        left = x;
        break;
    case ResizeEdge::Left:
        left = x;
        break;
    case ResizeEdge::TopRight:
        right = x;
        top = y;
        break;
    case ResizeEdge::Top:
        top = y;
        break;
    case ResizeEdge::BottomLeft:
        bottom = y;
        left = x;
        break;
    case ResizeEdge::BottomRight:
        bottom = y;
        right = x;
        break;
    case ResizeEdge::Right:
        right = x;
        break;
    case ResizeEdge::None:
        break;
    }
    // Checked one by one: a corner dragged past both minimums keeps both of its edges, where
    // one check alone would let the window slide along the other.
    if (QRect(QPoint(left, top), QPoint(right, bottom)).width() < minimum.width())
        left = framePosition.x();
    if (QRect(QPoint(left, top), QPoint(right, bottom)).height() < minimum.height())
        top = framePosition.y();
    return QRect(QPoint(left, top), QPoint(right, bottom));
}

} // namespace app
