/*
 * Holds what objects share whatever their shape: an id, a copy of the appearance, a label handle
 * and the edit callbacks. The base move and vertex move change no geometry and only report through
 * the callbacks. Transforms and calibration are asked of the context at each call, not kept here.
 */
#include "plugins/measure/core/measure_object.h"

#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/transform_context.h"

#include <atomic>
#include <utility>

namespace Dodadar {

namespace {

// Every object constructed takes the next number; objects read from a file or restored by undo
// get new ones. Objects are made on the GUI thread and, in overlay passes, perhaps elsewhere.
std::atomic<int32_t> g_nextId{0};

} // namespace

// The atomic add returns the old value, so ids start at 0 and differ even when threads construct
// at once.
MeasureObject::MeasureObject(ITransformContext* context, int type)
    : context_(context), type_(type), id_(g_nextId.fetch_add(1))
{
    // Inside a constructor this reaches the version of this class, not an override in a derived
    // one.
    applyAppearance();
}

// Releasing the handle detaches the label from its control tree.
MeasureObject::~MeasureObject() = default;

bool MeasureObject::hitTest(float, float, bool)
{
    return false;
}

void MeasureObject::move(cvngx::Vec2f)
{
    raiseMoved();
}

void MeasureObject::moveVertex(cvngx::Vec2f)
{
    raiseVertexMoved();
}

void MeasureObject::setLabel(std::shared_ptr<ILabelHandle> label)
{
    // Stored before placing, so that updateLabelPosition can already ask the label for its size.
    label_ = std::move(label);
    updateLabelPosition();
}

void MeasureObject::applyAppearance()
{
    const auto& a = appearanceParameters();
    lineColor_ = colorFromWord(static_cast<uint32_t>(a.getIntParameter(L"LineColor")));
    edgeColor_ = colorFromWord(static_cast<uint32_t>(a.getIntParameter(L"EdgeColor")));
    edgeOverColor_ = colorFromWord(static_cast<uint32_t>(a.getIntParameter(L"EdgeOverColor")));
    edgeSize_ = a.getIntParameter(L"EdgeSize");
    lineWidth_ = static_cast<float>(a.getIntParameter(L"LineWidth"));
}

void MeasureObject::setCallbacks(Callback onMoved, Callback onVertexMoved)
{
    onMoved_ = std::move(onMoved);
    onVertexMoved_ = std::move(onVertexMoved);
}

cvngx::Color MeasureObject::colorFromWord(uint32_t argb)
{
    // The narrowing casts keep the lowest byte: 0x80FF0000 shifted by 16 is 0x80FF, which leaves
    // red 0xFF; alpha is 0x80.
    return cvngx::Color(static_cast<uint8_t>(argb >> 16), static_cast<uint8_t>(argb >> 8),
                        static_cast<uint8_t>(argb), static_cast<uint8_t>(argb >> 24));
}

uint32_t MeasureObject::wordFromColor(cvngx::Color c)
{
    // Widened first: a byte promotes to int, where an alpha above 127 shifted by 24 would not fit.
    return uint32_t(c.a) << 24 | uint32_t(c.r) << 16 | uint32_t(c.g) << 8 | uint32_t(c.b);
}

void MeasureObject::raiseMoved()
{
    if (onMoved_)
        onMoved_(this);
}

void MeasureObject::raiseVertexMoved()
{
    if (onVertexMoved_)
        onVertexMoved_(this);
}

cvngx::Vec2f MeasureObject::toView(cvngx::Vec2f image) const
{
    return context_ ? context_->imageToView(image) : image;
}

cvngx::Vec2f MeasureObject::toImage(cvngx::Vec2f view) const
{
    return context_ ? context_->viewToImage(view) : view;
}

float MeasureObject::dotsPerUnit() const
{
    // 1 serves as a neutral divisor, so lengths stay in pixels.
    return context_ ? context_->dotsPerUnit() : 1.f;
}

float MeasureObject::convert(float value) const
{
    return context_ ? context_->convertValue(value) : value;
}

} // namespace Dodadar
