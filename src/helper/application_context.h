#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Everything below the application layer reaches the application as a whole (factories for
// off-screen graphics and pixel buffers, standard dialogs, opening a file, ending the event
// loop) through this interface; the application layer implements it and installs it at start-up.
// Only declarations of the types it names are seen here, so no layer gains a dependency.

class QPixmap;

namespace cvn_imagesource {
struct image_descriptor;
}

namespace cvngx {
class Graphics;
class IImageBuffer;
enum PixelFormat : int32_t;
} // namespace cvngx

namespace application {

// A dialog's file filter: a name and an extension with its dot, such as {L"PNG", L".png"}.
using FileFilter = std::pair<std::wstring, std::wstring>;

class IApplicationContext {
public:
    virtual ~IApplicationContext() = default;

    virtual void set_name(const std::string& name) = 0;
    // Start-up, the event loop and shut-down; returns when the loop has ended (and a new
    // instance was started when the loop asked for a restart).
    virtual void run(int& argc, char** argv) = 0;
    virtual void release_controller() = 0;
    // Dots per inch, x and y.
    virtual std::pair<float, float> dpi() const = 0;
    // Whether surfaces count in device pixels (size × device pixel ratio).
    virtual bool high_dpi_scaling() const = 0;
    // A pixel buffer on the graphics card; call it with an OpenGL context current.
    virtual std::shared_ptr<cvngx::IImageBuffer> create_pixel_buffer(int32_t width, int32_t height,
                                                                     int32_t stride, cvngx::PixelFormat format) = 0;
    // Graphics that draw into the caller's pixels, which must outlive them. argb chooses the
    // layout of 4-byte pixels: 32-bit 0xAARRGGBB words when set, bytes red, green, blue, alpha
    // when clear. Throws for a pixel type that is not a drawing format.
    virtual std::shared_ptr<cvngx::Graphics> create_graphics(const cvn_imagesource::image_descriptor& image,
                                                             bool argb) = 0;

    // The dialogs return true when the user chose something and only then assign the out
    // parameters (path, and directory becomes the chosen file's folder).
    virtual bool open_file_dialog(const std::wstring& caption, const std::wstring& combinedName,
                                  const std::vector<FileFilter>& filters, std::wstring& path,
                                  std::wstring& directory) = 0;
    virtual bool save_file_dialog(const std::wstring& caption, const std::wstring& combinedName,
                                  const std::vector<FileFilter>& filters, std::wstring& path,
                                  std::wstring& directory) = 0;
    virtual bool save_image_dialog(const std::wstring& caption, std::wstring& path, std::wstring& directory) = 0;
    // The chosen directory is always assigned: a cancelled dialog empties it.
    virtual bool open_directory_dialog(const std::wstring& startDirectory, std::wstring& directory) = 0;
    // True only when the user confirmed a text that is not empty.
    virtual bool text_input_dialog(const std::wstring& title, const std::wstring& label, std::wstring& text) = 0;

    // Asks the desktop to open the file in its associated program; when nothing opens it, the
    // implementation tells the user why.
    virtual void open_local_file(const std::wstring& path) = 0;
    // Ends the event loop with the code; -1 asks run for a restart.
    virtual void exit(int code) = 0;
    virtual void restart(int argc, char** argv) = 0;

    // A picture of the data directory, loaded once and then served from a cache (a null
    // pixmap when it cannot be loaded). GUI thread only.
    virtual QPixmap load_pixmap(const std::wstring& name) = 0;
};

// The process-wide context, or an empty pointer before one is installed; callers must cope
// with that (tools and tests run without one). Any thread may ask.
std::shared_ptr<IApplicationContext> get_application_context();

// Makes the context the process-wide one (start-up; tests) and returns the one it replaces.
// An empty pointer removes it.
std::shared_ptr<IApplicationContext> install_application_context(std::shared_ptr<IApplicationContext> context);

// The installed context's high-DPI flag; on when none is installed.
bool high_dpi_scaling();

} // namespace application
