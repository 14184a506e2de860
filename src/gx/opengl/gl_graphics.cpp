/*
 * Turns pictures, lines and rectangles into batched quads and sends them to OpenGL with indexed
 * draw calls. The setters store state in members and mark dirty bits, and flush() is where OpenGL
 * catches up: applyState() sends target, colour mask, viewport and scissor, then applyDrawState()
 * sends blending, uniforms and texture if quads are waiting. Setters flush before storing a value
 * that waiting quads depend on. Pictures go through bindImage(), which picks the program of their
 * format family and hands it the changed parameters. A paint runs from beginPaint(), which marks
 * the state for sending again, to endPaint(), which draws the rest and reopens the colour mask.
 */
#include "gx/opengl/gl_graphics.h"

#include "gx/errors.h"
#include "gx/opengl/gl_image.h"
#include "gx/opengl/gl_shader.h"

#include <GL/glew.h>
#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <cstddef>
#include <cstdio>
#include <exception>
#include <mutex>
#include <stdexcept>
#include <string>

namespace cvngx::OpenGL {

namespace {

// Holds each bit that Dirty names, because Qt shares the context and may have changed the state
// behind any of them since the last paint.
constexpr uint32_t kPaintState = glGraphics::DirtyFramebuffer | glGraphics::DirtyViewport |
    glGraphics::DirtyScissor | glGraphics::DirtyBlend | glGraphics::DirtyFilter | glGraphics::DirtyUniforms |
    glGraphics::DirtyColorMask;

// Drawing on the surface leaves its alpha alone; a picture's framebuffer takes what is drawn.
void applyColorMask(bool onSurface)
{
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, onSurface ? GL_FALSE : GL_TRUE);
}

std::string glString(GLenum name)
{
    // glGetString returns null on an error, for example without a current context, and a
    // std::string must not be built from null.
    const auto* text = reinterpret_cast<const char*>(glGetString(name));
    return text ? text : "";
}

// Drains OpenGL's error queue onto standard output. The count is bounded: a lost context may
// report its loss for ever.
void GLError()
{
    for (int i = 0; i < 64; ++i) {
        const GLenum error = glGetError();
        if (error == GL_NO_ERROR)
            return;
        switch (error) {
        case GL_INVALID_ENUM:
            std::fputs("GLError: GL_INVALID_ENUM\n", stdout);
            break;
        case GL_INVALID_VALUE:
            std::fputs("GLError: GL_INVALID_VALUE\n", stdout);
            break;
        case GL_INVALID_OPERATION:
            std::fputs("GLError: GL_INVALID_OPERATION\n", stdout);
            break;
        case GL_OUT_OF_MEMORY:
            std::fputs("GLError: GL_OUT_OF_MEMORY\n", stdout);
            break;
        default:
            std::fputs("GLError: Unknown\n", stdout);
            break;
        }
    }
}

// Once per process: what OpenGL this is, and whether it can show every frame.
void logContext()
{
    spdlog::info("GL_VENDOR: {}", glString(GL_VENDOR));
    spdlog::info("GL_RENDERER: {}", glString(GL_RENDERER));
    spdlog::info("GL_VERSION: {}", glString(GL_VERSION));
    spdlog::info("GLSL_VERSION: {}", glString(GL_SHADING_LANGUAGE_VERSION));
    // describeCurrentContext() throws without a context. Caught here, that costs only a log line;
    // let through, it would leave the constructor by way of std::call_once.
    try {
        const GlContextDescription context = describeCurrentContext();
        spdlog::info("OpenGL context: version {}.{}, {} profile", context.majorVersion, context.minorVersion,
                     context.profile);
        for (const std::string& problem : contextProblems(context))
            spdlog::warn(problem);
    } catch (const std::exception& e) {
        spdlog::warn("OpenGL context: {}", e.what());
    }
}

// Quad q is the two triangles (4q, 4q+1, 4q+2) and (4q, 4q+2, 4q+3).
std::array<uint16_t, QuadBatch::MaxQuads * 6> quadIndices()
{
    // Quad 1 gets the indices 4, 5, 6, 4, 6, 7. With 256 quads the last one starts at vertex 1020
    // and the highest index is 1023, well within 16 bits.
    std::array<uint16_t, QuadBatch::MaxQuads * 6> indices{};
    for (uint16_t q = 0; q < QuadBatch::MaxQuads; ++q) {
        const uint16_t v = uint16_t(q * 4);
        const size_t i = size_t(q) * 6;
        indices[i] = v;
        indices[i + 1] = uint16_t(v + 1);
        indices[i + 2] = uint16_t(v + 2);
        indices[i + 3] = v;
        indices[i + 4] = uint16_t(v + 2);
        indices[i + 5] = uint16_t(v + 3);
    }
    return indices;
}

} // namespace

