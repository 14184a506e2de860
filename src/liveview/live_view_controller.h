#pragma once

#include "filter/converter.h"
#include "gx/graphics_driver.h"
#include "gx/image_buffer.h"
#include "gx/types/mouse_state.h"
#include "gx/types/vec2.h"
#include "imagesource/video_format.h"
#include "imagetypes/image_types.h"
#include "liveview/buffer_collection.h"
#include "liveview/frame_reduction.h"
#include "liveview/live_view.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvngx {
class Graphics;
class Image;
class ImageFont;
class Label;
class Pixmap;
} // namespace cvngx

namespace app {

// The display side of one open device: what its live view shows (zoom, pan, rotation, mirror
// flags), the mapping between view and image coordinates that the plug-ins use, and the hand-off
// of frames from the device's frame thread into display buffers.
//
// The view is painted only when asked (ILiveView::requestPaint): the controller asks whenever a
// frame is handed over or what it draws changes, and again after each paint while the zoom
// animates or a label fades.
//
// Threads: the display state belongs to the GUI thread and has no lock; the view raises its
// events there and the main controller and the plug-ins call from there. Only setThrottleFactor
// and updateBuffer run on the frame thread; they touch only the hand-off's fields, which the
// format mutex and the buffer pool guard. showMessage may run on any thread (message mutex).
// The controller is destroyed on the GUI thread, after the frame thread's last updateBuffer.
class LiveViewController {
public:
    // Nanoseconds of a monotonic clock: the display throttle reads it for every frame, the zoom
    // animation and the messages for every paint. Any thread may call it.
    using Clock = std::function<int64_t()>;

    using DrawCallback = std::function<void(LiveViewController*, cvngx::Graphics&)>;
    using ViewChangedCallback =
        std::function<void(LiveViewController*, float zoom, float rotation, bool horizontalFlip, bool verticalFlip)>;
    using PixelPositionCallback = std::function<void(LiveViewController*, cvngx::Vec2f)>;

    static constexpr float MinZoom = 0.125f;
    static constexpr float MaxZoom = 25.0f;
    static constexpr float ZoomInFactor = 1.2f;
    static constexpr float ZoomOutFactor = 0.8333333f;
    // The throttle keeps at least this long between shown frames (60 per second).
    static constexpr int64_t MinFrameIntervalUs = 16666;
    // Throttle factors are clamped into 0 .. this; 0 selects the fixed interval alone.
    static constexpr int MaxThrottleFactor = 2048;
    // At most this many messages are queued; a further one pushes the oldest out.
    static constexpr size_t MaxMessages = 6;

    // A text shown at the top right; time is when it starts to fade (milliseconds of the clock).
    struct Message {
        std::wstring text;
        int64_t time = 0;
        bool operator==(const Message&) const = default;
    };

    // Subscribes the view's resize, wheel, drag, draw and mouse-move events. Throws
    // std::invalid_argument for an empty view.
    explicit LiveViewController(std::shared_ptr<ILiveView> view);
    LiveViewController(std::shared_ptr<ILiveView> view, Clock clock);
    ~LiveViewController();
    LiveViewController(const LiveViewController&) = delete;
    LiveViewController& operator=(const LiveViewController&) = delete;

    std::shared_ptr<ILiveView> getLiveView() const { return liveView_; }
    // "Paint again" for whoever draws into the view (the plug-ins): the view is painted at the
    // next tick. Any thread.
    void requestPaint();

    // --- Display state (GUI thread) ---

    // The zoom the user asked for (the drawn zoom moves towards it while it animates).
    float zoom() const { return targetZoom_; }
    // The zoom the image is drawn with.
    float currentZoom() const { return currentZoom_; }
    float rotation() const { return rotation_; }
    bool isHorizontalFlip() const { return horizontalFlip_; }
    bool isVerticalFlip() const { return verticalFlip_; }
    // The frame's size as shown: width and height swapped at exactly 90 and 270 degrees.
    cvngx::Vec2f imageSize() const;
    // The frame's own size until the next uploaded frame brings its size.
    void setImageSize(int width, int height);

