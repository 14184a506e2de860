#pragma once

// What the children of the ThreadSanitizer tests with Qt on the X server share: the arguments of
// their application object, a receiver of posted events, Qt's event loop run until the child's
// work is done, and what a child is expected to leave: a race reported, or no report at all.

#include "../gl/own_faults.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QEvent>
#include <QEventLoop>
#include <QObject>

#include <chrono>
#include <string>
#include <vector>

namespace sanitizertest {

inline int qt_argc = 1;
inline char qt_name[] = "test_sanitizer_qt_gl";
inline char* qt_argv[] = {qt_name, nullptr};

// Counts the events of type User that it receives; at the first, posts itself another event,
// which stays in Qt's list when Qt takes the delivered ones out of it (moving the rest).
class CountingReceiver : public QObject {
public:
    int received = 0;

protected:
    bool event(QEvent* event) override
    {
        if (event->type() != QEvent::User)
            return QObject::event(event);
        if (++received == 1)
            QCoreApplication::postEvent(this, new QEvent(QEvent::Type(QEvent::User + 1)));
        return true;
    }
};

// The child's test name without its suite and DISABLED_, as its output names it.
inline std::string childName(const char* child)
{
    const std::string name(child);
    return name.substr(name.find("DISABLED_") + 9);
}

// Runs the child alone (`options` added to ThreadSanitizer's): it must have run, and
// ThreadSanitizer must have reported its data race, naming each of the functions (or texts) after
// the report's head.
inline void expectRaceReported(const char* child, const std::vector<const char*>& functions,
                               const std::string& options = {})
{
    SCOPED_TRACE(child);
    const std::string output = childOutput(child, options);
    EXPECT_NE(output.find(childName(child)), std::string::npos) << output;
    const size_t report = output.find("WARNING: ThreadSanitizer: data race");
    ASSERT_NE(report, std::string::npos) << output;
    for (const char* function : functions)
        EXPECT_NE(output.find(function, report), std::string::npos) << function << "\n" << output;
}

// Runs the child alone (`options` added to ThreadSanitizer's): it must have run and passed, and
// ThreadSanitizer must have reported nothing.
inline void expectNothingReported(const char* child, const std::string& options = {})
{
    SCOPED_TRACE(child);
    const std::string output = childOutput(child, options);
    ASSERT_NE(output.find(childName(child)), std::string::npos) << output;
    EXPECT_NE(output.find("[  PASSED  ] 1 test"), std::string::npos) << output;
    EXPECT_EQ(output.find("WARNING: ThreadSanitizer"), std::string::npos) << output;
}

// Runs Qt's event loop until `done` or a minute has passed (which only ends a hang).
inline void processEventsUntil(const bool& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace sanitizertest
