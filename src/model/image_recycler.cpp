#include "model/image_recycler.h"

#include <algorithm>
#include <utility>

namespace app {

ImageRecycler::ImageRecycler(size_t keep) : keep_(keep)
{
    idle_.reserve(keep);
}

std::shared_ptr<ImageRecycler> ImageRecycler::create(size_t keep)
{
    return std::shared_ptr<ImageRecycler>(new ImageRecycler(keep));
}

ImageUtil::ImagePtr ImageRecycler::take(int width, int height)
{
    const size_t bytes = size_t(std::max(width, 0)) * 4 * size_t(std::max(height, 0));
    std::unique_ptr<ImageUtil::Image> image;
    {
        std::lock_guard lock(mutex_);
        // The smallest that is large enough needs no new memory; else the largest grows least.
        const auto better = [bytes](const auto& a, const auto& b) {
            const size_t ca = a->data.capacity(), cb = b->data.capacity();
            if ((ca >= bytes) != (cb >= bytes))
                return ca >= bytes;
            return ca >= bytes ? ca < cb : ca > cb;
        };
        const auto best = std::min_element(idle_.begin(), idle_.end(), better);
        if (best != idle_.end()) {
            image = std::move(*best);
            idle_.erase(best);
        }
    }
    if (!image)
        image = std::make_unique<ImageUtil::Image>();
    image->data.resize(bytes);
    image->width = width;
    image->height = height;
    image->stride = width * 4;
    image->type = cvn_imagesource::RGB32;

    std::weak_ptr<ImageRecycler> home = weak_from_this();
    return ImageUtil::ImagePtr(image.release(), [home](ImageUtil::Image* returned) {
        if (const auto recycler = home.lock())
            recycler->give_back(returned);
        else
            delete returned;
    });
}

// Runs in a shared pointer's deleter, which must not throw: the list has room for `keep`
// entries from the start, so keeping one never allocates.
void ImageRecycler::give_back(ImageUtil::Image* image)
{
    std::unique_ptr<ImageUtil::Image> owned(image);
    {
        std::lock_guard lock(mutex_);
        if (idle_.size() < keep_)
            idle_.push_back(std::move(owned));
    }
    // One that is not kept is freed here, outside the lock.
}

size_t ImageRecycler::idle() const
{
    std::lock_guard lock(mutex_);
    return idle_.size();
}

} // namespace app
