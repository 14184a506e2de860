#include "helper/localization.h"

#include "helper/damaged_file.h"
#include "helper/directories.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/read_file.h"
#include "helper/split_lines.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <optional>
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

constexpr const wchar_t* kEnglish = L"en-US";

// The titles of the program's message boxes, for when not even the English file can be used: a
// box titled with a key path looks broken at the moment the user most needs to understand it.
const wchar_t* builtInTitle(const std::string& keyPath) noexcept
{
    if (keyPath == "Messages/ErrorMessageTitle" || keyPath == "Messages/Error")
        return L"Error";
    if (keyPath == "Messages/InfoMessageTitle")
        return L"Information";
    return nullptr;
}

// Walks the key path through the texts without changing them: a missing member reads as null,
// and null reads as an empty object, so only a node of another type stops the walk.
std::wstring lookup(const json& texts, const std::string& keyPath)
{
    const auto pieces = Localization::splitPath(keyPath, '/');
    if (pieces.empty())
        return key_as_text(keyPath);

    static const json missing;
    const json* node = &texts;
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

// The data directory's files that may hold a language, in name order (the listing's own order is
// arbitrary; name order makes the choice repeatable).
std::vector<fs::path> languageFiles()
{
    const fs::path directory = helper::to_path(helper::data_directory());
    std::vector<fs::path> files;
    // Whatever the entry is: a folder or a named pipe under a language's name is refused by the
    // reading, with the file and the reason, rather than passed over in silence.
    for (const auto& entry : fs::directory_iterator(directory)) {
        if (entry.path().extension() == ".json")
            files.push_back(entry.path());
    }
    std::sort(files.begin(), files.end(), [](const fs::path& a, const fs::path& b) { return a.filename() < b.filename(); });
    return files;
}

// The language file of the code: "<code>.json", else the first whose stem contains the code.
std::optional<fs::path> languageFile(const std::wstring& code)
{
    // Every stem contains the empty code, and the data directory holds other JSON files (the
    // skin, for one) that must never be taken for a language.
    if (code.empty())
        return std::nullopt;
    const std::vector<fs::path> files = languageFiles();
    // Compared as UTF-8 bytes: for valid UTF-8 a byte match is a character match.
    const std::string wanted = helper::wide_to_utf8(code);
    auto chosen = std::find_if(files.begin(), files.end(), [&](const fs::path& p) { return p.stem().native() == wanted; });
    if (chosen == files.end())
        chosen = std::find_if(files.begin(), files.end(),
            [&](const fs::path& p) { return p.stem().native().find(wanted) != std::string::npos; });
    if (chosen == files.end())
        return std::nullopt;
    return *chosen;
}

// A language file's texts, each of which must be a text or a group of texts. A value of another
// type cannot be shown: it falls back to English (the English file's to its key path), and each
// such key is logged once here rather than at every lookup. A file full of them is cut short.
constexpr size_t kMostReported = 20;

void reportUnusableTexts(const fs::path& file, const json& node, const std::string& prefix, size_t& reported)
{
    for (const auto& [name, value] : node.items()) {
        const std::string key = prefix + name;
        if (value.is_object()) {
            reportUnusableTexts(file, value, key + "/", reported);
            continue;
        }
        if (value.is_string())
            continue;
        if (++reported > kMostReported)
            continue;
        const bool english = file.stem() == "en-US";
        spdlog::warn("The language file '{}': {}; {}", helper::path_utf8(file),
                     helper::DroppedValues::describe(key, value, "a text"),
                     english ? "its key is shown instead" : "the English text is shown instead");
    }
}

json parseLanguage(const fs::path& file, const std::string& text)
{
    try {
        json texts = json::parse(text);
        // Anything but an object holds no text at all: as unusable as a file that does not parse.
        if (!texts.is_object())
            throw json::parse_error::create(
                101, 0, std::string("the file holds no texts: its top level is ") + texts.type_name() + ", not an object",
                nullptr);
        size_t reported = 0;
        reportUnusableTexts(file, texts, "", reported);
        if (reported > kMostReported)
            spdlog::warn("The language file '{}': {} texts in all cannot be shown", helper::path_utf8(file), reported);
        return texts;
    } catch (const json::parse_error& e) {
        spdlog::error("The language file '{}' cannot be read: {}", helper::path_utf8(file), e.what());
        throw;
    } catch (const json::out_of_range& e) {
        // A number too large for a double: the library reports it as out of range, but to the
        // caller it is a file that does not parse like any other.
        spdlog::error("The language file '{}' cannot be read: {}", helper::path_utf8(file), e.what());
        throw json::parse_error::create(101, 0, e.what(), nullptr);
    }
}

// The English texts that stand in for those a language lacks; none when there is no English
// file or it cannot be read (logged).
std::shared_ptr<const json> englishTexts()
{
    const fs::path file = helper::to_path(helper::data_directory()) / "en-US.json";
    try {
        const std::optional<std::string> text = helper::read_text_if_exists(file);
        if (!text)
            return nullptr;
        return std::make_shared<const json>(parseLanguage(file, *text));
    } catch (const json::exception&) {
        return nullptr; // logged by parseLanguage
    } catch (const std::exception& e) {
        spdlog::error("The English texts cannot be read: {}", e.what());
        return nullptr;
    }
}

} // namespace

