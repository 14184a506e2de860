#pragma once

// What the children of the ThreadSanitizer tests with Qt on the X server share: the arguments of
// their application object, and Qt's event loop run until the child's work is done.

#include <QApplication>
#include <QEventLoop>

#include <chrono>

namespace sanitizertest {

inline int qt_argc = 1;
inline char qt_name[] = "test_sanitizer_qt_gl";
inline char* qt_argv[] = {qt_name, nullptr};

// Runs Qt's event loop until `done` or a minute has passed (which only ends a hang).
inline void processEventsUntil(const bool& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!done && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 50);
}

} // namespace sanitizertest
