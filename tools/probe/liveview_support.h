#pragma once

// What "dodadar-probe liveview" needs around the live view: the Qt application as the program
// starts it (xcb, shared OpenGL contexts), a small application context of its own (pixel
// buffers on the graphics card, memory graphics, high-DPI scaling on), and a copy of one camera
// frame.

#include "probe_command.h"

#include "helper/application_context.h"
#include "imagesource/video_format.h"
#include "imagetypes/image_types.h"

#include <QtWidgets/QApplication>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class QWidget;

namespace probe {

class LiveViewApplicationContext : public application::IApplicationContext {
public:
    void set_name(const std::string&) override {}
    void run(int&, char**) override {}
    void release_controller() override {}
    std::pair<float, float> dpi() const override { return {96.0f, 96.0f}; }
    bool high_dpi_scaling() const override { return true; }
    std::shared_ptr<cvngx::IImageBuffer> create_pixel_buffer(int32_t width, int32_t height, int32_t stride,
                                                             cvngx::PixelFormat format) override;
    std::shared_ptr<cvngx::Graphics> create_graphics(const cvn_imagesource::image_descriptor& image,
                                                     bool argb) override;
    bool open_file_dialog(const std::wstring&, const std::wstring&, const std::vector<application::FileFilter>&,
                          std::wstring&, std::wstring&) override
    {
        return false;
    }
    bool save_file_dialog(const std::wstring&, const std::wstring&, const std::vector<application::FileFilter>&,
                          std::wstring&, std::wstring&) override
    {
        return false;
    }
    bool save_image_dialog(const std::wstring&, std::wstring&, std::wstring&) override { return false; }
    bool open_directory_dialog(const std::wstring&, std::wstring& directory) override
    {
        directory.clear();
        return false;
    }
    bool text_input_dialog(const std::wstring&, const std::wstring&, std::wstring&) override { return false; }
    void open_local_file(const std::wstring&) override {}
    void exit(int) override {}
    void restart(int, char**) override {}
    QPixmap load_pixmap(const std::wstring&) override;
};

// Puts a LiveViewApplicationContext in place for the command's run.
class ScopedLiveViewContext {
public:
    ScopedLiveViewContext();
    ~ScopedLiveViewContext();
    ScopedLiveViewContext(const ScopedLiveViewContext&) = delete;
    ScopedLiveViewContext& operator=(const ScopedLiveViewContext&) = delete;

private:
    std::shared_ptr<application::IApplicationContext> previous_;
};

// The Qt application on xcb with shared OpenGL contexts; throws std::runtime_error without an X
// display (Qt would end the process).
std::unique_ptr<QApplication> start_gui_application();

// Processes events until the widget is shown on screen; false after a few seconds.
bool wait_until_exposed(QWidget& widget);

// One frame of a camera, copied top row first.
struct CapturedFrame {
    cvn_imagesource::video_format_info format;
    std::vector<uint8_t> bytes;
    cvn_imagesource::image_descriptor descriptor;
};

// The --format value's format (or the current one) of the camera named in args, and its first
// frame.
CapturedFrame capture_frame(const Args& args, const char* usage);

// Width and height from "WxH"; throws std::invalid_argument naming the option.
std::pair<int, int> parse_size(const std::string& text, const char* option);
// A whole number from min to max; throws std::invalid_argument naming the option.
int parse_int(const std::string& text, const char* option, int min, int max);

} // namespace probe
