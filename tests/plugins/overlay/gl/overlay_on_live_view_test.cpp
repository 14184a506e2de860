// An overlay script from the user's side, under a virtual X server: the device model opens a
// simulated camera whose frames reach the OpenGL live view, the crosshair example is switched on
// in the "Overlay" dock, and its drawing is looked for in a grab of the live view and in an image
// the model saves through the plug-ins' off-screen pass.

#include "liveview/gl/live_view_gl_support.h"
#include "plugins/overlay/overlay_plugin_fixture.h"

#include "helper/plugin_broadcast.h"
#include "helper/static_tables.h"
#include "model/main_model.h"
#include "model/view_settings.h"
#include "ui/controller/plugin_registry.h"
#include "ui/panels/panels_test_support.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/qt_accordion.h"

#include <QtGui/QImage>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>

#include <chrono>
#include <map>
#include <mutex>
#include <vector>

namespace fs = std::filesystem;

namespace {

using app::QtView::BoolParamater;
using app::QtView::ListParameter;
using panelstest::widgetsOf;

const std::wstring camera = L"SimCam C2592 (1a2b3c4d)";

class OverlayOnLiveView : public overlaytest::OverlayPluginFixture {
protected:
    static void SetUpTestSuite()
    {
        liveviewgltest::ensureApplication();
        oq_imagesource::init_library();
    }

    OverlayOnLiveView() : savedLanguage(current_language_state())
    {
        const auto text = testsupport::read_file_bytes(testsupport::bin_directory() / "data" / "en-US.json");
        set_language_state(nlohmann::json::parse(text), L"en-US");
        // The real OpenGL driver is the live view here.
        app::test_seams::set_live_view_driver_check(nullptr);
        // Installed as the program's data folder is: the first start copies it into the scripts.
        fs::copy_file(testsupport::bin_directory() / "data" / "crosshair.lua", dataDir() / "crosshair.lua");
    }

    ~OverlayOnLiveView() override
    {
        if (app::plugin_broadcast().get() == registry.get())
            app::install_plugin_broadcast(nullptr);
        if (liveView)
            liveView->drawCallback = nullptr;
        model.reset();
        // The host may hold the last reference to the device, which closes it on release: that
        // takes the device mutex, which comes before the host's in the frame thread's order.
        std::map<cvn_imagesource::DeviceID, overlaytest::FakeHost::Device> devices;
        std::shared_ptr<app::VideoDeviceController> selected;
        {
            std::lock_guard lock(host->mutex);
            devices.swap(host->devices);
            selected.swap(host->selected);
        }
        devices.clear();
        selected.reset();
        set_language_state(*savedLanguage.json, savedLanguage.code);
    }

    // Opens the camera in the model, gives it a shown live view fed by the model's frames (as the
    // main controller does) and tells the plug-in; returns when the view shows a frame.
    void openCamera()
    {
        model = std::make_unique<app::MainModel>();
        model->new_frame += [this](app::IViewBase*, app::VideoDeviceController* device,
                                   cvn_imagesource::image_descriptor frame) { onFrame(*device, frame); };
        ASSERT_TRUE(model->open_device(camera, false));
        id = model->selected_device()->device_id();

        view = std::make_shared<liveviewgltest::TestLiveView>();
        view->resize(640, 480);
        view->show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(view.get()));
        auto controller = std::make_shared<app::LiveViewController>(view);
        controller->drawCallback = [this](app::LiveViewController*, cvngx::Graphics& graphics) {
            registry->onRender(view.get(), id, graphics);
        };
        {
            std::lock_guard lock(host->mutex);
            overlaytest::FakeHost::Device& device = host->devices[id];
            device.controller = model->selected_device();
            device.liveView = controller;
            // Lives as long as the model's instance of the device.
            device.histogram = std::shared_ptr<app::Histogram>(model->find_device_instance(id), model->find_histogram(id));
            host->selected = device.controller;
        }
        liveView = controller;
        app::install_plugin_broadcast(registry);
        registry->onDeviceOpened(id);
        registry->onDeviceSelected(id);

        model->start();
        // The whole image on the view, from the first frame's size.
        ASSERT_TRUE(waitFor([this] { return lastFrame().width > 0; }));
        const auto size = lastFrame();
        liveView->setZoom(std::min(640.0f / float(size.width), 480.0f / float(size.height)));
        ASSERT_TRUE(waitFor([this] { return !uniform(grab()); })) << "no frame on the live view";
    }

