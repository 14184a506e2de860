#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// User-interface texts, looked up by a key path such as "Messages/DeviceLost" in the language
// file loaded from the data directory. Lookups only read the loaded language.
namespace Localization {

// Where a failed lookup is reported instead of the default logger (an overlay script's log).
using FailureSink = std::function<void(const std::string& line)>;

// The text; where the language has none, the English text; where English has none either, the
// key path itself (logged at error level as "Localization::getString failed: <reason>", or
// handed to `report`; an empty key path is returned without a log line), except for the titles
// of message boxes, which are then the program's own English ones. Never throws.
std::wstring getString(const std::string& keyPath, const FailureSink& report = {});

// The lookup in the language alone; a key that leads nowhere throws the JSON library's type
// error (callers that have a fallback of their own rely on it).
std::wstring getStringOrThrow(const std::string& keyPath);

// The current language code, "en-US" until a language file was loaded.
std::wstring getLanguage();

// Loads the language file for the code from the data directory: a file "<code>.json" when there
// is one, otherwise the first file, in name order, whose name ends in ".json" and whose stem
// contains the code; the English texts ("en-US.json") come with it, to stand in for texts the
// language lacks. No match, or an empty code, changes nothing and answers false. A file that is
// not JSON, or whose top level is not an object, throws the parse error before anything changes
// (the file is logged); a value in it that is neither a text nor a group of texts is logged with
// the file and its key path, and the English text stands in for it. One that cannot
// be read throws helper::file_read_error, which names it; a data directory that cannot be read
// throws the file system's error.
bool loadLanguageFile(const std::wstring& code);

// The file loadLanguageFile takes for the code; empty when there is none. Throws as it does for
// a data directory that cannot be read.
std::wstring languageFileOf(const std::wstring& code);

// Start-up's loading of the user's language: loadLanguageFile, and English in its place when no
// file is there for the code or it cannot be read, so that the window never shows bare key
// paths. Answers what went wrong, in words for the user (the file, the error, what is shown
// instead; also logged), or nothing when the language loaded.
std::optional<std::string> loadLanguageOrEnglish(const std::wstring& code);

// The pieces between delimiters, read as lines with the delimiter as line end: "" gives none,
// "A/B/" gives "A" and "B", "/A" gives "" and "A", "A//B" gives "A", "" and "B".
std::vector<std::string> splitPath(std::string_view text, char delimiter);

} // namespace Localization
