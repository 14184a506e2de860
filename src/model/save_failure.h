#pragma once

// An image that could not be written, as the image writer reports it: which file, and why.

#include <memory>
#include <string>

namespace app {

class ImageBatch;

struct SaveFailure {
    std::wstring path;    // the file that was not written, as it was asked for
    std::wstring reason;  // why: the system's words where it gave them ("No space left on device")
    std::wstring message; // the whole log line: "failed to save image: ...\n"
    // The images that stand or fall with it, when it has any: how many of them were not written
    // either, once the writer is done with them.
    std::shared_ptr<const ImageBatch> batch = nullptr;
};

} // namespace app
