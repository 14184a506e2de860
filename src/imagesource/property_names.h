#pragma once

// The names of the property item and element ids, by id. The property panel labels its rows
// with them ("Properties/{item}/{element}"), so they are spelled exactly as listed, odd ones
// ("Highlightreduction", "TriggerNoiseSurpressionTime") included.

#include <array>
#include <cstdint>
#include <string_view>

namespace cvn_imagesource {

extern const std::array<std::string_view, 67> item_names;     // ids 0 ("Unknown") to 66
extern const std::array<std::string_view, 138> element_names; // ids 0 ("Auto") to 137 ("Unknown")

// The ids of a property the tables do not know.
inline constexpr int32_t unknown_item_id = 0;
inline constexpr int32_t unknown_element_id = 137;

// The name of an id; empty outside the table.
std::string_view item_name(int32_t id);
std::string_view element_name(int32_t id);

} // namespace cvn_imagesource
