/*
 * Owns a Qt OpenGL context, the off-screen surface it draws on and a framebuffer object, and reads
 * the drawn picture back as RGBA bytes. Surface, context and framebuffer are built in that order,
 * as each needs the one before. The read functions bind the framebuffer but do not make the
 * context current, so makeCurrent() has to come first if another context has taken over.
 */
#include "gx/opengl/gl_offscreen_context.h"

#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFramebufferObject>
#include <QtGui/QOpenGLFunctions>

#include <algorithm>
#include <stdexcept>

namespace cvngx::OpenGL {

OffscreenContext::OffscreenContext(int32_t width, int32_t height)
    : width_(width), height_(height), surface_(std::make_unique<QOffscreenSurface>()),
      context_(std::make_unique<QOpenGLContext>())
{
    surface_->create();
    if (!context_->create() || !context_->makeCurrent(surface_.get()))
        throw std::runtime_error("Cannot create an OpenGL context.");
    framebuffer_ = std::make_unique<QOpenGLFramebufferObject>(width, height);
    if (!framebuffer_->isValid())
        throw std::runtime_error("Cannot create a framebuffer object.");
    framebuffer_->bind();
}

OffscreenContext::~OffscreenContext()
{
    // Has to be read before makeCurrent() below replaces it.
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    makeCurrent();
    // The framebuffer goes while its own context is current, since its OpenGL name belongs to that
    // context.
    framebuffer_.reset();
    context_->doneCurrent();
    // If this context was itself the current one, nothing is restored and the thread ends without
    // a current context.
    if (previous && previous != context_.get() && previousSurface)
        previous->makeCurrent(previousSurface);
    context_.reset();
}

void OffscreenContext::makeCurrent() { context_->makeCurrent(surface_.get()); }

void OffscreenContext::doneCurrent() { context_->doneCurrent(); }

uint32_t OffscreenContext::framebuffer() const { return framebuffer_->handle(); }

std::array<uint8_t, 4> OffscreenContext::pixel(int32_t x, int32_t y) const
{
    std::array<uint8_t, 4> rgba{};
    QOpenGLFunctions* gl = context_->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_->handle());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom: with a height of 100, y = 0 reads row 99.
    gl->glReadPixels(x, height_ - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

std::vector<uint8_t> OffscreenContext::pixels() const
{
    std::vector<uint8_t> bottomUp(size_t(width_) * size_t(height_) * 4);
    QOpenGLFunctions* gl = context_->functions();
    gl->glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_->handle());
    gl->glPixelStorei(GL_PACK_ALIGNMENT, 1);
    gl->glReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, bottomUp.data());
    std::vector<uint8_t> topDown(bottomUp.size());
    const size_t row = size_t(width_) * 4;
    // Reverses the row order: with a height of 3, output rows 0, 1, 2 come from rows 2, 1, 0 as
    // OpenGL delivered them.
    for (int32_t y = 0; y < height_; ++y)
        std::copy_n(bottomUp.data() + size_t(height_ - 1 - y) * row, row, topDown.data() + size_t(y) * row);
    return topDown;
}

} // namespace cvngx::OpenGL
