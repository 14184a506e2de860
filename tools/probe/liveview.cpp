// dodadar-probe liveview CAMERA [--format NAME] [--frames N] [--rotate D] [--flip h|v]
// [--shot OUT.png] [--check]: shows a camera in the OpenGL live view, sized to the displayed
// frame plus the border, and writes what the view drew. --check reads the shot with the
// simulated cameras' pattern reader, with rotation and flips undone.
//
// dodadar-probe liveview CAMERA --bench N [--format NAME] [--mosaic ORDER] [--labels K]
// [--size WxH]: paint rates of the live view against an empty OpenGL widget (liveview_bench.cpp).

#include "liveview_bench.h"
#include "liveview_support.h"
#include "open_camera.h"
#include "probe_command.h"

#include "imagesource/oq_imagesource.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"
#include "vcaplib/sim/test_pattern.h"

#include <QtCore/QElapsedTimer>
#include <QtGui/QImage>
#include <QtGui/QTransform>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <string>

namespace {

constexpr const char* Usage = "liveview CAMERA [--format NAME] [--frames N] [--rotate D] [--flip h|v] "
                              "[--shot OUT.png] [--check]";

struct Request {
    probe::Args args; // without the flags that take no value
    int frames = 5;
    int rotation = 0;
    bool hflip = false;
    bool vflip = false;
    std::string shot;
    bool check = false;
};

Request parse(const probe::Args& given)
{
    Request r;
    for (const auto& a : given) {
        if (a == "--check")
            r.check = true;
        else
            r.args.push_back(a);
    }
    r.frames = probe::parse_int(probe::option_value(r.args, "--frames", "5"), "--frames", 1, 100000);
    r.rotation = probe::parse_int(probe::option_value(r.args, "--rotate", "0"), "--rotate", 0, 270);
    if (r.rotation % 90 != 0)
        throw std::invalid_argument("--rotate must be 0, 90, 180 or 270, not " + std::to_string(r.rotation));
    for (const auto& flip : probe::option_values(r.args, "--flip")) {
        if (flip == "h")
            r.hflip = true;
        else if (flip == "v")
            r.vflip = true;
        else
            throw std::invalid_argument("--flip must be h or v, not \"" + flip + "\"");
    }
    r.shot = probe::option_value(r.args, "--shot", "");
    return r;
}

// The frame as the camera sent it: the view's inside, turned back and mirrored back.
VcapLib::pattern::Report read_shot(const QImage& shot, int border, int width, int height, const Request& r,
                                   bool grey)
{
    QImage inside = shot.copy(border, border, width, height).convertToFormat(QImage::Format_RGB32);
    // The view mirrors first and then turns clockwise; undone in the opposite order.
    QImage upright = inside.transformed(QTransform().rotate(-r.rotation)).mirrored(r.hflip, r.vflip);
    upright = upright.convertToFormat(QImage::Format_RGB32);
    VcapLib::pattern::View view;
    std::vector<uint8_t> luma;
    if (grey) {
        luma.resize(size_t(upright.width()) * size_t(upright.height()));
        for (int y = 0; y < upright.height(); ++y) {
            const auto* row = reinterpret_cast<const QRgb*>(upright.constScanLine(y));
            for (int x = 0; x < upright.width(); ++x)
                luma[size_t(y) * size_t(upright.width()) + size_t(x)] = uint8_t(qGreen(row[x]));
        }
        view = {luma.data(), upright.width(), upright.height(), upright.width(), false, VcapLib::pattern::Layout::grey8};
    } else {
        // Format_RGB32 words are blue, green, red, 0xFF in memory.
        view = {upright.constBits(), upright.width(), upright.height(), int(upright.bytesPerLine()), false,
                VcapLib::pattern::Layout::bgra32};
    }
    return VcapLib::pattern::read(view);
}

int run_show(const Request& r)
{
    const auto application = probe::start_gui_application();
    const probe::ScopedLiveViewContext scope;

    const auto source = probe::open_camera(r.args, Usage);
    const std::string formatName = probe::option_value(r.args, "--format", "");
    if (!formatName.empty())
        source->set_videoformat(formatName);
    const cvn_imagesource::video_format_info format = source->get_videoformat();
    const bool turned = r.rotation == 90 || r.rotation == 270;
    const int shownWidth = turned ? format.height : format.width;
    const int shownHeight = turned ? format.width : format.height;

    auto view = std::make_shared<app::QtLiveView>();
    auto controller = std::make_shared<app::LiveViewController>(view);
    controller->setRotation(float(r.rotation));
    if (r.hflip)
        controller->toggleHorizontalFlip();
    if (r.vflip)
        controller->toggleVerticalFlip();
    // The border is one device pixel on a screen without scaling.
    const int border = 1;
    view->resize(shownWidth + 2 * border, shownHeight + 2 * border);
    view->show();
    if (!probe::wait_until_exposed(*view))
        throw std::runtime_error("the live view was not shown");

    std::mutex mutex;
    int delivered = 0;
    bool lost = false;
    source->image_ready = [&](const cvn_imagesource::image_descriptor& frame) {
        std::lock_guard lock(mutex);
        if (delivered >= r.frames)
            return;
        controller->updateBuffer(frame, format, false);
        ++delivered;
    };
    source->device_lost = [&](cvn_imagesource::imagesource_base*) {
        std::lock_guard lock(mutex);
        lost = true;
    };
    source->start();
    QElapsedTimer timer;
    timer.start();
    // Painted as the main window paints: every 16 ms while the frames come in.
    for (;;) {
        {
            std::lock_guard lock(mutex);
            if (delivered >= r.frames || lost)
                break;
        }
        if (timer.elapsed() > 30000)
            break;
        view->repaint();
        QCoreApplication::processEvents(QEventLoop::AllEvents, 16);
    }
    // Stop waits for a delivery under way, so it comes after the lock is released.
    source->stop();
    source->close();
    source->image_ready = nullptr;
    source->device_lost = nullptr;
    if (delivered < r.frames)
        throw std::runtime_error(lost ? "the camera was lost" : "the frames did not arrive within 30 s");

    // The last frame handed in is drawn by the paint after its upload.
    view->grabFramebuffer();
    const QImage shot = view->grabFramebuffer();
    std::printf("format: %s\n", format.name.c_str());
    std::printf("view: %dx%d (frame shown as %dx%d, rotate %d%s%s)\n", shot.width(), shot.height(), shownWidth,
                shownHeight, r.rotation, r.hflip ? ", hflip" : "", r.vflip ? ", vflip" : "");
    std::printf("frames: %d\n", delivered);
    if (!r.shot.empty()) {
        if (!shot.save(QString::fromStdString(r.shot), "PNG"))
            throw std::runtime_error("cannot write " + r.shot);
        std::printf("shot: %s\n", r.shot.c_str());
    }
    int result = 0;
    if (r.check) {
        const bool grey = format.type == cvn_imagesource::MONO8 || format.type == cvn_imagesource::MONO16;
        const auto report = read_shot(shot, border, shownWidth, shownHeight, r, grey);
        if (report.ok) {
            std::printf("check: upright%s, frame %u\n", grey ? "" : ", red and blue in place", report.counter);
        } else {
            std::fprintf(stderr, "dodadar-probe liveview: the shot does not show the pattern: %s\n",
                         report.problem.c_str());
            result = probe::kFailed;
        }
    }
    controller.reset();
    view.reset();
    return result;
}

int run_liveview(const probe::Args& args)
{
    const Request r = parse(args);
    const std::string bench = probe::option_value(r.args, "--bench", "");
    if (!bench.empty())
        return probe::run_liveview_bench(r.args, probe::parse_int(bench, "--bench", 1, 100000));
    for (const char* option : {"--mosaic", "--labels", "--size"})
        if (!probe::option_values(r.args, option).empty())
            throw std::invalid_argument(std::string(option) + " belongs to --bench");
    return run_show(r);
}

const probe::ProbeCommand liveview_command{"liveview",
    "CAMERA [--format NAME] [--frames N] [--rotate D] [--flip h|v] [--shot OUT.png] [--check] | CAMERA --bench N "
    "[--format NAME] [--mosaic ORDER] [--labels K] [--size WxH]",
    "Shows a camera in the OpenGL live view (the displayed frame's size plus the border) after N frames (default "
    "5) and writes the view to OUT.png; --check reads the pattern of a simulated camera from it, rotation and "
    "flips undone. --bench paints N times with a new frame each and prints the paint rate against an empty "
    "OpenGL widget; --mosaic RGGB|GRBG|GBRG|BGGR turns the frame into an 8-bit mosaic, --labels draws K labels of "
    "20 characters, --size sets the view's size. Needs an X server (xvfb-run -a).",
    &run_liveview};

} // namespace