    void onFrame(app::VideoDeviceController& device, const cvn_imagesource::image_descriptor& frame)
    {
        if (const auto controller = liveView)
            controller->updateBuffer(frame, device.get_videoformat(), false);
        std::lock_guard lock(frameMutex);
        frameCopy = frame;
        framePixels.resize(size_t(frame.stride) * size_t(frame.height));
        std::copy_n(frame.data, framePixels.size(), framePixels.data());
        frameCopy.data = framePixels.data();
    }

    cvn_imagesource::image_descriptor lastFrame()
    {
        std::lock_guard lock(frameMutex);
        return frameCopy;
    }

    // The last frame with pixels of its own, so the frame mutex is not held while the program
    // renders the overlays, which takes the plug-in's and the host's locks: the frame thread
    // takes the frame mutex under the device mutex.
    cvn_imagesource::image_descriptor lastFrameCopy(std::vector<uint8_t>& pixels)
    {
        std::lock_guard lock(frameMutex);
        pixels = framePixels;
        cvn_imagesource::image_descriptor frame = frameCopy;
        frame.data = pixels.data();
        return frame;
    }

    template <typename Condition>
    static bool waitFor(Condition condition)
    {
        // A minute only ends a hang: a state that has not come by then never will.
        const auto end = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        while (std::chrono::steady_clock::now() < end) {
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
            if (condition())
                return true;
        }
        return false;
    }

    QImage grab()
    {
        QCoreApplication::processEvents();
        return view->grabFramebuffer().convertToFormat(QImage::Format_RGB32);
    }

    static bool uniform(const QImage& image)
    {
        const QRgb first = image.pixel(0, 0);
        for (int y = 0; y < image.height(); y += 7)
            for (int x = 0; x < image.width(); x += 7)
                if (image.pixel(x, y) != first)
                    return false;
        return true;
    }

    // Whether the neighbourhood of the point holds the crosshair's orange, which the camera's
    // colour bars and grey ramp lack.
    static bool orangeNear(const QImage& image, int x, int y)
    {
        for (int dy = -3; dy <= 3; ++dy)
            for (int dx = -3; dx <= 3; ++dx) {
                const QPoint p(x + dx, y + dy);
                if (!image.rect().contains(p))
                    continue;
                const QRgb c = image.pixel(p);
                if (qRed(c) > 220 && qGreen(c) > 100 && qGreen(c) < 160 && qBlue(c) < 40)
                    return true;
            }
        return false;
    }

    // Points on the crosshair's arms (Size 240 image pixels): a view point of the image centre
    // moved by (dx, dy) image pixels.
    QPoint onView(float dx, float dy)
    {
        const auto size = lastFrame();
        const cvngx::Vec2f p = liveView->imageToView({size.width / 2.0f + dx, size.height / 2.0f + dy});
        const float ratio = float(view->devicePixelRatioF());
        return {int(p.x * ratio), int(p.y * ratio)};
    }

    QImage savedImage(const std::string& name)
    {
        const fs::path path = home.path() / name;
        std::vector<uint8_t> pixels;
        const cvn_imagesource::image_descriptor frame = lastFrameCopy(pixels);
        EXPECT_TRUE(model->save_image(frame, app::ViewSettings{}, id, helper::from_path(path), 95));
        EXPECT_TRUE(model->wait_images_written(std::chrono::minutes(1)));
        return QImage(QString::fromStdString(path.string())).convertToFormat(QImage::Format_RGB32);
    }

    app::QtView::PropertyGrid* page(const std::wstring& title)
    {
        for (auto* candidate : host->docks.back()->accordion()->pages()) {
            if (candidate->name() != title)
                continue;
            for (int i = 0; i < candidate->layout()->count(); ++i)
                if (auto* found = dynamic_cast<app::QtView::PropertyGrid*>(candidate->layout()->itemAt(i)->widget()))
                    return found;
        }
        return nullptr;
    }

