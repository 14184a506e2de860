#include "app/display_loss.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QString>
#include <QtCore/QThread>
#include <QtCore/QtGlobal>

#include <atomic>
#include <utility>

// Last: its macros (None, Bool, Status) would reach the headers after it.
#include <X11/Xlib.h>

namespace application {

namespace {

// Read by the handlers on whichever thread reports something; set and cleared on the GUI thread.
std::atomic<DisplayLossWatch::Lost*> current{nullptr};
std::atomic<QtMessageHandler> formerMessages{nullptr};
std::atomic<XIOErrorHandler> formerIoErrors{nullptr};

bool onGuiThread()
{
    const QCoreApplication* application = QCoreApplication::instance();
    return application && QThread::currentThread() == application->thread();
}

// Only the GUI thread calls it, the thread that makes and destroys the watch.
void lostHere()
{
    if (!onGuiThread())
        return;
    if (DisplayLossWatch::Lost* lost = current.load())
        (*lost)();
}

void message(QtMsgType type, const QMessageLogContext& context, const QString& text)
{
    if (const QtMessageHandler former = formerMessages.load())
        former(type, context, text);
    // Qt's words in both of its reports of a broken connection; the exit follows on its return.
    if (type == QtWarningMsg && text.startsWith(QLatin1String("The X11 connection broke")))
        lostHere();
}

// Xlib calls this when a request on the display fails for good, and ends the process if it
// returns.
int ioError(Display* display)
{
    lostHere();
    const XIOErrorHandler former = formerIoErrors.load();
    return former ? former(display) : 0;
}

} // namespace

DisplayLossWatch::DisplayLossWatch(Lost lost) : lost_(std::move(lost))
{
    current.store(&lost_);
    formerIoErrors.store(XSetIOErrorHandler(&ioError));
    formerMessages.store(qInstallMessageHandler(&message));
}

DisplayLossWatch::~DisplayLossWatch()
{
    qInstallMessageHandler(formerMessages.load());
    XSetIOErrorHandler(formerIoErrors.load());
    current.store(nullptr);
}

} // namespace application