// The batch receives flush() as a callback, so it can have its quads drawn without knowing OpenGL
// itself. flush() empties the batch before it returns normally.
glGraphics::glGraphics() : batch_([this] { flush(); })
{
    // Must be set before glewInit(): it makes GLEW look up entry points even when the driver does
    // not list their extensions.
    glewExperimental = GL_TRUE;
    const GLenum started = glewInit();
    // Nothing has been generated yet at this point, so throwing leaves no OpenGL object behind.
    if (started != GLEW_OK) {
        const std::string text =
            fmt::format("glGraphics::glGraphics - {}", reinterpret_cast<const char*>(glewGetErrorString(started)));
        spdlog::error(text);
        throw std::runtime_error(text);
    }
    // GLEW's start may leave an error of its own probing; it says nothing about this driver.
    for (int i = 0; i < 64 && glGetError() != GL_NO_ERROR; ++i) {
    }
    static std::once_flag logged;
    // The flag is shared by the whole process: a second driver, even in another context, logs
    // nothing.
    std::call_once(logged, logContext);
    renderer_ = glString(GL_RENDERER);
    GLint maxTextureSize = 0;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize);
    maxTextureSize_ = int32_t(maxTextureSize);
    // Remembered now because the destructor may run on another thread or without this context, and
    // releaseGlObject() needs the owner to decide between deleting and queueing.
    owner_ = currentGlOwner();
    // Until the first paint names it, the surface is what is bound now (the widget's own
    // framebuffer during its initialisation).
    GLint bound = 0;
    glGetIntegerv(GL_FRAMEBUFFER_BINDING, &bound);
    surfaceFramebuffer_ = framebuffer_ = uint32_t(bound);

    // The vertex layout lives in a vertex array object of our own, bound for each draw only:
    // whatever Qt binds between paints cannot change it.
    glGenVertexArrays(1, &vertexArray_);
    glBindVertexArray(vertexArray_);
    const auto indices = quadIndices();
    glGenBuffers(1, &indexBuffer_);
    // The element array binding is part of the vertex array object, so it must be made while that
    // is bound. flush() then gets the indices by binding the vertex array alone.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_);
    glBufferData(GL_ELEMENT_ARRAY_BUFFER, sizeof indices, indices.data(), GL_DYNAMIC_DRAW);
    GLError();

    glGenBuffers(1, &vertexBuffer_);
    // glVertexAttribPointer records the buffer bound here for each attribute. flush() may
    // therefore refill the buffer under the same name without describing the layout again.
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    GLError();

    constexpr GLsizei stride = sizeof(GlVertex);
    glEnableVertexAttribArray(0);
    glEnableVertexAttribArray(1);
    glEnableVertexAttribArray(2);
    glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(GlVertex, x)));
    glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, stride, reinterpret_cast<const void*>(offsetof(GlVertex, u)));
    // Normalised: the shader sees a colour byte of 255 as 1.0 and 0 as 0.0.
    glVertexAttribPointer(2, 4, GL_UNSIGNED_BYTE, GL_TRUE, stride,
                          reinterpret_cast<const void*>(offsetof(GlVertex, r)));
    glBindVertexArray(0);
    GLError();

    glDisable(GL_CULL_FACE);
    glDisable(GL_DEPTH_TEST);
    GLError();

    // A constructor that throws gets no destructor call, so these three plain names have to be
    // released by hand. Programs already loaded are held by shared pointers and go with the
    // members.
    try {
        init();
    } catch (...) {
        releaseGlObject(owner_, GlObjectKind::VertexArray, vertexArray_);
        releaseGlObject(owner_, GlObjectKind::Buffer, vertexBuffer_);
        releaseGlObject(owner_, GlObjectKind::Buffer, indexBuffer_);
        throw;
    }
    GLError();
}