    LanguageState savedLanguage;
    std::shared_ptr<PluginRegistry> registry = [this] {
        auto made = std::make_shared<PluginRegistry>();
        // The fixture owns the plug-in; the registry only calls it.
        made->add(std::shared_ptr<app::Plugin::PluginBase>(plugin.get(), [](app::Plugin::PluginBase*) {}));
        return made;
    }();
    std::shared_ptr<liveviewgltest::GlApplicationContext> glContext =
        std::make_shared<liveviewgltest::GlApplicationContext>();
    testsupport::ScopedApplicationContext glScope{glContext};
    std::unique_ptr<app::MainModel> model;
    std::shared_ptr<liveviewgltest::TestLiveView> view;
    std::shared_ptr<app::LiveViewController> liveView;
    cvn_imagesource::DeviceID id;
    std::mutex frameMutex;
    cvn_imagesource::image_descriptor frameCopy;
    std::vector<uint8_t> framePixels;
};

TEST_F(OverlayOnLiveView, AScriptSwitchedOnInTheDockDrawsOnTheViewAndInSavedImages)
{
    openCamera();
    if (HasFatalFailure())
        return;
    // Kept from an earlier session: orange, opaque.
    testsupport::write_file_bytes(settingsFile("SimCam C2592 (1a2b3c4d)_overlay_crosshair.json"),
                                  R"({"paramaters": {"Colour": {"type": "COLOR", "value": -32768},
                                                     "Opacity": {"type": "INT", "value": 100}}})");

    const QImage before = grab();
    const QImage savedBefore = savedImage("before.png");
    ASSERT_FALSE(savedBefore.isNull());

    plugin->openDialog();
    ASSERT_EQ(host->docks.size(), 1u);
    widgetsOf<ListParameter>(page(L"Scripts")).at(0)->selectItem(L"crosshair");
    widgetsOf<BoolParamater>(page(L"Scripts")).at(0)->click();
    ASSERT_TRUE(plugin->selectedScriptManager()->isScriptEnabled("crosshair"));

    // On the view: both arms, away from the centre, where the camera's picture had no such orange
    // (at the view's next paint).
    const auto arms = [&] {
        return std::vector<QPoint>{onView(100, 0), onView(-100, 0), onView(0, 100), onView(0, -100)};
    };
    waitFor([&] {
        const QImage now = grab();
        for (const QPoint p : arms())
            if (!orangeNear(now, p.x(), p.y()))
                return false;
        return true;
    });
    const QImage shown = grab();
    shown.save(QString::fromStdString((home.path() / "view.png").string()));
    for (const QPoint p : arms()) {
        EXPECT_FALSE(orangeNear(before, p.x(), p.y())) << p.x() << "," << p.y();
        EXPECT_TRUE(orangeNear(shown, p.x(), p.y())) << p.x() << "," << p.y();
    }

    // In a saved image, at the image's own pixels.
    const QImage saved = savedImage("with.png");
    ASSERT_EQ(saved.size(), savedBefore.size());
    const int cx = saved.width() / 2;
    const int cy = saved.height() / 2;
    for (const QPoint p : {QPoint(cx + 100, cy), QPoint(cx - 100, cy), QPoint(cx, cy + 100), QPoint(cx, cy - 100)}) {
        EXPECT_FALSE(orangeNear(savedBefore, p.x(), p.y())) << p.x() << "," << p.y();
        EXPECT_TRUE(orangeNear(saved, p.x(), p.y())) << p.x() << "," << p.y();
    }

    // "In saved images" off in the dock: the script turns the off-screen pass off for the
    // device; the view keeps the drawing.
    widgetsOf<BoolParamater>(page(L"Parameters")).at(0)->click();
    const QImage shownAfter = grab();
    EXPECT_TRUE(orangeNear(shownAfter, onView(100, 0).x(), onView(100, 0).y()));
    const QImage savedAfter = savedImage("without.png");
    EXPECT_FALSE(orangeNear(savedAfter, cx + 100, cy));
    EXPECT_FALSE(orangeNear(savedAfter, cx, cy + 100));

    // Closed as the main controller closes it: the list remembers the script.
    registry->onDeviceClosed(id);
    const auto list = nlohmann::json::parse(testsupport::read_file_bytes(settingsFile("SimCam C2592 (1a2b3c4d)_overlays.json")));
    EXPECT_EQ(list["overlays"]["crosshair"]["enabled"], true);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

} // namespace
