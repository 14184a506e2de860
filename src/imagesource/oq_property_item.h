#pragma once

// The camera source's property items and elements over the capture library's, and how the
// source builds its property list from the library's item collection.

#include "imagesource/property_model.h"
#include "vcaplib/guid.h"
#include "vcaplib/properties.h"

#include <map>
#include <memory>
#include <string>
#include <vector>

class oq_imagesource;
struct oq_property_link;

class oq_property_element final : public cvn_imagesource::property_element {
public:
    // Builds the element and its interfaces of the five known kinds (others are skipped).
    // Throws oq_property_error when its name or interface count cannot be read.
    oq_property_element(cvn_imagesource::property_item* parent, std::shared_ptr<VcapLib::IDevicePropertyElement> library,
                        const std::shared_ptr<oq_property_link>& link);

    const std::shared_ptr<VcapLib::IDevicePropertyElement> library_element;
};

class oq_property_item final : public cvn_imagesource::property_item {
public:
    // Builds the item and its elements, leaving out the ones the camera source never shows.
    // Throws oq_property_error when a name or count cannot be read.
    oq_property_item(std::shared_ptr<VcapLib::IDevicePropertyItem> library, std::string category,
                     const std::shared_ptr<oq_property_link>& link);
    // Ends the re-read series of every interface before the elements go, so that no re-read
    // walks an item that is being destroyed.
    ~oq_property_item() override;

    const std::shared_ptr<VcapLib::IDevicePropertyItem> library_item;
};

// Category name (UTF-8) -> the GUIDs of its items, ordered by name (byte order). The first
// failing library call ends the map where it is; a GUID text that does not parse adds the
// all-zero GUID.
std::map<std::string, std::vector<VcapLib::GUID>> build_category_map(const VcapLib::IDevicePropertyItems& items);

// Builds one item, appends it to the source's list and connects its interfaces' change
// callbacks to the source's.
void make_property_item(oq_imagesource& source, const std::shared_ptr<VcapLib::IDevicePropertyItem>& library,
                        const std::string& category);

// Re-reads every interface of the item, walking copies of its lists.
void reread_item(cvn_imagesource::property_item& item);
