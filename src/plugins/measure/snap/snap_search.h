#pragma once

// The search behind edge snapping: the straight edges in a window around the cursor, and the
// point on them nearest the cursor.

#include "filter/converter.h"
#include "imagetypes/image_types.h"
#include "imageutil/image_util.h"
#include "plugins/measure/snap/line_segment_detector.h"
#include "plugins/measure/snap/snap_window.h"

#include <cstdint>
#include <optional>
#include <vector>

namespace Dodadar {

// What one search found. Segments and the snap point are in window pixels; the window's origin
// turns them into pixels of the displayed picture.
struct SnapResult {
    std::vector<LineSegment> segments;
    SnapPoint snapPoint{-1.0f, -1.0f}; // (-1, -1) when no segment was found
    SnapWindow window;                 // x and y are the window's origin
};

// The point of the segments nearest to `reference`: per segment its start, its end or the foot
// of the perpendicular (a segment of length 0 gives its start); of those the nearest, the first
// one on ties. (-1, -1) without segments.
SnapPoint nearestSegmentPoint(const std::vector<LineSegment>& segments, SnapPoint reference);

// Runs searches one after another, reusing its grey window and the detector's buffers. It
// touches nothing but those, the picture slot it is given and the frame; the caller keeps
// searches and readers of the slot apart.
class SnapSearch {
public:
    SnapSearch();

    // Searches the window around `cursor` (a position in the displayed picture: the frame
    // turned and mirrored as the view shows it). The oriented window is made in `picture`, which
    // is reused from call to call. Nothing (and the caller keeps its last result) when the
    // cursor is outside the displayed picture, the window would be empty, or the frame's pixel
    // type has no orientation converter.
    std::optional<SnapResult> search(const cvn_imagesource::image_descriptor& frame, const ViewOrientation& view,
        SnapPoint cursor, ImageUtil::ImagePtr& picture);

private:
    filter::Converter converter_;
    std::vector<uint8_t> grey_;
    LineSegmentDetector detector_;
};

} // namespace Dodadar