glGraphics::~glGraphics()
{
    simpleProgram_.reset();
    for (auto& p : imagePrograms_)
        p.program.reset();
    releaseGlObject(owner_, GlObjectKind::VertexArray, vertexArray_);
    releaseGlObject(owner_, GlObjectKind::Buffer, vertexBuffer_);
    releaseGlObject(owner_, GlObjectKind::Buffer, indexBuffer_);
}

void glGraphics::init()
{
    simpleProgram_ = glShader::load(L"simple_vs.glsl", L"simple_ps.glsl");
    for (size_t i = 0; i < ImageFamilyCount; ++i)
        imagePrograms_[i] = {glShader::load(L"debayer_vs.glsl", L"debayer_ps.glsl", imageFamilyDefine(ImageFamily(i))),
                             ImageUniformTracker()};
    ImageProgram& colour = imagePrograms_[size_t(ImageFamily::Colour)];
    if (auto* format = colour.program->param("_pixelformat"))
        format->setInt(PixelFormat_RGB32);
    // The tracker starts with the same format that was just written to the program's parameter, so
    // the two agree before the first picture is bound.
    colour.uniforms = ImageUniformTracker(PixelFormat_RGB32);
    // A plain pointer into imagePrograms_, which owns the program. applyDrawState() uses it
    // without a null check, so it must be set before the first quad is flushed.
    currentProgram_ = colour.program.get();
    batch_.clear();
    batch_.setTransform(Matrix());
    // This and setViewport() call flush(), which already sends target and mask to OpenGL. The
    // batch was emptied above, so nothing is drawn.
    setClip(0, 0, 0, 0);
    setViewport(0, 0, 0, 0);
    batch_.setColor(255, 255, 255);
    batch_.setOpacity(1);
    setBlendMode(BlendMode_None);
    setFilterMode(FilterMode_Linear);
    // setBlendMode() and setFilterMode() return early when the mode equals the member's initial
    // value, as it does here, so they cannot be relied on to mark their bits.
    dirty_ |= DirtyViewport | DirtyScissor | DirtyBlend | DirtyFilter | DirtyUniforms;
}

void glGraphics::beginPaint(uint32_t surfaceFramebuffer)
{
    deletePendingGlObjects();
    if (!batch_.empty())
        flush();
    surfaceFramebuffer_ = surfaceFramebuffer;
    // While an image is the target, framebuffer_ keeps naming that image's framebuffer. The new
    // surface name is then picked up when setRenderTarget() returns to the surface.
    if (onSurface_)
        framebuffer_ = surfaceFramebuffer;
    dirty_ |= kPaintState;
}

void glGraphics::endPaint()
{
    flush();
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // The mask was just changed directly, behind the dirty bits. Without this mark the next flush
    // would take the old mask as still in force, and drawing on the surface would write alpha.
    dirty_ |= DirtyColorMask;
}

std::unique_ptr<Image> glGraphics::createImage(int32_t width, int32_t height, PixelFormat format, int32_t flags)
{
    return std::make_unique<glImage>(width, height, format, flags);
}

std::shared_ptr<Image> glGraphics::createSharedImage(int32_t width, int32_t height, PixelFormat format,
                                                     int32_t flags)
{
    return std::make_shared<glImage>(width, height, format, flags);
}

