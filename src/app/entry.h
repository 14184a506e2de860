#pragma once

// The body of main: directories, logging and the command line, then (once they exist) the
// capture library and the application context's run. Returns the process's exit code: 0 after
// a normal end, -1 when a standard exception escaped; the command-line parser itself ends the
// process with 1 on a help switch or a bad argument.
int app_main(int argc, char** argv);
