/*
 * Deletes one OpenGL object at once with the call that fits its kind. A context in which the name
 * is valid must be current on the calling thread; OpenGL ignores a name of 0.
 */
#include "gx/opengl/gl_context.h"

#include <GL/glew.h>

namespace cvngx::OpenGL::detail {

void deleteGlObjectNow(GlObjectKind kind, uint32_t name)
{
    const GLuint names[] = {name};
    switch (kind) {
    case GlObjectKind::Buffer:
        glDeleteBuffers(1, names);
        break;
    case GlObjectKind::Texture:
        glDeleteTextures(1, names);
        break;
    case GlObjectKind::Framebuffer:
        glDeleteFramebuffers(1, names);
        break;
    case GlObjectKind::Program:
        glDeleteProgram(name);
        break;
    case GlObjectKind::VertexArray:
        glDeleteVertexArrays(1, names);
        break;
    }
}

} // namespace cvngx::OpenGL::detail