    // Target and drawn zoom at once, without animation; notifies.
    void setZoom(float zoom);
    // The zoom to animate to; shows the zoom label for 1.5 s; does not notify.
    void setZoomTarget(float zoom);
    // The drawn zoom, keeping the image point under the anchor (view pixels) in place.
    void setZoomAnimated(float zoom, cvngx::Vec2f anchor);
    // The next zoom level from the target zoom by the factor: a step of 1/8, 1/4, 1/2, 1, 2, 3,
    // ... 24 passed on the way is snapped to; the result lies within MinZoom .. MaxZoom.
    float nextZoomStep(float factor) const;
    // About the view centre; they return the new target zoom and do not notify (the caller
    // records the zoom).
    float zoomIn();
    float zoomOut();
    float rotateLeft();
    float rotateRight();
    // Any angle, brought into [0, 360) for angles from -360 on.
    void setRotation(float degrees);
    bool toggleHorizontalFlip();
    bool toggleVerticalFlip();
    // Centres the image on an axis where it fits into the view; elsewhere keeps it covering the
    // view.
    void clampPan();
    void notifyViewChanged();

    // View pixels to the displayed image's pixels (rotation and flips not undone) and back.
    cvngx::Vec2f viewToImage(cvngx::Vec2f point) const;
    cvngx::Vec2f imageToView(cvngx::Vec2f point) const;

    // Told by the main controller after construction.
    DrawCallback drawCallback;
    ViewChangedCallback viewChangedCallback;
    PixelPositionCallback pixelPositionCallback;

    // --- Frame hand-off ---

    // Frame thread: the number of devices sharing the display bandwidth; clamped into
    // 0 .. MaxThrottleFactor.
    void setThrottleFactor(int factor);
    // Frame thread, for every frame of the device: shows at most one frame per interval (every
    // frame in trigger mode) and copies or converts a shown frame into a display buffer.
    // format is the device's current video format. A frame that must be shown (the one a paused
    // device keeps as its picture, which may well be its last) passes the throttle as a trigger
    // frame does. A frame larger than the driver's largest image goes into the display buffer
    // reduced (frame_reduction.h). Throws std::runtime_error for a pixel type that is not a
    // display format.
    void updateBuffer(const cvn_imagesource::image_descriptor& frame, const cvn_imagesource::video_format_info& format,
                      bool trigger, bool mustShow = false);
    // Fills the buffer from the frame: copied when the types match, converted otherwise, at most
    // as many rows and bytes as both have; the buffer's top row first. Errors are logged, and
    // the buffer keeps what it held. Frame thread.
    void updateBufferInternal(const std::shared_ptr<cvngx::IImageBuffer>& buffer,
                              const cvn_imagesource::image_descriptor& frame);
    // The same for a buffer that holds the frame reduced by the step (frame_reduction.h).
    void updateBufferReduced(const std::shared_ptr<cvngx::IImageBuffer>& buffer,
                             const cvn_imagesource::image_descriptor& frame, int32_t step);
    // GUI thread: a new buffer pool for the format unless it is the current one.
    void rebuildBuffers(const cvn_imagesource::video_format_info& format);
    // GUI thread, once the device's format is known and before its stream starts: the direct
    // buffer for that format is made on a worker meanwhile, so that the first frame is copied
    // into memory whose pages are already mapped (mapping each page of a new frame-sized
    // buffer costs far more than the copy). A frame of another format drops it. Replaces a
    // buffer prepared before; an unknown pixel type prepares nothing.
    void prepareFormat(const cvn_imagesource::video_format_info& format);
    // The paint's side of the hand-off (GUI thread): applies a format the frame thread has
    // met, then calls upload with the frame to show, unlocked for the upload: the direct buffer
    // when it holds a frame not uploaded yet (holding the format mutex, so the frame thread
    // neither replaces nor fills it meanwhile), else the newest ready buffer of the pool, which
    // goes back to the pool afterwards, also when upload throws. False when there was no new
    // frame to upload.
    bool uploadNewestFrame(const std::function<void(const std::shared_ptr<cvngx::IImageBuffer>&)>& upload);

    // --- Drawing (GUI thread, inside the view's paint) ---

