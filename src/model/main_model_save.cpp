// Saving images: every saved image, a snapshot or a sequence image, is turned upright by the
// device's view, gets the plug-ins' overlays and goes to the image writer. A sequence image is
// announced once the writer has written it.

#include "model/main_model.h"

#include "gx/graphics.h"
#include "helper/application_context.h"
#include "helper/plugin_broadcast.h"
#include "helper/profiler.h"
#include "helper/utf8.h"
#include "imageutil/image_util.h"
#include "model/image_recycler.h"
#include "model/image_sequence.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"

#include <spdlog/spdlog.h>

#include <cmath>
#include <stdexcept>

namespace app {

namespace {

// Whole degrees, cut toward zero (270.9 gives 270). An angle that is no number turns nothing.
int whole_degrees(float rotation)
{
    if (!std::isfinite(rotation) || std::fabs(rotation) >= 1e9f)
        return 0;
    return static_cast<int>(rotation);
}

// The plug-ins draw into the image's own pixels. Without plug-ins, an application context (tools,
// tests, snap mode) or a drawing object the image is saved as it is: no drawing surface is set
// up for nobody to draw on.
void draw_overlays(ImageUtil::Image& image, const cvn_imagesource::DeviceID& device)
{
    const std::shared_ptr<IPluginBroadcast> plugins = plugin_broadcast();
    if (!plugins->renders())
        return;
    const auto context = application::get_application_context();
    if (!context)
        return;
    try {
        const std::shared_ptr<cvngx::Graphics> graphics = context->create_graphics(image.descriptor(), false);
        if (graphics)
            plugins->onRender(device, *graphics);
    } catch (const std::exception& e) {
        // The picture matters more than its overlays.
        spdlog::error("MainModel::save_image: the overlays could not be drawn. what(): {}", e.what());
    }
}

} // namespace

ImageUtil::ImagePtr MainModel::prepare_image(const cvn_imagesource::image_descriptor& frame, const ViewSettings& view,
                                             const cvn_imagesource::DeviceID& device)
{
    if (!frame.data || frame.width <= 0 || frame.height <= 0)
        return nullptr;
    const int angle = whole_degrees(view.rotation);
    const bool turned = angle == 90 || angle == 270; // the converter turns by exactly these
    // The memory of an image written before, so the frame thread does not wait for fresh pages.
    ImageUtil::ImagePtr image = recycler_->take(turned ? frame.height : frame.width, turned ? frame.width : frame.height);
    image = ImageUtil::convertOrientedRgba(frame, angle, view.vertical_flip, view.horizontal_flip, image);
    if (!image || image->data.empty())
        return nullptr;
    draw_overlays(*image, device);
    return image;
}

bool MainModel::save_image(const cvn_imagesource::image_descriptor& frame, const ViewSettings& view,
                           cvn_imagesource::DeviceID device, std::wstring path, int quality)
{
    ProfileScope scope("MainModel::save_image");
    ImageUtil::ImagePtr image = prepare_image(frame, view, device);
    return image && writer_->push(std::move(image), std::move(path), quality);
}

bool MainModel::save_sequence_image(const ControllerPtr& controller, ImageSequence& sequence,
                                    const cvn_imagesource::image_descriptor& frame, const std::wstring& path)
{
    ProfileScope scope("MainModel::save_sequence_image");
    // A frame the writer has no room for is skipped before it is turned: the frame thread does
    // not spend a conversion on it, and its number goes to the next frame.
    if (!writer_->has_room())
        return false;
    const cvn_imagesource::DeviceID device = controller->device_id();
    ImageUtil::ImagePtr image = prepare_image(frame, controller->view_settings(), device);
    if (!image)
        throw std::runtime_error("'" + helper::utf8_for_log(path) + "' was not saved: the frame holds no picture");
    const int quality = sequence.getIntParameter(L"jpgQuality");
    // The writer tells how the image went, on its own thread, when the device may be closed:
    // only what is certain to live that long is kept.
    std::weak_ptr<VideoDeviceController> weak = controller;
    const std::shared_ptr<SequenceRun> run = sequence.currentRun();
    auto done = [this, weak, device, path, run](const SaveFailure* failure) {
        if (!failure) {
            if (const ControllerPtr alive = weak.lock())
                sequence_image_saved.raise(nullptr, *alive, path);
            return;
        }
        if (run->fail())
            sequence_write_failed.raise(nullptr, device, *failure);
    };
    return writer_->push(std::move(image), path, quality, std::move(done), run);
}

} // namespace app
