// A program that uses Qt on an X server runs with the same ThreadSanitizer checks as every other:
// what Qt, X, glib and D-Bus do inside themselves is left out by their names
// (tests/support/tsan_suppressions.txt), and with a window shown and Qt Gui converting and scaling
// large images, a race through this program's own memcpy and two mutexes taken in opposite orders
// are still reported. A child of this program does that, with the options this test is given, and
// its report is read here (it is not this test's own output).

#include "../gl/sanitizer_build.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLabel>
#include <QPixmap>

#include <array>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <thread>

#include <unistd.h>

namespace {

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

std::string childOutput(const char* filter)
{
    std::array<char, 4096> self{};
    const ssize_t length = readlink("/proc/self/exe", self.data(), self.size() - 1);
    if (length <= 0)
        return {};
    const std::string command = "exec '" + std::string(self.data(), static_cast<size_t>(length))
                                + "' --gtest_also_run_disabled_tests --gtest_filter=" + filter + " 2>&1";
    FILE* child = popen(command.c_str(), "r");
    if (child == nullptr)
        return {};
    std::string output;
    std::array<char, 4096> block{};
    for (size_t n; (n = fread(block.data(), 1, block.size(), child)) > 0;)
        output.append(block.data(), n);
    pclose(child);
    return output;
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

    std::array<char, 256> frame{};
    std::array<char, 256> copy{};
    const std::array<char, 256> pattern{'a', 'b', 'c'};
    // The C library's memcpy, as a pixel copy calls it, not one the compiler writes inline.
    void* (*volatile copy_bytes)(void*, const void*, size_t) = std::memcpy;
    // No order between the two copies: a race on frame through memcpy.
    std::thread writer([&] { copy_bytes(frame.data(), pattern.data(), frame.size()); });
    copy_bytes(copy.data(), frame.data(), copy.size());
    writer.join();
    std::printf("copied %d\n", copy[0]);

    std::mutex first;
    std::mutex second;
    std::thread([&] {
        const std::scoped_lock a(first);
        const std::scoped_lock b(second);
    }).join();
    std::thread([&] {
        const std::scoped_lock b(second);
        const std::scoped_lock a(first);
    }).join();
}

TEST(QtOnX, ThisProgramsRacesAreReportedWithQtShowingAWindow)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    const std::string output = childOutput("QtOnX.DISABLED_RacesAndInvertsLocksWithAWindowShown");
    ASSERT_NE(output.find("RacesAndInvertsLocksWithAWindowShown"), std::string::npos) << output;
    EXPECT_NE(output.find("WARNING: ThreadSanitizer: data race"), std::string::npos) << output;
    EXPECT_NE(output.find("memcpy"), std::string::npos) << output;
    EXPECT_NE(output.find("WARNING: ThreadSanitizer: lock-order-inversion"), std::string::npos) << output;
}
