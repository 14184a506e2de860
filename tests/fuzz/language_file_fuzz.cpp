// Language files (the user-interface texts of one language): Localization::loadLanguageFile
// from the data directory, as start-up loads the language the window settings name, followed
// by the program's look-ups.
//
// Promises checked beyond the sanitizers: a file that is not JSON throws the parse error and
// nothing else, and a look-up never throws, whatever the file holds.

#include "fuzz_support.h"

#include "helper/directories.h"
#include "helper/localization.h"
#include "helper/utf8.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <filesystem>
#include <string>

namespace {

std::filesystem::path file;

// The key paths the program looks up, and paths of odd shape.
const char* const key_paths[] = {
    "Messages/Browse", "Messages/DeviceLost", "Messages/ErrorMessageTitle", "Messages/FailedToSaveImage",
    "Messages/FileExists", "Messages/ImportImage", "Messages/Reset", "Messages/Update", "Messages", "Messages/",
    "/Messages//Update", "", "/", "a/b/c/d/e/f", "\xc3\xa4/\xe2\x82\xac",
};

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    fuzzsupport::quiet_logging();
    fuzzsupport::use_scratch_home();
    const auto data = fuzzsupport::scratch() / "data";
    std::filesystem::create_directories(data);
    // The local directory does not exist, so nothing probes it.
    helper::set_app_directories(helper::from_path(data), helper::from_path(fuzzsupport::scratch() / "no-local"));
    file = data / "de-DE.json";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    fuzzsupport::write_input(file, data, size);
    try {
        Localization::loadLanguageFile(L"de-DE");
    } catch (const nlohmann::json::parse_error&) {
        return 0;
    }
    for (const char* key : key_paths)
        static_cast<void>(Localization::getString(key));
    return 0;
}
