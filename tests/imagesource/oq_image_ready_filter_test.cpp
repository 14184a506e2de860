// The camera source's frame filter and the descriptor it makes of each library frame.

#include "imagesource/oq_image_ready_filter.h"
#include "imagesource/oq_imagesource.h"
#include "imagesource/oq_subtype_table.h"

#include <gtest/gtest.h>

#include <vector>

using namespace cvn_imagesource;
namespace st = VcapLib::MediaSubtype;

namespace {

// Claims whatever size it is given but owns one byte of pixels, so code under test may pass its
// pointer on but must not read the picture through it.
class FakeFrame : public VcapLib::IFrame {
public:
    FakeFrame(const VcapLib::GUID& subtype, int w, int h) : type_(subtype, {w, h}) {}
    const VcapLib::FrameTypeInfo& getFrameType() const override { return type_; }
    // The interface returns a writable pointer from a const method, hence the cast. The byte lives
    // inside the frame, so two live frames never share an address and a pointer comparison tells
    // them apart.
    uint8_t* getPtr() const override { return const_cast<uint8_t*>(&byte_); }
    size_t getBufferSize() const override { return 1; }
    uint64_t getFrameNumber() const override { return 0; }

private:
    VcapLib::FrameTypeInfo type_;
    uint8_t byte_ = 0;
};

TEST(OqImageReadyFilter, AcceptsFiveSubtypesOfAnySizeAndPassesFramesOn)
{
    oq_image_ready_filter filter;
    VcapLib::FrameTypeInfoArray types;
    filter.getSupportedInputTypes(types);
    const std::vector<VcapLib::GUID> expected = {st::RGB64, st::RGB32, st::RGB24, st::Y16, st::Y800};
    ASSERT_EQ(types.size(), expected.size());
    for (size_t i = 0; i < types.size(); ++i) {
        EXPECT_EQ(types[i].subtype, expected[i]) << i;
        EXPECT_TRUE(types[i].any_size());
    }

    const VcapLib::FrameTypeInfo in(st::Y16, {640, 480});
    VcapLib::FrameTypeInfoArray out;
    EXPECT_TRUE(filter.getTransformOutputTypes(in, out));
    EXPECT_EQ(out, VcapLib::FrameTypeInfoArray{in});

    // The result is false with and without a callable, so the return value does not tell whether a
    // frame was handed on; only the callable does. It gets the frame by reference, which lets the
    // address check below prove that no copy was made.
    FakeFrame frame(st::RGB32, 4, 2), dest(st::RGB32, 0, 0);
    EXPECT_FALSE(filter.transform(frame, dest)) << "without a callable the frame is dropped quietly";
    const VcapLib::IFrame* got = nullptr;
    filter.frame = [&](const VcapLib::IFrame& f) { got = &f; };
    EXPECT_FALSE(filter.transform(frame, dest));
    EXPECT_EQ(got, &frame);

    std::string value;
    EXPECT_FALSE(filter.getParameter("anything", value));
    EXPECT_FALSE(filter.setParameter("anything", "1"));
    EXPECT_EQ(filter.saveParameters(), "");
    EXPECT_TRUE(filter.getFilterName().empty());
}

TEST(OqImageReadyFilter, StartsWithOneReferenceAndGoesWithTheLast)
{
    // The source holds the first reference, so the library's references never destroy it.
    struct Counted : oq_image_ready_filter {
        // The flag lives outside the object because it is read after the object has been
        // destroyed.
        explicit Counted(bool& gone) : gone_(gone) {}
        ~Counted() override { gone_ = true; }
        bool& gone_;
    };
    bool gone = false;
    // No delete follows: the count starts at 1, AddRef makes it 2, and the second Release brings
    // it to 0 and destroys the object.
    auto* filter = new Counted(gone);
    EXPECT_EQ(filter->AddRef(), 2u);
    EXPECT_EQ(filter->Release(), 1u);
    EXPECT_FALSE(gone);
    EXPECT_EQ(filter->Release(), 0u);
    EXPECT_TRUE(gone);
}

TEST(OqImageReadyFilter, DescriptorsFollowTheSubtypeTable)
{
    struct Case {
        const char* name;
        VcapLib::GUID subtype;
        int width, height;
        image_type type;
        int32_t stride;
        bool bottom_up;
    };
    // The stride is width times bytes per pixel, such as 1280 * 4 = 5120 for RGB32 and 100 * 8 =
    // 800 for RGB64. It stays positive for bottom-up pictures, whose row order is told by the flag
    // alone. A subtype can have a stride and still map to UNKNOWN, while a GUID outside the table
    // gets stride 0.
    const Case cases[] = {
        {"RGB32", st::RGB32, 1280, 960, RGB32, 5120, true},
        {"RGB24", st::RGB24, 640, 480, RGB24, 1920, true},
        {"Y800", st::Y800, 640, 480, MONO8, 640, false},
        {"Y16", st::Y16, 640, 480, MONO16, 1280, false},
        {"RGB6", st::RGB64, 100, 10, RGB64, 800, true},
        {"RGB565 passes with type 0", st::RGB565, 640, 480, UNKNOWN, 1280, true},
        {"RGB8", st::RGB8, 64, 4, UNKNOWN, 64, true},
        {"UYVY", st::UYVY, 640, 480, UNKNOWN, 1280, false},
        {"BY8", st::BY8, 640, 480, UNKNOWN, 640, false},
        {"unknown GUID", VcapLib::GUID{1, 2, 3, {4}}, 640, 480, UNKNOWN, 0, false},
    };
    auto source = oq_imagesource::create();
    image_descriptor got;
    int calls = 0;
    source->image_ready = [&](const image_descriptor& d) {
        got = d;
        ++calls;
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const FakeFrame frame(c.subtype, c.width, c.height);
        // Frames are fed in directly, so no camera has to be open. The frame must outlive the
        // checks because the descriptor keeps only a pointer to its byte.
        source->on_frame(frame);
        EXPECT_EQ(got.type, c.type);
        EXPECT_EQ(got.width, c.width);
        EXPECT_EQ(got.height, c.height);
        EXPECT_EQ(got.stride, c.stride);
        EXPECT_EQ(got.bottom_up, c.bottom_up);
        EXPECT_EQ(got.data, frame.getPtr()) << "no copy";
        EXPECT_EQ(subtype_to_image_type(c.subtype), c.type);
    }
    EXPECT_EQ(calls, static_cast<int>(std::size(cases)));

    source->image_ready = nullptr;
    EXPECT_NO_THROW(source->on_frame(FakeFrame(st::RGB32, 8, 8)));
}

} // namespace
