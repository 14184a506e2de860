#pragma once

// The controls of an open V4L2 device, enumerated once per open device, and how they map to
// the library's property items: the common camera controls onto the items the program knows
// (brightness, gain with its automatic switch, exposure in seconds ...), every other control
// onto an item of its own with the id 0 ("Unknown"). Availability follows the automatic
// switches from the cached switch values, so a switch change needs no new enumeration.
//
// Thread-safe: the user-interface thread and property re-read threads may call it at once.

#include "vcaplib/v4l2/device_file.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VcapLib::v4l2 {

// The kind codes of the property interfaces.
enum class InterfaceKind { range = 5, absolute = 6, toggle = 7, list = 8, push = 9 };

// Item and element ids of the property model that the controls map to.
namespace ItemId {
enum : int {
    Unknown = 0, Hue = 20, Saturation = 21, WhiteBalance = 22, Brightness = 23, Contrast = 25, Gain = 26,
    Exposure = 27, Focus = 28, Gamma = 29, Sharpness = 30, BacklightCompensation = 32, Pan = 39, Iris = 40,
    Tilt = 46, Zoom = 49,
};
}
namespace ElementId {
enum : int { Auto = 0, OnePush = 1, Value = 2, WhiteBalanceRed = 108, WhiteBalanceBlue = 110 };
}

struct MenuEntry {
    uint32_t index;
    std::string name;
};

// One control as the driver describes it, with its cached value.
struct Control {
    uint32_t id = 0;
    uint32_t type = 0; // V4L2_CTRL_TYPE_*
    std::string name;
    int32_t minimum = 0, maximum = 0, step = 1, default_value = 0;
    uint32_t flags = 0; // V4L2_CTRL_FLAG_*, as last queried
    std::vector<MenuEntry> menu; // the entries the device offers
    int32_t value = 0;
    std::string category; // the name of the control's class ("User Controls")
};

struct PropertyInterfaceInfo {
    InterfaceKind kind;
    uint32_t control;
};
struct PropertyElementInfo {
    int id;
    std::string name;
    std::vector<PropertyInterfaceInfo> interfaces;
};
struct PropertyItemInfo {
    int id;
    std::string name;
    std::string category;
    std::vector<PropertyElementInfo> elements;
};

// Exposure as the library hands it out: seconds. The driver's absolute exposure counts 100 µs.
inline constexpr double exposure_unit_seconds = 100e-6;

class ControlSet {
public:
    // Enumerates the device's controls (disabled ones and kinds no item can show are left out).
    explicit ControlSet(std::shared_ptr<DeviceFile> file);

    // The items, built once: ids, names, categories, elements and interfaces.
    const std::vector<PropertyItemInfo>& items() const { return items_; }
    std::optional<Control> control(uint32_t id) const;

    // False for read-only and inactive controls, and for values their automatic switch now
    // sets (gain while automatic gain is on, exposure while automatic exposure is on ...).
    bool available(uint32_t id) const;

    struct Range {
        int32_t value, minimum, maximum, default_value;
    };
    struct Absolute {
        double value, minimum, maximum, default_value;
    };
    struct Toggle {
        bool value, default_value;
    };
    struct List {
        std::vector<std::string> values;
        std::string value;
        int default_index;
    };
    // Each read asks the device for the value (and the control's flags); nothing on failure.
    std::optional<Range> read_range(uint32_t id);
    std::optional<Absolute> read_absolute(uint32_t id);
    std::optional<Toggle> read_toggle(uint32_t id);
    std::optional<List> read_list(uint32_t id);
    // Each write refuses an interface that is not available and reports the device's answer.
    bool write_range(uint32_t id, int32_t value);
    bool write_absolute(uint32_t id, double value);
    bool write_toggle(uint32_t id, bool on);
    bool write_list(uint32_t id, const std::string& entry);
    bool push(uint32_t id);


private:
    void enumerate();
    void build_items();
    Control* find_locked(uint32_t id);
    const Control* find_locked(uint32_t id) const;
    bool available_locked(const Control& c) const;
    bool refresh_locked(Control& c);
    bool write_locked(Control& c, int32_t value);

    std::shared_ptr<DeviceFile> file_;
    mutable std::mutex mutex_;
    std::vector<Control> controls_;
    std::vector<PropertyItemInfo> items_;
};

} // namespace VcapLib::v4l2
