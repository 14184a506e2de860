/*
 * Each notice becomes its own box that nothing here keeps a pointer to: closing it deletes it, and
 * otherwise the parent window does.
 */
#include "app/start_up_notices.h"

#include "helper/localization.h"
#include "ui/window/qt_text.h"

#include <QtWidgets/QMessageBox>

namespace application {

void show_start_up_notices(QWidget* window, const std::vector<std::string>& notices)
{
    for (const std::string& notice : notices) {
        auto* box = new QMessageBox(QMessageBox::Warning, app::qtText(Localization::getString("Messages/ErrorMessageTitle")),
                                    QString::fromStdString(notice), QMessageBox::Ok, window);
        // Without this, a closed box would stay in memory until the window goes.
        box->setAttribute(Qt::WA_DeleteOnClose);
        box->setModal(false);
        box->show();
    }
}

} // namespace application
