/*
 * Maps a pixel format to the OpenGL format, component type and texture width under which its bytes
 * are uploaded unconverted; formats that differ only in colour pattern get the same layout.
 */
#include "gx/opengl/gl_texture_layout.h"

#include "gx/errors.h"

#include <GL/glew.h>

namespace cvngx::OpenGL {

TextureLayout textureLayout(PixelFormat format, int32_t width)
{
    switch (format) {
    case PixelFormat_RGB24:
        return {GL_RGB, GL_UNSIGNED_BYTE, 3, 3, width};
    case PixelFormat_RGB32:
        return {GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, width};
    case PixelFormat_RGB64:
        return {GL_RGBA, GL_UNSIGNED_SHORT, 4, 8, width};
    case PixelFormat_MONO8:
    case PixelFormat_RGGB8:
    case PixelFormat_GRBG8:
    case PixelFormat_GBRG8:
    case PixelFormat_BGGR8:
        return {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, width};
    case PixelFormat_MONO16:
    case PixelFormat_RGGB16:
    case PixelFormat_GRBG16:
    case PixelFormat_GBRG16:
    case PixelFormat_BGGR16:
        return {GL_LUMINANCE, GL_UNSIGNED_SHORT, 1, 2, width};
    // One four-byte texel carries two pixels, so width 640 gives 320 texels.
    case PixelFormat_YUY2:
        return {GL_RGBA, GL_UNSIGNED_BYTE, 4, 4, width / 2};
    case PixelFormat_MONO12_PACKED:
    case PixelFormat_MONO12_PACKED_ALT:
    case PixelFormat_RGGB12_PACKED:
    case PixelFormat_GRBG12_PACKED:
    case PixelFormat_GBRG12_PACKED:
    case PixelFormat_BGGR12_PACKED:
    case PixelFormat_RGGB12_PACKED_ALT:
    case PixelFormat_GRBG12_PACKED_ALT:
    case PixelFormat_GBRG12_PACKED_ALT:
    case PixelFormat_BGGR12_PACKED_ALT:
        // Two pixels take three bytes. Multiplying first keeps the odd byte: width 5 gives 15 / 2
        // = 7, where 5 / 2 * 3 would give 6.
        return {GL_LUMINANCE, GL_UNSIGNED_BYTE, 1, 1, width * 3 / 2};
    // There is no default label: these two and any number outside the enumeration leave the switch
    // and reach the throw.
    case PixelFormat_None:
    case PixelFormat_Invalid:
        break;
    }
    throw UsageError("Unknown texture format.");
}

} // namespace cvngx::OpenGL
