#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <string>

#include "gx/graphics_driver.h"
#include "gx/opengl/gl_context.h"
#include "gx/opengl/gl_image_uniforms.h"
#include "gx/opengl/gl_quad_batch.h"
#include "gx/opengl/gl_state_rules.h"

namespace cvngx::OpenGL {

class glImage;
class glShader;

// The drawing back-end of the live views, on OpenGL 3.3 in a compatibility context (grey and
// Bayer frames are luminance textures). Primitives collect in a batch of up to 256 quads drawn
// with one indexed call; transforms and colours are applied on the processor as vertices are
// written, so changing them costs nothing on the graphics side. OpenGL state is kept here and
// sent only when it changed (the dirty bits). Images are drawn by the image program, which turns
// every pixel format into colour (Bayer mosaics included; one variant per family of formats);
// lines and rectangles by the simple program.
//
// Use it on the thread of its context with the context current, from construction on and in every
// paint. OpenGL objects let go while it is not current (the driver's own at a destruction
// elsewhere, pixel buffers dropped on a frame thread) are deleted at the context's next paint or
// when the context ends.
class glGraphics : public GraphicsDriver {
public:
    // What the next flush still has to send.
    enum Dirty : uint32_t {
        DirtyViewport = 1,
        DirtyScissor = 2,
        DirtyBlend = 4,
        DirtyFilter = 8,
        DirtyFramebuffer = 0x20,
        DirtyUniforms = 0x40,
        DirtyColorMask = 0x80,
        DirtyAll = 0xFFFFFFFFu,
    };

    // Starts GLEW, logs the OpenGL strings and the context's version and profile (once per
    // process), builds the index and vertex buffers and loads both programs. Throws
    // std::runtime_error when GLEW cannot start or a program does not build.
    glGraphics();
    ~glGraphics() override;
    glGraphics(const glGraphics&) = delete;
    glGraphics& operator=(const glGraphics&) = delete;

    // At the start of every paint, with the surface's framebuffer (QOpenGLWidget's
    // defaultFramebufferObject, which the widget replaces when it is resized): drawing without
    // an image target goes there, and the state Qt may have touched between paints is sent
    // again. Also deletes OpenGL objects that were let go while the context was not current.
    void beginPaint(uint32_t surfaceFramebuffer);
    // Draws what is pending and gives every colour channel back to Qt. The surface is opaque
    // from the paint's clear on: the widget's framebuffer is composed into the window by its
    // alpha, and a picture's fourth byte is not opacity (filters keep whatever the buffer held,
    // still pictures leave it 0), so nothing drawn on the surface writes alpha. That costs no
    // second pass over the surface at the end.
    void endPaint();

    std::unique_ptr<Image> createImage(int32_t width, int32_t height, PixelFormat format, int32_t flags) override;
    std::shared_ptr<Image> createSharedImage(int32_t width, int32_t height, PixelFormat format,
                                             int32_t flags) override;
    bool isValid() const override { return true; }
    // Throws UsageError "Invalid BlendMode." (the pending quads are dropped) or "Unknown
    // ShaderParameter-Type.".
    void flush() override;
    void finish() override;
    // Opaque, within the clip; on the surface this is the only write of its alpha.
    void clear(float r, float g, float b) override;
    // An image created with flags 1 becomes the target; none, or an image without a framebuffer,
    // returns to the surface. The viewport stays.
    void setRenderTarget(Image* target) override;
    void setViewport(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setClip(int32_t x, int32_t y, int32_t width, int32_t height) override;
    void setTransform(const Matrix& matrix) override { batch_.setTransform(matrix); }
    void setFilterMode(FilterMode mode) override;
    void setBlendMode(BlendMode mode) override;
    void setOpacity(float opacity) override { batch_.setOpacity(opacity); }
    void setColor(float r, float g, float b) override { batch_.setColor(r, g, b); }
    void drawImageRect(Image* image, float x, float y, float sourceX, float sourceY, float sourceWidth,
                       float sourceHeight) override;
    // Multiplied by the current colour: callers that want the picture as it is set opaque white.
    void drawImage(Image* image, float x, float y) override;
    void drawLine(float x1, float y1, float x2, float y2, float width) override;
    void fillRect(float x, float y, float width, float height) override;
    // The OpenGL renderer.
    std::string name() const override { return renderer_; }
    // GL_MAX_TEXTURE_SIZE of the context.
    int32_t maxImageSize() const override { return maxTextureSize_; }
    bool hasNativeText() const override { return false; }
    void drawNativeText(const std::wstring&, float, float, const std::string&, int32_t) override {}

    // The program that draws pictures of the format (one per ImageFamily).
    const std::shared_ptr<glShader>& imageProgram(PixelFormat format) const
    {
        return imagePrograms_[size_t(imageFamily(format))].program;
    }
    const std::shared_ptr<glShader>& simpleProgram() const { return simpleProgram_; }

private:
    void init();
    void useProgram(glShader* program);
    void bindImage(glImage* image);
    void applyState();
    void applyDrawState();
    void uploadUniforms();

    uint32_t dirty_ = DirtyAll;
    uint32_t framebuffer_ = 0;
    uint32_t surfaceFramebuffer_ = 0;
    bool onSurface_ = true;
    // The pictures of the pending batch are sampled by the texture unit (the colour family);
    // the other families read whole texels.
    bool textureFiltered_ = true;
    BlendMode blendMode_ = BlendMode_None;
    FilterMode filterMode_ = FilterMode_Linear;
    GlRect viewport_;
    GlRect clip_;
    QuadBatch batch_;
    std::array<float, 16> projection_{};
    std::array<float, 16> view_{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
    GlOwner owner_;
    uint32_t vertexArray_ = 0;
    uint32_t vertexBuffer_ = 0;
    uint32_t indexBuffer_ = 0;
    std::shared_ptr<glShader> simpleProgram_;
    struct ImageProgram {
        std::shared_ptr<glShader> program;
        ImageUniformTracker uniforms;
    };
    std::array<ImageProgram, ImageFamilyCount> imagePrograms_;
    glShader* currentProgram_ = nullptr;
    std::string renderer_;
    int32_t maxTextureSize_ = 0;
};

} // namespace cvngx::OpenGL
