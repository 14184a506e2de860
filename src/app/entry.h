#pragma once

// The body of main: directories, capture library, logging, then the application context's run.
int app_main(int argc, char** argv);
