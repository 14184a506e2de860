#pragma once

#include <array>
#include <cstdint>

#include "gx/types/modes.h"

// The rules by which the OpenGL driver turns its state into OpenGL state, kept apart from the
// OpenGL calls so they can be checked without a context. OpenGL enumerations are passed as
// their numbers.
namespace cvngx::OpenGL {

struct GlRect {
    int32_t x = 0;
    int32_t y = 0;
    int32_t width = 0;
    int32_t height = 0;
    friend constexpr bool operator==(const GlRect&, const GlRect&) = default;
};

// The orthographic projection of a viewport of width × height surface pixels, top-down: x from
// 0 to width onto -1 to 1, y from 0 to height onto 1 to -1, depth -1 to 1 onto 1 to -1. Sixteen
// floats column by column, as glUniformMatrix4fv takes them untransposed.
//
// Drawing into an image, y from 0 to height goes onto -1 to 1 instead: a texture's first row is
// OpenGL's bottom row, and the image's top row must be its first, as an upload would put it.
std::array<float, 16> orthoProjection(int32_t width, int32_t height, bool intoImage = false);

// The scissor test for a clip (top-down, in viewport pixels): off when the clip is the viewport
// itself; otherwise on, with the rectangle in OpenGL's bottom-up window coordinates (unturned
// when drawing into an image, see orthoProjection) and no negative size.
struct ScissorBox {
    bool enabled = false;
    GlRect rect;
};
ScissorBox scissorBox(const GlRect& viewport, const GlRect& clip, bool intoImage = false);

// The blend state of a mode. Throws UsageError "Invalid BlendMode." for a value other than 0 to 3.
struct BlendFunctions {
    bool enabled = false;
    uint32_t sourceRgb = 0;
    uint32_t destinationRgb = 0;
    uint32_t sourceAlpha = 0;
    uint32_t destinationAlpha = 0;
};
BlendFunctions blendFunctions(BlendMode mode);

// How OpenGL must be told to step through rows of `stride` bytes, in texels of bytesPerTexel:
// the row length, and the smallest unpack alignment that pads a row of that many texels to
// exactly the stride (1 when the stride is a whole number of texels). A stride that no
// alignment reaches keeps alignment 1.
struct UnpackLayout {
    int32_t rowLength = 0;
    int32_t alignment = 1;
};
UnpackLayout unpackLayout(int32_t stride, int32_t bytesPerTexel);

} // namespace cvngx::OpenGL
