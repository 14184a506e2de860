#pragma once

// How the camera source maps the capture library's property GUIDs to the item and element ids
// of the property model, and which ids it never shows.

#include "vcaplib/guid.h"

#include <cstdint>
#include <set>
#include <string_view>

// The GUID of a text in registry form; throws "bad GUID string..." for any other text.
VcapLib::GUID guid_from_string(std::string_view text);

// The item id of a GUID; 0 ("Unknown") for a GUID without a row.
int32_t item_id_from_guid(const VcapLib::GUID& guid);
// The element id of a GUID; 137 ("Unknown") for a GUID without a row.
int32_t element_id_from_guid(const VcapLib::GUID& guid);

// Items that are never built: AutoRoi and BinningSkipping.
extern const std::set<int32_t> skipped_item_ids;
// Elements that are never built: the tone-mapping parameters and the white-balance mode,
// temperature and presets.
extern const std::set<int32_t> hidden_element_ids;
