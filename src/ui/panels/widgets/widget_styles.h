#pragma once

namespace app::QtView {

// The border of a line edit whose text is accepted, and of one whose text is refused.
inline constexpr const char* ValidLineEditStyle = "QLineEdit { border-color: #3f3f46;}";
inline constexpr const char* InvalidLineEditStyle = "QLineEdit { border-color: #ff0000;}";

} // namespace app::QtView
