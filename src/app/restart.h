#pragma once

// Starting the program anew: the language list and a new overlay script end the event loop
// with -1, and the application context then starts a new instance before this one ends.

#include <QtCore/QString>
#include <QtCore/QStringList>

#include <string>

namespace application {

// The exit code of a process whose new instance could not be started.
inline constexpr int restart_failed_exit_code = 1;

// Starts the program as a process of its own that outlives this one, with the arguments as a
// list (no shell) and this process's id in the environment (restarted_from_variable). Returns an empty text when it started, otherwise why it did not, as far as
// the system tells.
std::string start_detached(const QString& program, const QStringList& arguments);

// Tells the user in a box that the program could not be started again, and why; returns when
// the box has been closed. Needs the Qt application; GUI thread.
void show_restart_failure(const QString& program, const std::string& reason);

} // namespace application
