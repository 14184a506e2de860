#pragma once

// What every fuzz target shares: a scratch folder of its own, a logger that formats every line
// and shows none, the input written as a file, the offscreen Qt application and the report of
// a broken promise.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace helper {
class ParameterContainer;
}

namespace fuzzsupport {

// A folder of this process under the temporary folder, created on first use and removed at
// exit. The targets point HOME and XDG_CONFIG_HOME into it, so no real settings are touched.
const std::filesystem::path& scratch();

// HOME and XDG_CONFIG_HOME in the scratch folder; returns the settings directory the program
// uses (created).
std::filesystem::path use_scratch_home();

// The program's lines are formatted as usual (the formatting is code the inputs reach) and then
// dropped, so the fuzzer's own output stays readable.
void quiet_logging();

// The input as the whole file, written plainly (no flush to the disk: the readers only need
// the bytes, and each input is written anew).
void write_input(const std::filesystem::path& file, const uint8_t* data, size_t size);

// The whole file as the target finds it afterwards; nothing when there is none.
std::optional<std::string> read_back(const std::filesystem::path& file);

// Removes everything in the folder but the entry of that name, so every input starts from the
// same files.
void clear_folder_but(const std::filesystem::path& folder, const std::filesystem::path& keep);

// Every value of the container lies in its parameter's range, or is one of its list entries;
// otherwise fails, naming the container ("which").
void check_values_in_range(const helper::ParameterContainer& c, const std::string& which);

// The offscreen Qt application, created once; for readers that draw or ask Qt for fonts.
void qt_application();

// A reader broke one of its promises on this input: the text goes to standard error and the
// process aborts, which libFuzzer reports as a crash with the input saved.
[[noreturn]] void fail(std::string_view what);

} // namespace fuzzsupport
