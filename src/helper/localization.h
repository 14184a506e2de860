#pragma once

#include <string>
#include <string_view>
#include <vector>

// User-interface texts, looked up by a key path such as "Messages/DeviceLost" in the language
// file loaded from the data directory. Lookups only read the loaded language.
namespace Localization {

// The text, or the key path itself when the language has no text there (logged at error level
// as "Localization::getString failed: <reason>"; an empty key path is returned without a log
// line). Never throws.
std::wstring getString(const std::string& keyPath);

// The same lookup; a key that leads nowhere throws the JSON library's type error.
std::wstring getStringOrThrow(const std::string& keyPath);

// The current language code, "en-US" until a language file was loaded.
std::wstring getLanguage();

// Loads the language file for the code from the data directory: a file "<code>.json" when there
// is one, otherwise the first file, in name order, whose name ends in ".json" and whose stem
// contains the code. No match, or an empty code, changes nothing. A file that is not JSON throws
// the parse error before anything changes; a data directory that cannot be read throws the
// file system's error.
void loadLanguageFile(const std::wstring& code);

// The pieces between delimiters, read as lines with the delimiter as line end: "" gives none,
// "A/B/" gives "A" and "B", "/A" gives "" and "A", "A//B" gives "A", "" and "B".
std::vector<std::string> splitPath(std::string_view text, char delimiter);

} // namespace Localization
