/*
 * Drives a camera through the capture library and keeps a process-wide list of the cameras
 * attached. A name from that list goes to open, which finds the device and opens it. start then
 * attaches the frame filter before the library prepares its graph, and each frame travels from the
 * filter through on_frame to image_ready. stop and a lost device both put the sink type and the
 * filter back to their defaults. The open, live and paused states are asked of the library each
 * time rather than mirrored here.
 */
#include "imagesource/oq_imagesource.h"

#include "imagesource/oq_property_interfaces.h"
#include "imagesource/oq_subtype_table.h"
#include "helper/utf8.h"
#include "vcaplib/failure_reason.h"
#include "vcaplib/log.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <iostream>
#include <mutex>
#include <stdexcept>

using namespace cvn_imagesource;

namespace {

// A fixed text followed by the library's reason for the failure, when it gave one.
std::string with_reason(const std::string& text, const VcapLib::FailureReason& reason)
{
    return reason.empty() ? text : fmt::format("{}: {}", text, reason.text());
}

// The process-wide list of attached cameras, rebuilt when the library reports a change.
class global : public VcapLib::GrabberListener {
public:
    static global& instance()
    {
        // Built on the first call, and the language guarantees one construction even when several
        // threads arrive together.
        static global list;
        return list;
    }

    // The listener goes before the members: a notification under way is waited for, and no
    // later one reaches a list that is being destroyed.
    ~global() override { grabber.removeListener(this, VcapLib::GrabberListener::eALL); }

    void deviceListChanged(VcapLib::Grabber&) override { on_device_list_changed(); }
    void on_device_list_changed() { update_device_list(); }

    void update_device_list()
    {
        // Held across the whole rebuild, so copy waits for the finished list and never returns one
        // that is cleared or half filled.
        std::lock_guard lock(list_mutex);
        devices.clear();
        const auto items = grabber.getAvailableVideoCaptureDevices_();
        for (const auto& item : *items) {
            const std::wstring base = item.getBaseName_();
            if (helper::wide_to_utf8(base).find("QZ7") != std::string::npos)
                continue; // service devices are never offered
            devices.push_back(DeviceID{base, helper::utf8_to_wide(device_serial_text(item))});
        }
    }

    std::vector<DeviceID> copy()
    {
        std::lock_guard lock(list_mutex);
        return devices;
    }

private:
    global()
    {
        // Listening starts before the first enumeration, so a camera attached between the two
        // steps still triggers a rebuild. All members exist by now, which a notification needs
        // because it locks the mutex.
        grabber.addListener(this, VcapLib::GrabberListener::eDEVICELISTCHANGED);
        update_device_list();
    }

    std::vector<DeviceID> devices;
    VcapLib::Grabber grabber; // enumerates and listens; never opens a device
    std::mutex list_mutex;
};

void line(const char* text)
{
    // std::endl flushes, so the text is out before the device calls that follow it.
    std::cout << text << std::endl;
}

} // namespace

std::string device_serial_text(const VcapLib::VideoCaptureDeviceItem& device)
{
    int64_t serial = 0;
    if (!device.getSerialNumber(serial))
        return "0";
    // The cast prints a negative serial as its 64-bit two's complement: 6699 gives "1a2b", -1
    // gives sixteen f digits. A reported serial of 0 reads the same as an unknown one.
    return fmt::format("{:x}", static_cast<uint64_t>(serial));
}

void oq_imagesource::init_library()
{
    VcapLib::InitLibrary();
    VcapLib::setLogHandler([](VcapLib::LogLevel level, const std::string& message) {
        switch (level) {
        case VcapLib::LogLevel::info: spdlog::info("VcapLib: {}", message); break;
        case VcapLib::LogLevel::warning: spdlog::warn("VcapLib: {}", message); break;
        case VcapLib::LogLevel::error: spdlog::error("VcapLib: {}", message); break;
        }
    });
    // Touching the list here makes its first enumeration run after the library is initialised and
    // the log handler is in place.
    global::instance();
}

void oq_imagesource::end_library_logging() { VcapLib::setLogHandler(nullptr); }

std::vector<DeviceID> oq_imagesource::get_available_devices()
{
    return global::instance().copy();
}

std::shared_ptr<oq_imagesource> oq_imagesource::create()
{
    return std::shared_ptr<oq_imagesource>(new oq_imagesource());
}

oq_imagesource::oq_imagesource() : m_property_link(std::make_shared<oq_property_link>())
{
    // A plain back pointer, not an owner: the link can outlive this source, so the destructor
    // clears it under the link's mutex.
    m_property_link->source = this;
    m_filter.frame = [this](const VcapLib::IFrame& frame) { on_frame(frame); };
    m_grabber.addListener(this, VcapLib::GrabberListener::eDEVICELOST | VcapLib::GrabberListener::eDEVICELISTCHANGED);
}

oq_imagesource::~oq_imagesource()
{
    // Property interfaces that someone still holds must not call back into a source that is
    // gone; the ones only this source holds end their re-reads before the device closes.
    {
        std::lock_guard lock(m_property_link->mutex);
        m_property_link->source = nullptr;
    }
    property_items.clear();
    if (m_grabber.isDevValid() && m_grabber.isLive())
        m_grabber.stopLive();
    m_grabber.removeListener(this, VcapLib::GrabberListener::eALL);
}

