#pragma once

class QDialog;

namespace app {

// The common frame of the small dialogs: a title bar with the title and a close button only,
// at most 640 x 480, and the program's icon from the data directory.
void setUpDialogFrame(QDialog* dialog);

} // namespace app
