#pragma once

// The camera source's property interfaces over the capture library's property objects: one
// class per kind, each holding a counted reference to its library interface and the values the
// last refresh or set_value stored. Getters answer from those values and never reach the
// device; refresh reads the device outside the interface's lock and stores under it.
//
// A push, or a change of a switch, re-reads the whole item at once and then five more times a
// second apart on the interface's re-read thread (the series). Destroying a switch or push
// interface ends its series first. A failed write prints "Error setting property." (a failed
// push "Error pushing property.") to standard output, logs a warning, and puts back the value
// the device holds (or, when that cannot be read, the value cached before).

#include "helper/polling_thread.h"
#include "imagesource/property_model.h"
#include "vcaplib/properties.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>

namespace cvn_imagesource {
class imagesource_base;
}

// A library call that failed, with the library's status.
class oq_property_error : public std::runtime_error {
public:
    explicit oq_property_error(VcapLib::Status status);
    VcapLib::Status status() const { return status_; }

private:
    VcapLib::Status status_;
};

// Throws oq_property_error for a negative status.
void check_status(VcapLib::Status status);

// What the property objects of one camera source share with it: the source, for its change
// callbacks, while it lives (the source clears it when it goes), and the interval of the
// re-read series (1000 ms; tests shorten it).
struct oq_property_link {
    std::mutex mutex;
    cvn_imagesource::imagesource_base* source = nullptr;
    std::atomic<int64_t> reread_interval_ms{1000};
};

// What the camera source's interfaces have beyond the model.
class oq_property_interface {
public:
    virtual ~oq_property_interface() = default;
    // Reads the interface afresh from the library (a push button has nothing to read).
    virtual void reread() = 0;
    // Ends the re-read series and waits for its thread (switch and push).
    virtual void stop_rereads() {}
};

// Range and absolute-value interfaces: a value with a minimum, a maximum and a default, kept
// as Value and exchanged with the library as LibraryValue.
template <class Model, class Library, class Value, class LibraryValue>
class oq_bounded_interface : public Model, public oq_property_interface {
public:
    oq_bounded_interface(cvn_imagesource::property_element* parent, std::shared_ptr<Library> library);

    bool is_available() const override;
    void refresh() override;
    void reread() override { refresh(); }
    Value get_default() const override;
    Value get_value() const override;
    void set_value(Value value) override;
    Value get_min() const override;
    Value get_max() const override;

protected:
    const std::shared_ptr<Library> library_interface;

private:
    // The value the device holds now (nothing when it cannot be read).
    std::optional<Value> read_device_value() const;

    Value value_{}, min_{}, max_{}, default_{};
    uint64_t writes_ = 0; // set_value calls; a refresh that raced one keeps the written value
};

class oq_range_interface final
    : public oq_bounded_interface<cvn_imagesource::property_range, VcapLib::IDevicePropertyRange, int32_t, int32_t> {
public:
    using oq_bounded_interface::oq_bounded_interface;
};

// Values are kept as the nearest float.
class oq_abs_interface final
    : public oq_bounded_interface<cvn_imagesource::property_abs, VcapLib::IDevicePropertyAbsoluteValue, float, double> {
public:
    oq_abs_interface(cvn_imagesource::property_element* parent,
                     std::shared_ptr<VcapLib::IDevicePropertyAbsoluteValue> library);
};

class oq_switch_interface final : public cvn_imagesource::property_switch, public oq_property_interface {
public:
    oq_switch_interface(cvn_imagesource::property_element* parent,
                        std::shared_ptr<VcapLib::IDevicePropertySwitch> library, std::shared_ptr<oq_property_link> link);
    ~oq_switch_interface() override;

    bool is_available() const override;
    void refresh() override;
    void reread() override { refresh(); }
    void stop_rereads() override;
    bool get_default() const override;
    bool get_value() const override;
    void set_value(bool value) override;

    // Re-reads made by the running (or last) series.
    int32_t reread_count() const { return reread_count_.load(); }
    // Lets the series' next re-read come at once instead of after its interval (tests).
    void advance_rereads() { reread_poller.advance(); }

private:
    std::optional<bool> read_device_value() const;

    const std::shared_ptr<VcapLib::IDevicePropertySwitch> library_interface;
    const std::shared_ptr<oq_property_link> link_;
    bool value_ = false, default_ = false;
    uint64_t writes_ = 0;
    std::atomic<int32_t> reread_count_{0};
    helper::polling_thread reread_poller;
};

class oq_list_interface final : public cvn_imagesource::property_list, public oq_property_interface {
public:
    oq_list_interface(cvn_imagesource::property_element* parent,
                      std::shared_ptr<VcapLib::IDevicePropertyMapStrings> library);

    bool is_available() const override;
    void refresh() override;
    void reread() override { refresh(); }
    std::string get_default() const override;
    std::string get_value() const override;
    void set_value(std::string value) override;

private:
    std::optional<std::string> read_device_value() const;

    const std::shared_ptr<VcapLib::IDevicePropertyMapStrings> library_interface;
    std::string value_, default_;
    uint64_t writes_ = 0;
};

class oq_push_interface final : public cvn_imagesource::property_push, public oq_property_interface {
public:
    oq_push_interface(cvn_imagesource::property_element* parent,
                      std::shared_ptr<VcapLib::IDevicePropertyButton> library, std::shared_ptr<oq_property_link> link);
    ~oq_push_interface() override;

    bool is_available() const override;
    void reread() override {}
    void stop_rereads() override;
    void push() override;

    int32_t reread_count() const { return reread_count_.load(); }
    void advance_rereads() { reread_poller.advance(); }

private:
    const std::shared_ptr<VcapLib::IDevicePropertyButton> library_interface;
    const std::shared_ptr<oq_property_link> link_;
    std::atomic<int32_t> reread_count_{0};
    helper::polling_thread reread_poller;
};