void glGraphics::flush()
{
    // Runs even for an empty batch: clear() relies on flush() to have bound the target and set the
    // scissor and colour mask before it calls glClear.
    applyState();
    if (batch_.empty())
        return;
    try {
        applyDrawState();
    } catch (...) {
        // Drawn with the wrong state or not at all: dropped, so the next flush can succeed.
        batch_.clear();
        throw;
    }
    const uint32_t count = batch_.vertexCount();
    glBindVertexArray(vertexArray_);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_);
    // Allocates new storage for each draw, so the driver need not wait for an earlier draw that
    // still reads the old contents.
    glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(count * sizeof(GlVertex)), batch_.vertices(), GL_DYNAMIC_DRAW);
    // Four vertices make six indices: 8 vertices are 2 quads and 12 indices. The null pointer is
    // offset 0 into the index buffer recorded in the vertex array.
    glDrawElements(GL_TRIANGLES, GLsizei(count / 4 * 6), GL_UNSIGNED_SHORT, nullptr);
    glBindVertexArray(0);
    batch_.clear();
}

void glGraphics::finish()
{
    // glFinish waits only for commands already issued, so quads still in the batch have to be sent
    // first.
    flush();
    glFinish();
}

void glGraphics::clear(float r, float g, float b)
{
    // Quads queued before the clear must be drawn before it, or they would appear on top of the
    // cleared area.
    flush();
    // Channels come in as 0 to 255 and OpenGL takes 0 to 1, so 51 becomes 0.2. Alpha is fixed at
    // 1.
    glClearColor(r / 255.0f, g / 255.0f, b / 255.0f, 1.0f);
    if (onSurface_) {
        glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
        glClear(GL_COLOR_BUFFER_BIT);
        // Closes alpha again at once. No dirty bit is set for the mask, so a later flush would not
        // do it.
        applyColorMask(true);
    } else {
        glClear(GL_COLOR_BUFFER_BIT);
    }
}

void glGraphics::setRenderTarget(Image* target)
{
    const auto* image = dynamic_cast<glImage*>(target);
    // False for a null target, for an image of another back-end and for one without a framebuffer;
    // all of these select the surface.
    const bool own = image && image->framebuffer() != 0;
    const uint32_t framebuffer = own ? image->framebuffer() : surfaceFramebuffer_;
    if (framebuffer != framebuffer_) {
        // Waiting quads belong to the old target, so they go out while framebuffer_ still names
        // it.
        flush();
        // The projection turns over between the surface and an image (orthoProjection).
        dirty_ |= DirtyViewport | DirtyScissor | DirtyFramebuffer | DirtyUniforms;
        framebuffer_ = framebuffer;
    }
    if (onSurface_ != !own) {
        flush();
        dirty_ |= DirtyColorMask;
    }
    onSurface_ = !own;
}

void glGraphics::setViewport(int32_t x, int32_t y, int32_t width, int32_t height)
{
    flush();
    viewport_ = {x, y, width, height};
    // The scissor box is computed from viewport and clip together, and the projection from the
    // viewport's size. The projection reaches the shader only with the uniforms, hence all three
    // bits.
    dirty_ |= DirtyViewport | DirtyScissor | DirtyUniforms;
}

void glGraphics::setClip(int32_t x, int32_t y, int32_t width, int32_t height)
{
    flush();
    clip_ = {x, y, width, height};
    dirty_ |= DirtyViewport | DirtyScissor;
}

void glGraphics::setFilterMode(FilterMode mode)
{
    if (mode == filterMode_)
        return;
    // applyDrawState() reads filterMode_ at draw time, so waiting quads must leave before the
    // member changes.
    flush();
    dirty_ |= DirtyFilter;
    filterMode_ = mode;
}

void glGraphics::setBlendMode(BlendMode mode)
{
    if (mode == blendMode_)
        return;
    flush();
    dirty_ |= DirtyBlend;
    blendMode_ = mode;
}

void glGraphics::useProgram(glShader* program)
{
    if (program == currentProgram_)
        return;
    flush();
    currentProgram_ = program;
    // uploadUniforms() is also what calls glUseProgram, so without this bit the previous program
    // would stay in use for the next draw.
    dirty_ |= DirtyUniforms;
}

