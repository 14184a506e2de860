#pragma once

// The library's camera property objects. A device offers a collection of items (Exposure, Gain,
// TriggerMode ...), each listed in categories; an item holds elements (Value, Auto, OnePush ...)
// and an element holds interfaces of five kinds: an integer range, an absolute (double) value,
// a switch, a list of strings ("map strings") and a push button.
//
// Objects are handed out by shared pointer (the counted reference); every call returns a Status,
// negative on failure. Indices are 1-based. Items and elements are named by GUIDs (see
// property_guids.h for the ones the library and the camera source share); an interface names
// its kind by a kind GUID and hands out its typed interface through queryInterface.
//
// Threads: every object may be called from any thread, several at once (the program's user
// interface and its re-read threads). An object serialises its own device access and never
// takes the grabber's locks. Objects may outlive the device they came from: once it is closed
// or lost, calls fail with status::device_gone and touch nothing.

#include "vcaplib/guid.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VcapLib {

// The library's status codes: zero or positive is success, negative is failure.
using Status = int32_t;
namespace status {
inline constexpr Status ok = 0;
inline constexpr Status not_implemented = static_cast<Status>(0x80004001);
inline constexpr Status no_interface = static_cast<Status>(0x80004002);
inline constexpr Status fail = static_cast<Status>(0x80004005);
inline constexpr Status out_of_bounds = static_cast<Status>(0x8000000B);
inline constexpr Status invalid_arg = static_cast<Status>(0x80070057);
// The interface cannot be used now (an automatic switch owns the value, trigger mode is off ...).
inline constexpr Status not_available = static_cast<Status>(0x80040201);
// The device the object belongs to was closed or lost.
inline constexpr Status device_gone = static_cast<Status>(0x80040202);
} // namespace status
constexpr bool failed(Status s) { return s < 0; }

// The library's boolean: true has all bits set.
using vbool = int16_t;
inline constexpr vbool vtrue = -1;
inline constexpr vbool vfalse = 0;

// The kind GUIDs an interface reports with getKind.
namespace PropertyInterfaceKind {
inline constexpr GUID range{0x99B44940, 0xBFE1, 0x4083, {0xAD, 0xA1, 0xBE, 0x70, 0x3F, 0x4B, 0x8E, 0x03}};
inline constexpr GUID switch_{0x99B44940, 0xBFE1, 0x4083, {0xAD, 0xA1, 0xBE, 0x70, 0x3F, 0x4B, 0x8E, 0x04}};
inline constexpr GUID button{0x99B44940, 0xBFE1, 0x4083, {0xAD, 0xA1, 0xBE, 0x70, 0x3F, 0x4B, 0x8E, 0x05}};
inline constexpr GUID map_strings{0x99B44940, 0xBFE1, 0x4083, {0xAD, 0xA1, 0xBE, 0x70, 0x3F, 0x4B, 0x8E, 0x06}};
inline constexpr GUID abs_value{0x99B44940, 0xBFE1, 0x4083, {0xAD, 0xA1, 0xBE, 0x70, 0x3F, 0x4B, 0x8E, 0x08}};
} // namespace PropertyInterfaceKind

// Scale codes of an absolute value: how an editor should lay out its range.
namespace PropertyScale {
inline constexpr int32_t linear = 1;
inline constexpr int32_t logarithmic = 2;
} // namespace PropertyScale

// Any interface. Its typed interface (one of the five classes below, asked for by the class's
// IID) gives the values.
class IDevicePropertyInterface {
public:
    virtual ~IDevicePropertyInterface() = default;
    virtual Status getKind(GUID& kind) const = 0;
    // Whether the device lets the interface be used now.
    virtual Status getAvailable(vbool& available) const = 0;
    // Reads the value, limits and default afresh from the device.
    virtual Status update() = 0;
    // The typed interface for iid; status::no_interface when the object does not offer it.
    virtual Status queryInterface(const GUID& iid, std::shared_ptr<IDevicePropertyInterface>& typed) = 0;
};

