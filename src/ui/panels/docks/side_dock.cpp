/*
 * Configures a dock passed in by reference and keeps no state of its own.
 */
#include "ui/panels/docks/side_dock.h"

#include <QtWidgets/QDockWidget>

namespace app::QtView {

void setUpSideDock(QDockWidget& dock, QWidget* content, int minimumWidth, int maximumSide)
{
    dock.setWidget(content);
    dock.setMinimumWidth(minimumWidth);
    dock.setMaximumSize(maximumSide, maximumSide);
    dock.setAllowedAreas(Qt::LeftDockWidgetArea | Qt::RightDockWidgetArea);
    // PreventContextMenu keeps right clicks with the dock, where NoContextMenu would defer them to
    // its parent.
    dock.setContextMenuPolicy(Qt::PreventContextMenu);
}

} // namespace app::QtView
