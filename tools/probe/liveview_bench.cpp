/*
 * Measures how fast the live view paints a frame and sets that against an empty QOpenGLWidget of
 * the same size. One frame is captured up front, cut down to a mosaic if asked, and handed in
 * again before each paint, so the camera's own rate stays out of the figures. Painting runs on the
 * GUI thread, which pumps events until the swap is signalled. Each hand-off runs on a short-lived
 * thread that is joined before the paint's clock starts.
 */
#include "liveview_bench.h"

#include "liveview_support.h"

#include "gx/controls/create_label.h"
#include "gx/controls/label.h"
#include "gx/graphics.h"
#include "liveview/live_view_controller.h"
#include "liveview/qt_live_view.h"

#include <QtWidgets/QOpenGLWidget>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace probe {

namespace {

using Clock = std::chrono::steady_clock;

constexpr const char* Usage = "liveview CAMERA --bench N [--format NAME] [--mosaic ORDER] [--labels K] [--size WxH]";
// Run before each timed series and left out of its result, so work done once, such as creating the
// labels, does not count.
constexpr int WarmUpPaints = 5;

double seconds(Clock::duration d) { return std::chrono::duration<double>(d).count(); }

// An 8-bit mosaic of an RGB24 or RGB32 frame: each site keeps the one channel its colour filter
// passes.
void makeMosaic(CapturedFrame& frame, const std::string& order)
{
    const struct {
        const char* name;
        cvn_imagesource::image_type type;
    } orders[] = {{"RGGB", cvn_imagesource::RGGB8},
                  {"GRBG", cvn_imagesource::GRBG8},
                  {"GBRG", cvn_imagesource::GBRG8},
                  {"BGGR", cvn_imagesource::BGGR8}};
    // UNKNOWN stands for no match. The names are compared exactly, so "rggb" is refused, and past
    // this check the order is known to have the four characters indexed below.
    cvn_imagesource::image_type type = cvn_imagesource::UNKNOWN;
    for (const auto& o : orders)
        if (order == o.name)
            type = o.type;
    if (type == cvn_imagesource::UNKNOWN)
        throw std::invalid_argument("--mosaic must be RGGB, GRBG, GBRG or BGGR, not \"" + order + "\"");
    const auto& d = frame.descriptor;
    if (d.type != cvn_imagesource::RGB24 && d.type != cvn_imagesource::RGB32)
        throw std::invalid_argument("--mosaic needs an RGB24 or RGB32 frame");
    const int bpp = cvn_imagesource::bytes_per_pixel(d.type);
    std::vector<uint8_t> mosaic(size_t(d.width) * size_t(d.height));
    for (int32_t y = 0; y < d.height; ++y) {
        const uint8_t* in = d.row(y);
        for (int32_t x = 0; x < d.width; ++x) {
            // Bytes are blue, green, red.
            const char site = order[size_t((y % 2) * 2 + (x % 2))];
            // For GRBG, the pixel at x = 3, y = 2 has index 0 * 2 + 1 = 1, an R site, so channel 2
            // is kept; with three bytes a pixel that is byte 11 of the row.
            const int channel = site == 'R' ? 2 : site == 'G' ? 1 : 0;
            mosaic[size_t(y) * size_t(d.width) + size_t(x)] = in[x * bpp + channel];
        }
    }
    frame.bytes = std::move(mosaic);
    // The bytes are moved in first, since the descriptor must point at the frame's new buffer. A
    // mosaic has one byte a pixel, so the stride equals the width. d refers to this same
    // descriptor; width and height carry over, so the name built below is still right.
    frame.descriptor = {type, d.width, d.height, d.width, false, frame.bytes.data()};
    frame.format.type = type;
    frame.format.bytes_per_pixel = 1;
    frame.format.name = cvn_imagesource::image_type_to_string(type) + " (" + std::to_string(d.width) + "x" +
                        std::to_string(d.height) + ")";
}

// Paints the widget n times back to back, each from the update request, as the main window's
// timer asks for it, to the swap of the window that shows it; the seconds they took.
template <class BeforePaint>
double timePaints(QOpenGLWidget& widget, int n, BeforePaint&& before)
{
    int swaps = 0;
    // The lambda refers to the local counter, so the connection must be undone before this
    // function is left.
    const auto connection = QObject::connect(&widget, &QOpenGLWidget::frameSwapped, [&swaps] { ++swaps; });
    double total = 0;
    for (int i = 0; i < n; ++i) {
        // Runs outside the clock: the hand-off's time is not part of the paint's.
        before();
        const int swapped = swaps;
        const auto t0 = Clock::now();
        // Only posts a request; the paint itself happens while events are processed below.
        widget.update();
        while (swaps == swapped) {
            // The limit holds for a single paint, not for the whole series.
            if (seconds(Clock::now() - t0) > 10) {
                QObject::disconnect(connection);
                throw std::runtime_error("a paint did not reach the screen within 10 s");
            }
            // Returns at once when nothing is pending, so no sleep is added to the measured time.
            QCoreApplication::processEvents(QEventLoop::AllEvents);
        }
        total += seconds(Clock::now() - t0);
    }
    QObject::disconnect(connection);
    return total;
}

} // namespace

