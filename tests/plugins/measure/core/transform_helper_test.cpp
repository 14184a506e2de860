/*
 * Checks the mapping between image and view coordinates while the view behind it appears, is
 * replaced and disappears. The first test follows TransformHelper through one lookup, its reuse
 * and a second lookup once the old view is gone. The second test lets two threads read through a
 * Workspace while the main thread keeps swapping the view in the shared link, and accepts only
 * answers that belong to one whole view or to none.
 */
#include "plugins/measure/core/shape_objects.h"
#include "plugins/measure/core/transform_helper.h"
#include "plugins/measure/core/workspace.h"

#include "measure_fakes.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

using namespace Dodadar;
using measure_test::FakeLink;
using measure_test::FakeView;
using cvngx::Vec2f;

namespace {

TEST(MeasureCoreTransformHelper, KeepsTheViewWhileItLivesAndLooksItUpAfter)
{
    auto link = std::make_shared<FakeLink>();
    TransformHelper helper([link] { return link->findView({}); });
    EXPECT_EQ(helper.imageToView({3, 4}), Vec2f()) << "no view yet";
    EXPECT_EQ(helper.viewToImage({3, 4}), Vec2f());

    // Zoom 2 and offset (10, 0) take (3, 4) to (3 * 2 + 10, 4 * 2) = (16, 8).
    auto view = std::make_shared<FakeView>(2.f, Vec2f(10, 0));
    link->setView(view);
    EXPECT_EQ(helper.imageToView({3, 4}), Vec2f(16, 8));
    EXPECT_EQ(helper.viewToImage({16, 8}), Vec2f(3, 4));
    const int lookups = link->lookups();
    helper.imageToView({1, 1});
    EXPECT_EQ(link->lookups(), lookups) << "the live view is kept";

    // The view closes and another opens.
    link->setView(std::make_shared<FakeView>(1.f, Vec2f(0, 5)));
    // The link has already let go of the first view, so this drops the last reference the test
    // holds. Had the helper kept that view alive, the answer would still be (16, 8) instead of (3,
    // 4 + 5).
    view.reset();
    EXPECT_EQ(helper.imageToView({3, 4}), Vec2f(3, 9));
}

// The GUI thread and a frame thread transform while the device's view comes and goes.
TEST(MeasureCoreTransformHelper, TwoThreadsWhileTheViewComesAndGoes)
{
    measure_test::SettingsHome home;
    auto link = std::make_shared<FakeLink>();
    auto ws = std::make_shared<Workspace>(nullptr, link);
    ws->setDevice({L"Cam", L""});
    ws->addObject(std::make_shared<LineObject>(ws.get(), std::vector<Vec2f>{{10, 10}, {20, 20}}));

    std::atomic<bool> stop{false};
    std::atomic<int> seen{0};
    // Both threads run this same closure, which captures by reference, so they must be joined
    // before the locals go out of scope.
    auto user = [&] {
        while (!stop.load()) {
            // The two views give (20, 20) and (11, 10) for this point. Zoom 2 mixed with the other
            // view's offset would give (21, 20), which matches neither and fails below.
            const Vec2f v = ws->imageToView({10, 10});
            // Either no view, or one of the views below: never a torn answer.
            if (v == Vec2f(20, 20) || v == Vec2f(11, 10))
                ++seen;
            else
                EXPECT_EQ(v, Vec2f());
            // The results are not looked at: these calls are here to run at the same time as the
            // view swaps and the other thread.
            ws->viewToImage({5, 5});
            ws->imageRectInView();
            ws->liveView();
            ws->dotsPerUnit();
            ws->selectedObjects();
        }
    };
    std::thread gui(user);
    std::thread frame(user);
    for (int i = 0; i < 2000; ++i) {
        switch (i % 3) {
        case 0:
            link->setView(std::make_shared<FakeView>(2.f));
            break;
        case 1:
            link->setView(std::make_shared<FakeView>(1.f, Vec2f(1, 0)));
            break;
        default:
            link->setView(nullptr);
        }
        if (i % 100 == 0)
            std::this_thread::yield();
    }
    // Let the users see a view at least once before stopping.
    link->setView(std::make_shared<FakeView>(2.f));
    // Both threads may have missed every view during the swaps above. The view just set stays in
    // place, so the wait ends as soon as either of them maps a point through it.
    while (seen.load() == 0)
        std::this_thread::yield();
    stop = true;
    gui.join();
    frame.join();
    EXPECT_GT(seen.load(), 0);
}

} // namespace