void oq_imagesource::check_device() const
{
    // Tested first, so that a closed device and one that is open but lost give different texts.
    if (!m_grabber.isDevOpen())
        throw std::runtime_error("no device open.");
    if (!m_grabber.isDevValid())
        throw std::runtime_error("device not valid.");
}

void oq_imagesource::reset_sink()
{
    m_grabber.setSinkType(VcapLib::SinkType{});
    m_grabber.setDeviceFrameFilters(nullptr);
}

void oq_imagesource::open(const std::wstring& name)
{
    // The previous device is closed before the lookup, so an unknown name throws with no device
    // open.
    if (m_grabber.isDevOpen()) {
        if (m_grabber.isLive())
            m_grabber.stopLive();
        m_grabber.closeDev();
    }
    // Not filtered: service devices open by name too. A failed open is not thrown, only logged.
    const auto devices = m_grabber.getAvailableVideoCaptureDevices_();
    VcapLib::FailureReason reason;
    const auto log_failure = [&] {
        spdlog::warn("{}", with_reason(fmt::format("Failed to open \"{}\"", helper::wide_to_utf8(name)), reason));
    };
    for (const auto& item : *devices) {
        if (item.getFriendlyName_() == name) {
            m_device_name = item.getFriendlyName_();
            if (m_grabber.openDev(m_device_name))
                update_binning_modes();
            else
                log_failure();
            return;
        }
        // Base name "Cam" with serial 6699 matches "Cam (1a2b)", and with an unknown serial "Cam
        // (0)". Opening by item instead of by name picks the very camera whose serial matched,
        // even when two share a base name. Only the base name is kept for device_name.
        if (item.getBaseName_() + L" (" + helper::utf8_to_wide(device_serial_text(item)) + L")" == name) {
            m_device_name = item.getBaseName_();
            if (m_grabber.openDev(item))
                update_binning_modes();
            else
                log_failure();
            return;
        }
    }
    throw std::runtime_error("Device does not exist.");
}

void oq_imagesource::close()
{
    if (!m_grabber.isDevOpen())
        return;
    // A live device is refused rather than stopped, so callers must call stop first.
    if (m_grabber.isLive())
        throw std::runtime_error("Not available in live mode");
    reset_sink();
    m_grabber.closeDev();
}

void oq_imagesource::start()
{
    line("oq_imagesource::start()");
    check_device();
    if (m_grabber.isLive())
        return;
    VcapLib::FailureReason reason;
    if (!m_grabber.isLivePrepared()) {
        // Sink type and filter are set before prepareLive builds the graph; a graph already
        // prepared is started as it stands.
        m_grabber.setSinkType(VcapLib::SinkType{});
        m_grabber.setDeviceFrameFilters(&m_filter);
        if (!m_grabber.prepareLive(false)) {
            reset_sink();
            throw std::runtime_error(with_reason("failed to prepare graph.", reason));
        }
    }
    if (!m_grabber.startLive(false)) {
        reset_sink();
        throw std::runtime_error(with_reason("Failed to start live.", reason));
    }
}

void oq_imagesource::stop()
{
    line("oq_imagesource::stop()");
    check_device();
    // A graph that is prepared but not yet live is torn down too. The filter is detached only
    // afterwards, once delivery has ended.
    if (m_grabber.isLive() || m_grabber.isLivePrepared())
        m_grabber.stopLive();
    reset_sink();
}

void oq_imagesource::pause()
{
    if (m_grabber.getPauseLive())
        return;
    m_grabber.setPauseLive(true);
}

void oq_imagesource::resume()
{
    if (m_grabber.getPauseLive())
        m_grabber.setPauseLive(false);
}

bool oq_imagesource::is_paused() const
{
    return m_grabber.getPauseLive();
}

std::wstring oq_imagesource::device_name() const
{
    return m_device_name;
}

bool oq_imagesource::is_open() const
{
    return m_grabber.isDevOpen();
}

bool oq_imagesource::is_valid() const
{
    return m_grabber.isDevValid(); // the library's valid is open and not lost
}

bool oq_imagesource::is_live() const
{
    return m_grabber.isLive();
}

std::string oq_imagesource::serial_number() const
{
    return device_serial_text(m_grabber.getDev());
}

void oq_imagesource::on_frame(const VcapLib::IFrame& frame)
{
    const auto& type = frame.getFrameType();
    const oq_subtype_info& info = subtype_info(type.subtype);
    image_descriptor descriptor;
    descriptor.type = info.type;
    descriptor.width = type.dim.cx;
    descriptor.height = type.dim.cy;
    // Rows are taken as packed, without padding: 640 pixels at 3 bytes each give a stride of 1920.
    descriptor.stride = type.dim.cx * info.bytes_per_pixel;
    descriptor.bottom_up = info.bottom_up;
    // Points into the library's frame without copying, so image_ready must finish with the pixels
    // before it returns.
    descriptor.data = frame.getPtr();
    image_ready(descriptor);
}

void oq_imagesource::deviceLost(VcapLib::Grabber&)
{
    on_device_lost();
}

void oq_imagesource::on_device_lost()
{
    // The library has already ended live mode: a lost device is never left live, so the
    // device model can close it.
    reset_sink();
    // Comes last, so the filter is already detached when the owner reacts to the loss.
    device_lost(this);
}
