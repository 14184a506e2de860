#pragma once

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

// Process-wide vocabulary shared by several modules. Everything here is constant once the
// process runs, except the loaded language, which only the localisation replaces.

// Choices of the image-sequence settings, in the order offered.
extern const std::vector<std::wstring> HotkeyNames;      // "Space", "Enter"
extern const std::vector<std::wstring> ImageFileTypes;   // "PNG", "BMP", "JPG", "TGA"
extern const std::vector<std::wstring> TimeStampFormats; // "HH_MM_SS", "DD_MM_YY_HH_MM_SS"

// The filters of the save-image dialog: bitmap, PNG, JPEG.
extern const std::vector<std::wstring> ImageFileFilters;

// Display name of a language -> the code that names its language file, ordered by display name.
// Korean and Chinese really are "en-KR" and "en-TW": those are the names of their files. Read it
// with find(): a display name that is not listed has no code.
extern const std::map<std::wstring, std::wstring> LanguageCodes;

// Qt key code -> key code of the drawing layer (cvngx::Keys numbering, the Linux input-event
// codes). Read it through QtKeyToKeys.
extern const std::map<int32_t, int32_t> QtKeyToKeysTable;

// The code of the table for a Qt key code, or 240 (no key of its own) for any other code.
int32_t QtKeyToKeys(int32_t qtKey);

// The language in use: the parsed language file (a JSON null until one is loaded), its code
// ("en-US" until then) and the English texts that stand in for the ones the language lacks (none
// until a language was loaded; the same texts when the language is English). They are replaced
// together; a reader gets a consistent state and may keep the JSON it got while another
// language is loaded.
struct LanguageState {
    std::shared_ptr<const nlohmann::json> json;
    std::wstring code;
    std::shared_ptr<const nlohmann::json> english;
};
LanguageState current_language_state();
void set_language_state(nlohmann::json json, std::wstring code, std::shared_ptr<const nlohmann::json> english = nullptr);
// As above, the language's texts shared with its English stand-ins when it is English itself.
void set_language_state(std::shared_ptr<const nlohmann::json> json, std::wstring code,
                        std::shared_ptr<const nlohmann::json> english);

// The two halves of the state on their own.
std::shared_ptr<const nlohmann::json> LanguageJson();
std::wstring CurrentLanguage();
