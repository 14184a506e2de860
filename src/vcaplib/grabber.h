#pragma once

// The grabber: one open device with its live mode, formats and listeners.
//
// Every operation may be called from any thread. Two rules keep the frame path free of
// deadlocks:
// - the streaming thread of a live device takes none of the grabber's locks, and the queries
//   (the const operations and the get/is/available ones) never wait for anything, so a frame
//   filter or a listener may call them;
// - the operations that end or suspend delivery (stopLive, setPauseLive, closeDev, openDev,
//   setSinkType, setDeviceFrameFilters, and every setter while they change live mode) return
//   only after a transform under way has returned, and no transform follows. They must not
//   be called from inside transform.
// Notifications come on the library's notification thread. On a loss the library ends live
// mode first, then calls deviceLost; the device then is neither live nor valid but still open.

#include "vcaplib/frame_filter.h"
#include "vcaplib/items.h"
#include "vcaplib/properties.h"

#include <memory>
#include <string>
#include <vector>

namespace VcapLib {

class Grabber;
namespace detail {
struct GrabberImpl;
}

// Starts the library (the notification thread, the back-ends). The grabbers start it on first
// use as well; calling it once at start-up keeps that out of the first device operation.
bool InitLibrary();

class GrabberListener {
public:
    // Event bits of addListener and removeListener.
    enum : unsigned {
        eDEVICELOST = 1,        // the grabber's open device was lost
        eDEVICELISTCHANGED = 8, // a device was attached or removed
        eALL = 15,
    };

    virtual ~GrabberListener() = default;
    virtual void deviceLost(Grabber& caller) { (void)caller; }
    virtual void deviceListChanged(Grabber& caller) { (void)caller; }
};

// What the grabber does with frames after the device frame filter. The empty sink type (the
// only one) passes them nowhere: frames reach the program through the frame filter alone.
struct SinkType {};

class Grabber {
public:
    using tVidCapDevListPtr = std::shared_ptr<std::vector<VideoCaptureDeviceItem>>;
    using tVidFmtListPtr = std::shared_ptr<std::vector<VideoFormatItem>>;
    using tVidFmtDescListPtr = std::shared_ptr<std::vector<VideoFormatDesc>>;
    using tVidNrmListPtr = std::shared_ptr<std::vector<VideoNormItem>>;
    using tInChnListPtr = std::shared_ptr<std::vector<AnalogChannelItem>>;
    using tFPSListPtr = std::shared_ptr<std::vector<double>>;

    Grabber();
    // Removes the grabber's listeners (waiting for a call under way), ends live mode and
    // closes the device.
    ~Grabber();
    Grabber(const Grabber&) = delete;
    Grabber& operator=(const Grabber&) = delete;

    // Adds the mask's bits to the listener's (a listener is registered once per grabber).
    bool addListener(GrabberListener* listener, unsigned mask);
    // Clears the mask's bits; when no bit is left the listener is removed. Returns after a call
    // to it that is under way has returned, and no call follows.
    bool removeListener(GrabberListener* listener, unsigned mask = GrabberListener::eALL);

    // Devices. Names are only ever looked up in this list; no name is taken as a path.
    tVidCapDevListPtr getAvailableVideoCaptureDevices_() const;
    // Opens the attached device with this friendly name (closing the open one first).
    bool openDev(const std::wstring& friendly_name);
    // Opens the device the item names, while it is still attached.
    bool openDev(const VideoCaptureDeviceItem& device);
    bool closeDev();
    bool isDevOpen() const;
    // Open and not lost.
    bool isDevValid() const;
    // The open device (an invalid item when none is open).
    VideoCaptureDeviceItem getDev() const;

    // Live mode. Changing the sink or the frame filter ends live mode and, like stopping,
    // clears the prepared state.
    bool setSinkType(const SinkType& sink = SinkType{});
    // The frame filter (null: none). The grabber holds a reference while it keeps it.
    bool setDeviceFrameFilters(IFrameFilter* filter);
    IFrameFilter* getDeviceFrameFilter() const;
    bool isLivePrepared() const;
    // Fails when no valid device is open, when the frame filter does not accept the current
    // format, or when the device cannot be set up.
    bool prepareLive(bool show_video_window = false);
    // Prepares first when needed. Starting a live grabber does nothing and succeeds.
    bool startLive(bool show_video_window = false);
    bool stopLive();
    bool isLive() const;
    bool setPauseLive(bool pause);
    bool getPauseLive() const;

    // Formats under the current video norm. The setters refuse while live.
    tVidFmtListPtr getAvailableVideoFormats_() const;
    // Null when no device is open or the device gives no descriptions.
    tVidFmtDescListPtr getAvailableVideoFormatDescs_() const;
    VideoFormatItem getVideoFormat() const;
    bool setVideoFormat(const std::string& name);

    bool isVideoNormAvailableWithCurDev() const;
    tVidNrmListPtr getAvailableVideoNorms_() const;
    VideoNormItem getVideoNorm() const;
    bool setVideoNorm(const std::string& name);

    bool isInputChannelAvailableWithCurDev() const;
    tInChnListPtr getAvailableInputChannels_() const;
    AnalogChannelItem getInputChannel() const;
    bool setInputChannel(const std::string& name);

    // Frame rates of a format of the open device (null when it is not one of its formats).
    tFPSListPtr getAvailableFPS_(const VideoFormatItem& format) const;
    double getFPS() const;
    // Accepts a listed rate of the current format within a relative 1e-6, so a rate that went
    // through a float still selects it.
    bool setFPS(double fps);

    // The camera properties of the open device; null when no device is open or it has none.
    std::shared_ptr<IDevicePropertyItems> getAvailableDeviceProperties() const;

    // The device's settings as text: the flags select the input settings (video norm, input
    // channel), the format settings (format, frame rate) and the camera properties.
    std::wstring saveDeviceState_(bool input_settings = true, bool format_settings = true,
                                  bool properties = true) const;
    // Applies what the text (JSON, see device_state.h) holds: norm, channel, format, rate, then
    // the properties. A text that is not a device state, or a grabber that is live, changes
    // nothing. False then, and when a value was refused or a field was damaged (the others are
    // still applied); properties the device does not have are skipped.
    bool loadDeviceState(const std::string& state, bool properties = true);

private:
    std::shared_ptr<detail::GrabberImpl> impl_;
};

} // namespace VcapLib
