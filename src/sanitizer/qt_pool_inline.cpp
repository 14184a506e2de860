// Qt's global thread pool, for the functions Qt Gui hands it, runs them on the calling thread, in
// the ThreadSanitizer build only (-DSANITIZE=thread), compiled into every program of that build:
// dodadar, dodadar-probe and the test programs (src/CMakeLists.txt).
//
// Qt Gui splits a large image conversion or smooth scaling into parts, hands each part to the
// global pool (QThreadPool::start with a function) and waits for them on a QSemaphore. Qt is not
// built with the sanitizer, and its QMutex and QSemaphore are futexes the sanitizer does not see:
// the part made on the GUI thread and deleted on a worker, and the image rows a worker writes and
// the caller then reads, would read as races inside Qt. Suppressing them would take naming all of
// Qt Gui, which copies this program's own buffers (QImage). Run on the calling thread, the parts
// are done in order before the wait, which then returns at once; nothing else changes. This
// program hands the pool nothing of its own.
//
// The program's definition is the one every library binds to (the linker exports it, since Qt Gui
// refers to it; src/CMakeLists.txt says so explicitly).

#include <QThreadPool>

#include <functional>
#include <utility>

void QThreadPool::start(std::function<void()> functionToRun, int /*priority*/)
{
    if (functionToRun)
        std::move(functionToRun)();
}
