#include "ui/dialogs/dialog_frame.h"

#include "helper/application_context.h"

#include <QtGui/QIcon>
#include <QtGui/QPixmap>
#include <QtWidgets/QDialog>

namespace app {

void setUpDialogFrame(QDialog* dialog)
{
    dialog->setWindowFlags(Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    dialog->setMaximumSize(640, 480);
    // From the data directory beside the program, wherever it was started from.
    if (const auto context = application::get_application_context()) {
        const QPixmap icon = context->load_pixmap(L"favicon_32x32.png");
        if (!icon.isNull())
            dialog->setWindowIcon(QIcon(icon));
    }
}

} // namespace app
