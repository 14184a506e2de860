// A program that uses Qt on an X server runs with the same ThreadSanitizer checks as every other:
// what X does inside itself is left out by the libraries' names (tests/support/
// tsan_suppressions.txt), and the races Qt Core and glib have with themselves where an access is
// Qt's own and none is this program's (src/sanitizer/library_own_races.cpp). With a window shown and Qt Gui converting
// and scaling large images, a race through this program's own memcpy and two mutexes taken in
// opposite orders are still reported, also where Qt calls this program's code (a timer's
// function, a queued call, QThread::run) or copies its buffer. A child of this program does that,
// with the options this test is given, and its report is read here (it is not this test's own
// output).

#include "../gl/own_faults.h"
#include "../gl/sanitizer_build.h"
#include "qt_child.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QImage>
#include <QLabel>
#include <QMetaObject>
#include <QPixmap>
#include <QThread>
#include <QTimer>

#include <array>
#include <memory>
#include <string>
#include <vector>

namespace {

using sanitizertest::childOutput;
using sanitizertest::CountingReceiver;
using sanitizertest::expectNothingReported;
using sanitizertest::expectRaceReported;
using sanitizertest::processEventsUntil;
using sanitizertest::RacingWriter;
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
    const QImage packed =
        image.convertToFormat(QImage::Format_RGB16).convertToFormat(QImage::Format_ARGB4444_Premultiplied);
    ASSERT_EQ(grey.size(), image.size());
    ASSERT_EQ(packed.size(), image.size());
    label.close();
    QApplication::processEvents();
}

int& argc = sanitizertest::qt_argc;
char** const argv = sanitizertest::qt_argv;

// The writes of this program's code, each named in the report that must name it.
__attribute__((noinline)) void writeOnOurThread(volatile int& value) { value = value + 1; }
__attribute__((noinline)) void writeInTimerFunction(volatile int& value) { value = value + 2; }
__attribute__((noinline)) void writeInQueuedCall(volatile int& value) { value = value + 3; }
__attribute__((noinline)) void writeInThreadRun(volatile int& value) { value = value + 4; }
__attribute__((noinline)) void fillOnOurThread(std::array<char, 256>& buffer)
{
    for (char& c : buffer)
        c = static_cast<char>(c + 1);
}
__attribute__((noinline)) void fillArrayOnOurThread(char* data, int size)
{
    for (int i = 0; i < size; ++i)
        data[i] = static_cast<char>(data[i] + 1);
}

// Enough accesses of this thread's own that the sanitizer, keeping the least history
// (history_size=0), can no longer tell where this thread made its earlier ones: each to a place of
// its own, as the sanitizer keeps no history of an access it has seen already.
__attribute__((noinline)) void outliveHistory()
{
    std::vector<int> scratch(1 << 21);
    volatile int* cell = scratch.data();
    for (int i = 0; i < (1 << 21); ++i)
        cell[i] = i;
}

class WritingThread : public QThread {
public:
    explicit WritingThread(volatile int& value) : value_(value) {}

protected:
    void run() override { writeInThreadRun(value_); }

private:
    volatile int& value_;
};

// The children below race with a window shown; each one's race is reported naming the function.
struct QtCallsOurCode {
    const char* child;
    const char* function;
};
constexpr QtCallsOurCode kRacesWhereQtCallsOurCode[] = {
    {"QtOnX.DISABLED_RacesInATimersFunction", "writeInTimerFunction"},
    {"QtOnX.DISABLED_RacesInAQueuedCall", "writeInQueuedCall"},
    {"QtOnX.DISABLED_RacesInQThreadRun", "writeInThreadRun"},
    {"QtOnX.DISABLED_RacesWithQtCopyingOurBuffer", "fillOnOurThread"},
    {"QtOnX.DISABLED_RacesWithQtCopyingItsArrayThatWeWrite", "fillArrayOnOurThread"},
};

} // namespace

// With every check on, Qt on the X server reports nothing of its own (this test's output is read
// for a report like every other's).
TEST(QtOnX, AWindowAndLargeImageConversionsReportNothing) { showAndConvert(argc, argv); }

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

// The children: run only by the test below.
TEST(QtOnX, DISABLED_RacesInATimersFunction)
{
    QApplication app(argc, argv);
    QLabel label("timer");
    label.show();
    volatile int value = 0;
    bool done = false;
    const RacingWriter writer([&] { writeOnOurThread(value); });
    QTimer::singleShot(0, [&] {
        writeInTimerFunction(value);
        done = true;
    });
    processEventsUntil(done);
    EXPECT_TRUE(done);
}

TEST(QtOnX, DISABLED_RacesInAQueuedCall)
{
    QApplication app(argc, argv);
    QLabel label("queued");
    label.show();
    volatile int value = 0;
    bool done = false;
    const RacingWriter writer([&] { writeOnOurThread(value); });
    QMetaObject::invokeMethod(
        &label,
        [&] {
            writeInQueuedCall(value);
            done = true;
        },
        Qt::QueuedConnection);
    processEventsUntil(done);
    EXPECT_TRUE(done);
}

