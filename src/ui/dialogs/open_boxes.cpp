#include "ui/dialogs/open_boxes.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QWidget>

namespace app {

bool answerOpenBox()
{
    if (QWidget* menu = QApplication::activePopupWidget()) {
        menu->close();
        return true;
    }
    QWidget* box = QApplication::activeModalWidget();
    if (!box || qobject_cast<QProgressDialog*>(box))
        return false;
    if (auto* dialog = qobject_cast<QDialog*>(box))
        dialog->reject();
    else
        box->close();
    return true;
}

} // namespace app
