/*
 * Builds a tree of property items, elements and interfaces from the descriptions a ControlSet
 * gives, and fills each interface with closures that read or write one control by its id.
 * make_control_properties walks the descriptions and make_interface picks the closures for each
 * kind. The closures share nothing but a weak pointer to the control set, which they lock for the
 * length of a call. No values are cached, so each read goes back to the control set.
 */
#include "vcaplib/v4l2/properties.h"

#include "vcaplib/property_guids.h"
#include "vcaplib/property_objects.h"
#include "vcaplib/text.h"


namespace VcapLib::v4l2 {

namespace {

namespace item = PropertyItemGuid;
namespace element = PropertyElementGuid;

// Items with a well-known id map to the fixed GUIDs. The rest are told apart by the control behind
// their first interface, so two such items must not start with the same control.
GUID item_guid(const PropertyItemInfo& info)
{
    switch (info.id) {
    case ItemId::Hue: return item::Hue;
    case ItemId::Saturation: return item::Saturation;
    case ItemId::WhiteBalance: return item::WhiteBalance;
    case ItemId::Brightness: return item::Brightness;
    case ItemId::Contrast: return item::Contrast;
    case ItemId::Gain: return item::Gain;
    case ItemId::Exposure: return item::Exposure;
    case ItemId::Focus: return item::Focus;
    case ItemId::Gamma: return item::Gamma;
    case ItemId::Sharpness: return item::Sharpness;
    case ItemId::BacklightCompensation: return item::BacklightCompensation;
    case ItemId::Pan: return item::Pan;
    case ItemId::Iris: return item::Iris;
    case ItemId::Tilt: return item::Tilt;
    case ItemId::Zoom: return item::Zoom;
    default:
        // An item of one control of its own (ControlSet makes them with one element).
        return control_item_guid(info.elements.empty() || info.elements[0].interfaces.empty()
                                     ? 0
                                     : info.elements[0].interfaces[0].control);
    }
}

GUID element_guid(int id)
{
    switch (id) {
    case ElementId::Auto: return element::Auto;
    case ElementId::OnePush: return element::OnePush;
    case ElementId::WhiteBalanceRed: return element::WhiteBalanceRed;
    case ElementId::WhiteBalanceBlue: return element::WhiteBalanceBlue;
    // Ids other than the four above share the Value GUID.
    default: return element::Value;
    }
}

// Runs f on the control set while the camera's handle lives.
template <class F>
Status with(const std::weak_ptr<ControlSet>& weak, F&& f)
{
    // The locked pointer keeps the control set alive until f returns, even if the handle is
    // destroyed on another thread meanwhile.
    const auto controls = weak.lock();
    if (!controls)
        return status::device_gone;
    // f reports success as a bool, so a refused write and a failed read both become status::fail;
    // device_gone is kept for a control set that no longer exists.
    return f(*controls) ? status::ok : status::fail;
}

// A read of the control while the camera's handle lives: take puts what the control set's
// reader gave into the caller's value.
template <class Out, class Result, class Take>
std::function<Status(Out&)> reader(const std::weak_ptr<ControlSet>& weak, uint32_t id,
                                   std::optional<Result> (ControlSet::*read)(uint32_t), Take take)
{
    // The outer closure outlives this call and so captures by value. The inner one runs before
    // with() returns and may capture by reference.
    return [weak, id, read, take](Out& out) {
        return with(weak, [&](ControlSet& c) {
            const auto got = (c.*read)(id);
            // On a failed read the caller's value is left as it was.
            if (got)
                take(*got, out);
            return got.has_value();
        });
    };
}

// A read of one member of what the control set's reader gives.
template <class Result, class Value>
std::function<Status(Value&)> field(const std::weak_ptr<ControlSet>& weak, uint32_t id,
                                    std::optional<Result> (ControlSet::*read)(uint32_t), Value Result::*member)
{
    // Fetches the whole result and copies out one member, so reading value, minimum and maximum
    // takes three separate reads of the control.
    return reader<Value>(weak, id, read, [member](const Result& got, Value& out) { out = got.*member; });
}

std::shared_ptr<IDevicePropertyInterface> make_interface(const std::weak_ptr<ControlSet>& weak, int item_id,
                                                         const PropertyInterfaceInfo& info)
{
    const uint32_t id = info.control;
    PropertyFunctions common;
    // Does not go through with(): an unavailable control is a valid answer, reported as vfalse
    // with status::ok, not a failure.
    common.available = [weak, id](vbool& v) {
        const auto controls = weak.lock();
        if (!controls)
            return status::device_gone;
        v = controls->available(id) ? vtrue : vfalse;
        return status::ok;
    };
    // Every read asks the device afresh, so there is nothing to update.
    common.update = [weak] { return weak.expired() ? status::device_gone : status::ok; };

    switch (info.kind) {
    case InterfaceKind::range: {
        RangePropertyFunctions f;
        // Copies the shared available and update closures into the base part of f; the members set
        // below belong to the range alone.
        static_cast<PropertyFunctions&>(f) = common;
        using Range = ControlSet::Range;
        f.get = field(weak, id, &ControlSet::read_range, &Range::value);
        f.min = field(weak, id, &ControlSet::read_range, &Range::minimum);
        f.max = field(weak, id, &ControlSet::read_range, &Range::maximum);
        f.def = field(weak, id, &ControlSet::read_range, &Range::default_value);
        f.set = [weak, id](int32_t v) { return with(weak, [&](ControlSet& c) { return c.write_range(id, v); }); };
        return create_range_property(std::move(f));
    }
    case InterfaceKind::absolute: {
        AbsValuePropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common;
        using Absolute = ControlSet::Absolute;
        f.get = field(weak, id, &ControlSet::read_absolute, &Absolute::value);
        f.min = field(weak, id, &ControlSet::read_absolute, &Absolute::minimum);
        f.max = field(weak, id, &ControlSet::read_absolute, &Absolute::maximum);
        f.def = field(weak, id, &ControlSet::read_absolute, &Absolute::default_value);
        f.set = [weak, id](double v) { return with(weak, [&](ControlSet& c) { return c.write_absolute(id, v); }); };
        // Exposure times span decades; other absolute controls (zoom, pan, tilt ...) do not.
        f.scale = [item_id](int32_t& s) {
            // The scale depends on the item, not on the control id, which is why item_id is passed
            // down to here. It is fixed, so this answers without locking the control set.
            s = item_id == ItemId::Exposure ? PropertyScale::logarithmic : PropertyScale::linear;
            return status::ok;
        };
        return create_abs_value_property(std::move(f));
    }
    case InterfaceKind::toggle: {
        SwitchPropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common;
        f.get = reader<vbool>(weak, id, &ControlSet::read_toggle,
                              [](const ControlSet::Toggle& t, vbool& v) { v = t.value ? vtrue : vfalse; });
        f.set = [weak, id](vbool v) {
            // Anything other than vfalse switches the control on.
            return with(weak, [&](ControlSet& c) { return c.write_toggle(id, v != vfalse); });
        };
        return create_switch_property(std::move(f));
    }
    case InterfaceKind::list: {
        MapStringsPropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common;
        using List = ControlSet::List;
        f.strings = reader<std::vector<std::wstring>>(weak, id, &ControlSet::read_list,
                                                      [](const List& l, std::vector<std::wstring>& out) {
                                                          // Emptied first, so a caller that passes the same
                                                          // vector twice does not get the entries doubled.
                                                          out.clear();
                                                          for (const auto& v : l.values)
                                                              out.push_back(text::widen(v));
                                                      });
        f.get = reader<std::wstring>(weak, id, &ControlSet::read_list,
                                     [](const List& l, std::wstring& out) { out = text::widen(l.value); });
        // The default is given as an index into strings, while get and set deal in the text
        // itself.
        f.def = field(weak, id, &ControlSet::read_list, &List::default_index);
        f.set = [weak, id](const std::wstring& v) {
            // The text is narrowed on the way in as it was widened on the way out, so a string
            // taken from strings can be passed back to set.
            return with(weak, [&](ControlSet& c) { return c.write_list(id, text::narrow(v)); });
        };
        return create_map_strings_property(std::move(f));
    }
    case InterfaceKind::push: {
        ButtonPropertyFunctions f;
        static_cast<PropertyFunctions&>(f) = common;
        f.push = [weak, id] { return with(weak, [&](ControlSet& c) { return c.push(id); }); };
        return create_button_property(std::move(f));
    }
    }
    // Reached only for a kind without a case above; the caller leaves a null interface out of its
    // element.
    return nullptr;
}

} // namespace

GUID control_item_guid(uint32_t control)
{
    // The control id fills the first field and the rest is constant, so different controls never
    // share a GUID: 0x00980900 gives 00980900-7634-4C32-8B31-5D0DADA2004C. Saved device state is
    // matched by this GUID, so the constants must not change.
    return GUID{control, 0x7634, 0x4C32, {0x8B, 0x31, 0x5D, 0x0D, 0xAD, 0xA2, 0x00, 0x4C}};
}

std::shared_ptr<IDevicePropertyItems> make_control_properties(const std::shared_ptr<ControlSet>& controls)
{
    // The closures get only this weak pointer. A shared one would keep the control set alive for
    // as long as somebody held a property object.
    const std::weak_ptr<ControlSet> weak = controls;
    std::vector<std::shared_ptr<IDevicePropertyItem>> items;
    std::vector<PropertyCategory> categories;
    for (const auto& info : controls->items()) {
        std::vector<std::shared_ptr<IDevicePropertyElement>> elements;
        for (const auto& e : info.elements) {
            std::vector<std::shared_ptr<IDevicePropertyInterface>> interfaces;
            for (const auto& i : e.interfaces)
                if (auto made = make_interface(weak, info.id, i))
                    interfaces.push_back(std::move(made));
            // An element is added even when none of its interfaces could be made.
            elements.push_back(create_property_element(element_guid(e.id), text::widen(e.name), std::move(interfaces)));
        }
        // Computed once, because the category refers to the item by the same GUID.
        const GUID guid = item_guid(info);
        items.push_back(create_property_item(guid, text::widen(info.name), std::move(elements)));
        // An item without a category is still in the list of items; it just appears under no
        // category.
        if (!info.category.empty())
            add_to_category(categories, text::widen(info.category), guid);
    }
    return create_property_items(std::move(items), std::move(categories));
}

} // namespace VcapLib::v4l2
