#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// Conversions between the wide strings the program holds (32-bit code units, one code point
// each) and the UTF-8 text of files, logs and JSON. Full Unicode; malformed input (bad or
// truncated sequences, overlong forms, surrogates, code points above U+10FFFF) throws
// std::range_error("bad conversion").
namespace helper {

std::wstring utf8_to_wide(std::string_view text);
std::string wide_to_utf8(std::wstring_view text);
// For log lines and messages, which must never throw: like wide_to_utf8, but a unit that is no
// code point (a surrogate, a value above U+10FFFF) shows as '?'.
std::string utf8_for_log(std::wstring_view text);
// For a message box showing an error's UTF-8 text, which must never throw: like utf8_to_wide,
// but text that is no UTF-8 keeps its ASCII bytes and shows every other byte as '?'.
std::wstring wide_for_message(std::string_view text);

// Paths: never build a std::filesystem::path from a wide string directly (libstdc++ converts
// through the locale and throws on non-ASCII text); go through UTF-8.
std::filesystem::path to_path(std::wstring_view path);
std::wstring from_path(const std::filesystem::path& path);
// The path as UTF-8 text, for log lines and messages.
std::string path_utf8(const std::filesystem::path& path);

} // namespace helper

// The second conversion, used by the shader loader; same rules as helper::wide_to_utf8.
std::string utf8_from_wide(std::wstring_view text);
