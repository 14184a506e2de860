/*
 * Turns the property part of a device's CameraModel into property objects whose functions work on
 * one shared State. The constructor first gives every interface a slot for its live value, then
 * builds the objects, which refer to their slots by index. Reads, writes and pushes lock the
 * State, check that the device is present and not told to fail, and then touch the slots. Trigger
 * mode and software triggers are passed on to the stream through the device's StepControl. Closing
 * marks the State as gone, after which those calls report device_gone.
 */
#include "vcaplib/sim/properties.h"

#include "vcaplib/property_guids.h"
#include "vcaplib/property_objects.h"
#include "vcaplib/sim/backend.h"
#include "vcaplib/text.h"

#include <algorithm>
#include <cmath>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace VcapLib::sim {

// Held by shared_ptr from SimProperties and from the functions inside the property objects, so it
// can outlive SimProperties. Where both locks are needed, mutex is taken before StepControl's
// mutex; keep that order, or two threads can deadlock.
struct SimProperties::State {
    struct Slot {
        // Points into device->model.properties. The device member keeps that storage alive, but
        // changing those vectors while a State exists would leave this dangling.
        const PropertyInterfaceModel* model;
        size_t item;
        double number = 0;  // range, absolute value, switch (0 or 1)
        std::string text;   // list
    };

    explicit State(std::shared_ptr<SimDevice> d) : device(std::move(d)) {}

    std::shared_ptr<SimDevice> device;
    std::mutex mutex;
    bool gone = false;
    // Ordered by item, element and interface. The list is complete before any function is made and
    // does not grow afterwards, so an index stays valid.
    std::vector<Slot> slots;
    std::vector<std::optional<size_t>> auto_switch; // per item: the slot of its automatic switch

    // mutex held
    Status check(bool write) const
    {
        // Tested before the faults, so a closed device reports device_gone even when a fault is
        // set.
        if (gone)
            return status::device_gone;
        if (device->fault(write ? Fault::property_writes : Fault::property_reads))
            return status::fail;
        return status::ok;
    }

    // mutex held
    bool trigger_on_locked() const
    {
        // The first slot with the role decides; a camera without one is never in trigger mode.
        for (const auto& s : slots)
            if (s.model->role == PropertyRole::trigger_mode)
                return is_on(s);
        return false;
    }

    static bool is_on(const Slot& s)
    {
        return s.model->kind == PropertyInterfaceKind::map_strings ? s.text == "On" : s.number != 0;
    }

    // mutex held
    bool available_locked(size_t i) const
    {
        const Slot& s = slots[i];
        // An item without an automatic switch leaves its gated values available. Availability
        // restricts writes and pushes only: with Exposure's Auto on, its value can still be read.
        if (s.model->gated_by_auto) {
            const auto& a = auto_switch[s.item];
            if (a && slots[*a].number != 0)
                return false;
        }
        if (s.model->role == PropertyRole::software_trigger)
            return trigger_on_locked();
        return true;
    }

    // mutex held: tells the stream what trigger mode is now.
    void publish_trigger_locked()
    {
        // A closed device counts as not in trigger mode, whatever its slot says. Clearing the
        // count drops unanswered triggers, so they cannot release frames when trigger mode is next
        // turned on. The notify lets a thread waiting on cv look at the new state.
        const bool on = trigger_on_locked() && !gone;
        auto& step = *device->step;
        std::lock_guard lock(step.mutex);
        step.trigger_mode = on;
        if (!on)
            step.triggers = 0;
        step.cv.notify_all();
    }

    // The typical write: checks, validation, store, side effects.
    template <class Valid, class Store>
    Status write(size_t i, Valid&& valid, Store&& store)
    {
        // The order of the checks decides which status wins: an out-of-range value for a gated
        // interface gives not_available, not invalid_arg. The store runs only after all of them
        // pass, so a refused write leaves the old value.
        std::lock_guard lock(mutex);
        if (const Status s = check(true); failed(s))
            return s;
        if (!available_locked(i))
            return status::not_available;
        if (!valid(slots[i]))
            return status::invalid_arg;
        store(slots[i]);
        if (slots[i].model->role == PropertyRole::trigger_mode)
            publish_trigger_locked();
        return status::ok;
    }

    // Runs r under the lock, and only on success, so the caller's output is untouched after a
    // failure.
    template <class Read>
    Status read(Read&& r)
    {
        std::lock_guard lock(mutex);
        if (const Status s = check(false); failed(s))
            return s;
        r();
        return status::ok;
    }