    // Uploads the newest frame, if there is one, and draws the frame uploaded last with the
    // view's pan, zoom, rotation and flips.
    void renderImage(cvngx::Graphics& g);
    // The plug-ins' overlays (drawCallback), the zoom animation, the zoom label and the messages.
    void renderOverlay(cvngx::Graphics& g);
    // Uploads the buffer into the next of the two images (made anew when the size or format
    // changed), which becomes the one to draw. The two alternate, so an upload never writes
    // the texture the previous paint drew.
    void uploadBuffer(const std::shared_ptr<cvngx::IImageBuffer>& buffer);
    // The same for a buffer that shows a picture of another size (a reduced frame): the image is
    // drawn at the picture's size, and the view's coordinates are the picture's. A buffer larger
    // than the driver's largest image (filled before the paint learnt it) is reduced here first.
    // One that cannot be reduced, or whose image the driver refuses, is not drawn: the view then
    // says so (pictureNotShown).
    void uploadBuffer(const std::shared_ptr<cvngx::IImageBuffer>& buffer, int32_t pictureWidth, int32_t pictureHeight);
    // The size of the picture the view cannot show, or (0, 0) when it shows what it was given.
    cvngx::Vec2i pictureNotShown() const { return pictureNotShown_; }
    // The text the view shows over such a picture.
    static std::wstring pictureNotShownText(cvngx::Vec2i picture);
    // Drops both images; the next frame makes new ones (a frame still waiting in the direct
    // buffer is uploaded again).
    void releaseImages();
    // Any thread: queues a message, shown fully for 500 ms after the messages before it, then
    // fading for 2500 ms.
    void showMessage(const std::wstring& text);
    // A copy of the queued messages, oldest first.
    std::vector<Message> messages() const;
    // The labels (null before the first paint); the message label shows one message at a time.
    const std::shared_ptr<cvngx::Label>& zoomLabel() const { return zoomLabel_; }
    const std::shared_ptr<cvngx::Label>& messageLabel() const { return messageLabel_; }

    // A top-down descriptor of the format without pixels.
    static cvn_imagesource::image_descriptor descriptorFromFormat(const cvn_imagesource::video_format_info& format);

private:
    void subscribe();
    void onResize(int width, int height);
    void onWheelUp(cvngx::Vec2f position);
    void onWheelDown(cvngx::Vec2f position);
    void onDrag(cvngx::Vec2f delta);
    void onDraw(cvngx::Graphics& graphics);
    void onMouseMoveEvent(cvngx::MouseState state);
    void onMouseMove(int x, int y);
    cvngx::Vec2f viewSize() const;
    int64_t nowMs() const { return clock_() / 1'000'000; }

    // Everything made with the view's drawing objects and its OpenGL context (images, labels,
    // fonts, the pool's pixel buffers), dropped while that context is still current.
    void releaseDrawingObjects();
    // Drops them when the view has replaced its drawing objects since they were made.
    void followDrawingGeneration();
    void createLabels(cvngx::Graphics& g);
    // The upload of the paint: the newest frame with the size of the picture it shows.
    using PictureUpload = std::function<void(const std::shared_ptr<cvngx::IImageBuffer>&, int32_t, int32_t)>;
    bool uploadNewestPicture(const PictureUpload& upload);
    // A copy of the buffer reduced to the driver's limit, or null when it cannot be made.
    std::shared_ptr<cvngx::IImageBuffer> reducedForDriver(const std::shared_ptr<cvngx::IImageBuffer>& buffer,
                                                          int32_t limit);
    void drawNotice(cvngx::Graphics& g);
    void drawZoomLabel(cvngx::Graphics& g, int64_t dt);
    void drawMessages(cvngx::Graphics& g);

    // With the format mutex held.
    std::shared_ptr<cvngx::Pixmap> directBuffer(const cvn_imagesource::video_format_info& format);
    // How frames of the format are shown under the driver's largest image known now.
    FrameReduction reductionOf(const cvn_imagesource::video_format_info& format) const;
    // A new pool for the format shown that way, made without any lock (pixel buffers take long
    // to make).
    static std::shared_ptr<BufferCollection> makePool(const cvn_imagesource::video_format_info& format,
                                                      const FrameReduction& shown);
    // Copies or reduces the frame into the buffer. Frame thread.
    void fillBuffer(const std::shared_ptr<cvngx::IImageBuffer>& buffer, const cvn_imagesource::image_descriptor& frame,
                    int32_t step);
    // Frame thread, without the format mutex: the prepared direct buffer when one is under way,
    // waiting for it if it is not made yet; empty when there is none or it is of another format.
    std::shared_ptr<cvngx::Pixmap> takePreparedBuffer(const cvn_imagesource::video_format_info& format);