// Comparing the image pointer alone would not do: an upload of another size or format gives the
// same glImage a new texture, so the texture name is compared too.
void glGraphics::bindImage(glImage* image)
{
    // Quads of another picture still waiting are drawn first: what follows is this picture's.
    if (!batch_.empty() && (batch_.image() != image || batch_.texture() != image->texture(0)))
        flush();
    const ImageFamily family = imageFamily(image->format());
    // Set only after the flush above, since applyDrawState() reads it for the quads being drawn.
    textureFiltered_ = family == ImageFamily::Colour;
    ImageProgram& chosen = imagePrograms_[size_t(family)];
    useProgram(chosen.program.get());
    // Reports only the values that differ from what this program was last given. Setting them
    // marks the parameters as changed, which the next drawing flush notices through
    // anyParamChanged().
    const ImageUniformChanges changes = chosen.uniforms.update(image->format(), image->size(), filterMode_);
    auto* program = chosen.program.get();
    // Each lookup is checked for null, since a GLSL compiler may drop a uniform that a program
    // variant does not use.
    if (changes.pixelFormat)
        if (auto* p = program->param("_pixelformat"))
            p->setInt(*changes.pixelFormat);
    if (changes.firstRed)
        if (auto* p = program->param("_firstRed"))
            p->setVec2(*changes.firstRed);
    if (changes.size) {
        if (auto* p = program->param("_width"))
            p->setFloat(changes.size->x);
        if (auto* p = program->param("_height"))
            p->setFloat(changes.size->y);
    }
    if (changes.filterMode)
        if (auto* p = program->param("_filterMode"))
            p->setFloat(*changes.filterMode);
}

// A null image, one of another back-end or one without storage is skipped silently. The quad may
// stay in the batch after the return, and its texture is read only at the flush, so the picture
// must keep its contents until then.
void glGraphics::drawImageRect(Image* image, float x, float y, float sourceX, float sourceY, float sourceWidth,
                               float sourceHeight)
{
    auto* picture = dynamic_cast<glImage*>(image);
    if (!picture || !picture->hasStorage())
        return;
    bindImage(picture);
    batch_.drawImageRect(picture, picture->texture(0), picture->size(), x, y, sourceX, sourceY, sourceWidth,
                         sourceHeight);
}

void glGraphics::drawImage(Image* image, float x, float y)
{
    auto* picture = dynamic_cast<glImage*>(image);
    if (!picture || !picture->hasStorage())
        return;
    bindImage(picture);
    batch_.drawImage(picture, picture->texture(0), picture->size(), x, y);
    // Unlike drawImageRect(), the quad is drawn before returning, so the caller may upload new
    // pixels into the picture straight away.
    flush();
}

void glGraphics::drawLine(float x1, float y1, float x2, float y2, float width)
{
    // Changing program flushes any waiting picture quads, which keeps the drawing order. Lines and
    // rectangles that follow one another share the program and can go out in one call.
    useProgram(simpleProgram_.get());
    batch_.drawLine(x1, y1, x2, y2, width);
}

void glGraphics::fillRect(float x, float y, float width, float height)
{
    useProgram(simpleProgram_.get());
    batch_.fillRect(x, y, width, height);
}

void glGraphics::applyState()
{
    if (dirty_ & DirtyFramebuffer)
        glBindFramebuffer(GL_FRAMEBUFFER, framebuffer_);
    if (dirty_ & DirtyColorMask)
        applyColorMask(onSurface_);
    if (dirty_ & DirtyViewport) {
        glViewport(viewport_.x, viewport_.y, viewport_.width, viewport_.height);
        // Only computed here. It reaches the shader in uploadUniforms(), so whoever changes the
        // viewport must mark DirtyUniforms as well.
        projection_ = orthoProjection(viewport_.width, viewport_.height, !onSurface_);
    }
    if (dirty_ & DirtyScissor) {
        const ScissorBox box = scissorBox(viewport_, clip_, !onSurface_);
        if (box.enabled) {
            glEnable(GL_SCISSOR_TEST);
            glScissor(box.rect.x, box.rect.y, box.rect.width, box.rect.height);
        } else {
            glDisable(GL_SCISSOR_TEST);
        }
    }
    // Blend, filter and uniform bits stay set, since they matter only to a draw and
    // applyDrawState() deals with them.
    dirty_ &= ~uint32_t(DirtyFramebuffer | DirtyViewport | DirtyScissor | DirtyColorMask);
}

