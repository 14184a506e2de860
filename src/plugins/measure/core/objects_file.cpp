/*
 * Writes measure objects to JSON text and reads them back. Both writers go through listText and
 * differ only in whether the relative points are recomputed over a given size. Reading takes two
 * steps: objectsFromText builds the objects and skips elements that fail, then fitFileObjects
 * derives their points for the current picture. The second step needs the points as they were
 * stored, because it compares them with the relative points to find out which rule the file
 * followed.
 */
#include "plugins/measure/core/objects_file.h"

#include "plugins/measure/core/json_values.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/object_types.h"
#include "plugins/measure/core/picture_frame.h"
#include "plugins/measure/core/vertex_object.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <cmath>
#include <stdexcept>

namespace Dodadar {

using nlohmann::json;

namespace {

// How far a point may lie from its relative point times a size and still agree with it: float
// rounding of a division and a product, far below the gap between the two rules' sizes.
constexpr float kAgreement = 0.05f;

// The element's relative points replaced by its points over the size.
void relativeOver(json& element, cvngx::Vec2f size)
{
    const json& points = json_values::member(element, "points");
    if (!points.is_array())
        return;
    json relative = json::array();
    for (const json& p : points) {
        // The points were written from floats: divided as floats, as the objects do it.
        const float x = static_cast<float>(json_values::number(json_values::member(p, "x")));
        const float y = static_cast<float>(json_values::number(json_values::member(p, "y")));
        json point = json::object();
        // For example, x = 480 over a width of 1920 is written as 0.25.
        point["x"] = static_cast<double>(x / size.x);
        point["y"] = static_cast<double>(y / size.y);
        relative.push_back(std::move(point));
    }
    element["relativePoints"] = std::move(relative);
}

// A null relativeSize keeps the relative points just as each object's toJson wrote them.
std::string listText(const ObjectList& objects, const cvngx::Vec2f* relativeSize)
{
    json list = json::array();
    for (const auto& object : objects) {
        json element;
        object->toJson(element);
        if (relativeSize)
            relativeOver(element, *relativeSize);
        list.push_back(std::move(element));
    }
    json root = json::object();
    root["objects"] = std::move(list);
    return root.dump(4);
}

// Whether every point lies at its relative point times the size.
bool agree(const VertexObject& object, cvngx::Vec2f size)
{
    const auto& points = object.points();
    const auto& relative = object.relativePoints();
    if (points.size() != relative.size())
        return false;
    // The tests are written as "not within" so that a NaN, for which every comparison is false,
    // counts as disagreement. An object without points agrees with any size.
    for (size_t i = 0; i < points.size(); ++i) {
        if (!(std::fabs(relative[i].x * size.x - points[i].x) <= kAgreement)
            || !(std::fabs(relative[i].y * size.y - points[i].y) <= kAgreement))
            return false;
    }
    return true;
}

} // namespace

std::string objectsToText(const ObjectList& objects)
{
    return listText(objects, nullptr);
}

std::string objectsToFileText(const ObjectList& objects, cvngx::Vec2f format)
{
    return listText(objects, hasArea(format) ? &format : nullptr);
}

void fitFileObjects(const ObjectList& objects, cvngx::Vec2f format, cvngx::Vec2f shown)
{
    for (const auto& object : objects) {
        const auto* vertices = dynamic_cast<const VertexObject*>(object.get());
        // Take a format of 1920 x 1080 shown as 1080 x 1920 and a point (540, 960) stored with
        // (0.5, 0.5). Over the shown size that gives (540, 960) and agrees; over the format it
        // gives (960, 540) and does not, so the shown rule applies. If both agree, the file's own
        // rule is used.
        const bool shownRule = vertices && agree(*vertices, shown) && !agree(*vertices, format);
        if (format == shown || shownRule || !hasArea(shown)) {
            object->fromRelative(shown);
            continue;
        }
        // The order matters: the points must first come from the stored relative points, and only
        // then may those be replaced by ones over the shown size.
        object->fromRelative(format);
        object->toRelative(shown);
    }
}

ObjectsRead objectsFromText(const std::string& text, ITransformContext* context)
{
    // Parsing stands outside the loop's try block, so malformed text throws to the caller instead
    // of counting as one damaged element.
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
                // The skip bypasses the increment at the end of the loop, so it counts here too;
                // the logged index stays the element's position in the file.
                ++index;
                continue;
            }
            auto object = makeObject(type, context);
            if (!object)
                throw std::runtime_error("measure objects: unknown type " + std::to_string(type));
            object->fromJson(element);
            // Added only once fromJson has returned, so an object that failed halfway never
            // reaches the list.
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
