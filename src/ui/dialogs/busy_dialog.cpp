#include "ui/dialogs/busy_dialog.h"

#include <QtCore/QCoreApplication>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QWidget>

#include <chrono>
#include <thread>

namespace app {

void waitWithBusyDialog(QWidget* parent, const std::wstring& text, const std::function<bool()>& done)
{
    if (!parent || !QCoreApplication::instance()) {
        while (!done())
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return;
    }
    QProgressDialog dialog(QString::fromStdWString(text), QString(), 0, 0, parent);
    dialog.setWindowModality(Qt::ApplicationModal);
    dialog.setMinimumDuration(0);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.show();
    while (!done()) {
        // Paints and timers, not the user's clicks and keys, which the modal dialog keeps from
        // the window anyway.
        QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

} // namespace app
