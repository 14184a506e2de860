#pragma once

#include <string>
#include <vector>

class QWidget;

namespace application {

// What start-up could not do and the user must know (the log or the settings folder cannot be
// written, the language file cannot be read), each in a message box over the main window. The
// boxes do not wait: the program goes on, the window can be used and closed while they are open,
// and they go with it.
void show_start_up_notices(QWidget* window, const std::vector<std::string>& notices);

} // namespace application
