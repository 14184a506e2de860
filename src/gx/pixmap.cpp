/*
 * Allocates a pixmap's memory from its height and stride alone; width and format are merely
 * stored.
 */
#include "gx/pixmap.h"

#include <stdexcept>

namespace cvngx {

namespace {

size_t byte_count(int32_t height, int32_t stride)
{
    // Checked before the casts, which would turn a negative value into a huge size.
    if (height < 0 || stride < 0)
        throw std::invalid_argument("Pixmap: negative size.");
    return size_t(height) * size_t(stride);
}

} // namespace

// data_ is initialised from bytes_, so bytes_ must stay declared before it.
Pixmap::Pixmap(int32_t width, int32_t height, int32_t stride, PixelFormat format)
    : height_(height), width_(width), stride_(stride), format_(format), bytes_(byte_count(height, stride)),
      data_(bytes_.data())
{
}

} // namespace cvngx
