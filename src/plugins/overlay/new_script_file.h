#pragma once

#include <string>
#include <string_view>

namespace app {

// The text of a new script file: the four callbacks, each with a comment where its code goes.
std::string_view newScriptTemplate();

// Whether a typed name can become a file of the script folder: one path component, that is not
// empty, holds no '/' and no NUL, and is neither "." nor "..".
bool isScriptFileName(const std::wstring& name);

} // namespace app
