#pragma once

#include <string>
#include <string_view>

namespace MedFoundVideo {

// Replaces the extension of the path's last component (from its last dot on) by the given one,
// or appends it when there is none. A component that is only "." or ".." has no extension, and
// a name that starts with its only dot (".hidden") is all extension.
void replace_extension(std::wstring& path, std::wstring_view extension);

// Whether the two paths name one file: the same text once "." and ".." are resolved, or, when
// both exist, the same file under another name (a link).
bool names_same_file(const std::wstring& first, const std::wstring& second);

} // namespace MedFoundVideo
