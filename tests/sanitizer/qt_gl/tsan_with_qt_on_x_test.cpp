// A program that uses Qt on an X server runs with the same ThreadSanitizer checks as every other:
// what Qt, X, glib and D-Bus do inside themselves is left out by their names
// (tests/support/tsan_suppressions.txt), and with a window shown and Qt Gui converting and scaling
// large images, a race through this program's own memcpy and two mutexes taken in opposite orders
// are still reported. A child of this program does that, with the options this test is given, and
// its report is read here (it is not this test's own output).

#include "../gl/own_faults.h"
#include "../gl/sanitizer_build.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <string>

namespace {

using sanitizertest::childOutput;
using sanitizertest::thread_sanitizer;

// Qt Gui splits conversions and smooth scaling of images this large into parts.
QImage largeImage()
{
    QImage image(1600, 1200, QImage::Format_RGB32);
    for (int y = 0; y < image.height(); ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x)
            row[x] = qRgb(x & 0xff, y & 0xff, (x ^ y) & 0xff);
    }
    return image;
}

// A window on the X server with a large picture, and Qt Gui's conversions and scaling of it.
void showAndConvert(int& argc, char** argv)
{
    QApplication app(argc, argv);
    const QImage image = largeImage();
    QLabel label;
    label.setPixmap(QPixmap::fromImage(image.scaled(800, 600, Qt::KeepAspectRatio, Qt::SmoothTransformation)));
    label.show();
    for (int i = 0; i < 20; ++i)
        QApplication::processEvents();
    const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
    const QImage packed = image.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_ARGB4444_Premultiplied);
    ASSERT_EQ(grey.size(), image.size());
    ASSERT_EQ(packed.size(), image.size());
    label.close();
    QApplication::processEvents();
}


int argc = 1;
char name[] = "test_sanitizer_qt_gl";
char* argv[] = {name, nullptr};

} // namespace

// With every check on, Qt on the X server reports nothing of its own (this test's output is read
// for a report like every other's).
TEST(QtOnX, AWindowAndLargeImageConversionsReportNothing)
{
    showAndConvert(argc, argv);
}

// The child: run only by the test below.
TEST(QtOnX, DISABLED_RacesAndInvertsLocksWithAWindowShown)
{
    showAndConvert(argc, argv);

    sanitizertest::raceThroughMemcpyAndInvertLocks();
}

TEST(QtOnX, ThisProgramsRacesAreReportedWithQtShowingAWindow)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    const std::string output = childOutput("QtOnX.DISABLED_RacesAndInvertsLocksWithAWindowShown");
    sanitizertest::expectOwnFaultsReported(output, "RacesAndInvertsLocksWithAWindowShown");
}
