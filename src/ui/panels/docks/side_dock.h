#pragma once

class QDockWidget;
class QWidget;

namespace app::QtView {

// Makes `dock` a panel beside the live view: `content` fills it, it is at least `minimumWidth`
// wide and at most `maximumSide` in either direction, it docks on the left or the right only,
// and it offers no context menu of its own.
void setUpSideDock(QDockWidget& dock, QWidget* content, int minimumWidth, int maximumSide = 2160);

} // namespace app::QtView
