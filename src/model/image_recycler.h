#pragma once

// Pictures for saved images whose memory is used again. A sequence shot turns a whole frame
// into a new picture on the frame thread; fresh memory of that size costs a page fault per
// page, which can take longer than the turn itself. A picture taken here comes back when its
// last holder (the image writer, once it has written it) lets go of it, and the next picture
// reuses its memory.
//
// Any thread may take pictures; they come back on whichever thread lets go of them last.

#include "imageutil/image_util.h"

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

namespace app {

class ImageRecycler : public std::enable_shared_from_this<ImageRecycler> {
public:
    // Keeps at most `keep` returned pictures; more are freed as they come back.
    static std::shared_ptr<ImageRecycler> create(size_t keep);

    // A top-down picture of four bytes per pixel and that size (stride = width * 4), held only
    // by the caller. Its bytes are whatever the memory held before.
    ImageUtil::ImagePtr take(int width, int height);

    // Pictures waiting to be used again.
    size_t idle() const;

private:
    explicit ImageRecycler(size_t keep);
    void give_back(ImageUtil::Image* image);

    const size_t keep_;
    mutable std::mutex mutex_;
    std::vector<std::unique_ptr<ImageUtil::Image>> idle_;
};

} // namespace app
