#pragma once

#include <stdexcept>

namespace cvngx {

// A caller used the drawing layer the wrong way (text without a font, a mode that does not
// exist). Kept apart from std::runtime_error, which reports failures of files and devices.
class UsageError : public std::logic_error {
public:
    using std::logic_error::logic_error;
};

} // namespace cvngx
