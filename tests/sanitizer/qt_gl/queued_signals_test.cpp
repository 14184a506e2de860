// Qt's hand-over of signals that threads of ours emit to the window's thread, queued: Qt makes the
// queued call and copies its arguments on the emitting thread, posts it, and reads, calls and
// deletes it on the window's thread, ordered by the list's QMutex, which the sanitizer does not
// see. Correct code of ours, in which the report filter of the ThreadSanitizer build
// (src/sanitizer/library_own_races.cpp) must leave every such race out as Qt's own. A child of
// this program does it, with the options the tests on an X server are given, and its output is
// read here (it is not this test's own output).

#include "../gl/sanitizer_build.h"
#include "qt_child.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEasingCurve>
#include <QLabel>
#include <QObject>
#include <QThread>
#include <QTimeLine>

#include <memory>
#include <vector>

namespace {

using sanitizertest::expectNothingReported;
using sanitizertest::processEventsUntil;
using sanitizertest::qt_argc;
using sanitizertest::qt_argv;
using sanitizertest::thread_sanitizer;

constexpr int kSignalsPerThread = 2000;

// Each of `threadCount` threads of ours steps a time line of its own through every millisecond,
// whose valueChanged(qreal) is connected, queued, to a function on the window's thread.
void signalTheWindowsThread(int threadCount)
{
    QApplication app(qt_argc, qt_argv);
    QLabel label("signals");
    label.show();
    QApplication::processEvents();
    int received = 0;
    bool done = false;
    std::vector<std::unique_ptr<QTimeLine>> timeLines;
    std::vector<std::unique_ptr<QThread>> threads;
    for (int i = 0; i < threadCount; ++i) {
        QTimeLine* timeLine = timeLines.emplace_back(std::make_unique<QTimeLine>(kSignalsPerThread)).get();
        timeLine->setEasingCurve(QEasingCurve::Linear);
        QObject::connect(
            timeLine, &QTimeLine::valueChanged, &label,
            [&](qreal value) {
                if (value > 0.0 && ++received == threadCount * kSignalsPerThread)
                    done = true;
            },
            Qt::QueuedConnection);
        threads.emplace_back(QThread::create([timeLine] {
            for (int ms = 1; ms <= kSignalsPerThread; ++ms)
                timeLine->setCurrentTime(ms);
        }));
    }
    for (const std::unique_ptr<QThread>& thread : threads)
        thread->start();
    processEventsUntil(done);
    for (const std::unique_ptr<QThread>& thread : threads)
        EXPECT_TRUE(thread->wait(60000));
    EXPECT_EQ(received, threadCount * kSignalsPerThread);
}

constexpr const char* kSignallingChildren[] = {
    "QueuedSignals.DISABLED_OneThreadSignalsTheWindowsThread",
    "QueuedSignals.DISABLED_TwoThreadsSignalTheWindowsThread",
};

} // namespace

// The children: run only by the test below.
TEST(QueuedSignals, DISABLED_OneThreadSignalsTheWindowsThread) { signalTheWindowsThread(1); }
TEST(QueuedSignals, DISABLED_TwoThreadsSignalTheWindowsThread) { signalTheWindowsThread(2); }

TEST(QueuedSignals, QtsHandOverOfThemIsLeftOut)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    for (const char* child : kSignallingChildren)
        expectNothingReported(child);
}
