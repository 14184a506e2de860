// Races of this program's own whose accesses are both made inside Qt Core, which is not built with
// the sanitizer: two threads of ours appending to one global QByteArray or QString without a lock;
// two threads of ours writing the bytes of one QByteArray in place (fill), or one writing them
// while the other copies them (mid), where the array is a local, lives on the heap or is a member
// of an object the two threads share (its bytes a block Qt Core allocated on our call); and a
// buffer of ours that Qt fills on a thread of ours (QBuffer::read, QFile::read) while a queued
// call on the window's thread has Qt copy it (QByteArray(ptr, n), QBuffer::write, QFile::write).
// Each is reported, with the report filter of the ThreadSanitizer build
// (src/sanitizer/library_own_races.cpp) in place, which leaves out a race inside Qt Core only where
// an access is Qt's own; and a race Qt Core has with itself on its own list of posted events is
// still left out. A child of this program does each, with the options the tests on an X server are
// given, and its report is read here (it is not this test's own output).
//
// The sanitizer names no frame of Qt Core's but the one that called the C library, and, of this
// program's, none but the function that called the one that called Qt: each function named below
// calls Qt through a helper of its own.

#include "../gl/own_faults.h"
#include "../gl/sanitizer_build.h"
#include "qt_child.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QByteArray>
#include <QCoreApplication>
#include <QEvent>
#include <QLabel>
#include <QMetaObject>
#include <QString>
#include <QTemporaryFile>

#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using sanitizertest::CountingReceiver;
using sanitizertest::expectNothingReported;
using sanitizertest::expectRaceReported;
using sanitizertest::processEventsUntil;
using sanitizertest::qt_argc;
using sanitizertest::qt_argv;
using sanitizertest::RacingWriter;
using sanitizertest::thread_sanitizer;

QByteArray sharedBytes;
QString sharedText;
const QString kText = QStringLiteral("abc");

__attribute__((noinline)) void appendBytesOnce() { sharedBytes.append("abc", 3); }
__attribute__((noinline)) void appendTextOnce() { sharedText.append(kText); }

// Appends `count` times, each time when it is the thread's turn, and hands the turn on. The turn
// is a relaxed atomic, which orders nothing for the sanitizer: each append races with the other
// thread's last one, and no two run at the same time (which could damage the heap and end the
// child before the report).
__attribute__((noinline)) void takeTurnsAppending(std::atomic<int>& turn, int mine, int count, void (*appendOnce)())
{
    for (int i = 0; i < count; ++i) {
        while (turn.load(std::memory_order_relaxed) != mine)
            std::this_thread::yield();
        appendOnce();
        turn.store(1 - mine, std::memory_order_relaxed);
    }
}

// Two threads of ours, this one and another, append to one global in turns, without a lock.
void appendOnTwoThreads(void (*appendOnce)())
{
    QApplication app(qt_argc, qt_argv);
    QLabel label("append");
    label.show();
    QApplication::processEvents();
    constexpr int kAppends = 2000;
    std::atomic<int> turn{0};
    std::thread other(takeTurnsAppending, std::ref(turn), 1, kAppends, appendOnce);
    takeTurnsAppending(turn, 0, kAppends, appendOnce);
    other.join();
}

constexpr int kBufferSize = 4096;

// What fills the buffer of ours, and what copies it.
enum class Filler { QBufferRead, QFileRead };
enum class Copier { ByteArrayOfPointer, QBufferWrite, QFileWrite };

__attribute__((noinline)) void readOnce(QIODevice& device, char* buffer)
{
    device.seek(0);
    device.read(buffer, kBufferSize);
}
__attribute__((noinline)) void fillOurBuffer(QIODevice& device, char* buffer) { readOnce(device, buffer); }

struct CopyTargets {
    QByteArray copy;
    QByteArray written;
    QBuffer buffer{&written};
    QTemporaryFile file;
};

__attribute__((noinline)) void copyOnce(Copier copier, const char* buffer, CopyTargets& to)
{
    switch (copier) {
    case Copier::ByteArrayOfPointer:
        to.copy = QByteArray(buffer, kBufferSize);
        break;
    case Copier::QBufferWrite:
        to.buffer.write(buffer, kBufferSize);
        break;
    case Copier::QFileWrite:
        to.file.write(buffer, kBufferSize);
        to.file.flush();
        break;
    }
}
__attribute__((noinline)) void copyOurBuffer(Copier copier, const char* buffer, CopyTargets& to)
{
    copyOnce(copier, buffer, to);
}

