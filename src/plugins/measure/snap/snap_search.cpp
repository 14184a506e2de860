/*
 * Each search passes a cursor position through four stages: a window clipped to the displayed
 * picture, an oriented colour copy in the caller's slot, a tightly packed grey copy, and the
 * segments found in it. A fixed window point is then projected onto those segments. The grey
 * buffer and the detector's working memory stay with the object, and the next search overwrites
 * them.
 */
#include "plugins/measure/snap/snap_search.h"

#include <cmath>
#include <stdexcept>

namespace Dodadar {

using cvn_imagesource::image_descriptor;

// Projects the reference onto each segment and clamps the foot to its ends. For (0, 0) to (10, 0)
// and reference (4, 3), t = 40 / 100 = 0.4, which gives (4, 0) at distance 3. A negative t keeps
// the start chosen beforehand.
SnapPoint nearestSegmentPoint(const std::vector<LineSegment>& segments, SnapPoint reference)
{
    SnapPoint best{-1.0f, -1.0f};
    float bestDistance = 1.0e8f;
    for (const LineSegment& s : segments) {
        const float ex = s.x2 - s.x1;
        const float ey = s.y2 - s.y1;
        const float lengthSquared = ex * ex + ey * ey;
        SnapPoint point{s.x1, s.y1};
        if (lengthSquared != 0.0f) {
            const float t = (ex * (reference.x - s.x1) + ey * (reference.y - s.y1)) / lengthSquared;
            if (t > 1.0f)
                point = {s.x2, s.y2};
            else if (t >= 0.0f)
                point = {s.x1 + t * ex, s.y1 + t * ey};
        }
        const float dx = point.x - reference.x;
        const float dy = point.y - reference.y;
        const float distance = std::sqrt(dx * dx + dy * dy);
        if (distance < bestDistance) {
            bestDistance = distance;
            best = point;
        }
    }
    return best;
}

SnapSearch::SnapSearch()
{
    // The kernel has to be selected before search() calls transform, so a missing one stops
    // construction.
    if (!converter_.selectKernel(cvn_imagesource::RGB32, cvn_imagesource::MONO8))
        throw std::logic_error("snap search: the converter has no RGB32 to MONO8 kernel");
}

std::optional<SnapResult> SnapSearch::search(const image_descriptor& frame, const ViewOrientation& view,
    SnapPoint cursor, ImageUtil::ImagePtr& picture)
{
    int width = 0, height = 0;
    displayedSize(frame, view.rotation, width, height);
    const std::optional<SnapWindow> window = snapWindow(cursor, width, height);
    if (!window)
        return std::nullopt;
    const std::optional<image_descriptor> colour = orientWindow(frame, view, *window, picture);
    if (!colour)
        return std::nullopt;

    // The stride set below equals the width because the detector reads rows without padding.
    grey_.resize(size_t(window->width) * size_t(window->height));
    image_descriptor grey{};
    grey.type = cvn_imagesource::MONO8;
    grey.width = window->width;
    grey.height = window->height;
    grey.stride = window->width;
    grey.data = grey_.data();
    converter_.transform(*colour, grey);

    SnapResult result;
    result.segments = detector_.findSegments(grey_.data(), window->width, window->height);
    // With the cursor at x = 300 the window starts at 172, so column 128 is the cursor's own.
    result.snapPoint = nearestSegmentPoint(result.segments, {float(snapWindowReach), float(snapWindowReach)});
    result.window = *window;
    return result;
}

} // namespace Dodadar
