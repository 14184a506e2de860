#pragma once

// Property objects over functions: a back-end describes each of its controls as the functions
// that read and write it, and these classes make the library's items, elements and interfaces
// of them. The simulated cameras use them, and so can any other back-end or a test.
//
// Each call of an interface calls the matching function. A function left empty answers
// status::not_implemented, except availability (always available) and update (ok). The
// functions are called from any thread, several at once, and do their own locking; items,
// elements and collections themselves never change after they are made.

#include "vcaplib/properties.h"

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace VcapLib {

struct PropertyFunctions {
    std::function<Status(vbool&)> available;
    std::function<Status()> update;
};

struct RangePropertyFunctions : PropertyFunctions {
    std::function<Status(int32_t&)> get, min, max, def;
    std::function<Status(int32_t)> set;
};

struct AbsValuePropertyFunctions : PropertyFunctions {
    std::function<Status(double&)> get, min, max, def;
    std::function<Status(double)> set;
    std::function<Status(int32_t&)> scale; // a PropertyScale code
};

struct SwitchPropertyFunctions : PropertyFunctions {
    std::function<Status(vbool&)> get;
    std::function<Status(vbool)> set;
};

struct MapStringsPropertyFunctions : PropertyFunctions {
    std::function<Status(std::vector<std::wstring>&)> strings;
    std::function<Status(std::wstring&)> get;
    std::function<Status(const std::wstring&)> set;
    std::function<Status(int32_t&)> def; // index into strings
};

struct ButtonPropertyFunctions : PropertyFunctions {
    std::function<Status()> push;
};

std::shared_ptr<IDevicePropertyInterface> create_range_property(RangePropertyFunctions functions);
std::shared_ptr<IDevicePropertyInterface> create_abs_value_property(AbsValuePropertyFunctions functions);
std::shared_ptr<IDevicePropertyInterface> create_switch_property(SwitchPropertyFunctions functions);
std::shared_ptr<IDevicePropertyInterface> create_map_strings_property(MapStringsPropertyFunctions functions);
std::shared_ptr<IDevicePropertyInterface> create_button_property(ButtonPropertyFunctions functions);
// An interface that reports a kind and offers no typed interface (a kind the program does not
// know, or a broken object).
std::shared_ptr<IDevicePropertyInterface> create_untyped_property(const GUID& kind);

std::shared_ptr<IDevicePropertyElement> create_property_element(
    const GUID& guid, std::wstring name, std::vector<std::shared_ptr<IDevicePropertyInterface>> interfaces);
std::shared_ptr<IDevicePropertyItem> create_property_item(
    const GUID& guid, std::wstring name, std::vector<std::shared_ptr<IDevicePropertyElement>> elements);

// A category with the GUID texts of its items (guid_text for a GUID).
struct PropertyCategory {
    std::wstring name;
    std::vector<std::wstring> item_guids;
};
std::wstring guid_text(const GUID& guid);
// Lists the item under the named category, adding the category at the end on first use.
void add_to_category(std::vector<PropertyCategory>& categories, const std::wstring& name, const GUID& item);

std::shared_ptr<IDevicePropertyItems> create_property_items(std::vector<std::shared_ptr<IDevicePropertyItem>> items,
                                                            std::vector<PropertyCategory> categories);

// Calls visit(item GUID, element GUID, kind GUID, interface) for every interface of every item,
// in the collection's order, until visit answers false. What cannot be fetched is skipped.
template <class Visit>
void for_each_property_interface(const IDevicePropertyItems& items, Visit&& visit)
{
    int32_t item_count = 0;
    if (failed(items.getCount(item_count)))
        return;
    for (int32_t i = 1; i <= item_count; ++i) {
        std::shared_ptr<IDevicePropertyItem> item;
        GUID item_guid;
        int32_t element_count = 0;
        if (failed(items.getItem(i, item)) || !item || failed(item->getGUID(item_guid)) ||
            failed(item->getElementCount(element_count)))
            continue;
        for (int32_t e = 1; e <= element_count; ++e) {
            std::shared_ptr<IDevicePropertyElement> element;
            GUID element_guid;
            int32_t interface_count = 0;
            if (failed(item->getElement(e, element)) || !element || failed(element->getGUID(element_guid)) ||
                failed(element->getInterfaceCount(interface_count)))
                continue;
            for (int32_t n = 1; n <= interface_count; ++n) {
                std::shared_ptr<IDevicePropertyInterface> object;
                GUID kind;
                if (failed(element->getInterface(n, object)) || !object || failed(object->getKind(kind)))
                    continue;
                if (!visit(item_guid, element_guid, kind, object))
                    return;
            }
        }
    }
}

// The first interface of the kind in the element of the item (by GUIDs) that any collection
// offers, or null.
std::shared_ptr<IDevicePropertyInterface> find_property_interface(const IDevicePropertyItems& items, const GUID& item,
                                                                  const GUID& element, const GUID& kind);

// The same as its typed interface T, or null.
template <class T>
std::shared_ptr<T> find_property(const IDevicePropertyItems& items, const GUID& item, const GUID& element,
                                 const GUID& kind)
{
    const auto found = find_property_interface(items, item, element, kind);
    return found ? query_interface<T>(*found) : nullptr;
}

} // namespace VcapLib