// A thread of ours has Qt fill the buffer, while a queued call on the window's thread has Qt copy
// it, with nothing between the two that orders them.
void fillWhileAQueuedCallCopies(Filler filler, Copier copier)
{
    QApplication app(qt_argc, qt_argv);
    QLabel label("copy");
    label.show();
    QApplication::processEvents();
    const QByteArray content(kBufferSize, 'x');
    QBuffer sourceBuffer;
    sourceBuffer.setData(content);
    ASSERT_TRUE(sourceBuffer.open(QIODevice::ReadOnly));
    QTemporaryFile sourceFile;
    ASSERT_TRUE(sourceFile.open());
    ASSERT_EQ(sourceFile.write(content), kBufferSize);
    ASSERT_TRUE(sourceFile.flush());
    QIODevice& source = filler == Filler::QBufferRead ? static_cast<QIODevice&>(sourceBuffer) : sourceFile;
    CopyTargets targets;
    ASSERT_TRUE(targets.buffer.open(QIODevice::WriteOnly));
    ASSERT_TRUE(targets.file.open());
    // Not written by our code: only Qt's fill and copy touch it.
    const std::unique_ptr<char[]> buffer(new char[kBufferSize]);
    bool done = false;
    {
        const RacingWriter writer([&] { fillOurBuffer(source, buffer.get()); });
        QMetaObject::invokeMethod(
            &label,
            [&] {
                copyOurBuffer(copier, buffer.get(), targets);
                done = true;
            },
            Qt::QueuedConnection);
        processEventsUntil(done);
    }
    EXPECT_TRUE(done);
}

// What the other thread does to the bytes the first one fills.
enum class Against { Fill, Copy };

__attribute__((noinline)) void fillOnce(QByteArray& bytes, char value) { bytes.fill(value); }
__attribute__((noinline)) void fillOurBytes(QByteArray& bytes, char value) { fillOnce(bytes, value); }
__attribute__((noinline)) QByteArray copyOnce(const QByteArray& bytes) { return bytes.mid(1); }
__attribute__((noinline)) QByteArray copyOurBytes(const QByteArray& bytes) { return copyOnce(bytes); }

// An object that two threads of ours share, with its bytes.
struct SharedBytes {
    QByteArray bytes{kBufferSize, 'a'};
};

// A thread of ours has Qt fill the bytes in place, while this one has Qt fill them or copy them,
// with nothing between the two that orders them.
void fillOnTwoThreads(QByteArray& bytes, Against against)
{
    QApplication app(qt_argc, qt_argv);
    QLabel label("fill");
    label.show();
    QApplication::processEvents();
    QByteArray copy;
    {
        const RacingWriter writer([&] { fillOurBytes(bytes, 'b'); });
        if (against == Against::Fill)
            fillOurBytes(bytes, 'c');
        else
            copy = copyOurBytes(bytes);
    }
    EXPECT_EQ(bytes.size(), kBufferSize);
    EXPECT_EQ(copy.size(), against == Against::Copy ? kBufferSize - 1 : 0);
}

// The children below race inside Qt Core; each one's race is reported, naming the functions.
struct RaceInsideQtCore {
    const char* child;
    std::vector<const char*> functions;
};
const RaceInsideQtCore kRacesInsideQtCore[] = {
    {"QtCore.DISABLED_TwoThreadsAppendToAGlobalByteArray", {"takeTurnsAppending"}},
    {"QtCore.DISABLED_TwoThreadsAppendToAGlobalString", {"takeTurnsAppending"}},
    {"QtCore.DISABLED_QBufferFillsOurBufferWhileAQueuedCallCopiesItIntoAByteArray", {"fillOurBuffer", "copyOurBuffer"}},
    {"QtCore.DISABLED_QBufferFillsOurBufferWhileAQueuedCallWritesItToAQBuffer", {"fillOurBuffer", "copyOurBuffer"}},
    {"QtCore.DISABLED_QFileFillsOurBufferWhileAQueuedCallWritesItToAQFile", {"fillOurBuffer", "copyOurBuffer"}},
    {"QtCore.DISABLED_QFileFillsOurBufferWhileAQueuedCallCopiesItIntoAByteArray", {"fillOurBuffer", "copyOurBuffer"}},
    {"QtCore.DISABLED_TwoThreadsFillALocalByteArray", {"fillOurBytes"}},
    {"QtCore.DISABLED_TwoThreadsFillAByteArrayOnTheHeap", {"fillOurBytes"}},
    {"QtCore.DISABLED_OneThreadFillsAMemberByteArrayWhileTheOtherCopiesIt", {"fillOurBytes", "copyOurBytes"}},
};

} // namespace

