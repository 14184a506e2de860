/*
 * Wraps sets of std::function in property objects and stacks those objects into elements, items
 * and a collection. The classes stay in the unnamed namespace, so callers build them through the
 * create functions and hold them as interface pointers. Building runs from the inside out:
 * interfaces first, then the element that takes them, the item that takes the elements, and last
 * the collection with its categories. Reading runs the other way, by counts and indexes from 1,
 * until an interface method forwards to the function behind it. The search at the end walks that
 * same path and compares GUIDs.
 */
#include "vcaplib/property_objects.h"

#include "vcaplib/text.h"

#include <algorithm>

namespace VcapLib {

namespace {

// Forwards to the function and passes its Status on unchanged. When the function is empty, the
// output argument is not written, so a caller has to look at the Status before using the value.
template <class F, class... A>
Status call(const F& f, A&&... args)
{
    return f ? f(std::forward<A>(args)...) : status::not_implemented;
}

// The parts every interface shares: its kind, availability, update and the typed-interface
// query, which hands out the object itself for the class's IID.
template <class Typed, class Functions>
class FunctionProperty : public Typed, public std::enable_shared_from_this<FunctionProperty<Typed, Functions>> {
public:
    FunctionProperty(const GUID& kind, Functions functions) : kind_(kind), f_(std::move(functions)) {}

