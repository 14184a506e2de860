/*
 * The doubles here stand in for the GPU side: RecordingDriver appends drawing and state calls to a
 * public list, and a test runs the code it checks and then compares that list, or the part picked
 * by named(), with what it expects. Images come out of the driver as FakeImage objects, which a
 * test reaches by a dynamic_cast from Image to see the bytes of the last upload and the number of
 * uploads. Two counters on the driver, set before the call they should hit, make image creation
 * fail or come back empty. FakeContext holds just a size and passes changes of it to notifyResize.
 */
#pragma once

// Fakes and fixtures of the drawing layer's tests: a driver that records every call, a surface
// of a chosen size, images that keep what was uploaded, and the Qt application for the tests
// that paint.

#include "gx/graphics_context.h"
#include "gx/graphics_driver.h"
#include "gx/image.h"
#include "gx/pixmap.h"

#include "support/gui_application.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace gxtest {

// The tests that paint, with the Qt application object they need.
class QtTest : public ::testing::Test {
protected:
    // GoogleTest runs this once per suite, before the first fixture object is built, so the
    // application exists by the time a test body runs.
    static void SetUpTestSuite() { testsupport::ensureGuiApplication(); }
};

// The size given at creation and the size of the last upload are kept apart and not compared, so a
// mismatch shows only if a test checks it.
class FakeImage : public cvngx::Image {
public:
    FakeImage(int32_t width, int32_t height, cvngx::PixelFormat format) : width_(width), height_(height), format_(format) {}
    // Zero for every image and plane: tests tell images apart by pointer, not by texture.
    uint32_t texture(int32_t) const override { return 0; }
    cvngx::PixelFormat format() const override { return format_; }
    int32_t flags() const override { return cvngx::DefaultImageFlags; }
    cvngx::Vec2<int> size() const override { return {width_, height_}; }
    void setOrigin(float x, float y) override { origin_ = {x, y}; }
    void upload(cvngx::IImageBuffer* buffer, int32_t plane) override
    {
        // Goes through the raw overload, so both kinds of upload leave the same records and count
        // once.
        upload(buffer->data(), buffer->width(), buffer->height(), buffer->stride(), buffer->format(), plane);
    }
    void upload(const void* data, int32_t width, int32_t height, int32_t stride, cvngx::PixelFormat format,
                int32_t) override
    {
        const auto* bytes = static_cast<const uint8_t*>(data);
        // Copies whole rows with their padding, so the source must hold height * stride bytes, the
        // last row's padding included: 3 rows of stride 40 take 120. The plane is ignored, so a
        // second plane replaces the first.
        pixels.assign(bytes, bytes + size_t(height) * size_t(stride));
        uploadedWidth = width;
        uploadedHeight = height;
        uploadedStride = stride;
        uploadedFormat = format;
        ++uploads;
    }
    cvngx::Vec2<float> origin() const override { return origin_; }

    std::vector<uint8_t> pixels;
    int32_t uploadedWidth = 0, uploadedHeight = 0, uploadedStride = 0;
    cvngx::PixelFormat uploadedFormat = cvngx::PixelFormat_None;
    int uploads = 0;

private:
    int32_t width_, height_;
    cvngx::PixelFormat format_;
    cvngx::Vec2<float> origin_;
};

// One driver call: its name, its numbers, and the image it named.
struct Call {
    std::string op;
    std::vector<float> args;
    // Not owned. Once the image may be gone, use it only to compare identity.
    cvngx::Image* image = nullptr;
    // Filled in by setTransform only; other calls leave it default-constructed.
    cvngx::Matrix matrix;
};

class RecordingDriver : public cvngx::GraphicsDriver {
public:
    std::vector<Call> calls;
    // How many of the next images createImage does not give (a page without a picture).
    int refuseImages = 0;
    // Makes the next createImage throw.
    int failImages = 0;
    // What maxImageSize answers: this machine's OpenGL limit unless a test sets another.
    int32_t imageSizeLimit = 16384;

