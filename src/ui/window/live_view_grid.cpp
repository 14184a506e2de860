/*
 * Searches all row and column pairs up to count for the cells nearest to the wanted ratio; a count
 * of 0 gives the empty shape.
 */
#include "ui/window/live_view_grid.h"

#include <cmath>

namespace app {

GridShape chooseGrid(int count, int width, int height)
{
    constexpr float wanted_ratio = 1.33f;
    GridShape best;
    float bestDistance = 9999.0f;
    for (int rows = 1; rows <= count; ++rows) {
        for (int columns = 1; columns <= count; ++columns) {
            const long long cells = static_cast<long long>(rows) * columns;
            // For 3 views in 800 x 600 this leaves 1x3, 2x2 and 3x1 (rows by columns), with ratios
            // 0.44, 1.33 and 4; 2x2 wins.
            if (cells < count || cells > static_cast<long long>(count) + 1)
                continue;
            const int cellWidth = width / columns;
            const int cellHeight = height / rows;
            if (cellHeight == 0)
                continue;
            const float ratio = static_cast<float>(cellWidth) / static_cast<float>(cellHeight);
            const float distance = std::fabs(wanted_ratio - ratio);
            if (distance < bestDistance) {
                bestDistance = distance;
                best = GridShape{columns, rows};
            }
        }
    }
    return best;
}

} // namespace app