    // Ignores the read and write faults, so availability can still be queried while they are set.
    Status available(size_t i, vbool& v)
    {
        std::lock_guard lock(mutex);
        if (gone)
            return status::device_gone;
        v = available_locked(i) ? vtrue : vfalse;
        return status::ok;
    }

    // Values live in the slots, so there is nothing to fetch; this only tells whether the device
    // is still open.
    Status update()
    {
        std::lock_guard lock(mutex);
        return gone ? status::device_gone : status::ok;
    }

    Status push(size_t i)
    {
        std::lock_guard lock(mutex);
        if (const Status s = check(true); failed(s))
            return s;
        if (!available_locked(i))
            return status::not_available;
        const Slot& button = slots[i];
        // The State's mutex is still held from the availability check, so trigger mode cannot be
        // turned off before the trigger is counted. Pushes add up: two before the next frame leave
        // two triggers pending.
        if (button.model->role == PropertyRole::software_trigger) {
            auto& step = *device->step;
            std::lock_guard step_lock(step.mutex);
            ++step.triggers;
            step.cv.notify_all();
        } else if (button.model->role == PropertyRole::one_push) {
            // Stores directly instead of going through write, so neither the limits nor the
            // automatic switch are consulted. Slots of other items, and those without a one-push
            // value, keep their numbers.
            for (auto& s : slots)
                if (s.item == button.item && s.model->one_push_value)
                    s.number = *s.model->one_push_value;
        }
        return status::ok;
    }
};

namespace {

using State = SimProperties::State;

bool is_auto(const GUID& element)
{
    return element == PropertyElementGuid::Auto || element == PropertyElementGuid::Auto2;
}

PropertyFunctions common(const std::shared_ptr<State>& st, size_t i)
{
    PropertyFunctions f;
    f.available = [st, i](vbool& v) { return st->available(i, v); };
    f.update = [st] { return st->update(); };
    return f;
}

// The value is fixed when the function is made, but the call still goes through read and so fails
// once the device is gone or a read fault is set. Fractions are cut off.
std::function<Status(int32_t&)> fixed_int(const std::shared_ptr<State>& st, double value)
{
    return [st, value](int32_t& out) { return st->read([&] { out = static_cast<int32_t>(value); }); };
}

std::function<Status(double&)> fixed_double(const std::shared_ptr<State>& st, double value)
{
    return [st, value](double& out) { return st->read([&] { out = value; }); };
}

// Reads slots without the lock, which holds because only the constructor calls it, before the
// objects are handed out. The functions capture model by reference and st by value; st is what
// keeps the model alive.
std::shared_ptr<IDevicePropertyInterface> make_interface(const std::shared_ptr<State>& st, size_t i)
{
    const PropertyInterfaceModel& model = *st->slots[i].model;
    const GUID& kind = model.kind;
    if (kind == PropertyInterfaceKind::range) {
        RangePropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common(st, i);
        f.get = [st, i](int32_t& v) { return st->read([&] { v = static_cast<int32_t>(st->slots[i].number); }); };
        f.set = [st, i, &model](int32_t v) {
            return st->write(i, [&](const State::Slot&) { return v >= model.min && v <= model.max; },
                             [&](State::Slot& s) { s.number = v; });
        };
        f.min = fixed_int(st, model.min);
        f.max = fixed_int(st, model.max);
        f.def = fixed_int(st, model.def);
        return create_range_property(std::move(f));
    }
    if (kind == PropertyInterfaceKind::abs_value) {
        AbsValuePropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common(st, i);
        f.get = [st, i](double& v) { return st->read([&] { v = st->slots[i].number; }); };
        f.set = [st, i, &model](double v) {
            // A NaN fails both comparisons and is refused.
            return st->write(i, [&](const State::Slot&) { return v >= model.min && v <= model.max; },
                             [&](State::Slot& s) { s.number = v; });
        };
        f.min = fixed_double(st, model.min);
        f.max = fixed_double(st, model.max);
        f.def = fixed_double(st, model.def);
        // Does not go through the State, so the scale is still answered after closing.
        f.scale = [scale = model.scale](int32_t& s) {
            s = scale;
            return status::ok;
        };
        return create_abs_value_property(std::move(f));
    }
    if (kind == PropertyInterfaceKind::switch_) {
        SwitchPropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common(st, i);
        f.get = [st, i](vbool& v) { return st->read([&] { v = st->slots[i].number != 0 ? vtrue : vfalse; }); };
        f.set = [st, i](vbool v) {
            return st->write(i, [](const State::Slot&) { return true; },
                             [&](State::Slot& s) { s.number = v != vfalse ? 1 : 0; });
        };
        return create_switch_property(std::move(f));
    }
    if (kind == PropertyInterfaceKind::map_strings) {
        MapStringsPropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common(st, i);
        f.strings = [st, &model](std::vector<std::wstring>& out) {
            return st->read([&] {
                out.clear();
                for (const auto& e : model.entries)
                    out.push_back(text::widen(e));
            });
        };
        f.get = [st, i](std::wstring& v) { return st->read([&] { v = text::widen(st->slots[i].text); }); };
        // Entries are compared as UTF-8 and must match exactly; "on" is refused where the list has
        // "On", and the current text stays.
        f.set = [st, i, &model](const std::wstring& v) {
            const std::string entry = text::narrow(v);
            return st->write(
                i,
                [&](const State::Slot&) {
                    return std::find(model.entries.begin(), model.entries.end(), entry) != model.entries.end();
                },
                [&](State::Slot& s) { s.text = entry; });
        };
        f.def = fixed_int(st, model.def);
        return create_map_strings_property(std::move(f));
    }
    if (kind == PropertyInterfaceKind::button) {
        ButtonPropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common(st, i);
        f.push = [st, i] { return st->push(i); };
        return create_button_property(std::move(f));
    }
    // The interface has no functions, but its slot still exists, which keeps the numbering of
    // later slots in step.
    return create_untyped_property(kind);
}

} // namespace