    // Returns copies in call order, which stay valid while more calls are recorded. The order
    // relative to other operations is lost; use calls for that.
    std::vector<Call> named(const std::string& op) const
    {
        std::vector<Call> result;
        for (const auto& c : calls)
            if (c.op == op)
                result.push_back(c);
        return result;
    }

    std::unique_ptr<cvngx::Image> createImage(int32_t w, int32_t h, cvngx::PixelFormat f, int32_t) override
    {
        // Throwing comes before refusing: with both counters at 1, the first call throws, the
        // second returns null and the third gives an image.
        if (failImages > 0) {
            --failImages;
            throw std::runtime_error("no image");
        }
        if (refuseImages > 0) {
            --refuseImages;
            return nullptr;
        }
        return std::make_unique<FakeImage>(w, h, f);
    }
    std::shared_ptr<cvngx::Image> createSharedImage(int32_t w, int32_t h, cvngx::PixelFormat f, int32_t) override
    {
        // Draws on the same refusal counter as createImage, but failImages has no effect here.
        if (refuseImages > 0) {
            --refuseImages;
            return nullptr;
        }
        return std::make_shared<FakeImage>(w, h, f);
    }
    bool isValid() const override { return true; }
    void flush() override { record("flush", {}); }
    void finish() override { record("finish", {}); }
    void clear(float r, float g, float b) override { record("clear", {r, g, b}); }
    void setRenderTarget(cvngx::Image* image) override { record("setRenderTarget", {}, image); }
    void setViewport(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        record("setViewport", {float(x), float(y), float(w), float(h)});
    }
    void setClip(int32_t x, int32_t y, int32_t w, int32_t h) override
    {
        record("setClip", {float(x), float(y), float(w), float(h)});
    }
    void setTransform(const cvngx::Matrix& m) override
    {
        record("setTransform", {});
        // record() has just appended the entry, so back() is this call.
        calls.back().matrix = m;
    }
    void setFilterMode(cvngx::FilterMode mode) override { record("setFilterMode", {float(mode)}); }
    void setBlendMode(cvngx::BlendMode mode) override { record("setBlendMode", {float(mode)}); }
    void setOpacity(float o) override { record("setOpacity", {o}); }
    void setColor(float r, float g, float b) override { record("setColor", {r, g, b}); }
    void drawImageRect(cvngx::Image* image, float x, float y, float sx, float sy, float sw, float sh) override
    {
        record("drawImageRect", {x, y, sx, sy, sw, sh}, image);
    }
    void drawImage(cvngx::Image* image, float x, float y) override { record("drawImage", {x, y}, image); }
    void drawLine(float x1, float y1, float x2, float y2, float w) override { record("drawLine", {x1, y1, x2, y2, w}); }
    void fillRect(float x, float y, float w, float h) override { record("fillRect", {x, y, w, h}); }
    std::string name() const override { return "Recording"; }
    int32_t maxImageSize() const override { return imageSizeLimit; }
    bool hasNativeText() const override { return false; }
    // Dropped without a record, so a test cannot see such a call in the list.
    void drawNativeText(const std::wstring&, float, float, const std::string&, int32_t) override {}

private:
    void record(std::string op, std::vector<float> args, cvngx::Image* image = nullptr)
    {
        calls.push_back({std::move(op), std::move(args), image, {}});
    }
};

class FakeContext : public cvngx::graphics_context {
public:
    FakeContext(int32_t w, int32_t h) : width_(w), height_(h) {}
    bool isKeyDown(cvngx::Keys) const override { return false; }
    int32_t keyPressCount(cvngx::Keys) const override { return 0; }
    void resetKeyPresses() override {}
    bool isValid() const override { return true; }
    cvngx::MouseState mouseState() const override { return {}; }
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    bool begin(void*, int32_t, int32_t, int32_t, cvngx::PixelFormat, bool) override { return false; }
    void end() override {}
    void keyDown(cvngx::Keys) override {}
    void keyUp(cvngx::Keys) override {}

    void resize(int32_t w, int32_t h)
    {
        // The new size is stored before the notification, so code run by notifyResize that asks
        // width() or height() gets the new values.
        width_ = w;
        height_ = h;
        notifyResize(w, h);
    }

private:
    int32_t width_, height_;
};

} // namespace gxtest
