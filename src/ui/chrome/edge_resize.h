#pragma once

#include <QtCore/QPoint>
#include <QtCore/QRect>
#include <QtCore/QSize>

#include <cstdint>

// The frameless main window resizes itself by a band along its edges and corners.
namespace app {

enum class ResizeEdge : int32_t {
    None = 0,
    Left = 1,
    Top = 2,
    Right = 4,
    Bottom = 8,
    TopLeft = 16,
    TopRight = 32,
    BottomLeft = 64,
    BottomRight = 128,
};

// The edge or corner under a screen point of a window with that frame. All bounds are
// inclusive; the edges are tested before the corners, so a point where an edge band meets a
// corner square counts as the edge.
ResizeEdge hitTestEdge(QPoint point, const QRect& frame, int margin = 5);

// One step of a drag: the rectangle the window takes when the edge (or corner) that was
// pressed is dragged to the screen point. band is the rectangle of the step before. An edge
// dragged past the minimum width or height stays where the window has it (frame position),
// so a too small drag never pushes the window's opposite side.
QRect dragResizeRect(ResizeEdge edge, const QRect& band, QPoint point, QSize minimum, QPoint framePosition);

} // namespace app
