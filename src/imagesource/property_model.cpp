/*
 * Looks up a property interface by walking items, their elements and their interfaces, following
 * the first id match at each level.
 */
#include "imagesource/property_model.h"

namespace cvn_imagesource {

std::shared_ptr<property_interface> find_property_interface(const std::vector<std::shared_ptr<property_item>>& items,
                                                            int32_t item_id, int32_t element_id, int32_t interface_id)
{
    for (const auto& item : items) {
        if (!item || item->id != item_id)
            continue;
        for (const auto& element : item->elements) {
            if (!element || element->id != element_id)
                continue;
            // The returned pointer addresses the interface but counts as an owner of the item,
            // which holds the element and interface below it.
            for (const auto& object : element->interfaces)
                if (object && object->interface_id == interface_id)
                    return std::shared_ptr<property_interface>(item, object.get());
            return nullptr;
        }
        return nullptr;
    }
    return nullptr;
}

} // namespace cvn_imagesource
