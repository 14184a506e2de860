#pragma once

#include <memory>
#include <string>
#include <vector>

// The objects file (".oqmo") and the undo snapshots share one text: {"objects": [...]} with one
// element per object in drawing order.
namespace Dodadar {

class IMeasureObject;
class ITransformContext;

using ObjectList = std::vector<std::shared_ptr<IMeasureObject>>;

// The text of the list (4-space indentation). Throws when an object's form cannot be written.
std::string objectsToText(const ObjectList& objects);

struct ObjectsRead {
    ObjectList objects;
    // Elements skipped because they were damaged (each logged). Calibration lines and
    // annotations are skipped without counting: they are never read back.
    size_t damaged = 0;
};

// The objects the text describes, bound to the context. An element that is damaged (a missing
// or mistyped member, a number that is not finite, a point count its type forbids, relative
// points that do not match the points, an unknown type) is skipped with a log line and the
// others are read. Text that is no JSON, or whose top level is no object or whose "objects" is
// no list, throws and gives nothing; a missing "objects" gives no objects.
ObjectsRead objectsFromText(const std::string& text, ITransformContext* context);

} // namespace Dodadar
