/*
 * Connects the property model to the capture library's property objects: ranges, absolute values,
 * switches, string lists and push buttons. Each interface with a value keeps a cached copy under
 * value_mutex; getters read the copy, refresh fills it from the device, and set_value changes it
 * first and the device second. A write counter lets a refresh notice that a write overtook it.
 * Library failures become exceptions, which the write path catches, reports and answers by reading
 * the device again. Switches and buttons also re-read their whole item, at once and then several
 * times from a polling thread, which has to be stopped before the interface goes.
 */
#include "imagesource/oq_property_interfaces.h"

#include "helper/utf8.h"
#include "imagesource/oq_property_item.h"

#include <fmt/format.h>
#include <spdlog/spdlog.h>

#include <iostream>

using namespace cvn_imagesource;
using VcapLib::failed;

// The cast to unsigned makes a negative status print as its bit pattern: -1 appears as 0xFFFFFFFF.
oq_property_error::oq_property_error(VcapLib::Status status)
    : std::runtime_error(fmt::format("capture library status 0x{:08X}", static_cast<uint32_t>(status))),
      status_(status)
{
}

// Turns a failing status into an exception, so that a failed library write takes the same way
// through attempt as a callback that throws.
void check_status(VcapLib::Status status)
{
    if (failed(status))
        throw oq_property_error(status);
}