// The children: run only by the test below.
TEST(QtCore, DISABLED_TwoThreadsAppendToAGlobalByteArray) { appendOnTwoThreads(appendBytesOnce); }
TEST(QtCore, DISABLED_TwoThreadsAppendToAGlobalString) { appendOnTwoThreads(appendTextOnce); }
TEST(QtCore, DISABLED_QBufferFillsOurBufferWhileAQueuedCallCopiesItIntoAByteArray)
{
    fillWhileAQueuedCallCopies(Filler::QBufferRead, Copier::ByteArrayOfPointer);
}
TEST(QtCore, DISABLED_QBufferFillsOurBufferWhileAQueuedCallWritesItToAQBuffer)
{
    fillWhileAQueuedCallCopies(Filler::QBufferRead, Copier::QBufferWrite);
}
TEST(QtCore, DISABLED_QFileFillsOurBufferWhileAQueuedCallWritesItToAQFile)
{
    fillWhileAQueuedCallCopies(Filler::QFileRead, Copier::QFileWrite);
}
TEST(QtCore, DISABLED_QFileFillsOurBufferWhileAQueuedCallCopiesItIntoAByteArray)
{
    fillWhileAQueuedCallCopies(Filler::QFileRead, Copier::ByteArrayOfPointer);
}
TEST(QtCore, DISABLED_TwoThreadsFillALocalByteArray)
{
    QByteArray bytes(kBufferSize, 'a');
    fillOnTwoThreads(bytes, Against::Fill);
}
TEST(QtCore, DISABLED_TwoThreadsFillAByteArrayOnTheHeap)
{
    const auto bytes = std::make_unique<QByteArray>(kBufferSize, 'a');
    fillOnTwoThreads(*bytes, Against::Fill);
}
TEST(QtCore, DISABLED_OneThreadFillsAMemberByteArrayWhileTheOtherCopiesIt)
{
    const auto shared = std::make_unique<SharedBytes>();
    fillOnTwoThreads(shared->bytes, Against::Copy);
}

TEST(QtCore, ThisProgramsRacesInsideQtCoreAreReported)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    for (const RaceInsideQtCore& race : kRacesInsideQtCore)
        expectRaceReported(race.child, race.functions);
}

// The child: run only by the test below. A thread of ours posts events that the window's thread
// made, and the list Qt Core keeps them in grows on that thread; the window's thread then has Qt
// Core take them from the list, with nothing between the two that the sanitizer sees (the list's
// QMutex is not). Both stacks are kept: the list's block was allocated on a call of ours, as the
// bytes of a QByteArray of ours are, and Qt Core's internal functions move its entries.
TEST(QtCore, DISABLED_PostsEventsIntoTheListQtCoreKeeps)
{
    QApplication app(qt_argc, qt_argv);
    QLabel label("posts");
    label.show();
    QApplication::processEvents();
    CountingReceiver counter;
    std::vector<QEvent*> events;
    for (int i = 0; i < 2000; ++i)
        events.push_back(new QEvent(QEvent::User));
    {
        const RacingWriter poster([&] {
            for (QEvent* event : events)
                QCoreApplication::postEvent(&counter, event);
        });
        QCoreApplication::sendPostedEvents();
    }
    EXPECT_EQ(counter.received, 2000);
}

// A race that Qt Core has with itself on its list of posted events is still left out, though a
// thread of ours made one of its accesses.
TEST(QtCore, ItsOwnRaceOnItsListOfPostedEventsIsLeftOut)
{
    if (!thread_sanitizer)
        GTEST_SKIP() << "only the ThreadSanitizer build reports races";
    expectNothingReported("QtCore.DISABLED_PostsEventsIntoTheListQtCoreKeeps");
}
