#pragma once

#include "gx/types/vec2.h"

#include <cstdint>
#include <vector>

namespace cvngx {
class Graphics;
}
namespace Dodadar {
class ITransformContext;
class VertexObject;
} // namespace Dodadar

namespace app {

// Where an overlay is drawn: on a live view (view pixels) or into an off-screen image (image
// pixels). Line widths, handle sizes and the arc radius are target pixels either way.
struct DrawTarget {
    cvngx::Graphics& graphics;
    Dodadar::ITransformContext& context;
    bool onScreen;

    // An image point in target pixels.
    cvngx::Vec2f imageToViewGL(cvngx::Vec2f image) const;
};

// Chords of a circle of this radius in image pixels: twice the radius, 12 to 1024, a multiple
// of four. A radius that is no number gives 12.
int32_t circleChordCount(float radius);

// The object's outline, vertex handles, circle and arc (not its label). Objects with too few
// vertices for their type draw nothing.
void drawObject(const DrawTarget& target, const Dodadar::VertexObject& object);

// The preview of the tool type for the collected points followed by the cursor's image point,
// in opaque white with the graphics' current line width.
void drawPreview(const DrawTarget& target, int toolType, const std::vector<cvngx::Vec2f>& points);

} // namespace app
