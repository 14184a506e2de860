/*
 * Makes a temporary OpenGL context, copies out what the driver reports and logs whether the live
 * view can work with it. A major version of 0 carries a failed probe from the first function to
 * the second.
 */
#include "app/gl_version.h"

#include "gx/opengl/gl_context.h"

#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>

#include <spdlog/spdlog.h>

namespace app {

namespace {

std::string glText(QOpenGLFunctions* gl, GLenum name)
{
    // glGetString may return null, from which a std::string must not be built.
    const auto* text = reinterpret_cast<const char*>(gl->glGetString(name));
    return text ? std::string(text) : std::string();
}

} // namespace

GlVersion probe_gl_version()
{
    GlVersion result;
    QOpenGLContext context;
    if (!context.create())
        return result;
    QOffscreenSurface surface;
    // The surface takes the format the context really got, as makeCurrent needs the two to be
    // compatible.
    surface.setFormat(context.format());
    surface.create();
    if (!context.makeCurrent(&surface))
        return result;
    // As the driver made it: Qt's format may hold only the version asked for (2.0 by default).
    const cvngx::OpenGL::GlContextDescription made = cvngx::OpenGL::describeCurrentContext();
    result.major = made.majorVersion;
    result.minor = made.minorVersion;
    result.compatibility = made.compatibility;
    QOpenGLFunctions* gl = context.functions();
    result.version = glText(gl, GL_VERSION);
    result.renderer = glText(gl, GL_RENDERER);
    // Released while both objects still exist: the surface, declared last, is destroyed before the
    // context.
    context.doneCurrent();
    return result;
}

void log_gl_version(const GlVersion& gl)
{
    if (gl.major == 0) {
        spdlog::error("OpenGL: no context could be created; the live view will stay empty");
        return;
    }
    spdlog::info("OpenGL {}.{} {} profile: {} ({})", gl.major, gl.minor,
                 gl.compatibility ? "compatibility" : "core", gl.version, gl.renderer);
    // The minor version counts only for major 3: 3.2 is reported, while 4.0 passes although its
    // minor is below 3.
    if (gl.major < 3 || (gl.major == 3 && gl.minor < 3))
        spdlog::error("OpenGL {}.{} is below 3.3: the live view needs OpenGL 3.3", gl.major, gl.minor);
    if (!gl.compatibility)
        spdlog::error("OpenGL context is not a compatibility profile: grey and Bayer frames cannot be shown");
}

} // namespace app
