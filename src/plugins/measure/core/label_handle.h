#pragma once

#include "gx/types/vec2.h"

namespace Dodadar {

// An object's measurand label as the object's geometry sees it: only its size. The drawing side
// makes the label at the object's first draw and hands the object this handle; releasing the
// last reference detaches the label from its control tree.
class ILabelHandle {
public:
    virtual ~ILabelHandle() = default;
    // The label's size in view pixels.
    virtual cvngx::Vec2i size() const = 0;
};

} // namespace Dodadar
