// Pixel buffers: mapping with and without direct state access, their errors, and the deletion of
// OpenGL objects whose last reference went while their context was not current.

#include "gl_test_support.h"

#include "gx/errors.h"
#include "gx/opengl/gl_context.h"
#include "gx/opengl/gl_image.h"
#include "gx/opengl/gl_pixel_buffer.h"

#include <GL/glew.h>

#include <cstring>
#include <thread>

using namespace cvngx;
using namespace cvngx::OpenGL;

namespace {

class GlPixelBuffer : public gltest::GlTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override
    {
        gltest::GlTest::SetUp();
        Pixelbuffer::allowDirectStateAccess(GetParam());
    }
    void TearDown() override
    {
        Pixelbuffer::allowDirectStateAccess(true);
        gltest::GlTest::TearDown();
    }
};

template <typename Error>
void expectError(const std::function<void()>& call, const char* text)
{
    try {
        call();
        ADD_FAILURE() << "no error, expected \"" << text << "\"";
    } catch (const Error& e) {
        EXPECT_STREQ(e.what(), text);
    }
}

TEST_P(GlPixelBuffer, LockUnlockAndTheirErrors)
{
    ASSERT_TRUE(GLEW_ARB_direct_state_access) << "the machine must offer both ways";
    Pixelbuffer buffer(100, 10, 320, PixelFormat_RGB24, 0);
    EXPECT_EQ(buffer.mapsDirectly(), GetParam());
    EXPECT_EQ(buffer.byteSize(), 3200u);
    EXPECT_EQ(buffer.size(), (Vec2<float>{100, 10}));
    EXPECT_FALSE(buffer.isLocked());
    expectError<std::runtime_error>([&] { buffer.data(); }, "Pixelbuffer::data(): Pixelbuffer is not locked.");
    expectError<std::runtime_error>([&] { buffer.unlock(); }, "Pixelbuffer::unlock(): Pixelbuffer not locked.");

    uint8_t* mapped = buffer.lock();
    ASSERT_NE(mapped, nullptr);
    EXPECT_TRUE(buffer.isLocked());
    EXPECT_EQ(buffer.data(), mapped);
    std::memset(mapped, 0xAB, buffer.byteSize());
    expectError<UsageError>([&] { buffer.lock(); }, "Pixelbuffer already locked.");
    EXPECT_TRUE(buffer.isLocked()) << "a refused lock leaves the mapping";

    buffer.unlock();
    EXPECT_FALSE(buffer.isLocked());
    expectError<std::runtime_error>([&] { buffer.data(); }, "Pixelbuffer::data(): Pixelbuffer is not locked.");
    expectError<std::runtime_error>([&] { buffer.unlock(); }, "Pixelbuffer::unlock(): Pixelbuffer not locked.");

    // What was written reaches a texture; nothing is left bound.
    glImage image(100, 10, PixelFormat_RGB24, DefaultImageFlags);
    image.upload(&buffer, 0);
    std::vector<uint8_t> texels(100 * 10 * 3);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glGetTexImage(GL_TEXTURE_2D, 0, GL_RGB, GL_UNSIGNED_BYTE, texels.data());
    EXPECT_EQ(texels, std::vector<uint8_t>(texels.size(), 0xAB));
    GLint bound = -1;
    glGetIntegerv(GL_PIXEL_UNPACK_BUFFER_BINDING, &bound);
    EXPECT_EQ(bound, 0);

    // Locked again for the next frame.
    EXPECT_NE(buffer.lock(), nullptr);
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR));
}

TEST_P(GlPixelBuffer, AFailedMappingLeavesTheBufferUnlocked)
{
    // An empty buffer object cannot be mapped.
    Pixelbuffer buffer(0, 0, 0, PixelFormat_MONO8, 0);
    EXPECT_EQ(buffer.byteSize(), 0u);
    expectError<std::runtime_error>([&] { buffer.lock(); }, "glMapBuffer failed.");
    EXPECT_FALSE(buffer.isLocked());
    EXPECT_EQ(glGetError(), GLenum(GL_NO_ERROR)) << "the refusal is reported by the exception alone";
    // The minimum size counts when the frame is smaller.
    Pixelbuffer padded(0, 0, 0, PixelFormat_MONO8, 4096);
    EXPECT_EQ(padded.byteSize(), 4096u);
    EXPECT_NE(padded.lock(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(Mapping, GlPixelBuffer, ::testing::Values(true, false),
                         [](const ::testing::TestParamInfo<bool>& info) {
                             return info.param ? "DirectStateAccess" : "BoundTarget";
                         });

using GlObjectRelease = gltest::GlTest;

// The buffer pool may be released while a frame thread still holds a buffer: its last reference
// goes on that thread, and the buffer object is deleted at the view's next paint.
TEST_F(GlObjectRelease, ABufferDroppedOnAnotherThreadIsDeletedAtTheNextPaint)
{
    auto buffer = std::make_shared<Pixelbuffer>(64, 64, 64, PixelFormat_MONO8, 0);
    buffer->lock();
    const uint32_t name = buffer->buffer();
    const size_t pendingBefore = pendingGlObjectCount();
    std::thread frameThread([held = std::move(buffer)]() mutable { held.reset(); });
    frameThread.join();
    EXPECT_EQ(pendingGlObjectCount(), pendingBefore + 1);
    EXPECT_EQ(glIsBuffer(name), GL_TRUE) << "nothing was deleted without the context";

    driver->beginPaint(target->framebuffer());
    EXPECT_EQ(pendingGlObjectCount(), pendingBefore);
    EXPECT_EQ(glIsBuffer(name), GL_FALSE);
}

// Objects let go while another context was current wait for their own; when that context ends
// first, they are deleted with it.
TEST_F(GlObjectRelease, ObjectsWaitingForAContextAreDeletedWhenItEnds)
{
    auto other = std::make_unique<OffscreenContext>(8, 8);
    auto image = std::make_unique<glImage>(8, 8, PixelFormat_RGB32, 1);
    auto buffer = std::make_unique<Pixelbuffer>(8, 8, 8, PixelFormat_MONO8, 0);
    const size_t pendingBefore = pendingGlObjectCount();

    target->makeCurrent();
    image.reset();
    buffer.reset();
    EXPECT_EQ(pendingGlObjectCount(), pendingBefore + 3) << "texture, framebuffer and buffer wait";
    driver->beginPaint(target->framebuffer());
    EXPECT_EQ(pendingGlObjectCount(), pendingBefore + 3) << "another context's paint leaves them";

    other.reset();
    EXPECT_EQ(pendingGlObjectCount(), pendingBefore);
    EXPECT_EQ(currentGlOwner().context, static_cast<const void*>(target->context()))
        << "the current context is put back";
}

} // namespace
