#pragma once

// The body of main: directories, logging, the capture library, then the application context's
// run. Returns the process's exit code: 0 after
// a normal end, -1 when a standard exception escaped; the command-line parser itself ends the
// process with 1 on a help switch or a bad argument.
int app_main(int argc, char** argv);

// The application context's run (start-up, the event loop, shut-down).
void run_application(int argc, char** argv);
// Deletes the main controller.
void shutdown_application();
