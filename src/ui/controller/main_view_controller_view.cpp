// The main controller's view commands, keys and help, and saving single images.

#include "ui/controller/main_view_controller.h"

#include "gx/graphics_context.h"
#include "helper/application_context.h"
#include "helper/clock.h"
#include "helper/directories.h"
#include "helper/utf8.h"
#include "liveview/live_view_controller.h"
#include "model/main_model.h"
#include "model/pictures_folder.h"
#include "model/save_image_thread.h"
#include "model/video_device_controller.h"
#include "ui/controller/command_rules.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"

#include <spdlog/spdlog.h>

#include <filesystem>

using app::controller::formatted;
using app::controller::text;
using ControllerPtr = std::shared_ptr<app::VideoDeviceController>;

std::shared_ptr<app::LiveViewController> MainViewController::selected_live_view_controller()
{
    const ControllerPtr selected = model_->selected_device();
    return selected ? find_live_view_controller(selected->device_id()) : nullptr;
}

namespace {

// Fit and Fill: the image's height or width across the view, with a margin of 8 pixels. A view
// no larger than the margin or a format without a size keeps its zoom.
void zoomAcross(const ControllerPtr& device, const std::shared_ptr<app::LiveViewController>& controller, bool height)
{
    if (!device || !controller || !controller->getLiveView())
        return;
    const cvngx::Vec2f size = controller->getLiveView()->physicalSize();
    const cvn_imagesource::video_format_info format = device->get_videoformat();
    const float extent = height ? size.y : size.x;
    const int32_t image = height ? format.height : format.width;
    if (extent <= 8.0f || image <= 0)
        return;
    controller->setZoom((extent - 8.0f) / static_cast<float>(image));
}

} // namespace

void MainViewController::zoom_fit()
{
    zoomAcross(model_->selected_device(), selected_live_view_controller(), true);
}

void MainViewController::zoom_fill()
{
    zoomAcross(model_->selected_device(), selected_live_view_controller(), false);
}

void MainViewController::zoom_to(float factor)
{
    if (const auto controller = selected_live_view_controller())
        controller->setZoom(factor);
}

template <typename Step>
bool MainViewController::change_view_settings(Step&& step)
{
    const ControllerPtr selected = model_->selected_device();
    if (!currentController_ || !selected)
        return false;
    app::ViewSettings settings = selected->view_settings();
    step(settings, *currentController_);
    selected->set_view_settings(settings);
    return true;
}

void MainViewController::zoom_step(bool in)
{
    // A step animates towards its zoom without a view-state callback: the status bar is told
    // here, or it would show the old zoom until the next change of the view.
    if (change_view_settings([in](app::ViewSettings& settings, app::LiveViewController& live) {
            settings.zoom = in ? live.zoomIn() : live.zoomOut();
        }))
        updateDevcieInfo();
}

void MainViewController::rotate(bool left)
{
    change_view_settings([left](app::ViewSettings& settings, app::LiveViewController& live) {
        settings.rotation = left ? live.rotateLeft() : live.rotateRight();
    });
}

void MainViewController::flip(bool horizontal)
{
    app::ViewSettings flipped;
    if (change_view_settings([&](app::ViewSettings& settings, app::LiveViewController& live) {
            if (horizontal)
                settings.horizontal_flip = live.toggleHorizontalFlip();
            else
                settings.vertical_flip = live.toggleVerticalFlip();
            flipped = settings;
        }))
        view_->setFlipChecked(flipped.vertical_flip, flipped.horizontal_flip);
}

void MainViewController::on_key_pressed(cvngx::Keys key)
{
    if (currentLiveView_) {
        if (const auto context = currentLiveView_->graphicsContext())
            context->keyDown(key);
        // The view turns the keys it recorded into key events when it paints.
        currentLiveView_->requestPaint();
    }
    const auto instance = model_->selected_instance();
    if (!instance)
        return;
    const std::wstring hotkey = instance->sequence.getSettings().hotkey;
    if ((key == cvngx::KEY_ENTER && hotkey == L"Enter") || (key == cvngx::KEY_SPACE && hotkey == L"Space"))
        save_to_sequence();
}

