// The main window's place: the saved rectangle checked against the screens there are now, as
// the main controller places the window with it and saves it again when the window closes.
#include "main_controller_support.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "ui/controller/window_placement.h"
#include "ui/controller/window_settings.h"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <vector>

namespace {

using namespace uitest;

} // namespace

namespace cvngx {
// Failures show the edges.
void PrintTo(const Rect& r, std::ostream* out)
{
    *out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
}
} // namespace cvngx

namespace {

// Edges run left, top, right, bottom. A window saved at -8, -8 and cut to this size therefore ends
// at 1592, 992.
const std::vector<cvngx::Rect> one_screen{{0, 0, 1600, 1000}};
// The second screen left of the first, its top lower; the first one's panel takes 30 pixels.
const std::vector<cvngx::Rect> two_screens{{0, 30, 1920, 1080}, {-1280, 200, 0, 1224}};
const std::vector<cvngx::Rect> full_hd{{0, 0, 1920, 1080}};
// The second screen right of the first, its top 500 pixels lower.
const std::vector<cvngx::Rect> lower_right_screen{{0, 0, 1920, 1080}, {1920, 500, 3840, 1580}};

// One row of the table. The name becomes part of the test's name, so it must be unique and hold
// nothing but letters, digits and underscores.
struct PlaceCase {
    const char* name;
    // The screens of the moment. An empty list means that none are known, and the saved rectangle
    // then comes back unchanged, even one at 5213, 5213.
    std::vector<cvngx::Rect> areas;
    cvngx::Rect saved;
    cvngx::Rect placed;
};

class WindowPlacement : public testing::TestWithParam<PlaceCase> {};

TEST_P(WindowPlacement, KeepsTheWindowWithinReach)
{
    const PlaceCase& c = GetParam();
    WindowSettings saved;
    // Not the en-US that loading falls back to, so a result built from defaults instead of from
    // the saved settings fails on the language.
    saved.language = L"de-DE";
    saved.left = c.saved.left;
    saved.top = c.saved.top;
    saved.right = c.saved.right;
    saved.bottom = c.saved.bottom;
    const WindowSettings placed = place_on_screens(saved, c.areas);
    // Compared as one rectangle, so a failure prints all four edges through PrintTo.
    EXPECT_EQ(cvngx::Rect(placed.left, placed.top, placed.right, placed.bottom), c.placed);
    EXPECT_EQ(placed.language, L"de-DE");
}

// 960 x 704 pixels, 64 from the left and top of the screen. Cases on another screen spell out what
// becomes of it: with the origin at 4000, 3000 it starts at 4064, 3064, and on 800 x 600 it
// shrinks to fill the screen from 0, 0.
const cvngx::Rect default_place{64, 64, 1024, 768};

// The view has a position and a size, the settings hold edges. This makes the two comparable: 64,
// 64 with 960 x 704 gives right 1024 and bottom 768.
cvngx::Rect rect(cvngx::Vec2i position, cvngx::Vec2i size)
{
    return cvngx::Rect::fromSize(position.x, position.y, size.x, size.y);
}

// A visible corner of 100 x 50 pixels is enough to keep a place; 50 pixels of width or 40 of
// height are not. A window too large is cut to the screen it overlaps most: 1300 x 1090 at -1270,
// 210 becomes 1280 x 1024 and ends at 10, 1234. A title bar out of reach moves the window down,
// and sideways when too little would show: the window at 1821 has 99 pixels on the first screen,
// so it goes to 1620.
INSTANTIATE_TEST_SUITE_P(
    Table, WindowPlacement,
    testing::Values(
        PlaceCase{"on_the_screen", one_screen, {100, 50, 1100, 750}, {100, 50, 1100, 750}},
        PlaceCase{"far_off_screen", one_screen, {5213, 5213, 6173, 5917}, default_place},
        PlaceCase{"only_a_sliver_on_the_right", one_screen, {1550, 100, 2510, 804}, default_place},
        PlaceCase{"only_a_sliver_at_the_bottom", one_screen, {100, 960, 1060, 1664}, default_place},
        PlaceCase{"just_enough_at_the_bottom_right", one_screen, {1500, 950, 2460, 1654}, {1500, 950, 2460, 1654}},
        PlaceCase{"mostly_above_the_top", one_screen, {-950, -650, 10, 54}, default_place},
        PlaceCase{"maximised_at_minus_8", one_screen, {-8, -8, 1608, 1008}, {-8, -8, 1592, 992}},
        PlaceCase{"larger_than_the_screen", one_screen, {10, 10, 3010, 2010}, {10, 10, 1610, 1010}},
        PlaceCase{"no_size", one_screen, {100, 100, 100, 100}, default_place},
        PlaceCase{"negative_size", one_screen, {100, 100, -700, 700}, default_place},
        PlaceCase{"small_and_whole_on_the_screen", one_screen, {10, 10, 70, 40}, {10, 10, 70, 40}},
        PlaceCase{"on_the_left_screen", two_screens, {-1000, 300, -40, 1004}, {-1000, 300, -40, 1004}},
        PlaceCase{"reduced_to_the_screen_it_lies_on_most", two_screens, {-1270, 210, 30, 1300},
                  {-1270, 210, 10, 1234}},
        PlaceCase{"between_the_screens_above_the_left_one", two_screens, {-1280, 0, -280, 190}, default_place},
        // The title bar, the only handle of the frameless window, within the user's reach.
        PlaceCase{"title_bar_above_the_screen", full_hd, {100, -600, 1060, 100}, {100, 0, 1060, 700}},
        PlaceCase{"title_bar_above_the_screen_moved_down_only", full_hd, {-50, -600, 910, 100}, {-50, 0, 910, 700}},
        PlaceCase{"title_bar_just_within_reach", full_hd, {100, -10, 1060, 690}, {100, -10, 1060, 690}},
        PlaceCase{"title_bar_just_out_of_reach", full_hd, {100, -11, 1060, 689}, {100, 0, 1060, 700}},
        PlaceCase{"maximised_at_minus_8_on_full_hd", full_hd, {-8, -8, 1928, 1088}, {-8, -8, 1912, 1072}},
        PlaceCase{"larger_than_the_screen_and_title_bar_above_it", full_hd, {100, -600, 2100, 1000},
                  {100, 0, 2020, 1080}},
        PlaceCase{"title_bar_above_the_lower_left_screen", two_screens, {-1000, 100, -40, 804},
                  {-1000, 200, -40, 904}},
        PlaceCase{"title_bar_on_the_higher_screen_is_enough", two_screens, {-1000, 100, 100, 804},
                  {-1000, 100, 100, 804}},
        PlaceCase{"title_bar_moved_down_and_across", lower_right_screen, {1821, -100, 2121, 900},
                  {1620, 0, 1920, 1000}},
        PlaceCase{"no_screens_known", {}, {5213, 5213, 6173, 5917}, {5213, 5213, 6173, 5917}},
        PlaceCase{"default_place_kept_on_a_small_screen", std::vector<cvngx::Rect>{{0, 0, 800, 600}},
                  {5000, 5000, 5960, 5704}, {0, 0, 800, 600}},
        PlaceCase{"default_place_on_a_desktop_away_from_its_origin",
                  std::vector<cvngx::Rect>{{4000, 3000, 5920, 4080}}, {0, 0, 960, 704}, {4064, 3064, 5024, 3768}}),
    [](const testing::TestParamInfo<PlaceCase>& info) { return std::string(info.param.name); });

// The controller places the window with the checked rectangle, and the window's place that
// closing saves is that one: a place out of reach is not saved again.
TEST_F(ControllerTest, TheWindowIsPlacedWithinReachAndSavedSo)
{
    struct Case {
        const char* name;
        cvngx::Vec2i position;
        cvngx::Vec2i size;
        cvngx::Vec2i placedPosition;
        cvngx::Vec2i placedSize;
    };
    const Case cases[] = {
        {"off screen", {5213, 5213}, {960, 704}, {64, 64}, {960, 704}},
        {"maximised at -8", {-8, -8}, {1616, 1016}, {-8, -8}, {1600, 1000}},
        {"mostly left of the screen", {-900, 100}, {960, 704}, {64, 64}, {960, 704}},
        {"larger than the screen", {20, 10}, {2400, 1800}, {20, 10}, {1600, 1000}},
        {"on the screen", {300, 200}, {1000, 700}, {300, 200}, {1000, 700}},
        {"title bar above the screen", {100, -600}, {960, 700}, {100, 0}, {960, 700}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The file has to be there before build(), since the view's place is compared right after
        // it.
        save_window_settings(L"en-US", c.position, c.size);
        // A fresh view and model for each pass, so a place left by the pass before cannot stand in
        // for the one expected.
        view = std::make_shared<FakeMainView>();
        model = std::make_shared<app::MainModel>();
        build();
        EXPECT_EQ(rect(view->position, view->size), rect(c.placedPosition, c.placedSize));

        // Closing has to replace what the file held: in the first case 5213, 5213 gives way to 64,
        // 64.
        controller->on_closing();
        // Gone before the next pass replaces the view and the model it was built with.
        controller.reset();
        const WindowSettings saved = load_window_settings();
        EXPECT_EQ(cvngx::Rect(saved.left, saved.top, saved.right, saved.bottom),
                  rect(c.placedPosition, c.placedSize));
    }
}

} // namespace