namespace {

// A query that fails counts as not available, so writes and pushes are then left out without an
// error.
bool library_available(const VcapLib::IDevicePropertyInterface& object)
{
    VcapLib::vbool available = VcapLib::vfalse;
    return !failed(object.getAvailable(available)) && available == VcapLib::vtrue;
}

// The way up is interface, element, item. An interface not yet attached to both has nothing to
// re-read.
void reread_parent_item(const property_interface& object)
{
    if (object.parent && object.parent->parent)
        reread_item(*object.parent->parent);
}

// Gives "item / element" for the log, with "?" for a part that is not attached.
std::string place(const property_interface& object)
{
    if (!object.parent)
        return "?";
    return (object.parent->parent ? object.parent->parent->name : std::string("?")) + " / " + object.parent->name;
}

// Runs a write. When it (or a change callback) throws, the user sees the line and the log keeps
// why; then recover puts a value into the cache the device really holds.
template <class Write, class Recover>
void attempt(const property_interface& object, const char* line, Write&& write, Recover&& recover)
{
    // The reason is copied out because the exception object ends with its handler, before the log
    // line is written.
    std::string why;
    try {
        write();
        return;
    } catch (const std::exception& e) {
        why = e.what();
    } catch (...) {
        why = "unknown error";
    }
    std::cout << line << std::endl;
    spdlog::warn("{} {}: {}", line, place(object), why);
    // An exception from the recovery ends here, so a caller of set_value or push does not see it.
    try {
        recover();
    } catch (...) {
        // Nothing better is known than what the cache holds.
    }
}

// What every set_value does: nothing unless the interface is available and the value is new (a
// NaN equals nothing, so it is always written); then before_change and the new value into the
// cache, counted so that a re-read under way keeps it; then write, which writes the library and
// does what follows (after_change among it). When any of that throws, the line is printed and
// the cache gets the value the device holds now, or the one it had when that cannot be read.
template <class Value, class Write, class ReadDevice>
void write_value(property_interface& object, std::mutex& mutex, Value& cached, uint64_t& writes, Value value,
                 Write&& write, ReadDevice&& read_device)
{
    if (!object.is_available())
        return;
    Value previous{};
    {
        // The lock covers only the comparison and the copy. It must be free again before the
        // callbacks and the library write run: a callback may call get_value, which locks the same
        // non-recursive mutex and would block for good.
        std::lock_guard lock(mutex);
        if (value == cached)
            return;
        previous = cached;
    }
    attempt(
        object, "Error setting property.",
        [&] {
            // Runs while the cache still holds the old value. If it throws, the device has not
            // been written.
            if (object.before_change)
                object.before_change(object);
            {
                std::lock_guard lock(mutex);
                // Value and counter change under one lock. Example: a refresh notes counter 4 and
                // reads 10 from the device; a write then stores 20 and makes the counter 5; the
                // refresh finds 5 instead of 4 and drops its 10.
                cached = value;
                ++writes;
            }
            write();
        },
        [&] {
            // A failing status leaves this empty, and so does an exception; in both cases the
            // previous value goes back into the cache.
            std::optional<Value> now;
            try {
                now = read_device();
            } catch (...) {
            }
            std::lock_guard lock(mutex);
            cached = now ? std::move(*now) : std::move(previous);
        });
}

// The next re-read series of an interface: the item at once has already been re-read; this
// re-reads it five more times, one interval apart.
void start_reread_series(helper::polling_thread& poller, std::atomic<int32_t>& count, const property_interface& object,
                         const oq_property_link& link)
{
    // The old series ends before the count starts again, so none of its rounds counts into the
    // new one.
    poller.stop();
    count = 0;
    // The callable holds references to the interface and its counter, so both must outlive the
    // series; the destructors stop the poller for that reason. The interval is read once here, so
    // a changed one applies from the next series.
    poller.start(
        [&object, &count] {
            reread_parent_item(object);
            // Rounds 1 to 4 ask for another one and round 5 ends the series.
            return ++count < 5 ? helper::polling_thread::result::again : helper::polling_thread::result::done;
        },
        link.reread_interval_ms.load());
}

// Reads value, minimum, maximum and default in that order until one fails; how many were read.
template <class Library, class T>
int read_in_order(const Library& library, T (&got)[4])
{
    // The result tells how many leading entries of got are valid: when the maximum cannot be read
    // it is 2, and the caller takes over value and minimum only.
    if (failed(library.getValue(got[0])))
        return 0;
    if (failed(library.getRangeMin(got[1])))
        return 1;
    if (failed(library.getRangeMax(got[2])))
        return 2;
    return failed(library.getDefault(got[3])) ? 3 : 4;
}

// The fixed default of a switch: the library offers none.
bool switch_default(const property_interface& object)
{
    const property_element* element = object.parent;
    if (!element)
        return false;
    if (element->id == 0 || element->id == 7) // Auto, AutoMaxValueAuto
        return true;
    // -1 stands for a missing item and equals none of the ids below.
    const int32_t item = element->parent ? element->parent->id : -1;
    return item == 33 || item == 37 || item == 38; // Highlightreduction, IRCutFilter, PartialScanOffset
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Range and absolute value

template <class Model, class Library, class Value, class LibraryValue>
oq_bounded_interface<Model, Library, Value, LibraryValue>::oq_bounded_interface(property_element* element,
                                                                              std::shared_ptr<Library> library)
    : library_interface(std::move(library))
{
    // The parent is set before the first refresh, so the interface is attached by the time values
    // arrive.
    this->parent = element;
    refresh();
}

template <class Model, class Library, class Value, class LibraryValue>
bool oq_bounded_interface<Model, Library, Value, LibraryValue>::is_available() const
{
    return library_available(*library_interface);
}

template <class Model, class Library, class Value, class LibraryValue>
void oq_bounded_interface<Model, Library, Value, LibraryValue>::refresh()
{
    try {
        uint64_t writes = 0;
        {
            // The counter is noted before the device is read, and the lock is released during the
            // library calls, so getters do not wait for the device.
            std::lock_guard lock(this->value_mutex);
            writes = writes_;
        }
        library_interface->update();
        LibraryValue got[4] = {};
        const int n = read_in_order(*library_interface, got);
        std::lock_guard lock(this->value_mutex);
        // Only the value can be outdated by a write; the limits and the default are taken over in
        // either case.
        if (n > 0 && writes == writes_)
            value_ = static_cast<Value>(got[0]);
        if (n > 1)
            min_ = static_cast<Value>(got[1]);
        if (n > 2)
            max_ = static_cast<Value>(got[2]);
        if (n > 3)
            default_ = static_cast<Value>(got[3]);
    } catch (...) {
        // A refresh that fails keeps what it had.
    }
}

// Asks the device and leaves the cache alone; set_value uses it to recover after a failed write.
template <class Model, class Library, class Value, class LibraryValue>
std::optional<Value> oq_bounded_interface<Model, Library, Value, LibraryValue>::read_device_value() const
{
    library_interface->update();
    LibraryValue value{};
    if (failed(library_interface->getValue(value)))
        return std::nullopt;
    return static_cast<Value>(value);
}

template <class Model, class Library, class Value, class LibraryValue>
Value oq_bounded_interface<Model, Library, Value, LibraryValue>::get_default() const
{
    std::lock_guard lock(this->value_mutex);
    return default_;
}

// Returns the cached value without a library call; it is as recent as the last refresh or write.
template <class Model, class Library, class Value, class LibraryValue>
Value oq_bounded_interface<Model, Library, Value, LibraryValue>::get_value() const
{
    std::lock_guard lock(this->value_mutex);
    return value_;
}

template <class Model, class Library, class Value, class LibraryValue>
Value oq_bounded_interface<Model, Library, Value, LibraryValue>::get_min() const
{
    std::lock_guard lock(this->value_mutex);
    return min_;
}

template <class Model, class Library, class Value, class LibraryValue>
Value oq_bounded_interface<Model, Library, Value, LibraryValue>::get_max() const
{
    std::lock_guard lock(this->value_mutex);
    return max_;
}

// The value is not compared with min_ and max_ here. If the library refuses it with a failing
// status, check_status throws, and the cache goes back to what the device reports.
template <class Model, class Library, class Value, class LibraryValue>
void oq_bounded_interface<Model, Library, Value, LibraryValue>::set_value(Value value)
{
    write_value(
        *this, this->value_mutex, value_, writes_, value,
        [&] {
            check_status(library_interface->setValue(static_cast<LibraryValue>(value)));
            if (this->after_change)
                this->after_change(*this);
        },
        [&] { return read_device_value(); });
}

// The member templates are defined in this file only, so other files can link against just these
// two forms. The second caches float while the library works with double: reads are narrowed and
// writes widened.
template class oq_bounded_interface<property_range, VcapLib::IDevicePropertyRange, int32_t, int32_t>;
template class oq_bounded_interface<property_abs, VcapLib::IDevicePropertyAbsoluteValue, float, double>;

oq_abs_interface::oq_abs_interface(property_element* element,
                                   std::shared_ptr<VcapLib::IDevicePropertyAbsoluteValue> library)
    : oq_bounded_interface(element, std::move(library))
{
    int32_t scale = 0;
    const bool read = !failed(library_interface->getScale(scale));
    // 0 means logarithmic. Any other scale gives 1, and so does a scale that cannot be read.
    scale_flag = read && scale == VcapLib::PropertyScale::logarithmic ? 0 : 1;
}

// ---------------------------------------------------------------------------------------------
// Switch

oq_switch_interface::oq_switch_interface(property_element* element,
                                         std::shared_ptr<VcapLib::IDevicePropertySwitch> library,
                                         std::shared_ptr<oq_property_link> link)
    : library_interface(std::move(library)), link_(std::move(link))
{
    parent = element;
    refresh();
}

// Stopping comes first, while the members that a running round uses still exist.
oq_switch_interface::~oq_switch_interface()
{
    stop_rereads();
}

void oq_switch_interface::stop_rereads()
{
    reread_poller.stop();
}

bool oq_switch_interface::is_available() const
{
    return library_available(*library_interface);
}

void oq_switch_interface::refresh()
{
    try {
        uint64_t writes = 0;
        {
            std::lock_guard lock(value_mutex);
            writes = writes_;
        }
        const std::optional<bool> value = read_device_value();
        if (!value)
            return;
        // The default follows from the element and item ids alone, so it is worked out before the
        // lock is taken.
        const bool def = switch_default(*this);
        std::lock_guard lock(value_mutex);
        if (writes == writes_)
            value_ = *value;
        default_ = def;
    } catch (...) {
    }
}

std::optional<bool> oq_switch_interface::read_device_value() const
{
    library_interface->update();
    VcapLib::vbool value = VcapLib::vfalse;
    if (failed(library_interface->getSwitch(value)))
        return std::nullopt;
    return value == VcapLib::vtrue;
}

bool oq_switch_interface::get_default() const
{
    std::lock_guard lock(value_mutex);
    return default_;
}

bool oq_switch_interface::get_value() const
{
    std::lock_guard lock(value_mutex);
    return value_;
}

// The item is re-read before after_change runs, so the callback finds the new state of the
// neighbouring values. The series starts last: if after_change throws, no new series begins, and
// the cache takes the switch position the device reports.
void oq_switch_interface::set_value(bool value)
{
    write_value(
        *this, value_mutex, value_, writes_, value,
        [&] {
            check_status(library_interface->setSwitch(value ? VcapLib::vtrue : VcapLib::vfalse));
            // An automatic switch changes what its item's other values are and may do: the item
            // is read at once and again while the camera settles.
            reread_parent_item(*this);
            if (after_change)
                after_change(*this);
            start_reread_series(reread_poller, reread_count_, *this, *link_);
        },
        [&] { return read_device_value(); });
}

// ---------------------------------------------------------------------------------------------
// List

oq_list_interface::oq_list_interface(property_element* element,
                                     std::shared_ptr<VcapLib::IDevicePropertyMapStrings> library)
    : library_interface(std::move(library))
{
    parent = element;
    std::vector<std::wstring> strings;
    // Without its strings a list is of no use, so a failure here leaves the constructor as an
    // exception. The choices are read this once; refresh renews only the value and the default.
    check_status(library_interface->getStrings(strings));
    for (const auto& s : strings)
        values.push_back(helper::wide_to_utf8(s));
    refresh();
}

bool oq_list_interface::is_available() const
{
    return library_available(*library_interface);
}

void oq_list_interface::refresh()
{
    try {
        uint64_t writes = 0;
        {
            std::lock_guard lock(value_mutex);
            writes = writes_;
        }
        library_interface->update();
        // An unavailable list keeps its last value and default.
        if (!is_available())
            return;
        std::wstring current;
        if (failed(library_interface->getString(current)))
            return;
        std::string value = helper::wide_to_utf8(current);
        {
            // The value is stored before the default is looked up, so a failure further down does
            // not lose it.
            std::lock_guard lock(value_mutex);
            if (writes == writes_)
                value_ = std::move(value);
        }
        std::vector<std::wstring> strings;
        int32_t index = 0;
        if (failed(library_interface->getStrings(strings)) || failed(library_interface->getDefault(index)))
            return;
        // The library gives the default as an index into its strings: with three strings 0 to 2
        // are usable, and any other index keeps the old default. The negative test must precede
        // the cast, which would turn -1 into a huge number.
        if (index < 0 || static_cast<size_t>(index) >= strings.size())
            return;
        std::string def = helper::wide_to_utf8(strings[static_cast<size_t>(index)]);
        std::lock_guard lock(value_mutex);
        default_ = std::move(def);
    } catch (...) {
    }
}

std::optional<std::string> oq_list_interface::read_device_value() const
{
    library_interface->update();
    std::wstring current;
    if (failed(library_interface->getString(current)))
        return std::nullopt;
    return helper::wide_to_utf8(current);
}

std::string oq_list_interface::get_default() const
{
    std::lock_guard lock(value_mutex);
    return default_;
}

std::string oq_list_interface::get_value() const
{
    std::lock_guard lock(value_mutex);
    return value_;
}

// The text is not looked up in values; whether it names a valid choice is for the library to
// decide, and a failing status restores the cache.
void oq_list_interface::set_value(std::string value)
{
    write_value(
        *this, value_mutex, value_, writes_, value,
        [&] {
            check_status(library_interface->setString(helper::utf8_to_wide(value)));
            if (after_change)
                after_change(*this);
        },
        [&] { return read_device_value(); });
}

// ---------------------------------------------------------------------------------------------
// Push button

oq_push_interface::oq_push_interface(property_element* element,
                                     std::shared_ptr<VcapLib::IDevicePropertyButton> library,
                                     std::shared_ptr<oq_property_link> link)
    : library_interface(std::move(library)), link_(std::move(link))
{
    // A button has no value to cache, so there is no first refresh.
    parent = element;
}

oq_push_interface::~oq_push_interface()
{
    stop_rereads();
}

void oq_push_interface::stop_rereads()
{
    reread_poller.stop();
}

bool oq_push_interface::is_available() const
{
    return library_available(*library_interface);
}

// Shares the error handling of the value writes, but its recovery is empty because there is no
// cached value to restore. Unlike in the switch, the series starts before after_change, so it
// keeps running even when that callback throws.
void oq_push_interface::push()
{
    if (!is_available())
        return;
    attempt(
        *this, "Error pushing property.",
        [&] {
            if (before_change)
                before_change(*this);
            check_status(library_interface->push());
            // A button (one-push white balance, a trigger) changes values of its item: read it
            // at once and again while the camera settles.
            reread_parent_item(*this);
            start_reread_series(reread_poller, reread_count_, *this, *link_);
            if (after_change)
                after_change(*this);
        },
        [] {});
}
