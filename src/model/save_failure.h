#pragma once

// An image that could not be written, as the image writer reports it: which file, and why.

#include <string>

namespace app {

struct SaveFailure {
    std::wstring path;    // the file that was not written, as it was asked for
    std::wstring reason;  // why: the system's words where it gave them ("No space left on device")
    std::wstring message; // the whole log line: "failed to save image: ...\n"
};

} // namespace app
