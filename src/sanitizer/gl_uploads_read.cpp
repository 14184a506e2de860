// Pictures handed to OpenGL from this program's memory are read by this program's own code, in
// the ThreadSanitizer build only (-DSANITIZE=thread), compiled into every program of that build:
// dodadar, dodadar-probe and the test programs (src/CMakeLists.txt).
//
// Mesa's driver copies the pixels of glTexImage2D and glTexSubImage2D out of the buffer it is
// handed (the live view uploads every frame that way), but the sanitizer does not see that read:
// the driver's calls into the C library are left out by its name (tests/support/
// tsan_suppressions.txt, since its locks are futexes the sanitizer does not see). So a frame
// written on one thread while another uploads it would not be reported. These definitions, which
// this program's calls bind to (the driver's own calls and Qt's do not), tell the sanitizer that
// the caller read every byte the upload takes, then hand the call to OpenGL's own function.
// Nothing is read when the pixels come from a bound pixel buffer (an offset, not an address).

#include <GL/gl.h>
#include <dlfcn.h>

#include <cstddef>

extern "C" void __tsan_read_range(void* addr, unsigned long size);

namespace {

using GetIntegerv = void (*)(GLenum, GLint*);

GLint integer(GLenum name)
{
    static const auto get = reinterpret_cast<GetIntegerv>(dlsym(RTLD_DEFAULT, "glGetIntegerv"));
    GLint value = 0;
    if (get != nullptr)
        get(name, &value);
    return value;
}

// The bytes of one pixel, 0 for a format or type not known here (nothing is then checked).
size_t pixelBytes(GLenum format, GLenum type)
{
    size_t components = 0;
    switch (format) {
    case GL_RED:
    case GL_GREEN:
    case GL_BLUE:
    case GL_ALPHA:
    case GL_LUMINANCE:
    case GL_DEPTH_COMPONENT:
    case GL_STENCIL_INDEX:
        components = 1;
        break;
    case GL_LUMINANCE_ALPHA:
    case GL_RG:
        components = 2;
        break;
    case GL_RGB:
    case GL_BGR:
        components = 3;
        break;
    case GL_RGBA:
    case GL_BGRA:
        components = 4;
        break;
    default:
        return 0;
    }
    switch (type) {
    case GL_UNSIGNED_BYTE:
    case GL_BYTE:
        return components;
    case GL_UNSIGNED_SHORT:
    case GL_SHORT:
    case GL_HALF_FLOAT:
        return components * 2;
    case GL_UNSIGNED_INT:
    case GL_INT:
    case GL_FLOAT:
        return components * 4;
    case GL_UNSIGNED_SHORT_5_6_5:
    case GL_UNSIGNED_SHORT_4_4_4_4:
    case GL_UNSIGNED_SHORT_5_5_5_1:
        return 2;
    case GL_UNSIGNED_INT_8_8_8_8:
    case GL_UNSIGNED_INT_8_8_8_8_REV:
    case GL_UNSIGNED_INT_2_10_10_10_REV:
        return 4;
    default:
        return 0;
    }
}

// The read an upload of width x height pixels makes from `pixels`, under the unpack state
// (row length, alignment, skipped rows and pixels) of the current context.
void readBy(const void* pixels, GLsizei width, GLsizei height, GLenum format, GLenum type)
{
    if (pixels == nullptr || width <= 0 || height <= 0 || integer(GL_PIXEL_UNPACK_BUFFER_BINDING) != 0)
        return;
    const size_t bytes = pixelBytes(format, type);
    if (bytes == 0)
        return;
    const GLint rowLength = integer(GL_UNPACK_ROW_LENGTH);
    const auto alignment = static_cast<size_t>(integer(GL_UNPACK_ALIGNMENT) > 0 ? integer(GL_UNPACK_ALIGNMENT) : 1);
    const size_t rowPixels = static_cast<size_t>(rowLength > 0 ? rowLength : width);
    const size_t stride = (rowPixels * bytes + alignment - 1) / alignment * alignment;
    const size_t start = static_cast<size_t>(integer(GL_UNPACK_SKIP_ROWS)) * stride +
                         static_cast<size_t>(integer(GL_UNPACK_SKIP_PIXELS)) * bytes;
    const size_t size = (static_cast<size_t>(height) - 1) * stride + static_cast<size_t>(width) * bytes;
    __tsan_read_range(const_cast<char*>(static_cast<const char*>(pixels)) + start, size);
}

template <typename Function>
Function next(const char* name)
{
    return reinterpret_cast<Function>(dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" void glTexImage2D(GLenum target, GLint level, GLint internalformat, GLsizei width, GLsizei height,
                             GLint border, GLenum format, GLenum type, const void* pixels)
{
    using Upload = void (*)(GLenum, GLint, GLint, GLsizei, GLsizei, GLint, GLenum, GLenum, const void*);
    static const auto upload = next<Upload>("glTexImage2D");
    readBy(pixels, width, height, format, type);
    upload(target, level, internalformat, width, height, border, format, type, pixels);
}

extern "C" void glTexSubImage2D(GLenum target, GLint level, GLint xoffset, GLint yoffset, GLsizei width, GLsizei height,
                                GLenum format, GLenum type, const void* pixels)
{
    using Upload = void (*)(GLenum, GLint, GLint, GLint, GLsizei, GLsizei, GLenum, GLenum, const void*);
    static const auto upload = next<Upload>("glTexSubImage2D");
    readBy(pixels, width, height, format, type);
    upload(target, level, xoffset, yoffset, width, height, format, type, pixels);
}
