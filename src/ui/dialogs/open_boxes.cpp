/*
 * Dismisses whatever waits for the user, one popup or box a call, or reports a message without
 * showing one.
 */
#include "ui/dialogs/open_boxes.h"

#include <QtWidgets/QApplication>
#include <QtWidgets/QDialog>
#include <QtWidgets/QProgressDialog>
#include <QtWidgets/QWidget>

#include <spdlog/spdlog.h>

#include <cstdio>

namespace app {

bool answerOpenBox()
{
    // Menus come first, since one may be open over a modal dialog.
    if (QWidget* menu = QApplication::activePopupWidget()) {
        menu->close();
        return true;
    }
    QWidget* box = QApplication::activeModalWidget();
    // Tested before the QDialog cast below, which a progress dialog would pass too.
    if (!box || qobject_cast<QProgressDialog*>(box))
        return false;
    if (auto* dialog = qobject_cast<QDialog*>(box))
        dialog->reject();
    else
        box->close();
    return true;
}

void tellWithoutBox(const std::string& why, const std::string& title, const std::string& text)
{
    spdlog::warn("Not shown, {}: {}: {}", why, title, text);
    std::fprintf(stderr, "%s: %s\n", title.c_str(), text.c_str());
    std::fflush(stderr);
}

} // namespace app
