#include "imagesource/oq_property_item.h"

#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "imagesource/oq_property_guids.h"
#include "imagesource/oq_property_interfaces.h"
#include "vcaplib/property_guids.h"

#include <algorithm>
#include <optional>

using namespace cvn_imagesource;
using VcapLib::failed;

namespace {

// The library calls whose status is not looked at: fetching by index, reading a GUID or kind,
// asking for a typed interface. What cannot be had that way is skipped.
VcapLib::GUID read_guid(const auto& object)
{
    VcapLib::GUID guid;
    object.getGUID(guid);
    return guid;
}

std::string read_name(const auto& object)
{
    std::wstring name;
    check_status(object.getName(name));
    return helper::wide_to_utf8(name);
}

std::shared_ptr<property_interface> make_interface(property_element* element,
                                                   const std::shared_ptr<VcapLib::IDevicePropertyInterface>& object,
                                                   const std::shared_ptr<oq_property_link>& link)
{
    namespace kind = VcapLib::PropertyInterfaceKind;
    VcapLib::GUID k;
    object->getKind(k);
    if (k == kind::range) {
        if (auto typed = VcapLib::query_interface<VcapLib::IDevicePropertyRange>(*object))
            return std::make_shared<oq_range_interface>(element, std::move(typed));
    } else if (k == kind::abs_value) {
        if (auto typed = VcapLib::query_interface<VcapLib::IDevicePropertyAbsoluteValue>(*object))
            return std::make_shared<oq_abs_interface>(element, std::move(typed));
    } else if (k == kind::switch_) {
        if (auto typed = VcapLib::query_interface<VcapLib::IDevicePropertySwitch>(*object))
            return std::make_shared<oq_switch_interface>(element, std::move(typed), link);
    } else if (k == kind::map_strings) {
        if (auto typed = VcapLib::query_interface<VcapLib::IDevicePropertyMapStrings>(*object))
            return std::make_shared<oq_list_interface>(element, std::move(typed));
    } else if (k == kind::button) {
        if (auto typed = VcapLib::query_interface<VcapLib::IDevicePropertyButton>(*object))
            return std::make_shared<oq_push_interface>(element, std::move(typed), link);
    }
    return nullptr;
}

// The callbacks reach the source only while it lives: it clears the link when it goes.
property_interface::change_callback forward(const std::shared_ptr<oq_property_link>& link,
                                            imagesource_base::property_callback imagesource_base::*which)
{
    return [link, which](property_interface& object) {
        std::optional<imagesource_base::property_callback::reference> callback;
        {
            std::lock_guard lock(link->mutex);
            if (link->source)
                callback = (link->source->*which).share();
        }
        // Called without the link's lock: the handler may write another property. A source
        // gone meanwhile was cleared by its owner first, so an owner that is gone is not called.
        if (callback)
            (*callback)(object);
    };
}

const char* const skipped_categories[] = {"Debug", "Diagnostics", "Spotcure Debug"};

} // namespace

oq_property_element::oq_property_element(property_item* item, std::shared_ptr<VcapLib::IDevicePropertyElement> library,
                                         const std::shared_ptr<oq_property_link>& link)
    : library_element(std::move(library))
{
    parent = item;
    id = element_id_from_guid(read_guid(*library_element));
    name = read_name(*library_element);
    int32_t count = 0;
    check_status(library_element->getInterfaceCount(count));
    for (int32_t i = 1; i <= count; ++i) {
        std::shared_ptr<VcapLib::IDevicePropertyInterface> object;
        library_element->getInterface(i, object);
        if (!object)
            continue;
        if (auto made = make_interface(this, object, link))
            interfaces.push_back(std::move(made));
    }
}

