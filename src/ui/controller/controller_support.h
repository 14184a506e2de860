#pragma once

// Small helpers of the main controller's files: the guard that keeps a standard exception out of
// Qt's event loop and the capture threads, and the translated texts it shows.

#include "helper/guarded.h"

#include <string>

namespace app::controller {

using helper::guarded;

// The translated text of the key.
std::wstring text(const char* key);
// The pattern's "{}" receives the argument; a pattern that is not a valid format (a translation
// with an unmatched brace) is returned as it stands.
std::wstring format_text(const std::wstring& pattern, const std::wstring& argument);
// format_text of the key's translated text.
std::wstring formatted(const char* key, const std::wstring& argument);
// As format_text, with two arguments: "{0}" receives the first and "{1}" the second (a
// translation may put them in either order).
std::wstring format_text(const std::wstring& pattern, const std::wstring& first, const std::wstring& second);
std::wstring formatted(const char* key, const std::wstring& first, const std::wstring& second);
// The same with three and four arguments ("{2}", "{3}").
std::wstring formatted(const char* key, const std::wstring& first, const std::wstring& second,
                       const std::wstring& third);
std::wstring formatted(const char* key, const std::wstring& first, const std::wstring& second,
                       const std::wstring& third, const std::wstring& fourth);

// The Device tab's tab and group texts.
std::wstring deviceTab();
std::wstring deviceGroup();

} // namespace app::controller
