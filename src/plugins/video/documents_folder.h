#pragma once

#include <string>

namespace app {

// The user's Documents folder, where recordings go until the user chooses another folder. It is
// created when it does not exist yet (a fresh account, a build machine): a recording must not
// fail only because nobody ever opened that folder. Empty when the folder cannot be determined;
// a folder that cannot be created is logged and its path still returned (the recording then
// reports the error when it opens its file).
std::wstring documents_folder();

// The last component of a path: separators at its end skipped, the text after the last slash.
std::wstring file_name_of(const std::wstring& path);

// The text before the last separator of the path, with separators at its end removed; "/" for a
// file directly in the root, empty for a bare name.
std::wstring parent_folder_of(const std::wstring& path);

} // namespace app