class IDevicePropertyRange : public IDevicePropertyInterface {
public:
    static constexpr GUID IID = PropertyInterfaceKind::range;
    virtual Status getValue(int32_t& value) const = 0;
    virtual Status setValue(int32_t value) = 0;
    virtual Status getRangeMin(int32_t& value) const = 0;
    virtual Status getRangeMax(int32_t& value) const = 0;
    virtual Status getDefault(int32_t& value) const = 0;
};

class IDevicePropertyAbsoluteValue : public IDevicePropertyInterface {
public:
    static constexpr GUID IID = PropertyInterfaceKind::abs_value;
    virtual Status getValue(double& value) const = 0;
    virtual Status setValue(double value) = 0;
    virtual Status getRangeMin(double& value) const = 0;
    virtual Status getRangeMax(double& value) const = 0;
    virtual Status getDefault(double& value) const = 0;
    // A PropertyScale code.
    virtual Status getScale(int32_t& scale) const = 0;
};

class IDevicePropertySwitch : public IDevicePropertyInterface {
public:
    // The typed switch has an identifier of its own, unlike the other kinds.
    static constexpr GUID IID{0x99B44940, 0xBFE1, 0x4083, {0xAD, 0xA1, 0xBE, 0x70, 0x3F, 0x4B, 0x8E, 0x0A}};
    virtual Status getSwitch(vbool& value) const = 0;
    virtual Status setSwitch(vbool value) = 0;
};

class IDevicePropertyMapStrings : public IDevicePropertyInterface {
public:
    static constexpr GUID IID = PropertyInterfaceKind::map_strings;
    // The selectable entries, in the device's order.
    virtual Status getStrings(std::vector<std::wstring>& strings) const = 0;
    virtual Status getString(std::wstring& value) const = 0;
    virtual Status setString(const std::wstring& value) = 0;
    // The index (0-based, into getStrings) of the default entry.
    virtual Status getDefault(int32_t& index) const = 0;
};

class IDevicePropertyButton : public IDevicePropertyInterface {
public:
    static constexpr GUID IID = PropertyInterfaceKind::button;
    virtual Status push() = 0;
};

// The typed interface of class T, or null.
template <class T>
std::shared_ptr<T> query_interface(IDevicePropertyInterface& object)
{
    std::shared_ptr<IDevicePropertyInterface> typed;
    if (failed(object.queryInterface(T::IID, typed)))
        return nullptr;
    return std::dynamic_pointer_cast<T>(typed);
}

class IDevicePropertyElement {
public:
    virtual ~IDevicePropertyElement() = default;
    virtual Status getGUID(GUID& guid) const = 0;
    virtual Status getName(std::wstring& name) const = 0;
    virtual Status getInterfaceCount(int32_t& count) const = 0;
    virtual Status getInterface(int32_t index, std::shared_ptr<IDevicePropertyInterface>& object) const = 0;
};

class IDevicePropertyItem {
public:
    virtual ~IDevicePropertyItem() = default;
    virtual Status getGUID(GUID& guid) const = 0;
    virtual Status getName(std::wstring& name) const = 0;
    virtual Status getElementCount(int32_t& count) const = 0;
    virtual Status getElement(int32_t index, std::shared_ptr<IDevicePropertyElement>& element) const = 0;
};

// The categories of a collection: names, and for each name the GUIDs of its items as text in
// registry form ("{90D5702E-E43B-4366-AAEB-7A7A10B448B4}"). An item may be in several.
class IDevicePropertyCategories {
public:
    virtual ~IDevicePropertyCategories() = default;
    virtual Status getCategoryNames(std::vector<std::wstring>& names) const = 0;
    virtual Status getItemGUIDs(const std::wstring& category, std::vector<std::wstring>& guids) const = 0;
};

// What Grabber::getAvailableDeviceProperties hands out.
class IDevicePropertyItems {
public:
    virtual ~IDevicePropertyItems() = default;
    virtual Status getCount(int32_t& count) const = 0;
    virtual Status getItem(int32_t index, std::shared_ptr<IDevicePropertyItem>& item) const = 0;
    virtual Status getCategories(std::shared_ptr<IDevicePropertyCategories>& categories) const = 0;
};

} // namespace VcapLib