namespace Localization {

std::wstring getString(const std::string& keyPath, const FailureSink& report)
{
    const LanguageState state = current_language_state();
    try {
        return lookup(*state.json, keyPath);
    } catch (const std::exception& e) {
        if (state.english && state.english != state.json) {
            try {
                return lookup(*state.english, keyPath);
            } catch (const std::exception&) {
                // Neither has it: reported below with the language's own reason.
            }
        }
        const std::string line = fmt::format("Localization::getString failed: {}", e.what());
        if (report)
            report(line);
        else
            spdlog::error("{}", line);
        if (const wchar_t* title = builtInTitle(keyPath))
            return title;
        return key_as_text(keyPath);
    }
}

std::wstring getStringOrThrow(const std::string& keyPath)
{
    return lookup(*LanguageJson(), keyPath);
}

std::wstring getLanguage()
{
    return CurrentLanguage();
}

bool loadLanguageFile(const std::wstring& code)
{
    const std::optional<fs::path> chosen = languageFile(code);
    if (!chosen)
        return false;
    auto language = std::make_shared<const json>(parseLanguage(*chosen, load_text_file(helper::from_path(*chosen))));
    auto english = chosen->stem() == "en-US" ? language : englishTexts();
    set_language_state(std::move(language), code, std::move(english));
    return true;
}

std::wstring languageFileOf(const std::wstring& code)
{
    const std::optional<fs::path> chosen = languageFile(code);
    return chosen ? helper::from_path(*chosen) : std::wstring();
}

std::optional<std::string> loadLanguageOrEnglish(const std::wstring& code)
{
    std::string problem;
    try {
        if (loadLanguageFile(code))
            return std::nullopt;
        problem = fmt::format("No language file for \"{}\" was found in '{}'", helper::utf8_for_log(code),
                              helper::utf8_for_log(helper::data_directory()));
    } catch (const helper::file_read_error& e) {
        problem = e.what(); // names the file
    } catch (const std::exception& e) {
        std::string file;
        try {
            if (const auto chosen = languageFile(code))
                file = " '" + helper::path_utf8(*chosen) + "'";
        } catch (const std::exception&) {
        }
        problem = fmt::format("The language file{} for \"{}\" cannot be read: {}", file, helper::utf8_for_log(code),
                              e.what());
    }
    std::string instead = "The texts are shown in English.";
    if (code != kEnglish) {
        try {
            if (!loadLanguageFile(kEnglish))
                instead = "No English language file was found either; the texts are shown as their keys.";
        } catch (const std::exception& e) {
            instead = fmt::format("The English language file cannot be read either ({}); the texts are shown as their keys.",
                                  e.what());
        }
    } else {
        instead = "The texts are shown as their keys.";
    }
    const std::string message = problem + ". " + instead;
    spdlog::error("{}", message);
    return message;
}

std::vector<std::string> splitPath(std::string_view text, char delimiter)
{
    return helper::split_lines(text, delimiter);
}

} // namespace Localization
