// Mesa's OpenGL driver and GLX vendor library kept loaded to the end of the process, in the
// sanitizer builds (-DSANITIZE=address or thread), compiled into every program of those builds:
// dodadar, dodadar-probe and the test programs (src/CMakeLists.txt). Other builds do not compile
// it.
//
// Mesa unloads both when the X display closes, and each sanitizer then loses track of them:
// - LeakSanitizer: the driver (llvmpipe under Xvfb) keeps two blocks of 56 bytes that its own
//   data points to. Unloaded before the leak check runs at exit, the blocks count as leaked, and
//   the frames of their stacks belong to no file any more (the report names whatever was loaded
//   at those addresses since, the sanitizer's runtime or the C++ library), so that no suppression
//   can name them.
// - ThreadSanitizer: the test runs leave out the calls that the driver and GLX make into the C
//   library by the libraries' names (called_from_lib in tests/support/tsan_suppressions.txt), and
//   the sanitizer ends the process, after every test has passed, when such a library is unloaded
//   ("library ... that was matched against called_from_lib suppression ... is unloaded").
// This dlclose marks the driver or the vendor library "never unload" before it closes it as
// asked: it stays, with the libraries it needs. Every library is closed by the dlclose that comes
// next (the sanitizer's, then the C library's), with its usual result.

#include <dlfcn.h>
#include <link.h>

#include <string_view>

namespace {

// Mesa's OpenGL drivers are the files "<chip>_dri.so" of a folder "dri" ("swrast_dri.so",
// "iris_dri.so", ..., all of them the one library), and its GLX vendor library is
// "libGLX_mesa.so.0"; nullptr for any other library.
const char* kept_library_path(void* handle)
{
    link_map* map = nullptr;
    if (handle == nullptr || dlinfo(handle, RTLD_DI_LINKMAP, &map) != 0 || map == nullptr || map->l_name == nullptr)
        return nullptr;
    const std::string_view name(map->l_name);
    const std::string_view file = name.substr(name.rfind('/') + 1);
    const bool driver = name.find("/dri/") != std::string_view::npos && file.ends_with("_dri.so");
    const bool vendor = file.starts_with("libGLX_mesa.so");
    return driver || vendor ? map->l_name : nullptr;
}

} // namespace

extern "C" int dlclose(void* handle)
{
    if (const char* kept = kept_library_path(handle))
        dlopen(kept, RTLD_LAZY | RTLD_NOLOAD | RTLD_NODELETE);
    using Close = int (*)(void*);
    static const auto next = reinterpret_cast<Close>(dlsym(RTLD_NEXT, "dlclose"));
    return next(handle);
}