TEST(QtOnX, DISABLED_RacesInQThreadRun)
{
    QApplication app(argc, argv);
    QLabel label("thread");
    label.show();
    QApplication::processEvents();
    volatile int value = 0;
    const RacingWriter writer([&] { writeOnOurThread(value); });
    WritingThread thread(value);
    thread.start();
    EXPECT_TRUE(thread.wait(60000));
}

TEST(QtOnX, DISABLED_RacesWithQtCopyingOurBuffer)
{
    QApplication app(argc, argv);
    QLabel label("copy");
    label.show();
    QApplication::processEvents();
    std::array<char, 256> buffer{};
    QByteArray copy;
    {
        const RacingWriter writer([&] { fillOnOurThread(buffer); });
        copy.append(buffer.data(), static_cast<int>(buffer.size()));
    }
    EXPECT_EQ(copy.size(), 256);
}

// The children: run only by the test below. A thread of ours posts events, which Qt Core queues in
// its list of posted events, or writes a buffer of ours or the bytes of a QByteArray of ours; then
// its history is gone, and the GUI thread has Qt Core take the events from the list, or copy the
// buffer or the bytes, with nothing between the two that the sanitizer sees (Qt's QMutex is not).
TEST(QtOnX, DISABLED_PostsEventsWithItsStackLost)
{
    QCoreApplication app(argc, argv);
    CountingReceiver receiver;
    std::vector<QEvent*> events;
    for (int i = 0; i < 200; ++i)
        events.push_back(new QEvent(QEvent::User));
    {
        const RacingWriter poster([&] {
            for (QEvent* event : events)
                QCoreApplication::postEvent(&receiver, event);
            outliveHistory();
        });
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(receiver.received, 200);
}

TEST(QtOnX, DISABLED_QtCopiesOurBufferWrittenWithItsStackLost)
{
    QCoreApplication app(argc, argv);
    auto buffer = std::make_unique<std::array<char, 256>>();
    QByteArray copy;
    {
        const RacingWriter writer([&] {
            fillOnOurThread(*buffer);
            outliveHistory();
        });
        copy.append(buffer->data(), static_cast<int>(buffer->size()));
    }
    EXPECT_EQ(copy.size(), 256);
}

TEST(QtOnX, DISABLED_QtCopiesItsArrayWrittenWithItsStackLost)
{
    QCoreApplication app(argc, argv);
    QByteArray array(256, '\0');
    char* data = array.data();
    QByteArray copy;
    {
        const RacingWriter writer([&] {
            fillArrayOnOurThread(data, 256);
            outliveHistory();
        });
        copy = QByteArray(array.constData(), array.size());
    }
    EXPECT_EQ(copy.size(), 256);
}

// Where the sanitizer has lost one access's stack and the other is Qt Core's, the race is left
// out only where that other one is made by Qt Core's internal code, as on its list of posted
// events: a buffer of ours, or the bytes Qt Core allocated for a QByteArray of ours, that Qt
// copies is still reported.
namespace {
struct LostStack {
    const char* child;
    bool reported;
};
constexpr LostStack kLostStacks[] = {
    {"QtOnX.DISABLED_PostsEventsWithItsStackLost", false},
    {"QtOnX.DISABLED_QtCopiesOurBufferWrittenWithItsStackLost", true},
    {"QtOnX.DISABLED_QtCopiesItsArrayWrittenWithItsStackLost", true},
};
} // namespace

TEST(QtOnX, ALostStackIsLeftOutOnlyAgainstQtCoresInternalCode)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    for (const LostStack& lost : kLostStacks) {
        if (lost.reported)
            expectRaceReported(lost.child, {"failed to restore the stack"}, ":history_size=0");
        else
            expectNothingReported(lost.child, ":history_size=0");
    }
}

TEST(QtOnX, DISABLED_RacesWithQtCopyingItsArrayThatWeWrite)
{
    QApplication app(argc, argv);
    QLabel label("array");
    label.show();
    QApplication::processEvents();
    QByteArray array(256, '\0');
    char* data = array.data();
    QByteArray copy;
    {
        const RacingWriter writer([&] { fillArrayOnOurThread(data, 256); });
        copy = QByteArray(array.constData(), array.size());
    }
    EXPECT_EQ(copy.size(), 256);
}

// With the suppressions of the tests on an X server in place, a race of this program's own is
// reported where Qt calls its code, and where Qt copies its buffer or an array of Qt's that our
// code writes: each report names our function.
TEST(QtOnX, ThisProgramsRacesWhereQtCallsItAreReported)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    for (const QtCallsOurCode& race : kRacesWhereQtCallsOurCode)
        expectRaceReported(race.child, {race.function});
}
