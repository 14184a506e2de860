#pragma once

// The camera property model, independent of any capture library. An item (Exposure, Gain ...)
// belongs to a category and holds elements (Value, Auto, OnePush ...); an element holds typed
// interfaces of five kinds. The device model finds interfaces by their ids; the property panel
// builds one row per interface.
//
// Ownership: the image source's list holds the items; an item holds its elements and an element
// its interfaces by shared pointer; the parent links are plain back pointers. Whoever keeps an
// element or interface keeps its item alive too (find_property_interface hands out a pointer
// that does).
//
// Threads: the model is used on the user-interface thread, but an implementation may refresh an
// interface from a re-read thread, so every getter, set_value and refresh takes the interface's
// value_mutex. Change callbacks and library calls are made without it.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace cvn_imagesource {

class property_element;
class property_interface;

// property_interface::interface_id of the five kinds.
enum property_kind : int32_t {
    range_kind = 5,
    abs_kind = 6,
    switch_kind = 7,
    list_kind = 8,
    push_kind = 9,
};

class property_item {
public:
    virtual ~property_item() = default;

    std::string name;     // UTF-8
    std::string category; // UTF-8
    int32_t id = 0;       // an item id (item_names)
    std::vector<std::shared_ptr<property_element>> elements;
};

class property_element {
public:
    virtual ~property_element() = default;

    property_item* parent = nullptr;
    std::string name; // UTF-8
    int32_t id = 0;   // an element id (element_names)
    std::vector<std::shared_ptr<property_interface>> interfaces;
};

class property_interface {
public:
    using change_callback = std::function<void(property_interface&)>;

    explicit property_interface(int32_t kind) : interface_id(kind) {}
    property_interface(const property_interface&) = delete;
    property_interface& operator=(const property_interface&) = delete;

    const int32_t interface_id; // a property_kind
    property_element* parent = nullptr;
    // Called with the interface before a value is written and after it was written, on the
    // writing thread. Empty until the owner of the model sets them.
    change_callback before_change;
    change_callback after_change;

    virtual ~property_interface() = default;
    // Whether the device lets the interface be used now; set_value and push do nothing while not.
    virtual bool is_available() const = 0;
    // Reads the value, limits and default from the device; the getters answer from what the
    // last refresh or set_value stored.
    virtual void refresh() {}

protected:
    // Guards the cached values of the implementation.
    mutable std::mutex value_mutex;
};

class property_range : public property_interface {
public:
    property_range() : property_interface(range_kind) {}
    virtual int32_t get_default() const = 0;
    virtual int32_t get_value() const = 0;
    // When available and different from get_value: before_change, cache, write, after_change.
    virtual void set_value(int32_t value) = 0;
    virtual int32_t get_min() const = 0;
    virtual int32_t get_max() const = 0;
    // The editing increment, whatever the device's own.
    virtual int32_t get_step() const { return 1; }
};

class property_abs : public property_interface {
public:
    property_abs() : property_interface(abs_kind) {}
    virtual float get_default() const = 0;
    virtual float get_value() const = 0;
    // As the range's; a NaN on either side counts as a different value.
    virtual void set_value(float value) = 0;
    virtual float get_min() const = 0;
    virtual float get_max() const = 0;
    virtual float get_step() const { return 1.0f; }

    // 1 or 0, fixed when the interface is built; an editor lays the range out logarithmically
    // when it is 0.
    int32_t scale_flag = 1;
};

class property_switch : public property_interface {
public:
    property_switch() : property_interface(switch_kind) {}
    virtual bool get_default() const = 0;
    virtual bool get_value() const = 0;
    virtual void set_value(bool value) = 0;
};

class property_list : public property_interface {
public:
    property_list() : property_interface(list_kind) {}
    virtual std::string get_default() const = 0;
    virtual std::string get_value() const = 0;
    virtual void set_value(std::string value) = 0;
    // A copy of values.
    virtual std::vector<std::string> get_values() const
    {
        std::lock_guard lock(value_mutex);
        return values;
    }

    // The selectable entries (UTF-8), in the device's order; set when the interface is built.
    std::vector<std::string> values;
};

class property_push : public property_interface {
public:
    property_push() : property_interface(push_kind) {}
    // When available: before_change, press the button, after_change.
    virtual void push() = 0;
};

// The interface (item_id, element_id, interface_id): the first item with that id, its first
// element with that id, that element's first interface of that kind; null when any step finds
// nothing. The pointer shares ownership of the item, so the interface stays usable while held.
std::shared_ptr<property_interface> find_property_interface(const std::vector<std::shared_ptr<property_item>>& items,
                                                            int32_t item_id, int32_t element_id, int32_t interface_id);

// The interface found as above, as its kind's class (null when it is not of that class).
template <class T>
std::shared_ptr<T> find_property(const std::vector<std::shared_ptr<property_item>>& items, int32_t item_id,
                                 int32_t element_id, int32_t interface_id)
{
    return std::dynamic_pointer_cast<T>(find_property_interface(items, item_id, element_id, interface_id));
}

} // namespace cvn_imagesource
