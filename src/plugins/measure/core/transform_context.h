#pragma once

#include "gx/types/rect.h"
#include "gx/types/vec2.h"

#include <memory>
#include <string>
#include <vector>

namespace Dodadar {

class IMeasureObject;

// How measurement objects, tools and labels reach their workspace: transforms, calibration,
// the active object and the selection, the image's area in the view and value formatting.
// Drawing adds its own operations on top of these (the drawing target's transform, the label
// style) where the drawing lives.
class ITransformContext {
public:
    virtual ~ITransformContext() = default;

    // Between the pixels of the image as displayed and view pixels; (0, 0) without a live view.
    virtual cvngx::Vec2f imageToView(cvngx::Vec2f image) = 0;
    virtual cvngx::Vec2f viewToImage(cvngx::Vec2f view) = 0;
    // Image dots per unit of the selected magnification; 1 when nothing is selected.
    virtual float dotsPerUnit() = 0;
    // The object found by the last hit test; empty when that test found none.
    virtual std::shared_ptr<IMeasureObject> activeObject() = 0;
    // A copy of the selection.
    virtual std::vector<std::shared_ptr<IMeasureObject>> selectedObjects() = 0;
    // The area the displayed image covers in the view (left, top, right, bottom).
    virtual cvngx::Rect imageRectInView() = 0;
    // The symbol of the selected magnification's unit; "cm" when nothing is selected.
    virtual std::wstring unitSymbol() = 0;
    // The value unchanged: measurands are already in the calibrated unit.
    virtual float convertValue(float value) = 0;
    // Fixed notation with the selected magnification's decimals (0 to 6).
    virtual std::string formatValue(float value) = 0;
};

} // namespace Dodadar
