// Saving images: every saved image, a snapshot or a sequence image, is turned upright by the
// device's view, gets the plug-ins' overlays and goes to the image writer.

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

bool MainModel::save_image(const cvn_imagesource::image_descriptor& frame, const ViewSettings& view,
                           cvn_imagesource::DeviceID device, std::wstring path, int quality)
{
    ProfileScope scope("MainModel::save_image");
    if (!frame.data || frame.width <= 0 || frame.height <= 0)
        return false;
    const int angle = whole_degrees(view.rotation);
    const bool turned = angle == 90 || angle == 270; // the converter turns by exactly these
    // The memory of an image written before, so the frame thread does not wait for fresh pages.
    ImageUtil::ImagePtr image = recycler_->take(turned ? frame.height : frame.width, turned ? frame.width : frame.height);
    image = ImageUtil::convertOrientedRgba(frame, angle, view.vertical_flip, view.horizontal_flip, image);
    if (!image || image->data.empty())
        return false;
    draw_overlays(*image, device);
    writer_->push(std::move(image), std::move(path), quality);
    return true;
}

void MainModel::save_sequence_image(const ControllerPtr& controller, ImageSequence& sequence,
                                    const cvn_imagesource::image_descriptor& frame, const std::wstring& path)
{
    sequence_image_saved.raise(nullptr, *controller, path);
    const int quality = sequence.getIntParameter(L"jpgQuality");
    if (!save_image(frame, controller->view_settings(), controller->device_id(), path, quality))
        spdlog::error("MainModel::save_sequence_image: '{}' was not saved: the frame holds no picture",
                      helper::utf8_for_log(path));
}

} // namespace app
