#pragma once

#include <nlohmann/json_fwd.hpp>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace helper {

// A settings file that is there but could not be read is kept as "<name>.bak" (over an older
// one) before the program writes its own file in its place. A readable file whose text its reader
// does not understand is copied, byte for byte, and stays where it is until that save; one that
// cannot be read at all (not a regular file, larger than its cap, no permission) is moved aside,
// so that a folder or a named pipe no longer stands in the way of the save, and nothing that
// could not be read is read. The file, the error and where it was kept are logged at warning
// level (the reader reports its own failure as it always has). Never throws; true when the file
// was kept.
bool keep_damaged_file(const std::filesystem::path& path, std::string_view error) noexcept;
bool keep_damaged_file(const std::wstring& path, std::string_view error) noexcept;

// read_text_if_exists (settings cap) for a settings file: one that is there but cannot be read is
// kept as above, and the error (helper::file_read_error) is thrown on to the caller, which
// reports it as it reports any other failure of its file.
std::optional<std::string> read_settings_text(const std::filesystem::path& path);
std::optional<std::string> read_settings_text(const std::wstring& path);

// The values a settings reader could not use because they are not of their kind (text where a
// number belongs, a fraction where a whole number does), which it therefore left at their
// defaults. Every reader notes them here, so that the file and each key are reported the same way
// and the file is kept before the program's next save writes the values over.
class DroppedValues {
public:
    // The value at the key (a path such as "position-size/size/x", or a parameter's name) was not
    // taken because it is not what belongs there (expected, such as "an integer").
    void add(std::string_view key, const nlohmann::json& value, std::string_view expected);
    // One such value in words: "\"quality\" is \"90\", not an integer", for a reader that gives
    // up at a value of the wrong type and says which.
    static std::string describe(std::string_view key, const nlohmann::json& value, std::string_view expected);
    bool empty() const noexcept { return entries_.empty(); }
    // The values in words, one after the other: "\"quality\" is \"90\", not an integer; ...".
    std::string values() const;
    // The reason keep_damaged_file gives: "some of its values cannot be used and keep their
    // defaults: "quality" is "90", not an integer; ...". Empty when nothing was dropped.
    std::string reason() const;
    // When something was dropped, the file is kept as keep_damaged_file keeps it, and the log
    // names it and every key. Nothing happens for a file that read in full. Never throws; true
    // when something was dropped.
    bool keepFile(const std::filesystem::path& path) const noexcept;
    bool keepFile(const std::wstring& path) const noexcept;

private:
    std::vector<std::string> entries_;
};

} // namespace helper
