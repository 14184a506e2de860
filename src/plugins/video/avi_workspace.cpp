#include "plugins/video/avi_workspace.h"

#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/qt/memory_graphics.h"
#include "helper/application_context.h"
#include "helper/plugin_broadcast.h"
#include "helper/utf8.h"
#include "model/video_device_controller.h"
#include "plugins/video/avi_file.h"
#include "plugins/video/avi_host.h"
#include "plugins/video/codec_format.h"
#include "plugins/video/documents_folder.h"
#include "plugins/video/file_finisher.h"
#include "plugins/video/video_file_name.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <utility>

namespace app {

namespace {

std::wstring default_file_path()
{
    const std::wstring folder = documents_folder();
    return folder.empty() ? std::wstring(L"video.avi") : folder + L"/video.avi";
}

// The view's rotation as whole degrees; anything that is no angle means none.
int whole_degrees(float rotation)
{
    return std::isfinite(rotation) && std::fabs(rotation) < 1e6f ? static_cast<int>(rotation) : 0;
}

// Ends drawing on the surface however the overlay pass ends, so the pixels are complete and
// no painter stays on a buffer that may be replaced.
class DrawingScope {
public:
    explicit DrawingScope(cvngx::graphics_context& context) : context_(context) {}
    ~DrawingScope() { context_.end(); }
    DrawingScope(const DrawingScope&) = delete;
    DrawingScope& operator=(const DrawingScope&) = delete;

private:
    cvngx::graphics_context& context_;
};

// What a failure of the recording's file tells: the file and the system's reason where the
// writer gave them, otherwise the recording's file and the whole text.
RecordingFailure failure_of(const std::exception& e, const std::wstring& file)
{
    RecordingFailure failure;
    failure.file = file;
    failure.reason = helper::wide_for_message(e.what());
    failure.message = e.what();
    if (failure.message.empty())
        failure.message = "AviWorkspace: the video file could not be written";
    if (const auto* error = dynamic_cast<const avi_writer::file_error*>(&e)) {
        if (!error->file().empty())
            failure.file = helper::wide_for_message(error->file());
        if (!error->reason().empty())
            failure.reason = helper::wide_for_message(error->reason());
    }
    if (const auto* kept = dynamic_cast<const avi_writer::file_kept_aside*>(&e)) {
        failure.cause = RecordingFailure::Cause::kept_aside;
        failure.kept = helper::wide_for_message(kept->kept());
        failure.partial = kept->partial();
    } else if (dynamic_cast<const avi_writer::file_gone*>(&e))
        failure.cause = RecordingFailure::Cause::gone;
    else if (dynamic_cast<const avi_writer::file_in_use*>(&e))
        failure.cause = RecordingFailure::Cause::in_use;
    return failure;
}

// Finishes a file taken out of the recording, its last frame lasting until `end`; a failure is
// logged with the operation's name and, when failed is set, told through it.
void finish_file(avi_writer::IAviFile& file, const std::wstring& path, std::chrono::microseconds end,
                 const char* operation, const std::function<void(const RecordingFailure&)>& failed)
{
    try {
        file.close(end);
    } catch (const std::exception& e) {
        spdlog::error("{}: {}", operation, e.what());
        if (failed)
            failed(failure_of(e, path));
    }
}

// Why a picture changed size, as the log says it.
const char* cause_text(RefusedFrames::Cause cause)
{
    switch (cause) {
    case RefusedFrames::Cause::turned:
        return "the view was turned";
    case RefusedFrames::Cause::format:
        return "the camera's video format changed";
    case RefusedFrames::Cause::turnedAndFormat:
        break;
    }
    return "the view was turned and the camera's video format changed";
}

// The stop's line in the log: what the file holds, how long it lasts, and what did not reach it.
std::string stop_line(const RecordingSummary& summary)
{
    const double seconds = std::chrono::duration<double>(summary.length).count();
    std::string line = fmt::format("AviWorkspace::stop: '{}': {} frames in {:.2f} s", helper::utf8_for_log(summary.file),
                                   summary.frames, seconds);
    if (summary.dropped > 0)
        line += fmt::format("; {} frames of the camera's rate did not reach the recording in time, the frames before "
                            "them are shown longer",
                            summary.dropped);
    else
        line += ", none dropped";
    for (const RefusedFrames& refused : summary.refused)
        line += fmt::format("; {} frames were not recorded because the picture size changed from {}x{} to {}x{} ({}), "
                            "the frame before them is shown in their place",
                            refused.count, summary.width, summary.height, refused.width, refused.height,
                            cause_text(refused.cause));
    return line;
}

// The angle as a quarter turn or none: what decides whether width and height swap.
bool quarter_turned(int angle) { return ((angle % 180) + 180) % 180 == 90; }

} // namespace

AviWorkspace::AviWorkspace(Plugin::PluginContext* context_, std::shared_ptr<IAviHost> host_)
    : IWorkspace(context_),
      filePath(default_file_path()),
      codec_(std::make_shared<MedFoundVideo::AviCodec>("H264")),
      host(std::move(host_))
{
    openFile = [](std::wstring& path, const MedFoundVideo::AviCodec& codec, int width, int height, float rate) {
        return std::make_shared<MedFoundVideo::AviFile>(path, codec, width, height, rate);
    };
}

AviWorkspace::~AviWorkspace()
{
    stop();
    graphics.reset();
    frameImage.reset();
    codec_.reset();
    aviFile.reset();
}

void AviWorkspace::setDevice(cvn_imagesource::DeviceID id)
{
    std::lock_guard lock(mutex);
    IWorkspace::setDevice(std::move(id));
}

std::chrono::steady_clock::time_point AviWorkspace::now() const
{
    return host ? host->now() : std::chrono::steady_clock::now();
}

void AviWorkspace::finishFilesWith(std::shared_ptr<FileFinisher> finisher_)
{
    std::lock_guard lock(mutex);
    finisher = std::move(finisher_);
}

void AviWorkspace::addFrame(const cvn_imagesource::image_descriptor& frame)
{
    std::optional<RecordingFailure> failure;
    std::shared_ptr<avi_writer::IAviFile> failed;
    std::chrono::microseconds failedAt{};
    {
        std::lock_guard lock(mutex);
        if (paused.load() || !recording.load() || stopping.load())
            return;
        try {
            failure = recordLocked(frame, failed, failedAt);
        } catch (const std::exception& e) {
            spdlog::error("AviWorkspace::addFrame: {}", e.what());
        }
    }
    // The user hears of the failure once; a file that could not be finished as well is only
    // logged. Nothing else of this frame thread writes the file meanwhile.
    if (failed)
        finish_file(*failed, failure ? failure->file : std::wstring(), failedAt, "AviWorkspace::addFrame", nullptr);
    if (failure && recordingFailed)
        recordingFailed(*failure);
}

std::optional<RecordingFailure> AviWorkspace::recordLocked(const cvn_imagesource::image_descriptor& frame,
                                                           std::shared_ptr<avi_writer::IAviFile>& failed,
                                                           std::chrono::microseconds& failedAt)
{
    // The frame's time is when it reached the recording, before the overlay pass and the
    // encoder spend theirs on it.
    const auto arrived = now();
    const cvn_imagesource::DeviceID id = device;
    const std::optional<ViewSettings> view = host ? host->findLiveView(id) : std::nullopt;
    if (!view)
        return std::nullopt;

    const int angle = whole_degrees(view->rotation);
    const ImageUtil::ImagePtr image =
        ImageUtil::convertOrientedBgra(frame, angle, view->vertical_flip, view->horizontal_flip, frameImage);
    if (!image || image->data.empty())
        return std::nullopt;
    const cvn_imagesource::image_descriptor oriented = image->descriptor();

    drawOverlays(oriented, id);

    if (!aviFile) {
        try {
            aviFile = openFile(filePath, *codec_, oriented.width, oriented.height, fps);
        } catch (const std::exception& e) {
            // Another try with every frame would log and fail as often: the recording ends here
            // and the user is told once.
            spdlog::error("AviWorkspace::addFrame: {}", e.what());
            setRecordingLocked(false);
            clock.reset();
            return failure_of(e, filePath);
        }
        openedAs = {oriented.width, oriented.height, frame.width, frame.height, angle};
    }
    // Counted once the file has taken the frame: a frame it refuses came in time all the same,
    // so it is no gap in the time line, and it is not in the file either.
    const std::chrono::microseconds time = clock ? clock->at(arrived) : std::chrono::microseconds::zero();
    try {
        aviFile->addFrame(oriented.data, oriented.width, oriented.height, oriented.stride, time);
    } catch (const avi_writer::write_error& e) {
        // Every following frame would fail the same way: the recording ends here, its file is
        // finished as far as it goes, and the user is told once.
        spdlog::error("AviWorkspace::addFrame: {}", e.what());
        failed = std::move(aviFile);
        failedAt = clock ? clock->end(arrived) : std::chrono::microseconds::zero();
        clock.reset();
        setRecordingLocked(false);
        return failure_of(e, filePath);
    } catch (const std::exception&) {
        if (clock)
            clock->refused(arrived);
        if (oriented.width != openedAs.width || oriented.height != openedAs.height)
            noteRefusedLocked(frame, angle, oriented);
        throw;
    }
    if (clock)
        clock->frame(arrived);
    return std::nullopt;
}

void AviWorkspace::noteRefusedLocked(const cvn_imagesource::image_descriptor& frame, int angle,
                                     const cvn_imagesource::image_descriptor& oriented)
{
    const bool turned = quarter_turned(angle) != quarter_turned(openedAs.angle);
    const bool format = frame.width != openedAs.frameWidth || frame.height != openedAs.frameHeight;
    const RefusedFrames::Cause cause = turned && format ? RefusedFrames::Cause::turnedAndFormat
                                       : turned         ? RefusedFrames::Cause::turned
                                                        : RefusedFrames::Cause::format;
    for (RefusedFrames& known : refused) {
        if (known.width == oriented.width && known.height == oriented.height && known.cause == cause) {
            ++known.count;
            return;
        }
    }
    refused.push_back({oriented.width, oriented.height, cause, 1});
    spdlog::warn("AviWorkspace::addFrame: '{}': the picture size changed from {}x{} to {}x{} ({}); a video file keeps "
                 "the size it was started with, so frames of that size are not recorded",
                 helper::utf8_for_log(filePath), openedAs.width, openedAs.height, oriented.width, oriented.height,
                 cause_text(cause));
}

void AviWorkspace::drawOverlays(const cvn_imagesource::image_descriptor& image, const cvn_imagesource::DeviceID& id)
{
    const cvngx::PixelFormat format = ImageUtil::toPixelFormat(image.type);
    // A surface of another size is made anew: re-aiming keeps the old size for clipping and
    // for what the scripts ask.
    if (graphics && (graphics->width() != image.width || graphics->height() != image.height))
        graphics.reset();
    if (graphics) {
        if (!graphics->context()->begin(image.data, image.width, image.height, image.stride, format, true))
            return;
    } else {
        const auto context = application::get_application_context();
        graphics = context ? context->create_graphics(image, true)
                           : QtView::createMemoryGraphics(image.data, image.width, image.height, image.stride,
                                                          format, true);
        if (!graphics)
            return;
    }
    DrawingScope drawing(*graphics->context());
    // Every frame's overlays start from image coordinates, whatever the last pass left.
    graphics->matrix = cvngx::Matrix();
    plugin_broadcast()->onRender(id, *graphics);
}

void AviWorkspace::start()
{
    cvn_imagesource::DeviceID id;
    {
        std::lock_guard lock(mutex);
        if (recording.load())
            return;
        id = device;
    }
    // Asked without the mutex: a device may wait for its own frame in progress, which waits for
    // this mutex.
    std::optional<float> rate;
    try {
        if (host) {
            for (const auto& controller : host->getDevices()) {
                if (controller && controller->name == id.name && controller->serial == id.serial) {
                    rate = controller->get_framerate();
                    break;
                }
            }
        }
    } catch (const std::exception& e) {
        spdlog::error("AviWorkspace::start: {}", e.what());
    }

    std::lock_guard lock(mutex);
    if (recording.load())
        return;
    if (rate)
        fps = *rate;
    clock.emplace(now(), fps, paused.load());
    openedAs = {};
    refused.clear();
    setRecordingLocked(true);
}

void AviWorkspace::setRecordingLocked(bool running)
{
    std::wstring file;
    if (running) {
        // The name the writer gives the file when the first frame opens it.
        file = filePath;
        MedFoundVideo::replace_extension(file, MedFoundVideo::codec_format(codec_->type).extension);
    }
    std::lock_guard lock(targetMutex);
    target = std::move(file);
    recording = running;
}

std::optional<std::wstring> AviWorkspace::recordingFile() const
{
    std::lock_guard lock(targetMutex);
    if (target.empty())
        return std::nullopt;
    return target;
}

std::optional<RecordingSummary> AviWorkspace::stop()
{
    // The moment the user stopped, not when a frame in progress lets go of the mutex.
    const auto stopped = now();
    stopping = true;
    std::shared_ptr<avi_writer::IAviFile> file;
    RecordingSummary summary;
    std::shared_ptr<FileFinisher> finishing;
    cvn_imagesource::DeviceID recorder;
    {
        std::lock_guard lock(mutex);
        stopping = false;
        if (!recording.load())
            return std::nullopt;
        file = std::move(aviFile);
        setRecordingLocked(false);
        if (clock) {
            summary.length = clock->end(stopped);
            summary.frames = clock->frames();
            summary.dropped = clock->droppedUntil(stopped);
        }
        clock.reset();
        summary.width = openedAs.width;
        summary.height = openedAs.height;
        summary.refused = std::move(refused);
        refused.clear();
        summary.file = filePath;
        finishing = finisher;
        recorder = device;
    }
    if (!file)
        return summary;
    if (summary.dropped > 0 || !summary.refused.empty())
        spdlog::warn("{}", stop_line(summary));
    else
        spdlog::info("{}", stop_line(summary));
    // Finished without the mutex: an MP4 is copied into its final form, which takes a while for
    // a long recording, and the device's frames must not wait for it meanwhile; with a finisher
    // the window does not wait either. The work holds nothing of the workspace, which may be
    // gone before it runs.
    auto work = [file, path = summary.file, end = summary.length, failed = recordingFailed] {
        finish_file(*file, path, end, "AviWorkspace::stop", failed);
    };
    if (finishing)
        finishing->add(summary.file, std::move(recorder), std::move(work));
    else
        work();
    return summary;
}

void AviWorkspace::setFileName(const std::wstring& path)
{
    std::lock_guard lock(mutex);
    filePath = path;
}

std::wstring AviWorkspace::fileName() const
{
    std::lock_guard lock(mutex);
    return filePath;
}

void AviWorkspace::setCodec(const std::string& name)
{
    auto made = std::make_shared<MedFoundVideo::AviCodec>(name);
    std::lock_guard lock(mutex);
    codec_ = std::move(made);
}

void AviWorkspace::setCodec(const std::string& name, int quality, bool hardware)
{
    auto made = std::make_shared<MedFoundVideo::AviCodec>(name);
    made->quality = std::clamp(quality, 0, 100);
    made->hardware = hardware;
    std::lock_guard lock(mutex);
    codec_ = std::move(made);
}

void AviWorkspace::setQuality(int quality)
{
    std::lock_guard lock(mutex);
    codec_->quality = std::clamp(quality, 0, 100);
}

void AviWorkspace::setHardwareEncoding(bool hardware)
{
    std::lock_guard lock(mutex);
    codec_->hardware = hardware;
}

MedFoundVideo::AviCodec AviWorkspace::codec() const
{
    std::lock_guard lock(mutex);
    return *codec_;
}

float AviWorkspace::frameRate() const
{
    std::lock_guard lock(mutex);
    return fps;
}

bool AviWorkspace::togglePause()
{
    std::lock_guard lock(mutex);
    if (recording.load()) {
        paused = !paused.load();
        if (clock && paused.load())
            clock->pause(now());
        else if (clock)
            clock->resume(now());
    }
    return paused.load();
}

} // namespace app