SimProperties::SimProperties(std::shared_ptr<SimDevice> device) : state_(std::make_shared<State>(std::move(device)))
{
    const auto& items = state_->device->model.properties;
    if (items.empty())
        return;
    // Every interface gets its slot first, so the functions can refer to slots by index.
    for (size_t it = 0; it < items.size(); ++it) {
        std::optional<size_t> automatic;
        for (const auto& element : items[it].elements) {
            for (const auto& model : element.interfaces) {
                State::Slot slot{&model, it, 0, {}};
                if (model.kind == PropertyInterfaceKind::map_strings) {
                    const auto index = static_cast<size_t>(model.def);
                    slot.text = index < model.entries.size() ? model.entries[index] : std::string();
                } else {
                    slot.number = model.def;
                }
                // Only the first switch in an automatic element counts. The index is taken before
                // the push_back, so it is the slot about to be added.
                if (is_auto(element.guid) && model.kind == PropertyInterfaceKind::switch_ && !automatic)
                    automatic = state_->slots.size();
                state_->slots.push_back(slot);
            }
        }
        state_->auto_switch.push_back(automatic);
    }

    std::vector<std::shared_ptr<IDevicePropertyItem>> made;
    std::vector<PropertyCategory> categories;
    // Must advance once per interface in the same nesting order as the first pass; skipping one
    // would tie every later object to the wrong slot.
    size_t slot = 0;
    for (const auto& item : items) {
        std::vector<std::shared_ptr<IDevicePropertyElement>> elements;
        for (const auto& element : item.elements) {
            std::vector<std::shared_ptr<IDevicePropertyInterface>> interfaces;
            for (size_t n = 0; n < element.interfaces.size(); ++n)
                interfaces.push_back(make_interface(state_, slot++));
            elements.push_back(create_property_element(element.guid, text::widen(element.name), std::move(interfaces)));
        }
        made.push_back(create_property_item(item.guid, text::widen(item.name), std::move(elements)));
        for (const auto& name : item.categories)
            add_to_category(categories, text::widen(name), item.guid);
    }
    items_ = create_property_items(std::move(made), std::move(categories));
    // StepControl belongs to the device and outlasts a single open, so the state left by an
    // earlier one is replaced with this model's default.
    std::lock_guard lock(state_->mutex);
    state_->publish_trigger_locked();
}

SimProperties::~SimProperties()
{
    close();
}

// Repeated calls return before publishing. The destructor of an already closed object therefore
// cannot switch off trigger mode that a newer open of the same device has set.
void SimProperties::close()
{
    std::lock_guard lock(state_->mutex);
    if (state_->gone)
        return;
    state_->gone = true;
    state_->publish_trigger_locked();
}

} // namespace VcapLib::sim
