// The pointer moved over a still live view (its camera stopped, no measuring tool chosen), as a
// user reads positions and colours off a picture: the status texts follow the pointer, and the
// live view is neither painted nor composed again for them. Without a graphics card every
// composition of a window that holds OpenGL views costs a pass over all of it, so one per move
// would cost a core.
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "program_context_test.h"
#include "running_program.h"
#include "ui_test_support.h"

#include <QtGui/QWindow>
#include <QtTest/QTest>
#include <QtWidgets/QLabel>

#include <gtest/gtest.h>

#include <cstdio>
#include <ctime>
#include <set>

namespace {

// CPU time of the whole process, the renderer's threads included.
double processSeconds()
{
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

class PointerOverAStillView : public uitest::ProgramContextTest {};

TEST_F(PointerOverAStillView, TheStatusTextsFollowWithoutRecomposingTheView)
{
    uitest::RunningProgram program(40, 40, 1000, 760);
    ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
    program.controller->open_device_by_name(L"SimCam C2592 (1a2b3c4d)");
    const auto live = program.controller->currentLiveViewController();
    ASSERT_NE(live, nullptr);
    auto* view = dynamic_cast<app::QtLiveView*>(live->getLiveView().get());
    ASSERT_NE(view, nullptr);
    const auto device = program.model->selected_device();
    ASSERT_NE(device, nullptr);
    // Only a hang misses the deadlines of this test.
    ASSERT_TRUE(QTest::qWaitFor([&] { return device->is_live() && device->current_fps.load() > 0.0f; }, 30000));
    int draws = 0;
    view->draw += [&](app::IViewBase*, cvngx::Graphics&) { ++draws; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return draws >= 3; }, 30000));
    // Stopped: the picture stays as it is and nothing in the view asks for a paint.
    device->pause();
    ASSERT_TRUE(QTest::qWaitFor([&] { return !view->paintRequested(); }, 30000));
    QTest::qWait(300);

    int composed = 0;
    QObject::connect(view, &QOpenGLWidget::frameSwapped, [&] { ++composed; });
    int moves = 0;
    view->mouse_move += [&](app::IViewBase*, cvngx::MouseState) { ++moves; };
    const QLabel* position = program.window->statusLabels()[3];
    std::set<QString> shown;
    draws = 0;
    // The moves come as the window system delivers them, to the window that holds the view
    // (not through the shared pointer, which other programs on the X server may move too).
    QWidget* host = view->nativeParentWidget();
    ASSERT_NE(host, nullptr);
    QWindow* window = host->windowHandle();
    ASSERT_NE(window, nullptr);
    const QPoint start = view->mapTo(host, QPoint(40, 40));
    const double before = processSeconds();
    constexpr int count = 100;
    for (int i = 0; i < count; ++i) {
        const int seen = moves;
        QTest::mouseMove(window, start + QPoint(3 * i, 2 * i));
        ASSERT_TRUE(QTest::qWaitFor([&] { return moves > seen; }, 30000)) << "move " << i;
        // What the move asks for (status texts, their layout) is done before the next one.
        QTest::qWait(10);
        ASSERT_TRUE(QTest::qWaitFor([&] { return !shown.count(position->text()); }, 30000))
            << "move " << i << " showed no position of its own";
        shown.insert(position->text());
    }
    const double spent = processSeconds() - before;
    std::printf("%d pointer moves over a still view: %d paints, %d compositions of the live views, %.3f s of CPU\n",
                count, draws, composed, spent);
    RecordProperty("pointer_moves_cpu_s", std::to_string(spent));

    // Every move showed its own position ...
    EXPECT_EQ(shown.size(), static_cast<size_t>(count));
    // ... and none of them painted or composed the live view again. (A window of another
    // program on a shared X server that uncovers the view has it painted and composed once; the
    // moves themselves cost a composition each, or two.)
    EXPECT_LT(draws, count / 10);
    EXPECT_LT(composed, count / 10);
}

} // namespace
