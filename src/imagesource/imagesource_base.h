#pragma once

#include "imagesource/property_types.h"
#include "imagesource/source_callback.h"
#include "imagesource/video_format.h"
#include "imagetypes/image_types.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace cvn_imagesource {

// A source of frames: a camera, or a still picture served like one. The device model owns one
// per open device through a shared pointer, sets the callbacks once after creating it, and
// then drives it only through the operations below.
//
// Failures are thrown as std::runtime_error with fixed English texts; no operation reports
// failure through its result. Operations that need an open, usable device throw
// "device not valid." (a camera may also throw "no device open.").
//
// Threads: the operations are called from one thread (the user interface's). The callbacks come
// from other threads. stop, pause and close wait for a delivery under way to end, so a caller
// must not hold, across them, a lock that image_ready takes; and image_ready must not call
// start, stop, pause, resume or close of its own source. Setting or clearing a callback waits
// for a call of it under way (see source_callback): an owner clears them before it goes.
class imagesource_base {
public:
    using image_ready_callback = source_callback<const image_descriptor&>;
    using device_lost_callback = source_callback<imagesource_base*>;
    using property_callback = source_callback<property_interface&>;

    // The device's camera properties, rebuilt by refresh_properties; empty for a source
    // without properties. Whoever keeps an element or interface keeps its item alive too.
    std::vector<std::shared_ptr<property_item>> property_items;

    // Empty until the owner sets them; a source skips an empty callback silently.
    // Called once for every delivered frame, on the delivering thread. The descriptor's pixels
    // are valid only during the call.
    image_ready_callback image_ready;
    // Called with the source itself when the device is lost, on a thread of the capture library.
    device_lost_callback device_lost;
    // Called before and after a camera property value is written, on the writing thread.
    property_callback property_changing;
    property_callback property_changed;

    imagesource_base() = default;
    imagesource_base(const imagesource_base&) = delete;
    imagesource_base& operator=(const imagesource_base&) = delete;

    // Rebuilds property_items from the open device.
    virtual void refresh_properties() = 0;
    // Stops delivery and releases the device and everything held.
    virtual ~imagesource_base() = default;

    // Opens the named device or file (a camera closes a previous one first). Whether it worked
    // is learned from is_valid afterwards.
    virtual void open(const std::wstring& name) = 0;
    virtual void close() = 0;
    // Live delivery: image_ready is called for every frame from now on. Starting a live source
    // does nothing.
    virtual void start() = 0;
    // When this returns, no image_ready call is running and none follows.
    virtual void stop() = 0;
    // Suspends delivery until resume; pausing a paused source does nothing.
    virtual void pause() = 0;
    // Continues a paused source; resuming one that is not paused does nothing.
    virtual void resume() = 0;
    virtual bool is_paused() const = 0;
    // The name the device was opened under (camera: friendly or base name; still image: path).
    virtual std::wstring device_name() const = 0;
    virtual bool is_open() const = 0;
    // Open and usable.
    virtual bool is_valid() const = 0;
    virtual bool is_live() const = 0;
    // Formed like DeviceID::serial ("0" when unknown; empty for a still image).
    virtual std::string serial_number() const = 0;

    // The formats set_videoformat accepts under the current norm and binning or skipping mode.
    virtual std::vector<video_format_info> get_videoformats() = 0;
    virtual video_format_info get_videoformat() = 0;
    // Selects a format by the name the format list gave.
    virtual void set_videoformat(const std::string& name) = 0;

    virtual bool has_videonorms() = 0;
    virtual std::vector<std::string> get_videonorms() = 0;
    virtual void set_videonorm(const std::string& name) = 0;
    virtual std::string get_videonorm() = 0;

    virtual bool has_inputchannels() = 0;
    virtual std::vector<std::string> get_inputchannels() = 0;
    virtual void set_inputchannel(const std::string& name) = 0;
    virtual std::string get_inputchannel() = 0;

    virtual bool has_binning_modes() = 0;
    virtual std::vector<binning_mode> get_binning_modes() = 0;
    // {1, 1, 1} when no mode reduces the frame.
    virtual binning_mode get_binning_mode() = 0;
    virtual void set_binning_mode(const binning_mode& mode) = 0;

    // Frames per second that the current format allows.
    virtual std::vector<float> get_framerates() = 0;
    virtual float get_framerate() = 0;
    virtual void set_framerate(float rate) = 0;
};

} // namespace cvn_imagesource
