#include "helper/localization.h"

#include "helper/directories.h"
#include "helper/files.h"
#include "helper/split_lines.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <system_error>

namespace fs = std::filesystem;
using json = nlohmann::json;

namespace {

// The key path as the text to show. Key paths are the program's own ASCII literals; should one
// ever hold bytes that are not UTF-8, they are shown one by one rather than thrown.
std::wstring key_as_text(const std::string& keyPath) noexcept
{
    try {
        return helper::utf8_to_wide(keyPath);
    } catch (const std::exception&) {
        return std::wstring(keyPath.begin(), keyPath.end());
    }
}

// Walks the key path through the loaded language without changing it: a missing member reads as
// null, and null reads as an empty object, so only a node of another type stops the walk.
std::wstring lookup(const std::string& keyPath)
{
    const auto pieces = Localization::splitPath(keyPath, '/');
    if (pieces.empty())
        return key_as_text(keyPath);

    static const json missing;
    const auto language = LanguageJson();
    const json* node = language.get();
    for (const auto& piece : pieces) {
        if (node->is_null())
            continue;
        if (!node->is_object())
            throw json::type_error::create(
                305, std::string("cannot use operator[] with a string argument with ") + node->type_name(), node);
        const auto it = node->find(piece);
        node = it == node->end() ? &missing : &*it;
    }
    // Throws "type must be string, but is ..." for anything else.
    return helper::utf8_to_wide(node->get<std::string>());
}

} // namespace

namespace Localization {

std::wstring getString(const std::string& keyPath)
{
    try {
        return lookup(keyPath);
    } catch (const std::exception& e) {
        spdlog::error("Localization::getString failed: {}", e.what());
        return key_as_text(keyPath);
    }
}

std::wstring getStringOrThrow(const std::string& keyPath)
{
    return lookup(keyPath);
}

std::wstring getLanguage()
{
    return CurrentLanguage();
}

void loadLanguageFile(const std::wstring& code)
{
    // Every stem contains the empty code, and the data directory holds other JSON files (the
    // skin, for one) that must never be taken for a language.
    if (code.empty())
        return;

    const fs::path directory = helper::to_path(helper::data_directory());
    std::vector<fs::path> files;
    for (const auto& entry : fs::directory_iterator(directory)) {
        std::error_code ec;
        if (entry.path().extension() == ".json" && !entry.is_directory(ec))
            files.push_back(entry.path());
    }
    // The listing's own order is arbitrary; name order makes the choice repeatable.
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });

    // Compared as UTF-8 bytes: for valid UTF-8 a byte match is a character match.
    const std::string wanted = helper::wide_to_utf8(code);
    auto chosen = std::find_if(files.begin(), files.end(), [&](const fs::path& p) { return p.stem().native() == wanted; });
    if (chosen == files.end())
        chosen = std::find_if(files.begin(), files.end(),
            [&](const fs::path& p) { return p.stem().native().find(wanted) != std::string::npos; });
    if (chosen == files.end())
        return;

    json language;
    try {
        language = json::parse(load_text_file(helper::from_path(*chosen)));
    } catch (const json::out_of_range& e) {
        // A number too large for a double: the library reports it as out of range, but to the
        // caller it is a file that does not parse like any other.
        throw json::parse_error::create(101, 0, e.what(), nullptr);
    }
    set_language_state(std::move(language), code);
}

std::vector<std::string> splitPath(std::string_view text, char delimiter)
{
    return helper::split_lines(text, delimiter);
}

} // namespace Localization