void MainViewController::on_key_released(cvngx::Keys key)
{
    if (currentLiveView_) {
        if (const auto context = currentLiveView_->graphicsContext())
            context->keyUp(key);
        currentLiveView_->requestPaint();
    }
}

void MainViewController::show_help()
{
    try {
        const std::filesystem::path path =
            helper::to_path(executable_directory()) / "doc" / "OQ Dodadar 3.0 Help.html";
        std::error_code error;
        if (!std::filesystem::exists(path, error)) {
            spdlog::warn("Help document '{}' not found", helper::path_utf8(path));
            return;
        }
        if (const auto context = application::get_application_context())
            context->open_local_file(helper::from_path(path));
    } catch (const std::exception&) {
        spdlog::warn("Failed to open help file.");
    }
}

void MainViewController::save_to_sequence()
{
    if (const auto instance = model_->selected_instance())
        instance->sequence.triggerHotkey();
}

void MainViewController::on_sequence_image_saved(app::VideoDeviceController& device, const std::wstring& path)
{
    if (const auto controller = find_live_view_controller(device.device_id()))
        controller->showMessage(L"Saved to sequence:\n" + ::file_name_of(path));
}

void MainViewController::save_image()
{
    std::wstring path;
    try {
        const ControllerPtr selected = model_->selected_device();
        if (!selected)
            return;
        const app::SnapResult snap = model_->snap_image();
        if (!snap.arrived || !snap.image)
            throw std::runtime_error("no image arrived within the time limit");
        if (snapMode_) {
            // Without -path the images go to the Pictures folder, never to the root.
            std::filesystem::path folder = helper::to_path(
                snapPath_.empty() ? helper::special_folder_path(helper::folder_pictures) : snapPath_);
            std::error_code error;
            std::filesystem::create_directories(folder, error);
            const std::filesystem::path file = app::snap_file_path(folder, current_time_ms(), lastSnapPath_);
            lastSnapPath_ = file;
            path = helper::from_path(file);
        } else {
            if (model_->image_directory.empty())
                model_->image_directory = helper::special_folder_path(helper::folder_pictures);
            // The dialog would open elsewhere, with the missing folder's name as the file name.
            app::create_default_pictures_folder(model_->image_directory);
            // A Pictures folder that is still unusable (a link to nowhere) would have the dialog
            // open in some other folder, where the picture would land unnoticed: the user is told
            // which folder to mend. A folder the user chose is theirs to look for in the dialog.
            if (app::is_pictures_folder(model_->image_directory) && !app::is_usable_folder(model_->image_directory)) {
                spdlog::error("failed to save image: the pictures folder '{}' cannot be used",
                              helper::utf8_for_log(model_->image_directory));
                show_folder_unreadable("Messages/ImageFolderUnreadable", model_->image_directory);
                return;
            }
            const auto context = application::get_application_context();
            if (!context || !context->save_image_dialog(text("Messages/SaveImage"), path, model_->image_directory))
                return;
            if (std::filesystem::exists(helper::to_path(path))) {
                if (!view_->showMessageBoxYesNo(L"Warning", formatted("Messages/FileExists", ::file_name_of(path))))
                    return;
            }
        }
        if (!model_->save_image(snap.image->descriptor, selected->view_settings(), selected->device_id(), path, 100)) {
            throw std::runtime_error(model_->image_writer().has_room()
                                         ? "the frame holds no picture"
                                         : "the image writer is busy with earlier images");
        }
    } catch (const std::exception& e) {
        show_save_error(path, helper::wide_for_message(e.what()));
        spdlog::error("failed to save image: {}\n", e.what());
    }
}
