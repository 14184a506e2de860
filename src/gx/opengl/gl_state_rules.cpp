/*
 * Turns driver state into the numbers OpenGL takes: projection, scissor box, blend factors and
 * unpack settings. The functions are independent and hold no state, so each result depends on the
 * arguments alone. orthoProjection and scissorBox need the same intoImage for one target, or the
 * clip would be mirrored against the drawing.
 */
#include "gx/opengl/gl_state_rules.h"

#include "gx/errors.h"

#include <GL/glew.h>

#include <algorithm>

namespace cvngx::OpenGL {

std::array<float, 16> orthoProjection(int32_t width, int32_t height, bool intoImage)
{
    const float w = float(width);
    const float h = float(height);
    // With height 480, y = 480 gives 2 / 480 * 480 - 1 = 1 here, and -1 in the matrix below.
    if (intoImage)
        return {2.0f / w, 0, 0, 0, 0, 2.0f / h, 0, 0, 0, 0, -1, 0, -1, -1, 0, 1};
    return {2.0f / w, 0, 0, 0, 0, -2.0f / h, 0, 0, 0, 0, -1, 0, -1, 1, 0, 1};
}

ScissorBox scissorBox(const GlRect& viewport, const GlRect& clip, bool intoImage)
{
    if (clip == viewport)
        return {};
    // Viewport height 100, clip y 10 and clip height 20 give a bottom-up y of 100 - 10 - 20 = 70.
    const int32_t y = intoImage ? clip.y : viewport.height - clip.y - clip.height;
    return {true, {clip.x, y, std::max(clip.width, 0), std::max(clip.height, 0)}};
}

BlendFunctions blendFunctions(BlendMode mode)
{
    switch (mode) {
    case BlendMode_None:
        return {};
    case BlendMode_Alpha:
        // Colour by the source's alpha; the surface's alpha accumulates coverage.
        return {true, GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA, GL_ONE, GL_ONE_MINUS_SRC_ALPHA};
    case BlendMode_Additive:
        return {true, GL_ONE, GL_ONE, GL_ONE, GL_ONE};
    case BlendMode_Multiply:
        return {true, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA, GL_DST_COLOR, GL_ONE_MINUS_SRC_ALPHA};
    }
    throw UsageError("Invalid BlendMode.");
}

UnpackLayout unpackLayout(int32_t stride, int32_t bytesPerTexel)
{
    UnpackLayout layout;
    // OpenGL reads row length 0 as "the width of the upload itself".
    if (bytesPerTexel <= 0 || stride <= 0)
        return layout;
    layout.rowLength = stride / bytesPerTexel;
    const int32_t padding = stride - layout.rowLength * bytesPerTexel;
    // Stride 8 with 3-byte texels: row length 2, padding 2. Alignments 1 and 2 fail padding <
    // alignment; 4 passes, as 6 bytes round up to 8.
    for (int32_t alignment : {1, 2, 4, 8}) {
        if (stride % alignment == 0 && padding < alignment) {
            layout.alignment = alignment;
            break;
        }
    }
    return layout;
}

} // namespace cvngx::OpenGL
