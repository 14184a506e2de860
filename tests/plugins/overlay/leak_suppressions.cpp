// The address-sanitizer build's leak check: Qt's font database, set up with the Qt application
// object, keeps fontconfig's pattern caches for the life of the process and never frees them.
// Read by LeakSanitizer at exit; without the sanitizer the function is simply unused.
extern "C" const char* __lsan_default_suppressions()
{
    return "leak:libfontconfig.so\n";
}