// Needs at least one paint, as the results are divided by the count; run_liveview's parsing
// refuses less.
int run_liveview_bench(const Args& args, int paints)
{
    // Created first and so destroyed last, because widgets need a living QApplication.
    const auto application = start_gui_application();
    const ScopedLiveViewContext scope;

    CapturedFrame frame = capture_frame(args, Usage);
    const std::string order = option_value(args, "--mosaic", "");
    if (!order.empty())
        makeMosaic(frame, order);
    const int labelCount = parse_int(option_value(args, "--labels", "0"), "--labels", 0, 10000);
    const std::string sizeText = option_value(args, "--size", "");
    // Without --size the view takes the frame's own size, with no border added.
    const auto [width, height] =
        sizeText.empty() ? std::pair(frame.descriptor.width, frame.descriptor.height) : parse_size(sizeText, "--size");

    // The throttle's clock moves 17 ms with every frame, so every frame is shown.
    auto now = std::make_shared<std::atomic<int64_t>>(0);
    auto view = std::make_shared<app::QtLiveView>();
    auto controller = std::make_shared<app::LiveViewController>(view, [now] { return now->load(); });
    std::vector<std::shared_ptr<cvngx::Label>> labels;
    if (labelCount > 0) {
        controller->drawCallback = [&](app::LiveViewController*, cvngx::Graphics& g) {
            if (labels.empty()) {
                for (int i = 0; i < labelCount; ++i) {
                    wchar_t text[32];
                    std::swprintf(text, 32, L"Label %04d measured.", i);
                    // Five labels to a row, 300 apart, rows 60 apart, wrapping to the top. With
                    // height 480, label 7 lands at x = 620, y = 80, and label 35 is back at y =
                    // 20, since 7 * 60 % 420 is 0.
                    auto label = cvngx::createLabel(view->guiContext(), float(20 + (i % 5) * 300),
                                                    float(20 + (i / 5) * 60 % (height - 60)), 280, 40, text);
                    label->setVisible(false);
                    labels.push_back(std::move(label));
                }
            }
            for (const auto& label : labels)
                label->draw(g);
        };
    }
    view->resize(width, height);
    view->show();
    if (!wait_until_exposed(*view))
        throw std::runtime_error("the live view was not shown");

    double copySeconds = 0;
    double memcpySeconds = 0;
    // Allocated once here, so the memcpy's time holds no allocation.
    std::vector<uint8_t> scratch(frame.bytes.size());
    const auto handIn = [&] {
        now->fetch_add(17'000'000);
        // On a thread of its own, as a camera delivers: a memcpy of the frame for comparison,
        // then the hand-off, which copies it into a mapped pixel buffer.
        std::thread frameThread([&] {
            const auto t0 = Clock::now();
            std::memcpy(scratch.data(), frame.bytes.data(), frame.bytes.size());
            const auto t1 = Clock::now();
            controller->updateBuffer(frame.descriptor, frame.format, false);
            const auto t2 = Clock::now();
            memcpySeconds += seconds(t1 - t0);
            copySeconds += seconds(t2 - t1);
        });
        // The join finishes the hand-off before the paint is requested, and lets both threads use
        // the sums without a lock.
        frameThread.join();
    };
    timePaints(*view, WarmUpPaints, handIn);
    // The warm-up went through handIn too and added to both sums.
    copySeconds = memcpySeconds = 0;
    const double live = timePaints(*view, paints, handIn);
    // Hidden so that its painting does not mix with the empty widget's.
    view->hide();

    QOpenGLWidget empty;
    empty.resize(width, height);
    empty.show();
    if (!wait_until_exposed(empty))
        throw std::runtime_error("the empty widget was not shown");
    timePaints(empty, WarmUpPaints, [] {});
    const double bare = timePaints(empty, paints, [] {});

    std::printf("frame: %s\n", frame.format.name.c_str());
    std::printf("view: %dx%d, %d labels, %d paints\n", width, height, labelCount, paints);
    // 200 paints in 1.6 s print as 125.0 paints/s and 8.00 ms a paint.
    std::printf("live view: %.1f paints/s (%.2f ms a paint)\n", paints / live, live * 1000 / paints);
    std::printf("empty widget: %.1f paints/s (%.2f ms a paint)\n", paints / bare, bare * 1000 / paints);
    // A ratio of times, not of rates: 2.00 means a live view paint takes twice as long as an empty
    // one.
    std::printf("ratio: %.2f\n", live / bare);
    // The first figure covers the whole updateBuffer call, averaged over the timed paints.
    std::printf("frame copy into a pixel buffer: %.3f ms, memcpy %.3f ms, ratio %.2f\n", copySeconds * 1000 / paints,
                memcpySeconds * 1000 / paints, copySeconds / memcpySeconds);

    // The callback refers to the local labels and view, so it is removed before they are released.
    controller->drawCallback = nullptr;
    labels.clear();
    controller.reset();
    view.reset();
    return 0;
}

} // namespace probe
