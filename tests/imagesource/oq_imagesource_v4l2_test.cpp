// The camera source on a V4L2 camera (the library's fake device layer): the reasons for the
// failures users of USB cameras meet most follow the source's fixed texts, and a failed open,
// which the source does not throw, is logged with its reason.

#include "imagesource/oq_imagesource.h"

#include "support/fixtures.h"

#include "v4l2_fake.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <functional>

namespace {

class CameraSourceOnV4l2 : public v4l2fake::LibraryWithFakeCameras {
protected:
    static void SetUpTestSuite() { oq_imagesource::init_library(); }
    // A small current format, so that starting needs no other setting.
    static v4l2fake::Camera camera()
    {
        v4l2fake::Camera c = v4l2fake::mono_camera();
        c.width = 256;
        c.height = 4;
        return c;
    }
};

TEST_F(CameraSourceOnV4l2, StartFailuresNameTheirReason)
{
    struct Case {
        const char* name;
        std::function<void(v4l2fake::Camera&)> fault;
        std::string error;
    };
    const Case cases[] = {
        {"held by another program", [](v4l2fake::Camera& c) { c.s_fmt_error = EBUSY; },
         "failed to prepare graph.: the camera is in use by another program"},
        {"too little bandwidth", [](v4l2fake::Camera& c) { c.streamon_error = ENOSPC; },
         "Failed to start live.: not enough USB bandwidth for the chosen size and frame rate (choose a smaller "
         "size, a lower frame rate or another USB port)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        v4l2fake::Camera cam = camera();
        c.fault(cam);
        fake->attach(cam);
        auto source = oq_imagesource::create();
        source->open(v4l2fake::mono_name);
        ASSERT_TRUE(source->is_valid());
        testsupport::CaptureFd quiet(1);
        std::string error;
        try {
            source->start();
        } catch (const std::runtime_error& e) {
            error = e.what();
        }
        EXPECT_EQ(error, c.error);
        EXPECT_FALSE(source->is_live());
        source->close();
        fake->unplug(cam.devnode);
    }
}

TEST_F(CameraSourceOnV4l2, AFailedOpenIsLoggedWithItsReason)
{
    v4l2fake::Camera cam = camera();
    cam.open_error = EACCES;
    fake->attach(cam);
    testsupport::LogCapture log;
    auto source = oq_imagesource::create();
    source->open(v4l2fake::mono_name);
    EXPECT_FALSE(source->is_valid());
    EXPECT_TRUE(log.contains(std::string("Failed to open \"") + v4l2fake::mono_listed +
                             "\": no permission to use /dev/video2 (the user must be in the 'video' group)"));
}

// The controls reach the property list like the simulated cameras' properties: the program's
// items by their ids, the driver's own controls as "Unknown" items, categories from the driver.
TEST_F(CameraSourceOnV4l2, ControlsBecomeThePropertyList)
{
    fake->attach(v4l2fake::mono_camera());
    auto source = oq_imagesource::create();
    source->open(v4l2fake::mono_name);
    ASSERT_TRUE(source->is_valid());
    source->refresh_properties();
    std::vector<std::string> lines;
    for (const auto& item : source->property_items) {
        std::string line = item->category + "|" + std::to_string(item->id) + " " + item->name;
        for (const auto& element : item->elements)
            for (const auto& object : element->interfaces)
                line += "|" + std::to_string(element->id) + ":" + std::to_string(object->interface_id) +
                        (object->is_available() ? "" : " unavailable");
        lines.push_back(line);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "User Controls|22 White Balance|1:9",
                         "User Controls|26 Gain|2:5|0:7",
                         "Camera Controls|27 Exposure|2:6|0:7",
                         "Camera Controls|0 Sensor Temperature|2:5 unavailable",
                         "Camera Controls|0 Strobe|2:7",
                         "Camera Controls|0 Link Speed|2:8",
                     }));
}

} // namespace
