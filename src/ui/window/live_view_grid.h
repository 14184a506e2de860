#pragma once

namespace app {

// The shape of the live-view grid: columns and rows, both 0 when no shape fits.
struct GridShape {
    int columns = 0;
    int rows = 0;
    bool operator==(const GridShape&) const = default;
};

// The grid for count views in an area of width x height pixels whose cells come closest to a
// 4:3 shape (ratio 1.33). Candidates are r rows by c columns, r and c from 1 to count, with
// count <= r x c <= count + 1, taken with r ascending and then c ascending; cells are the area
// divided by c and r, rounded down. The first candidate strictly nearer than every earlier one
// wins; a cell of height 0 never does.
GridShape chooseGrid(int count, int width, int height);

} // namespace app
