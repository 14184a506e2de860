/*
 * Holds what the live view commands share: starting Qt on a display, installing an application
 * context for the view's buffers and graphics, waiting for a window, capturing one frame and
 * parsing numbers strictly. The application is started first, then the context is installed, then
 * widgets are made. Bad options, a missing display and a missing frame end in exceptions, while a
 * window that stays hidden is reported as false.
 */
#include "liveview_support.h"

#include "open_camera.h"

#include "gx/opengl/gl_pixel_buffer.h"
#include "gx/qt/memory_graphics.h"
#include "imagesource/oq_imagesource.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QPixmap>
#include <QtGui/QWindow>
#include <QtWidgets/QWidget>

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <stdexcept>

namespace probe {

std::shared_ptr<cvngx::IImageBuffer> LiveViewApplicationContext::create_pixel_buffer(int32_t width, int32_t height,
                                                                                     int32_t stride,
                                                                                     cvngx::PixelFormat format)
{
    return std::make_shared<cvngx::OpenGL::Pixelbuffer>(width, height, stride, format, 0);
}

std::shared_ptr<cvngx::Graphics> LiveViewApplicationContext::create_graphics(
    const cvn_imagesource::image_descriptor& image, bool argb)
{
    // The type is cast to PixelFormat by number below, so both enums have to agree on the values 1
    // to 14.
    if (image.type < 1 || image.type > 14)
        throw std::runtime_error("Unknown image_type.");
    return app::QtView::createMemoryGraphics(image.data, image.width, image.height, image.stride,
                                             static_cast<cvngx::PixelFormat>(image.type), argb);
}

QPixmap LiveViewApplicationContext::load_pixmap(const std::wstring&)
{
    return QPixmap();
}

ScopedLiveViewContext::ScopedLiveViewContext()
    : previous_(application::install_application_context(std::make_shared<LiveViewApplicationContext>()))
{
}

ScopedLiveViewContext::~ScopedLiveViewContext()
{
    // Puts back the context found at construction, so nested scopes must end in reverse order.
    application::install_application_context(previous_);
}

std::unique_ptr<QApplication> start_gui_application()
{
    // The 0 keeps a platform the user has already set; with "offscreen", for example, the DISPLAY
    // check below does not apply.
    setenv("QT_QPA_PLATFORM", "xcb", 0);
    // Qt ends the process when xcb finds no X server: say why instead.
    if (std::strcmp(std::getenv("QT_QPA_PLATFORM"), "xcb") == 0 && !std::getenv("DISPLAY"))
        throw std::runtime_error("no X display (DISPLAY is not set); run under an X server, e.g. xvfb-run -a");
    // Qt needs this attribute set before the application object is constructed.
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Static because QApplication keeps referring to argc and argv after this function returns.
    static int argc = 1;
    static char name[] = "dodadar-probe";
    static char* argv[] = {name, nullptr};
    return std::make_unique<QApplication>(argc, argv);
}

bool wait_until_exposed(QWidget& widget)
{
    QElapsedTimer timer;
    timer.start();
    // windowHandle() is null until the native window exists, and exposure arrives as an event, so
    // events are pumped while waiting.
    while (!(widget.windowHandle() && widget.windowHandle()->isExposed())) {
        if (timer.elapsed() > 5000)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
    }
    return true;
}

CapturedFrame capture_frame(const Args& args, const char* usage)
{
    const auto source = open_camera(args, usage);
    const std::string format = option_value(args, "--format", "");
    if (!format.empty())
        source->set_videoformat(format);

    CapturedFrame captured;
    // Read after --format is applied, so it describes the frames that will arrive.
    captured.format = source->get_videoformat();
    std::mutex mutex;
    std::condition_variable arrived;
    bool done = false;
    source->image_ready = [&](const cvn_imagesource::image_descriptor& frame) {
        std::lock_guard lock(mutex);
        // Only the first frame is kept; a later one must not resize the bytes the descriptor
        // points at.
        if (done)
            return;
        // Rows are stored without padding: 640 pixels of 3 bytes give a stride of 1920, whatever
        // the source's stride was.
        const size_t row = size_t(frame.width) * size_t(cvn_imagesource::bytes_per_pixel(frame.type));
        captured.bytes.resize(row * size_t(frame.height));
        for (int32_t y = 0; y < frame.height; ++y)
            std::memcpy(captured.bytes.data() + row * size_t(y), frame.row(y), row);
        captured.descriptor = {frame.type, frame.width, frame.height, int32_t(row), false, captured.bytes.data()};
        done = true;
        arrived.notify_all();
    };
    source->start();
    bool complete = false;
    {
        std::unique_lock lock(mutex);
        // The predicate also covers a frame that arrived before the wait began.
        complete = arrived.wait_for(lock, std::chrono::seconds(10), [&] { return done; });
    }
    // Stop waits for a delivery under way, so it comes after the lock is released.
    source->stop();
    source->close();
    // The callback refers to locals of this function, so it is dropped before they go.
    source->image_ready = nullptr;
    if (!complete)
        throw std::runtime_error("no frame arrived");
    // The descriptor points into captured.bytes. Moving the vector keeps that address; a copy of
    // the struct would still point at the original's bytes.
    return captured;
}

int parse_int(const std::string& text, const char* option, int min, int max)
{
    int value = 0;
    const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    // The end check refuses trailing text such as "12x"; empty or overflowing text already fails
    // in from_chars.
    if (ec != std::errc() || end != text.data() + text.size() || value < min || value > max)
        throw std::invalid_argument(std::string(option) + " needs a whole number from " + std::to_string(min) +
                                    " to " + std::to_string(max) + ", not \"" + text + "\"");
    return value;
}

std::pair<int, int> parse_size(const std::string& text, const char* option)
{
    const size_t x = text.find('x');
    if (x == std::string::npos)
        throw std::invalid_argument(std::string(option) + " must be WIDTHxHEIGHT, not \"" + text + "\"");
    // Splits at the first x: "640x480" gives 640 and 480, while "640x480x2" fails because "480x2"
    // is not a whole number.
    return {parse_int(text.substr(0, x), option, 16, 8192), parse_int(text.substr(x + 1), option, 16, 8192)};
}

} // namespace probe
