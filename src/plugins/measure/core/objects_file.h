#pragma once

#include "gx/types/vec2.h"

#include <memory>
#include <string>
#include <vector>

// The objects file (".oqmo") and the undo snapshots share one text: {"objects": [...]} with one
// element per object in drawing order.
namespace Dodadar {

class IMeasureObject;
class ITransformContext;

using ObjectList = std::vector<std::shared_ptr<IMeasureObject>>;

// The text of the list (4-space indentation), each object's relative points as it keeps them:
// over the picture as shown. Throws when an object's form cannot be written.
std::string objectsToText(const ObjectList& objects);

// The objects file's text. The file keeps the relative points by its own rule: the point as shown
// (turned and mirrored) divided by the format's width and height, the format not turned. With the
// view on its side that is not the program's frame, so they are taken here from the points. A
// format without area (none known) leaves the objects' own relative points.
std::string objectsToFileText(const ObjectList& objects, cvngx::Vec2f format);

// Objects read from a file fitted to the picture: the points from the relative points by the
// file's rule and the current format (exact while the format keeps its shape; the file keeps no
// format of its own), then relative points over the picture as shown. Files written while the
// program kept the shown picture's relative points in them (the view on its side) are told by
// their points: those agree with the relative points over the shown size and not over the format.
// Unturned both rules are the same and the objects are fitted as they always were.
void fitFileObjects(const ObjectList& objects, cvngx::Vec2f format, cvngx::Vec2f shown);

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
