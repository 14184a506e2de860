// The leak check of the AddressSanitizer build (-DSANITIZE=address), compiled into every program
// of that build: dodadar, dodadar-probe and the test programs (src/CMakeLists.txt). Other builds
// do not compile it.
//
// LeakSanitizer reports at exit the memory that Debian's libraries keep for the life of the
// process. Such a report has no frame of this program's, yet it fails the run. The list below
// leaves those libraries out by their file names, never by one of this program's functions, so
// every leak of our own code is still reported; each entry says which report it answers. It is
// compiled in rather than handed over in LSAN_OPTIONS, so that a program started by hand, or by
// a test (the program tests start dodadar and dodadar-probe), is checked alike.

#include <dlfcn.h>
#include <link.h>

#include <string_view>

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

namespace {

// Mesa's OpenGL drivers are the files "<chip>_dri.so" of a folder "dri" ("swrast_dri.so",
// "iris_dri.so", ..., all of them the one library); nullptr for any other library.
const char* mesa_driver_path(void* handle)
{
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return nullptr;
    const std::string_view name(map->l_name);
    return name.find("/dri/") != std::string_view::npos && name.ends_with("_dri.so") ? map->l_name : nullptr;
}

} // namespace

// Mesa's OpenGL driver (llvmpipe under Xvfb) keeps two blocks of 56 bytes, which its own data
// points to. Mesa unloads the driver when the X display closes, before the leak check runs at
// exit: the blocks then count as leaked, and the frames of their stacks belong to no file any more
// (the report names whatever was loaded at those addresses since, the sanitizer's own runtime or
// the C++ library), so that no suppression can name them. This dlclose marks the driver "never
// unload" before it closes it as asked: its data stays, and the blocks are not leaked. Every
// library is closed by the dlclose that comes next (the sanitizer's, then the C library's), with
// its usual result.
extern "C" int dlclose(void* handle)
{
    if (const char* driver = mesa_driver_path(handle))
        dlopen(driver, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    using Close = int (*)(void*);
    static const auto next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    return next(handle);
}
