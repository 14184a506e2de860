#include "plugins/measure/snap/snap_window.h"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

namespace Dodadar {

using cvn_imagesource::image_descriptor;

namespace {

bool turns(int rotation) { return rotation == 90 || rotation == 270; }

// A half-open range of source rows or columns.
struct Span {
    int begin;
    int end;
};

// The source span that becomes the displayed span [first, first + count) along an axis of
// `length` pixels that the orientation walks forwards or backwards.
Span sourceSpan(int first, int count, int length, bool backwards)
{
    return backwards ? Span{length - first - count, length - first} : Span{first, first + count};
}

} // namespace

void displayedSize(const image_descriptor& frame, int rotation, int& width, int& height)
{
    width = turns(rotation) ? frame.height : frame.width;
    height = turns(rotation) ? frame.width : frame.height;
}

std::optional<SnapWindow> snapWindow(SnapPoint cursor, int width, int height)
{
    // Written so that a cursor of NaN is outside too.
    if (!(cursor.x >= 0.0f && cursor.x < float(width) && cursor.y >= 0.0f && cursor.y < float(height)))
        return std::nullopt;
    const int x = static_cast<int>(cursor.x);
    const int y = static_cast<int>(cursor.y);
    SnapWindow w;
    w.x = std::max(x - snapWindowReach, 0);
    w.y = std::max(y - snapWindowReach, 0);
    w.width = std::min(x + snapWindowReach, width - 1) - w.x;
    w.height = std::min(y + snapWindowReach, height - 1) - w.y;
    if (w.width <= 0 || w.height <= 0)
        return std::nullopt;
    return w;
}

std::optional<image_descriptor> orientWindow(const image_descriptor& frame, const ViewOrientation& view,
    const SnapWindow& window, ImageUtil::ImagePtr& picture)
{
    const int type = static_cast<int>(frame.type);
    if (type < 1 || type > 14 || !frame.data)
        return std::nullopt;
    const int rotation = (view.rotation == 90 || view.rotation == 180 || view.rotation == 270) ? view.rotation : 0;
    int shownWidth = 0, shownHeight = 0;
    displayedSize(frame, rotation, shownWidth, shownHeight);
    if (window.width <= 0 || window.height <= 0 || window.x < 0 || window.y < 0 ||
        window.x + window.width > shownWidth || window.y + window.height > shownHeight)
        throw std::invalid_argument("snap window outside the displayed picture");

    // Mirroring in the frame's own axes and then turning clockwise walks the source's columns
    // and rows forwards or backwards; at 90 and 270 degrees displayed rows are source columns.
    const bool turned = turns(rotation);
    bool columnsBack, rowsBack;
    if (!turned) {
        columnsBack = (rotation == 180) != view.hflip;
        rowsBack = (rotation == 180) != view.vflip;
    } else {
        columnsBack = (rotation == 270) != view.hflip;
        rowsBack = (rotation == 90) != view.vflip;
    }
    const int alongColumns = turned ? window.y : window.x; // displayed axis that runs along source columns
    const int columnCount = turned ? window.height : window.width;
    const int alongRows = turned ? window.x : window.y;
    const int rowCount = turned ? window.width : window.height;
    const Span rows = sourceSpan(alongRows, rowCount, frame.height, rowsBack);
    Span columns = sourceSpan(alongColumns, columnCount, frame.width, columnsBack);

    // Packed YUV shares colour between the pixels of a pair: cut between pairs only, and look
    // past the extra columns afterwards.
    const Span wanted = columns;
    if (frame.type == cvn_imagesource::YUY2) {
        columns.begin &= ~1;
        if ((columns.end - columns.begin) % 2 != 0 && columns.end < frame.width)
            ++columns.end;
    }
    const int extra = columnsBack ? columns.end - wanted.end : wanted.begin - columns.begin;

    image_descriptor part = frame;
    part.width = columns.end - columns.begin;
    part.height = rows.end - rows.begin;
    const ptrdiff_t storedFirstRow = frame.bottom_up ? frame.height - rows.end : rows.begin;
    part.data = frame.data + storedFirstRow * ptrdiff_t(frame.stride) +
                ptrdiff_t(columns.begin) * cvn_imagesource::bytes_per_pixel(type);

    const ImageUtil::ImagePtr oriented = ImageUtil::convertOrientedBgra(part, rotation, view.vflip, view.hflip, picture);
    if (!oriented)
        return std::nullopt;
    const int offsetX = turned ? 0 : extra;
    const int offsetY = turned ? extra : 0;
    image_descriptor result = oriented->descriptor();
    result.width = window.width;
    result.height = window.height;
    result.data += ptrdiff_t(offsetY) * result.stride + ptrdiff_t(offsetX) * 4;
    return result;
}

} // namespace Dodadar
