#include "ui/controller/window_placement.h"

#include <spdlog/spdlog.h>

#include <algorithm>
#include <cstdint>

namespace {

cvngx::Rect rect_of(const WindowSettings& s)
{
    return cvngx::Rect(s.left, s.top, s.right, s.bottom);
}

// Enough of the window lies on the area to be seen and grabbed; a window smaller than that
// needs to lie on it whole.
bool shows_on(const cvngx::Rect& window, const cvngx::Rect& area)
{
    if (window.width() <= 0 || window.height() <= 0)
        return false;
    const cvngx::Rect common = cvngx::Rect::intersection(window, area);
    return common.width() >= std::min(window_visible_width, window.width())
           && common.height() >= std::min(window_visible_height, window.height());
}

bool shows_on_any(const cvngx::Rect& window, const std::vector<cvngx::Rect>& areas)
{
    return std::any_of(areas.begin(), areas.end(), [&](const cvngx::Rect& area) { return shows_on(window, area); });
}

// The user can grab the window's title bar on the area.
bool title_bar_on(const cvngx::Rect& window, const cvngx::Rect& area)
{
    const cvngx::Rect strip(window.left, window.top, window.right,
                            window.top + std::min(title_bar_height, window.height()));
    const cvngx::Rect common = cvngx::Rect::intersection(strip, area);
    return common.width() >= std::min(title_bar_grip_width, strip.width())
           && common.height() >= std::min(title_bar_grip_height, strip.height());
}

bool title_bar_on_any(const cvngx::Rect& window, const std::vector<cvngx::Rect>& areas)
{
    return std::any_of(areas.begin(), areas.end(), [&](const cvngx::Rect& area) { return title_bar_on(window, area); });
}

// The nearest place of a span [start, start + length) within [low, high); a span longer than
// the room starts at low.
int within(int start, int length, int low, int high)
{
    return std::max(low, std::min(start, high - length));
}

int64_t common_area(const cvngx::Rect& a, const cvngx::Rect& b)
{
    const cvngx::Rect common = cvngx::Rect::intersection(a, b);
    return int64_t{common.width()} * int64_t{common.height()};
}

// The area that holds the largest part of the window; the first one when none holds any.
const cvngx::Rect& area_holding_most(const cvngx::Rect& window, const std::vector<cvngx::Rect>& areas)
{
    const cvngx::Rect* best = &areas.front();
    int64_t most = common_area(window, *best);
    for (const cvngx::Rect& area : areas) {
        const int64_t part = common_area(window, area);
        if (part > most) {
            most = part;
            best = &area;
        }
    }
    return *best;
}

} // namespace

WindowSettings place_on_screens(WindowSettings settings, const std::vector<cvngx::Rect>& areas, bool log_moves)
{
    if (areas.empty())
        return settings;
    cvngx::Rect window = rect_of(settings);
    bool defaultPlace = false;
    if (!shows_on_any(window, areas)) {
        if (log_moves)
            spdlog::warn("window_settings: the window ({}, {}, {}, {}) lies on no screen; using the default place",
                         window.left, window.top, window.right, window.bottom);
        window = rect_of(WindowSettings{});
        defaultPlace = true;
        if (!shows_on_any(window, areas)) {
            // A desktop whose screens all lie away from its origin: the default place on the first.
            const cvngx::Rect& first = areas.front();
            window = cvngx::Rect::fromSize(first.left + window.left, first.top + window.top, window.width(),
                                           window.height());
        }
    }
    const cvngx::Rect& area = area_holding_most(window, areas);
    const int width = std::min(window.width(), std::max(area.width(), 1));
    const int height = std::min(window.height(), std::max(area.height(), 1));
    int left = window.left;
    int top = window.top;
    if (defaultPlace) {
        // Not the user's place: all of it on the screen.
        left = within(left, width, area.left, area.right);
        top = within(top, height, area.top, area.bottom);
    } else if (!title_bar_on_any(cvngx::Rect::fromSize(left, top, width, height), areas)) {
        // Seen but out of reach: a frameless window is moved by its title bar alone, so the user
        // could neither grab it nor move it, and closing would save that place again. As little
        // of a move as will do: down first (the title bar lies above the screen), then across.
        if (log_moves)
            spdlog::warn("window_settings: the title bar of the window ({}, {}, {}, {}) lies on no screen; moving it",
                         window.left, window.top, window.right, window.bottom);
        top = within(top, height, area.top, area.bottom);
        if (!title_bar_on_any(cvngx::Rect::fromSize(left, top, width, height), areas))
            left = within(left, width, area.left, area.right);
    }
    settings.left = left;
    settings.top = top;
    settings.right = left + width;
    settings.bottom = top + height;
    return settings;
}
