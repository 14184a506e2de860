// dodadar-probe props DEVICE: opens a camera by its display or friendly name and prints its
// property list as the camera source builds it: each item with its category, each element,
// and each interface with its value, limits and default.

#include "open_camera.h"
#include "probe_command.h"

#include "imagesource/oq_imagesource.h"
#include "imagesource/property_model.h"
#include "imagesource/property_names.h"

#include <fmt/format.h>

#include <cstdio>
#include <stdexcept>
#include <string>

namespace {

using namespace cvn_imagesource;

// Builds one line of text by trying the concrete interface types in turn; the first dynamic_cast
// that succeeds decides the wording. A type matched by none of them is reported by its
// interface_id, so it still shows up in the output.
std::string describe(const property_interface& object)
{
    std::string text;
    if (const auto* range = dynamic_cast<const property_range*>(&object)) {
        text = fmt::format("range {} ({} to {}, default {})", range->get_value(), range->get_min(), range->get_max(),
                           range->get_default());
    } else if (const auto* abs = dynamic_cast<const property_abs*>(&object)) {
        // A scale_flag of 0 adds the scale after the default, as in "absolute 0.5 (0.1 to 10,
        // default 1, logarithmic)"; other flags add nothing.
        text = fmt::format("absolute {} ({} to {}, default {}{})", abs->get_value(), abs->get_min(), abs->get_max(),
                           abs->get_default(), abs->scale_flag == 0 ? ", logarithmic" : "");
    } else if (const auto* toggle = dynamic_cast<const property_switch*>(&object)) {
        text = fmt::format("switch {} (default {})", toggle->get_value() ? "on" : "off",
                           toggle->get_default() ? "on" : "off");
    } else if (const auto* list = dynamic_cast<const property_list*>(&object)) {
        text = fmt::format("list \"{}\" of [{}] (default \"{}\")", list->get_value(), fmt::join(list->get_values(), ", "),
                           list->get_default());
    } else if (dynamic_cast<const property_push*>(&object)) {
        text = "push";
    } else {
        text = fmt::format("kind {}", object.interface_id);
    }
    // Applies to all kinds alike, so an unavailable interface is still printed with its value and
    // limits, followed by this mark.
    if (!object.is_available())
        text += " (not available)";
    return text;
}

int run_props(const probe::Args& args)
{
    const auto source = probe::open_camera(args, "props DEVICE");
    // Comes before the first look at property_items, so both the empty check and the loop work on
    // the refreshed list.
    source->refresh_properties();
    if (source->property_items.empty())
        std::printf("(no properties)\n");
    for (const auto& item : source->property_items) {
        // Wrapping the name in std::string gives printf the null-terminated text that %s needs;
        // the temporary lives until the call has returned.
        std::printf("%s / %s [item %d %s]\n", item->category.c_str(), item->name.c_str(), item->id,
                    std::string(item_name(item->id)).c_str());
        for (const auto& element : item->elements) {
            for (const auto& object : element->interfaces)
                std::printf("  %s [element %d %s]: %s\n", element->name.c_str(), element->id,
                            std::string(element_name(element->id)).c_str(), describe(*object).c_str());
            // The loop above prints one line per interface, so without this an element that has
            // none would vanish from the listing.
            if (element->interfaces.empty())
                std::printf("  %s [element %d %s]: (no interfaces)\n", element->name.c_str(), element->id,
                            std::string(element_name(element->id)).c_str());
        }
    }
    source->close();
    return 0;
}

// Constructing this constant registers the subcommand before main looks it up.
const probe::ProbeCommand props_command{"props", "DEVICE",
    "Opens a camera and prints its properties: category, item, element and each interface with its value.",
    &run_props};

} // namespace
