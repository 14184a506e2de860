// The leak check of the AddressSanitizer build (-DSANITIZE=address), compiled into every program
// of that build: dodadar, dodadar-probe and the test programs (src/CMakeLists.txt). Other builds
// do not compile it.
//
// LeakSanitizer reports at exit the memory that Debian's libraries keep for the life of the
// process. Such a report has no frame of this program's, yet it fails the run. The list below
// leaves those libraries out by their file names, never by one of this program's functions, so
// every leak of our own code is still reported; each entry says which report it answers. It is
// compiled in rather than handed over in LSAN_OPTIONS, so that a program started by hand, or by
// a test (the program tests start dodadar and dodadar-probe), is checked alike. Mesa's driver
// stays loaded to the end for the same check (sanitizer/kept_drivers.cpp).

extern "C" const char* __lsan_default_suppressions()
{
    return
        // Qt's font database, set up with the application object, keeps fontconfig's pattern
        // caches and never frees them.
        "leak:libfontconfig.so\n"
        // Every Qt program with a window starts Qt's D-Bus thread; libdbus keeps the read buffer
        // of its connection, 1032 bytes.
        "leak:libdbus-1.so\n";
}

// The suppressed blocks go unmentioned: by default the leak check lists the suppressions it used
// on standard error, which the program tests expect to hold only the program's own messages.
// LSAN_OPTIONS=print_suppressions=1 shows them again.
extern "C" const char* __lsan_default_options()
{
    return "print_suppressions=0";
}
