#include "plugins/measure/core/objects_file.h"

#include "plugins/measure/core/json_values.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/object_types.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <stdexcept>

namespace Dodadar {

using nlohmann::json;

std::string objectsToText(const ObjectList& objects)
{
    json list = json::array();
    for (const auto& object : objects) {
        json element;
        object->toJson(element);
        list.push_back(std::move(element));
    }
    json root = json::object();
    root["objects"] = std::move(list);
    return root.dump(4);
}

ObjectsRead objectsFromText(const std::string& text, ITransformContext* context)
{
    const json root = json::parse(text);
    if (!root.is_object())
        throw std::runtime_error("measure objects: the top level is no object");
    const json& list = json_values::member(root, "objects");
    ObjectsRead read;
    if (list.is_null())
        return read;
    if (!list.is_array())
        throw std::runtime_error("measure objects: \"objects\" is no list");

    size_t index = 0;
    for (const json& element : list) {
        try {
            const int32_t type = json_values::int32(json_values::member(element, "type"));
            if (type == TypeAnnotation || type == TypeCalibration) {
                ++index;
                continue;
            }
            auto object = makeObject(type, context);
            if (!object)
                throw std::runtime_error("measure objects: unknown type " + std::to_string(type));
            object->fromJson(element);
            read.objects.push_back(std::move(object));
        } catch (const std::exception& e) {
            ++read.damaged;
            spdlog::error("Failed to deserialize measure objects. Element {} skipped: {}", index, e.what());
        }
        ++index;
    }
    return read;
}

} // namespace Dodadar
