// The barrier of the operations that end or suspend live mode, over both back-ends: each is
// called while a frame callback is under way, must return only after that callback has
// returned, and no frame may be delivered after it. Run under ThreadSanitizer too.

#include "v4l2_fake.h"
#include "vcaplib_support.h"

#include "vcaplib/grabber.h"
#include "vcaplib/test_api.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

using namespace vcaptest;
using VcapLib::Grabber;
using VcapLib::WaitPoint;
namespace TestApi = VcapLib::TestApi;

namespace {

// A camera of one back-end whose frames come only when the test sends them.
class SteppedCamera {
public:
    virtual ~SteppedCamera() = default;
    virtual std::wstring name() const = 0;
    // Opens it in a small format and makes it wait for frames sent.
    virtual void open(Grabber& g) = 0;
    // Sends the stream's first frame; returns at once.
    virtual void send_first() = 0;
    // Sends n more frames and waits until each has been taken and delivered or dropped; false
    // when no stream took them in time.
    virtual bool send(unsigned n, std::chrono::milliseconds timeout) = 0;
    // After the grabber closed the camera: checks that it has given everything back.
    virtual void check_closed() {}
};

class SimulatedCamera final : public SteppedCamera {
public:
    ~SimulatedCamera() override
    {
        if (first_.valid())
            first_.wait();
    }
    std::wstring name() const override { return colour; }
    void open(Grabber& g) override
    {
        ASSERT_TRUE(g.openDev(colour));
        ASSERT_TRUE(TestApi::set_frame_step(colour));
    }
    // A step returns once the frame has been handled, and the first one is held: stepped aside.
    void send_first() override
    {
        first_ = std::async(std::launch::async, [] { return TestApi::step_frames(colour, 1); });
    }
    bool send(unsigned n, std::chrono::milliseconds timeout) override
    {
        return TestApi::step_frames(colour, n, timeout);
    }

private:
    std::future<bool> first_;
};

class FakeV4l2Camera final : public SteppedCamera {
public:
    explicit FakeV4l2Camera(std::shared_ptr<v4l2fake::Fake> fake) : fake_(std::move(fake))
    {
        fake_->attach(v4l2fake::mono_camera());
    }
    ~FakeV4l2Camera() override { fake_->unplug(node); }
    std::wstring name() const override { return v4l2fake::mono_name; }
    void open(Grabber& g) override
    {
        ASSERT_TRUE(g.openDev(v4l2fake::mono_name));
        ASSERT_TRUE(g.setVideoFormat("Y800 (256x4) [GREY]"));
    }
    void send_first() override { fake_->push_frame(node, std::vector<uint8_t>(256 * 4, 0)); }
    bool send(unsigned n, std::chrono::milliseconds timeout) override
    {
        for (unsigned i = 0; i < n; ++i)
            fake_->push_frame(node, std::vector<uint8_t>(256 * 4, static_cast<uint8_t>(i + 1)));
        return fake_->wait_handled(node, timeout);
    }
    void check_closed() override
    {
        EXPECT_EQ(fake_->open_descriptors(), 0);
        EXPECT_EQ(fake_->mapped_buffers(), 0);
    }

private:
    static inline const std::string node = "/dev/video2";
    std::shared_ptr<v4l2fake::Fake> fake_;
};

enum class Backend { simulated, v4l2 };

class DeliveryBarrier : public v4l2fake::LibraryWithFakeCameras, public ::testing::WithParamInterface<Backend> {
protected:
    std::unique_ptr<SteppedCamera> camera()
    {
        if (GetParam() == Backend::simulated)
            return std::make_unique<SimulatedCamera>();
        return std::make_unique<FakeV4l2Camera>(fake);
    }
};

TEST_P(DeliveryBarrier, EndingLiveModeWaitsForTheFrameUnderWayAndNoneFollows)
{
    struct Case {
        const char* name;
        std::function<void(Grabber&)> op;
        bool pauses; // live mode goes on: frames are taken and dropped
    };
    const Case cases[] = {
        {"stopLive", [](Grabber& g) { g.stopLive(); }, false},
        {"setPauseLive", [](Grabber& g) { g.setPauseLive(true); }, true},
        {"closeDev", [](Grabber& g) { g.closeDev(); }, false},
        {"openDev", [](Grabber& g) { g.openDev(mono); }, false},
        {"no filter", [](Grabber& g) { g.setDeviceFrameFilters(nullptr); }, false},
        {"setSinkType", [](Grabber& g) { g.setSinkType(); }, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto cam = camera();
        HeldFirstFrame held;
        auto& [filter, entered, go, finished] = held;
        Grabber g;
        cam->open(g);
        ASSERT_TRUE(g.setDeviceFrameFilters(&filter));
        ASSERT_TRUE(g.startLive());
        cam->send_first();
        ASSERT_TRUE(entered.wait());

        WaitPoints waits;
        bool finished_when_returned = false;
        std::thread caller([&] {
            c.op(g);
            finished_when_returned = finished;
        });
        EXPECT_TRUE(waits.wait(WaitPoint::delivery)) << "the operation did not wait for the frame under way";
        go.set();
        caller.join();
        EXPECT_TRUE(finished_when_returned);

        const int frames = filter.frames;
        if (c.pauses) {
            EXPECT_TRUE(cam->send(2, 10s)) << "paused, the stream takes frames and drops them";
        } else {
            // Nothing takes frames any more: this waits its short while out.
            EXPECT_FALSE(cam->send(2, 100ms)) << "a stream still runs";
        }
        EXPECT_EQ(filter.frames, frames) << "a frame was delivered after the operation returned";
        g.closeDev();
        cam->check_closed();
    }
}

INSTANTIATE_TEST_SUITE_P(BothBackEnds, DeliveryBarrier, ::testing::Values(Backend::simulated, Backend::v4l2),
                         [](const auto& info) { return info.param == Backend::simulated ? "simulated" : "v4l2"; });

} // namespace
