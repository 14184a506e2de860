#pragma once

#include <optional>
#include <string>

namespace application {

// Why a style sheet's text cannot be the program's style, in words for the log, or nothing when
// it can: empty (or only comments), not UTF-8 text, cut off inside a comment, a quoted text or a
// block, a block closed that was never opened, or no rule at all. Qt drops a whole sheet that
// does not parse and says so only on the console; this names the file's fault in the log.
std::optional<std::string> style_sheet_problem(const std::string& text);

} // namespace application