    Status getKind(GUID& kind) const override
    {
        kind = kind_;
        return status::ok;
    }
    Status getAvailable(vbool& available) const override
    {
        if (!f_.available) {
            available = vtrue;
            return status::ok;
        }
        return f_.available(available);
    }
    Status update() override { return f_.update ? f_.update() : status::ok; }
    // The test is against the interface's own IID, not against kind_, so asking with the kind GUID
    // only works where the two are equal. On a mismatch the output pointer keeps its old value.
    Status queryInterface(const GUID& iid, std::shared_ptr<IDevicePropertyInterface>& typed) override
    {
        if (iid != Typed::IID)
            return status::no_interface;
        // shared_from_this needs an object that a shared_ptr already owns, which the create
        // functions ensure with make_shared. The explicit this-> is required because the base
        // class depends on the template parameters.
        typed = this->shared_from_this();
        return status::ok;
    }

protected:
    GUID kind_;
    // Calling a std::function is a const operation, so the const getters of the derived classes
    // can call these members directly.
    Functions f_;
};

// Values pass straight through: setValue does not compare with min and max or clamp, so any limit
// has to be enforced by the set function itself.
class RangeProperty final : public FunctionProperty<IDevicePropertyRange, RangePropertyFunctions> {
public:
    using FunctionProperty::FunctionProperty;
    Status getValue(int32_t& v) const override { return call(f_.get, v); }
    Status setValue(int32_t v) override { return call(f_.set, v); }
    Status getRangeMin(int32_t& v) const override { return call(f_.min, v); }
    Status getRangeMax(int32_t& v) const override { return call(f_.max, v); }
    Status getDefault(int32_t& v) const override { return call(f_.def, v); }
};

// Works like the integer range, with doubles and a scale code. The scale is a function as well, so
// it is asked for on each call and not remembered here.
class AbsValueProperty final : public FunctionProperty<IDevicePropertyAbsoluteValue, AbsValuePropertyFunctions> {
public:
    using FunctionProperty::FunctionProperty;
    Status getValue(double& v) const override { return call(f_.get, v); }
    Status setValue(double v) override { return call(f_.set, v); }
    Status getRangeMin(double& v) const override { return call(f_.min, v); }
    Status getRangeMax(double& v) const override { return call(f_.max, v); }
    Status getDefault(double& v) const override { return call(f_.def, v); }
    Status getScale(int32_t& s) const override { return call(f_.scale, s); }
};

class SwitchProperty final : public FunctionProperty<IDevicePropertySwitch, SwitchPropertyFunctions> {
public:
    using FunctionProperty::FunctionProperty;
    Status getSwitch(vbool& v) const override { return call(f_.get, v); }
    Status setSwitch(vbool v) override { return call(f_.set, v); }
};

// The current value is exchanged as text while the default is an index into the strings. This
// class neither converts between the two nor checks that a text passed to setString is in the
// list.
class MapStringsProperty final : public FunctionProperty<IDevicePropertyMapStrings, MapStringsPropertyFunctions> {
public:
    using FunctionProperty::FunctionProperty;
    Status getStrings(std::vector<std::wstring>& s) const override { return call(f_.strings, s); }
    Status getString(std::wstring& v) const override { return call(f_.get, v); }
    Status setString(const std::wstring& v) override { return call(f_.set, v); }
    Status getDefault(int32_t& i) const override { return call(f_.def, i); }
};

class ButtonProperty final : public FunctionProperty<IDevicePropertyButton, ButtonPropertyFunctions> {
public:
    using FunctionProperty::FunctionProperty;
    Status push() override { return call(f_.push); }
};

// Stands in where only the kind matters. find_property_interface can still find it, since getKind
// succeeds, but queryInterface refuses every IID.
class UntypedProperty final : public IDevicePropertyInterface {
public:
    explicit UntypedProperty(const GUID& kind) : kind_(kind) {}
    Status getKind(GUID& kind) const override
    {
        kind = kind_;
        return status::ok;
    }
    Status getAvailable(vbool& available) const override
    {
        available = vtrue;
        return status::ok;
    }
    Status update() override { return status::ok; }
    Status queryInterface(const GUID&, std::shared_ptr<IDevicePropertyInterface>&) override
    {
        return status::no_interface;
    }

private:
    GUID kind_;
};

// Looks up by an index that starts at 1. With three entries, index 1 gives list[0] and index 3
// gives list[2], while 0, 4 and negative values are out of bounds and leave out as it was.
template <class T>
Status at(const std::vector<std::shared_ptr<T>>& list, int32_t index, std::shared_ptr<T>& out)
{
    // Index 0 must be refused here, because the subtraction below would wrap it to a huge
    // subscript.
    if (index < 1 || static_cast<size_t>(index) > list.size())
        return status::out_of_bounds;
    out = list[static_cast<size_t>(index) - 1];
    return status::ok;
}

// Gives the size as int32_t, the type of the indexes, so a caller can loop from 1 up to and
// including the count.
Status count(size_t n, int32_t& out)
{
    out = static_cast<int32_t>(n);
    return status::ok;
}

// The GUID and the name that items and elements both carry.
template <class Interface>
class Named : public Interface {
public:
    Named(const GUID& guid, std::wstring name) : guid_(guid), name_(std::move(name)) {}
    Status getGUID(GUID& guid) const override
    {
        guid = guid_;
        return status::ok;
    }
    Status getName(std::wstring& name) const override
    {
        name = name_;
        return status::ok;
    }

private:
    GUID guid_;
    std::wstring name_;
};

class Element final : public Named<IDevicePropertyElement> {
public:
    Element(const GUID& guid, std::wstring name, std::vector<std::shared_ptr<IDevicePropertyInterface>> interfaces)
        : Named(guid, std::move(name)), interfaces_(std::move(interfaces))
    {
    }
    Status getInterfaceCount(int32_t& n) const override { return count(interfaces_.size(), n); }
    Status getInterface(int32_t index, std::shared_ptr<IDevicePropertyInterface>& object) const override
    {
        return at(interfaces_, index, object);
    }

private:
    std::vector<std::shared_ptr<IDevicePropertyInterface>> interfaces_;
};

class Item final : public Named<IDevicePropertyItem> {
public:
    Item(const GUID& guid, std::wstring name, std::vector<std::shared_ptr<IDevicePropertyElement>> elements)
        : Named(guid, std::move(name)), elements_(std::move(elements))
    {
    }
    Status getElementCount(int32_t& n) const override { return count(elements_.size(), n); }
    Status getElement(int32_t index, std::shared_ptr<IDevicePropertyElement>& element) const override
    {
        return at(elements_, index, element);
    }

private:
    std::vector<std::shared_ptr<IDevicePropertyElement>> elements_;
};

class Categories final : public IDevicePropertyCategories {
public:
    explicit Categories(std::vector<PropertyCategory> categories) : categories_(std::move(categories)) {}
    Status getCategoryNames(std::vector<std::wstring>& names) const override
    {
        // Emptied first, so a vector that the caller reuses does not keep names from an earlier
        // call.
        names.clear();
        for (const auto& c : categories_)
            names.push_back(c.name);
        return status::ok;
    }
    // Matches the name exactly, including case. An unknown category answers invalid_arg and leaves
    // guids alone; a known one replaces its whole content, even with an empty list.
    Status getItemGUIDs(const std::wstring& category, std::vector<std::wstring>& guids) const override
    {
        const auto it = std::find_if(categories_.begin(), categories_.end(),
                                     [&](const PropertyCategory& c) { return c.name == category; });
        if (it == categories_.end())
            return status::invalid_arg;
        guids = it->item_guids;
        return status::ok;
    }

private:
    std::vector<PropertyCategory> categories_;
};

// The categories refer to items only by GUID text. Nothing here checks that a listed GUID belongs
// to an item of the collection, or that each item is in a category.
class Items final : public IDevicePropertyItems {
public:
    Items(std::vector<std::shared_ptr<IDevicePropertyItem>> items, std::vector<PropertyCategory> categories)
        : items_(std::move(items)), categories_(std::make_shared<Categories>(std::move(categories)))
    {
    }
    Status getCount(int32_t& n) const override { return count(items_.size(), n); }
    Status getItem(int32_t index, std::shared_ptr<IDevicePropertyItem>& item) const override
    {
        return at(items_, index, item);
    }
    Status getCategories(std::shared_ptr<IDevicePropertyCategories>& categories) const override
    {
        // Each call hands out the same shared object, which stays usable after the collection
        // itself is gone.
        categories = categories_;
        return status::ok;
    }

private:
    std::vector<std::shared_ptr<IDevicePropertyItem>> items_;
    std::shared_ptr<IDevicePropertyCategories> categories_;
};

} // namespace

std::shared_ptr<IDevicePropertyInterface> create_range_property(RangePropertyFunctions functions)
{
    return std::make_shared<RangeProperty>(PropertyInterfaceKind::range, std::move(functions));
}

std::shared_ptr<IDevicePropertyInterface> create_abs_value_property(AbsValuePropertyFunctions functions)
{
    return std::make_shared<AbsValueProperty>(PropertyInterfaceKind::abs_value, std::move(functions));
}

std::shared_ptr<IDevicePropertyInterface> create_switch_property(SwitchPropertyFunctions functions)
{
    return std::make_shared<SwitchProperty>(PropertyInterfaceKind::switch_, std::move(functions));
}

std::shared_ptr<IDevicePropertyInterface> create_map_strings_property(MapStringsPropertyFunctions functions)
{
    return std::make_shared<MapStringsProperty>(PropertyInterfaceKind::map_strings, std::move(functions));
}

std::shared_ptr<IDevicePropertyInterface> create_button_property(ButtonPropertyFunctions functions)
{
    return std::make_shared<ButtonProperty>(PropertyInterfaceKind::button, std::move(functions));
}

// The caller supplies the kind here, whereas the creators above fix it to match their interface.
std::shared_ptr<IDevicePropertyInterface> create_untyped_property(const GUID& kind)
{
    return std::make_shared<UntypedProperty>(kind);
}

std::shared_ptr<IDevicePropertyElement> create_property_element(
    const GUID& guid, std::wstring name, std::vector<std::shared_ptr<IDevicePropertyInterface>> interfaces)
{
    return std::make_shared<Element>(guid, std::move(name), std::move(interfaces));
}

std::shared_ptr<IDevicePropertyItem> create_property_item(const GUID& guid, std::wstring name,
                                                          std::vector<std::shared_ptr<IDevicePropertyElement>> elements)
{
    return std::make_shared<Item>(guid, std::move(name), std::move(elements));
}

// Category entries are made with this text form, so code that looks up an item's GUID in a
// category should convert it the same way.
std::wstring guid_text(const GUID& guid)
{
    return text::widen(to_string(guid));
}

// Starting from an empty list, adding items A and B under X and then C under Y gives X with A and
// B, followed by Y with C. An item may be listed under several categories, and adding it twice to
// one lists it twice.
void add_to_category(std::vector<PropertyCategory>& categories, const std::wstring& name, const GUID& item)
{
    auto c = std::find_if(categories.begin(), categories.end(), [&](const PropertyCategory& pc) { return pc.name == name; });
    // Inserting may move the vector's storage, so c takes the iterator that insert returns, which
    // points at the new entry.
    if (c == categories.end())
        c = categories.insert(categories.end(), PropertyCategory{name, {}});
    c->item_guids.push_back(guid_text(item));
}

std::shared_ptr<IDevicePropertyItems> create_property_items(std::vector<std::shared_ptr<IDevicePropertyItem>> items,
                                                            std::vector<PropertyCategory> categories)
{
    return std::make_shared<Items>(std::move(items), std::move(categories));
}

// All three GUIDs have to match. If several interfaces do, the first in collection order is
// returned.
std::shared_ptr<IDevicePropertyInterface> find_property_interface(const IDevicePropertyItems& items, const GUID& item,
                                                                  const GUID& element, const GUID& kind)
{
    std::shared_ptr<IDevicePropertyInterface> found;
    for_each_property_interface(items, [&](const GUID& i, const GUID& e, const GUID& k,
                                           const std::shared_ptr<IDevicePropertyInterface>& object) {
        if (i == item && e == element && k == kind)
            found = object;
        // Objects passed to the visitor are not null, so a set pointer is enough to show a match
        // and end the walk.
        return !found;
    });
    return found;
}

} // namespace VcapLib
