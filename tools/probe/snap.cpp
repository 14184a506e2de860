// dodadar-probe snap PICTURE X Y: serves a picture as a still-image source and runs the edge
// snapping's search on its first frame, with the cursor at (X, Y) of the picture as the view
// shows it (turned and mirrored by the options).

#include "probe_command.h"

#include "helper/text.h"
#include "helper/utf8.h"
#include "imagesource/bitmap_imagesource.h"
#include "plugins/measure/snap/snap_search.h"

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace {

// Runs one edge search on a live source and reports it from the calling thread. The arguments
// become a Request; run_snap then opens the picture, installs a frame callback and starts the
// source. The callback fills an Outcome under a mutex and signals, while run_snap waits with a
// time limit. The source is stopped before the Outcome is read without the lock. Usage errors
// leave as std::invalid_argument, failures of the picture or the search as std::runtime_error.
float parse_coordinate(const std::string& text, const char* name)
{
    if (!helper::is_float(text))
        throw std::invalid_argument(std::string(name) + " must be a number, not \"" + text + "\"");
    return helper::parse_float_c(text.c_str());
}

int parse_rotation(const std::string& text)
{
    // The text must match exactly: "90" passes, while "090", "+90" and "360" are refused.
    for (const int r : {0, 90, 180, 270})
        if (text == std::to_string(r))
            return r;
    throw std::invalid_argument("--rotate takes 0, 90, 180 or 270, not \"" + text + "\"");
}

struct Request {
    std::string file;
    Dodadar::SnapPoint cursor;
    Dodadar::ViewOrientation view;
};

Request parse(const probe::Args& args)
{
    Request r;
    probe::Args positional;
    // Options and positionals may be mixed in any order; positionals keep their relative order.
    for (size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        if (a == "--hflip") {
            r.view.hflip = true;
        } else if (a == "--vflip") {
            r.view.vflip = true;
        } else if (a == "--rotate") {
            if (i + 1 >= args.size())
                throw std::invalid_argument("--rotate needs a value");
            // Stepping i past the value keeps it from being taken as a positional on the next
            // round.
            r.view.rotation = parse_rotation(args[++i]);
        } else if (a.size() > 2 && a.rfind("--", 0) == 0) {
            // Only a double dash followed by more text is an option, so a negative coordinate such
            // as "-5" falls through to the positionals.
            throw std::invalid_argument("unknown option " + a);
        } else {
            positional.push_back(a);
        }
    }
    if (positional.size() != 3)
        throw std::invalid_argument("expects PICTURE X Y (see dodadar-probe --help)");
    r.file = positional[0];
    r.cursor = {parse_coordinate(positional[1], "X"), parse_coordinate(positional[2], "Y")};
    return r;
}

// Shared between the callback and run_snap; the mutex guards it until the source has stopped.
struct Outcome {
    bool done = false;
    std::string error;
    int width = 0;
    int height = 0;
    // Empty means that no search took place, which differs from a result without segments.
    std::optional<Dodadar::SnapResult> result;
};

int run_snap(const probe::Args& args)
{
    const Request request = parse(args);

    CVN::bitmap_imagesource source;
    source.open(helper::utf8_to_wide(request.file));
    if (!source.is_valid())
        throw std::runtime_error("the picture did not open");

    std::mutex mutex;
    std::condition_variable arrived;
    Outcome outcome;
    Dodadar::SnapSearch search;
    ImageUtil::ImagePtr picture;
    // Set before start(), so the first frame cannot be missed. It captures locals by reference and
    // must not be called once run_snap has returned.
    source.image_ready = [&](const cvn_imagesource::image_descriptor& frame) {
        std::lock_guard lock(mutex);
        // Later frames are ignored; the first one decides the outcome, even if it failed.
        if (outcome.done)
            return;
        // An exception must not escape into the source's delivery code, so its message is kept and
        // thrown again by run_snap.
        try {
            Dodadar::displayedSize(frame, request.view.rotation, outcome.width, outcome.height);
            outcome.result = search.search(frame, request.view, request.cursor, picture);
        } catch (const std::exception& e) {
            outcome.error = e.what();
        }
        // Set after a failure as well, so the waiter wakes at once instead of sitting out the time
        // limit.
        outcome.done = true;
        arrived.notify_all();
    };
    source.start();
    bool done = false;
    {
        std::unique_lock lock(mutex);
        // The predicate covers a frame that came before the wait began, and spurious wake-ups.
        // After ten seconds without a frame the result is false.
        done = arrived.wait_for(lock, std::chrono::seconds(10), [&] { return outcome.done; });
    }
    // Stop waits for a delivery under way, so it comes after the lock is released.
    source.stop();
    source.close();
    // Drops the lambda with its references to locals, once no delivery can be using it.
    source.image_ready = nullptr;

    // Tests the copy made under the lock, so a frame that arrives after the time limit still
    // counts as none.
    if (!done)
        throw std::runtime_error("no frame arrived");
    if (!outcome.error.empty())
        throw std::runtime_error(outcome.error);

    std::printf("picture shown as %dx%d (rotate %d%s%s), cursor (%.2f, %.2f)\n", outcome.width, outcome.height,
        request.view.rotation, request.view.hflip ? ", hflip" : "", request.view.vflip ? ", vflip" : "",
        double(request.cursor.x), double(request.cursor.y));
    if (!outcome.result) {
        std::printf("nothing searched: the cursor is outside the picture or the window is empty\n");
        return 0;
    }
    const Dodadar::SnapResult& r = *outcome.result;
    // Segments and the snap point are relative to the search window. With the window at (100, 40),
    // a point (3.5, 2) is printed as (103.50, 42.00).
    const float ox = float(r.window.x), oy = float(r.window.y);
    std::printf("window: (%d, %d) %dx%d\n", r.window.x, r.window.y, r.window.width, r.window.height);
    for (size_t i = 0; i < r.segments.size(); ++i) {
        const Dodadar::LineSegment& s = r.segments[i];
        // The length needs no offset, since moving a segment does not change it.
        std::printf("segment %zu: (%.2f, %.2f) - (%.2f, %.2f), length %.2f\n", i + 1, double(s.x1 + ox),
            double(s.y1 + oy), double(s.x2 + ox), double(s.y2 + oy), double(s.length));
    }
    // A negative coordinate marks a missing snap point. The test has to come before the offset is
    // added: -1 in a window at 100 would become 99 and look valid.
    if (r.snapPoint.x >= 0 && r.snapPoint.y >= 0)
        std::printf("snap point: (%.2f, %.2f)\n", double(r.snapPoint.x + ox), double(r.snapPoint.y + oy));
    else
        std::printf("snap point: none (no segment in the window)\n");
    return 0;
}

const probe::ProbeCommand snap_command{"snap", "PICTURE X Y [--rotate 0|90|180|270] [--hflip] [--vflip]",
    "Opens a picture as a still-image source and runs the edge-snapping search on a frame with the cursor at "
    "(X, Y) of the picture as shown; prints the window, the segments and the snap point in picture pixels.",
    &run_snap};

} // namespace