    std::atomic<int> throttleFactor_{1};
    // When the throttle last let a frame through (clock nanoseconds); frame thread only.
    int64_t lastKeptFrameTime_ = 0;
    bool keptAFrame_ = false;
    Clock clock_;
    std::shared_ptr<ILiveView> liveView_;
    float targetZoom_ = 1.0f;
    cvngx::Vec2f zoomAnchor_;
    float rotation_ = 0.0f;
    bool verticalFlip_ = false;
    bool horizontalFlip_ = false;
    cvngx::Vec2f pan_;
    float currentZoom_ = 1.0f;

    // The largest width and height of an image of the view's driver, learnt at every paint; until
    // the first one, what graphics cards commonly take.
    std::atomic<int32_t> maxImageSize_{cvngx::CommonMaxImageSize};

    // Guards the two formats, the pool pointer and the direct buffer.
    std::mutex formatMutex_;
    std::shared_ptr<BufferCollection> bufferPool_;
    cvn_imagesource::video_format_info currentFormat_; // the one the pool was built for
    FrameReduction poolReduction_;                     // how the pool shows it
    cvn_imagesource::video_format_info pendingFormat_; // the newest other one the frames came in
    // Set by the frame thread only, cleared by the paint once it has rebuilt the pool; read by
    // the paint without the lock to see whether there is anything to do.
    std::atomic<bool> pendingFormatFlag_{false};
    std::shared_ptr<cvngx::Pixmap> directBuffer_;
    // The direct buffer holds a frame that is not uploaded yet.
    bool directBufferFresh_ = false;
    // The size of the frame in the direct buffer and the step it was reduced by.
    int32_t directPictureWidth_ = 0;
    int32_t directPictureHeight_ = 0;
    int32_t directStep_ = 1;
    // The direct buffer made ahead by prepareFormat. Its mutex is never held together with the
    // format mutex; the flag lets the frame path skip it without a lock.
    std::mutex preparedMutex_;
    std::future<std::shared_ptr<cvngx::Pixmap>> prepared_;
    cvn_imagesource::video_format_info preparedFormat_;
    std::atomic<bool> preparing_{false};
    filter::Converter converter_; // frame thread only
    // A reduced frame of another pixel type than its buffer's, before it is converted (frame
    // thread only; used by such frames alone).
    std::vector<uint8_t> reductionScratch_;

    // Width and height of the frame shown, (0, 0) before the first one.
    cvngx::Vec2f frameSize_;

    // Drawing (GUI thread).
    std::shared_ptr<cvngx::Label> zoomLabel_;
    cvngx::ImageFont* zoomFont_ = nullptr; // the view's Graphics owns the fonts
    int64_t lastPaintTime_ = 0;            // milliseconds of the clock
    bool painted_ = false;
    // The last paint asked for the next one: the zoom animates, a label is shown or fades.
    bool animating_ = false;
    std::shared_ptr<cvngx::Image> imageSlots_[2];
    std::weak_ptr<cvngx::Image> displayedImage_;
    // The size of the images in the slots, and the scale from the displayed image to its picture
    // (1 unless the frame was reduced).
    cvngx::Vec2f textureSize_;
    cvngx::Vec2f pictureScale_{1.0f, 1.0f};
    cvngx::Vec2i pictureNotShown_;
    // The notice drawn over a picture that cannot be shown, made again when its text or the
    // view's width changes.
    std::shared_ptr<cvngx::Image> noticeImage_;
    // A direct buffer filled before the paint learnt the driver's limit, reduced to it.
    std::shared_ptr<cvngx::Pixmap> paintReduced_;
    std::wstring noticeText_;
    int32_t noticeWidth_ = 0;
    int slotIndex_ = 0; // the slot the next frame goes into
    cvngx::PixelFormat textureFormat_ = cvngx::PixelFormat_RGB32;
    uint64_t drawingGeneration_ = 0;
    int messageMargin_ = 8;
    int64_t messageFade_ = 2500;
    float slideOffset_ = 0.0f;
    cvngx::ImageFont* messageFont_ = nullptr;
    mutable std::mutex messageMutex_;
    std::shared_ptr<cvngx::Label> messageLabel_;
    std::vector<Message> messages_; // oldest first

    // Lets the view's listeners find out that the controller is gone (GUI thread).
    std::shared_ptr<LiveViewController*> self_;
};

} // namespace app
