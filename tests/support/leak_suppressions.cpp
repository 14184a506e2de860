// The address-sanitizer build's leak check for test programs that create a Qt application:
// Qt's font database, set up with the application object, keeps fontconfig's pattern caches
// for the life of the process and never frees them. Read by LeakSanitizer at exit; without the
// sanitizer the function is simply unused.
//
// Linked into every test program as an object (cmake/Layers.cmake), never through the support
// library: nothing calls it, so a static library would leave it out.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
