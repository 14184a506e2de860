// Where UBSan writes its reports in the AddressSanitizer build (-DSANITIZE=address), compiled into
// every program of that build: dodadar, dodadar-probe and the test programs (src/CMakeLists.txt).
// Other builds do not compile it.
//
// gcc links UBSan's runtime (libubsan) beside AddressSanitizer's (libasan), each with a copy of the
// sanitizers' common code of its own, and both export __sanitizer_set_report_path. UBSan reads
// log_path from UBSAN_OPTIONS and hands it to that function as it starts, but the call binds to
// AddressSanitizer's copy, which comes first in the program's symbol lookup: UBSan's own report
// file stays standard error, whatever log_path says. A UBSan report of a process whose standard
// error goes to a file nobody reads, or nowhere (a dodadar that a restart leaves behind, one a test
// kills), then failed no test, while AddressSanitizer's and LeakSanitizer's reports reached the
// folder that log_path names (the test runner's, tests/support/runner/test_run.cpp).
//
// So, as the program starts, UBSan's own copy of the function is looked up in its library and
// handed the log_path of UBSAN_OPTIONS, read as the sanitizers read their options. Without a
// log_path there, or without UBSan's library loaded, nothing changes.

#include <dlfcn.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

constexpr const char* kUbsanLibrary = "libubsan.so.1";

// The sanitizers' option syntax: name=value pairs parted by blanks, commas, colons or line ends; a
// value may be quoted with ' or ", and then holds any of those. The last log_path counts. False
// where there is none, or the text does not parse (the sanitizer would stop the program then).
bool logPathOf(std::string_view options, std::string& path)
{
    const auto separator = [](char c) {
        return c == ' ' || c == ',' || c == ':' || c == '\n' || c == '\t' || c == '\r';
    };
    bool found = false;
    size_t at = 0;
    for (;;) {
        while (at < options.size() && separator(options[at]))
            ++at;
        if (at == options.size())
            return found;
        const size_t name_start = at;
        while (at < options.size() && options[at] != '=' && !separator(options[at]))
            ++at;
        if (at == options.size() || options[at] != '=')
            return false;
        const std::string_view name = options.substr(name_start, at - name_start);
        ++at;
        std::string_view value;
        if (at < options.size() && (options[at] == '\'' || options[at] == '"')) {
            const size_t close = options.find(options[at], at + 1);
            if (close == std::string_view::npos)
                return false;
            value = options.substr(at + 1, close - at - 1);
            at = close + 1;
        } else {
            const size_t value_start = at;
            while (at < options.size() && !separator(options[at]))
                ++at;
            value = options.substr(value_start, at - value_start);
        }
        if (name == "log_path") {
            path.assign(value);
            found = true;
        }
    }
}

// Before the program's own constructors, so that undefined behaviour in any of them is written
// there too.
__attribute__((constructor(101))) void reportWhereLogPathSays()
{
    const char* options = std::getenv("UBSAN_OPTIONS");
    std::string path;
    if (options == nullptr || !logPathOf(options, path) || path.empty())
        return;
    void* ubsan = dlopen(kUbsanLibrary, RTLD_LAZY | RTLD_NOLOAD);
    if (ubsan == nullptr)
        return;
    // dlsym on the library's handle finds the library's own definition first.
    auto* set_report_path = reinterpret_cast<void (*)(const char*)>(dlsym(ubsan, "__sanitizer_set_report_path"));
    Dl_info found{};
    if (set_report_path != nullptr && dladdr(reinterpret_cast<void*>(set_report_path), &found) != 0 &&
        found.dli_fname != nullptr && std::strstr(found.dli_fname, kUbsanLibrary) != nullptr)
        set_report_path(path.c_str());
    dlclose(ubsan);
}

} // namespace
