#pragma once

// The image source for cameras, on the capture library.
//
// Driven from the user-interface thread. Frames arrive through the frame filter on the
// library's streaming thread and go to image_ready without a copy; a lost device is reported
// through device_lost on the library's notification thread. stop, pause, close and open wait
// for a frame delivery under way, so their caller must not hold a lock that image_ready takes.

#include "imagesource/device_id.h"
#include "imagesource/imagesource_base.h"
#include "imagesource/oq_image_ready_filter.h"
#include "vcaplib/grabber.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

struct oq_property_link;

class oq_imagesource : public cvn_imagesource::imagesource_base, public VcapLib::GrabberListener {
public:
    // Starts the capture library and the process-wide device list. Called once by start-up,
    // before any source exists.
    static void init_library();
    // The program's end, before its logger goes: the capture library, whose threads live on
    // among the static objects, reports to standard error from then on. Returns once no report
    // of the library is under way in the program's logger.
    static void end_library_logging();
    // A copy of the attached cameras, in the library's order, without service devices (those
    // whose base name holds "QZ7"). Creates the device list on first use, from any thread.
    static std::vector<cvn_imagesource::DeviceID> get_available_devices();
    static std::shared_ptr<oq_imagesource> create();

    // The device state of a camera source as text (UTF-8): video norm, input channel, format,
    // frame rate and camera properties; empty for a null source.
    static std::string save_device_state(oq_imagesource* source);
    // Hands the text to the library (whether it took it is not reported) and rebuilds the
    // binning table, since the format may have changed. A null source: nothing.
    static void load_device_state(const std::string& text, oq_imagesource* source);

    ~oq_imagesource() override;

    // Rebuilds property_items from the device's property objects (empty when it has none).
    void refresh_properties() override;
    // The interval of the re-reads after a push or switch change (1000 ms); tests shorten it.
    void set_property_reread_interval(std::chrono::milliseconds interval);
    // Opens by friendly name or by display name (base name and serial text); a failing
    // library open is not an error (is_valid tells). Throws "Device does not exist." when no
    // attached device matches; the previous device is closed in every case.
    void open(const std::wstring& name) override;
    // Refused while live.
    void close() override;
    void start() override;
    void stop() override;
    void pause() override;
    void resume() override;
    bool is_paused() const override;
    std::wstring device_name() const override;
    bool is_open() const override;
    bool is_valid() const override;
    bool is_live() const override;
    std::string serial_number() const override;

    std::vector<cvn_imagesource::video_format_info> get_videoformats() override;
    cvn_imagesource::video_format_info get_videoformat() override;
    void set_videoformat(const std::string& name) override;

    bool has_videonorms() override;
    std::vector<std::string> get_videonorms() override;
    void set_videonorm(const std::string& name) override;
    std::string get_videonorm() override;

    bool has_inputchannels() override;
    std::vector<std::string> get_inputchannels() override;
    void set_inputchannel(const std::string& name) override;
    std::string get_inputchannel() override;

    bool has_binning_modes() override;
    std::vector<cvn_imagesource::binning_mode> get_binning_modes() override;
    cvn_imagesource::binning_mode get_binning_mode() override;
    void set_binning_mode(const cvn_imagesource::binning_mode& mode) override;

    std::vector<float> get_framerates() override;
    float get_framerate() override;
    void set_framerate(float rate) override;

    // The frame filter's callable: the frame as a descriptor into the library's buffer, handed
    // to image_ready. Streaming thread.
    void on_frame(const VcapLib::IFrame& frame);

    // The library's device-lost notification.
    void deviceLost(VcapLib::Grabber& caller) override;

private:
    friend void make_property_item(oq_imagesource& source,
                                   const std::shared_ptr<VcapLib::IDevicePropertyItem>& library,
                                   const std::string& category);

    oq_imagesource();

    // "no device open." or "device not valid." unless a valid device is open.
    void check_device() const;
    // Gives the grabber an empty sink type and no frame filter.
    void reset_sink();
    void on_device_lost();
    // Rebuilds the binning table from the device's format descriptions.
    void update_binning_modes();

    oq_image_ready_filter m_filter;
    VcapLib::Grabber m_grabber;
    std::wstring m_device_name;
    std::map<uint32_t, cvn_imagesource::binning_mode> m_binning_modes;
    cvn_imagesource::binning_mode m_binning_mode{1, 1, 1};
    // Lets the property interfaces reach this source's change callbacks while it lives.
    std::shared_ptr<oq_property_link> m_property_link;
};

// The serial text of a device: lower-case hexadecimal without prefix or leading zeros, a
// negative number as its 16-digit two's complement, "0" when it cannot be read.
std::string device_serial_text(const VcapLib::VideoCaptureDeviceItem& device);
