// The memory of a closed camera's frames goes back to the system. The colour camera at 2560 x 1920
// (about 19.7 MB a frame) streams into the live view and records H.264, then the user stops and
// closes it. Once the close has returned, the heap may hold no more than a frame's worth of freed
// memory still resident: the test hands back what is left free itself and sees how far the
// resident memory falls. Kept, the freed frames leave the program near its peak after every close.

#include "helper/localization.h"
#include "helper/utf8.h"
#include "model/main_model.h"
#include "model/video_device_controller.h"
#include "ui/chrome/ribbon.h"
#include "ui/controller/main_view_controller.h"
#include "ui/window/qt_main_view.h"

#include "modal_boxes.h"
#include "program_context_test.h"
#include "running_program.h"

#include <QtCore/QTimer>
#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QMessageBox>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <vector>

#include <unistd.h>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#define CLOSED_CAMERA_MEMORY_GLIBC 1
#endif

namespace closed_camera_memory {

namespace fs = std::filesystem;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";
constexpr int Width = 2560;
constexpr int Height = 1920;
constexpr double FrameMb = Width * Height * 4 / (1024.0 * 1024.0);
// Only ends a hang.
constexpr int Hang = 60000;

// The process's resident memory in MB, as the system counts it.
double residentMb()
{
    std::ifstream statm("/proc/self/statm");
    long size = 0;
    long resident = 0;
    statm >> size >> resident;
    return double(resident) * double(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

QString text(const char* key)
{
    return QString::fromStdWString(Localization::getString(key));
}

class ClosedCameraMemory : public uitest::ProgramContextTest {
protected:
    // A button of the video tab's General group, as the window shows it.
    QToolButton* videoButton(uitest::RunningProgram& program, const char* key) const
    {
        QtGui::RibbonTabContent* tab = program.window->ribbon()->findTab(text("AviCapture/AviCapture"));
        QtGui::RibbonButtonGroup* group = tab ? tab->findGroup(QStringLiteral("General")) : nullptr;
        if (!group)
            return nullptr;
        for (auto* found : group->findChildren<QToolButton*>()) {
            if (found->objectName() == text(key))
                return found;
        }
        return nullptr;
    }

    bool enabled(uitest::RunningProgram& program, const char* key) const
    {
        QToolButton* button = videoButton(program, key);
        return button && button->isEnabled();
    }
};

struct Cycle {
    double before = 0;
    double peak = 0;
    double after = 0;
    // After the test itself handed back all that the heap holds free.
    double trimmed = 0;
};

TEST_F(ClosedCameraMemory, AClosedCamerasFramesGoBackToTheSystem)
{
#ifndef CLOSED_CAMERA_MEMORY_GLIBC
    GTEST_SKIP() << "the memory kept by an allocator other than the C library's";
#else
    // A large picture is slow to record on a busy machine: frames that miss the recording are
    // told in a box at Stop, and finishing the file may show its progress.
    uitest::ExpectedBox dropped("could not be recorded in time");
    uitest::ExpectedBox finishing(helper::wide_to_utf8(Localization::getString("AviCapture/Finishing")));
    QTimer answer;
    QObject::connect(&answer, &QTimer::timeout, [] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(top);
            if (box && box->isVisible() && box->defaultButton())
                box->defaultButton()->click();
        }
    });
    answer.start(100);

    uitest::RunningProgram program(0, 0, 1200, 900);
    QtGui::Ribbon* ribbon = program.window->ribbon();
    ribbon->setCurrentIndex(ribbon->findTabIndex(text("AviCapture/AviCapture")));
    // Counted from the frame threads; set before any camera is open.
    std::atomic<int> large{0};
    program.model->new_frame += [&large](app::IViewBase*, app::VideoDeviceController*,
                                         cvn_imagesource::image_descriptor frame) {
        if (frame.width == Width && frame.height == Height)
            large.fetch_add(1);
    };
    const fs::path recording = home_.path() / "Documents" / "video.mp4";

    std::vector<Cycle> cycles;
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << "cycle " << i + 1);
        Cycle cycle;
        cycle.before = residentMb();
        program.controller->open_device_by_name(colourCamera);
        auto device = program.model->selected_device();
        ASSERT_NE(device, nullptr);
        // The first open has the camera's default size; the next ones its saved one.
        if (device->get_videoformat().width != Width)
            program.model->set_videoformat(cvn_imagesource::RGB32, Width, Height);
        const int seen = large.load();
        ASSERT_TRUE(QTest::qWaitFor([&] { return large.load() >= seen + 5; }, Hang));

        QTest::mouseClick(videoButton(program, "AviCapture/Start"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return enabled(program, "AviCapture/Stop"); }, Hang));
        const int recorded = large.load();
        ASSERT_TRUE(QTest::qWaitFor(
            [&] { return large.load() >= recorded + 20 && fs::exists(recording) && fs::file_size(recording) > 0; },
            Hang));
        cycle.peak = residentMb();
        QTest::mouseClick(videoButton(program, "AviCapture/Stop"), Qt::LeftButton);
        ASSERT_TRUE(QTest::qWaitFor([&] { return enabled(program, "AviCapture/Start"); }, Hang));

        program.window->close_device_clicked.raise(program.window.get());
        ASSERT_EQ(program.model->selected_device(), nullptr);
        device.reset();
        cycle.after = residentMb();
        malloc_trim(0);
        cycle.trimmed = residentMb();
        cycles.push_back(cycle);
        std::printf("cycle %d: before %.1f MB, peak %.1f MB, after the close %.1f MB, trimmed %.1f MB\n", i + 1,
                    cycle.before, cycle.peak, cycle.after, cycle.trimmed);
        fs::remove(recording);
    }
    for (size_t i = 0; i < cycles.size(); ++i) {
        const Cycle& cycle = cycles[i];
        EXPECT_LT(cycle.after - cycle.trimmed, FrameMb)
            << "cycle " << i + 1 << ": " << cycle.peak << " MB while recording, " << cycle.after
            << " MB after the close, " << cycle.trimmed << " MB once the free heap was handed back";
    }
#endif
}

} // namespace closed_camera_memory