void glGraphics::applyDrawState()
{
    if (dirty_ & DirtyBlend) {
        // Throws for an invalid mode before the bit is cleared, so drawing keeps failing until a
        // valid mode is set.
        const BlendFunctions blend = blendFunctions(blendMode_);
        if (blend.enabled) {
            glEnable(GL_BLEND);
            glBlendFuncSeparate(blend.sourceRgb, blend.destinationRgb, blend.sourceAlpha, blend.destinationAlpha);
        } else {
            glDisable(GL_BLEND);
        }
        dirty_ &= ~uint32_t(DirtyBlend);
    }
    // Parameters can be set from outside through imageProgram() and simpleProgram(), which does
    // not touch dirty_, so the program itself is asked.
    if (currentProgram_->anyParamChanged())
        dirty_ |= DirtyUniforms;
    if (dirty_ & DirtyUniforms) {
        uploadUniforms();
        dirty_ &= ~uint32_t(DirtyUniforms);
    }
    if (batch_.image()) {
        // Linear filtering needs all three conditions. A Bayer picture gets GL_NEAREST even in
        // linear mode, because its shader reads whole texels and blending neighbours would mix
        // different colours of the mosaic.
        const bool linear = filterMode_ == FilterMode_Linear && textureFiltered_ && !batch_.pixelAligned();
        const GLint filter = linear ? GL_LINEAR : GL_NEAREST;
        glActiveTexture(GL_TEXTURE0);
        glBindTexture(GL_TEXTURE_2D, batch_.texture());
        // The filter belongs to the texture object, not to the context, so it is set for each
        // picture draw without testing DirtyFilter.
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, filter);
        glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, filter);
        dirty_ &= ~uint32_t(DirtyFilter);
    }
}

void glGraphics::uploadUniforms()
{
    const GLuint program = currentProgram_->program();
    // The glUniform calls below act on the program in use, so this has to come first.
    glUseProgram(program);
    glUniformMatrix4fv(glGetUniformLocation(program, "r_proj"), 1, GL_FALSE, projection_.data());
    glUniformMatrix4fv(glGetUniformLocation(program, "r_view"), 1, GL_FALSE, view_.data());
    for (const auto& param : currentProgram_->params()) {
        const GLint location = param->location();
        // Samplers are sent on every upload, changed or not.
        if (param->type() == GL_SAMPLER_2D) {
            glUniform1i(location, param->textureUnit());
            param->markSent();
            continue;
        }
        // A program object keeps its uniform values while other programs are in use, so an
        // unchanged parameter need not be sent again.
        if (!param->isDirty())
            continue;
        // Sent or refused, the value is no longer waiting: a refused one is reported once.
        param->markSent();
        switch (param->type()) {
        case GL_INT:
            glUniform1i(location, param->intValue());
            break;
        case GL_FLOAT:
            glUniform1f(location, param->values()[0]);
            break;
        case GL_FLOAT_VEC2:
            glUniform2fv(location, 1, param->values());
            break;
        case GL_FLOAT_VEC3:
            glUniform3fv(location, 1, param->values());
            break;
        case GL_FLOAT_VEC4:
            glUniform4fv(location, 1, param->values());
            break;
        case GL_FLOAT_MAT4:
            glUniformMatrix4fv(location, 1, GL_FALSE, param->values());
            break;
        default:
            // Parameters after this one are not sent and remain marked. DirtyUniforms also stays
            // set, so the next flush with quads carries on with them.
            throw UsageError("Unknown ShaderParameter-Type.");
        }
    }
}

} // namespace cvngx::OpenGL