oq_property_item::oq_property_item(std::shared_ptr<VcapLib::IDevicePropertyItem> library, std::string category_name,
                                   const std::shared_ptr<oq_property_link>& link)
    : library_item(std::move(library))
{
    id = item_id_from_guid(read_guid(*library_item));
    name = read_name(*library_item);
    category = std::move(category_name);
    int32_t count = 0;
    check_status(library_item->getElementCount(count));
    for (int32_t i = 1; i <= count; ++i) {
        std::shared_ptr<VcapLib::IDevicePropertyElement> element;
        library_item->getElement(i, element);
        if (!element)
            continue;
        const VcapLib::GUID guid = read_guid(*element);
        // Tone mapping's own automatic switch is not offered.
        if (id == 56 && guid == VcapLib::PropertyElementGuid::Auto)
            continue;
        if (hidden_element_ids.count(element_id_from_guid(guid)))
            continue;
        elements.push_back(std::make_shared<oq_property_element>(this, std::move(element), link));
    }
}

oq_property_item::~oq_property_item()
{
    for (const auto& element : elements)
        for (const auto& object : element->interfaces)
            if (auto* own = dynamic_cast<oq_property_interface*>(object.get()))
                own->stop_rereads();
}

std::map<std::string, std::vector<VcapLib::GUID>> build_category_map(const VcapLib::IDevicePropertyItems& items)
{
    std::map<std::string, std::vector<VcapLib::GUID>> map;
    std::shared_ptr<VcapLib::IDevicePropertyCategories> categories;
    std::vector<std::wstring> names;
    if (failed(items.getCategories(categories)) || !categories || failed(categories->getCategoryNames(names)))
        return map;
    for (const auto& wide : names) {
        std::string name;
        try {
            name = helper::wide_to_utf8(wide);
        } catch (const std::exception&) {
            continue; // a name no text can hold lists nothing anyone could see
        }
        std::vector<std::wstring> texts;
        if (failed(categories->getItemGUIDs(wide, texts)))
            return map;
        auto& guids = map[name];
        for (const auto& text : texts) {
            std::optional<VcapLib::GUID> guid;
            try {
                guid = VcapLib::guid_from_text(helper::wide_to_utf8(text));
            } catch (const std::exception&) {
            }
            guids.push_back(guid.value_or(VcapLib::GUID{}));
        }
    }
    return map;
}

void make_property_item(oq_imagesource& source, const std::shared_ptr<VcapLib::IDevicePropertyItem>& library,
                        const std::string& category)
{
    const auto& link = source.m_property_link;
    auto item = std::make_shared<oq_property_item>(library, category, link);
    source.property_items.push_back(item);
    for (const auto& element : item->elements) {
        for (const auto& object : element->interfaces) {
            object->after_change = forward(link, &imagesource_base::property_changed);
            object->before_change = forward(link, &imagesource_base::property_changing);
        }
    }
}

void reread_item(property_item& item)
{
    // The item's lists never change once built; the copies keep what they hold alive for the walk.
    const std::vector<std::shared_ptr<property_element>> elements = item.elements;
    for (const auto& element : elements) {
        if (!element)
            continue;
        const std::vector<std::shared_ptr<property_interface>> interfaces = element->interfaces;
        for (const auto& object : interfaces)
            if (auto* own = dynamic_cast<oq_property_interface*>(object.get()))
                own->reread();
    }
}

void oq_imagesource::refresh_properties()
{
    property_items.clear();
    const auto items = m_grabber.getAvailableDeviceProperties();
    if (!items)
        return;
    const auto categories = build_category_map(*items);
    int32_t count = 0;
    check_status(items->getCount(count));
    for (int32_t i = 1; i <= count; ++i) {
        std::shared_ptr<VcapLib::IDevicePropertyItem> item;
        items->getItem(i, item);
        if (!item)
            continue;
        const VcapLib::GUID guid = read_guid(*item);
        if (skipped_item_ids.count(item_id_from_guid(guid)))
            continue;
        // The last category in name order that lists the item wins.
        std::string category = "Miscellaneous";
        for (const auto& [name, guids] : categories)
            if (std::find(guids.begin(), guids.end(), guid) != guids.end())
                category = name;
        if (std::any_of(std::begin(skipped_categories), std::end(skipped_categories),
                        [&](const char* skipped) { return category == skipped; }))
            continue;
        make_property_item(*this, item, category);
    }
}

void oq_imagesource::set_property_reread_interval(std::chrono::milliseconds interval)
{
    m_property_link->reread_interval_ms = interval.count();
}
