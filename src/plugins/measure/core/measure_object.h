#pragma once

#include "gx/types/color.h"
#include "gx/types/vec2.h"
#include "plugins/measure/core/label_handle.h"

#include <nlohmann/json_fwd.hpp>

#include <functional>
#include <memory>
#include <string>

namespace Dodadar {

class ITransformContext;

// Object type codes; the drawing tools use the same numbers (0 selects, 8 erases).
enum ObjectType : int {
    TypeSelect = 0,
    TypeLine = 1,
    TypeMultiline = 2,
    TypePolygon = 3,
    TypeRectangle = 4,
    TypeCircle = 5,
    TypeAngle = 6,
    TypeAnnotation = 7,
    TypeEraser = 8,
    TypeCalibration = 9,
};

// The tools that collect points and show the shape as it is drawn.
inline bool isDrawingTool(int type)
{
    return type >= TypeLine && type <= TypeAngle;
}

// One shape the user drew on a device's image. The workspace holds objects through this
// interface and finds their measurands by casting to the measurand interfaces. Objects have no
// lock: the workspace and the plug-in serialise the calls.
class IMeasureObject {
public:
    using Callback = std::function<void(IMeasureObject*)>;

    virtual ~IMeasureObject() = default;

    // The view point (x, y) hits a vertex handle, or with includeEdges also an edge (a circle's
    // rim); remembers which vertex was hit.
    virtual bool hitTest(float x, float y, bool includeEdges) = 0;
    // By delta image pixels, unclamped.
    virtual void move(cvngx::Vec2f delta) = 0;
    // Moves the vertex found by the last hit test to the image point, kept inside the image.
    virtual void moveVertex(cvngx::Vec2f point) = 0;

    // The measurand label: its image position for drawing, and the handle the drawing side
    // attached at the first draw (empty before).
    virtual cvngx::Vec2f labelPosition() const = 0;
    virtual std::shared_ptr<ILabelHandle> label() const = 0;
    // Attaching a label places it at once (updateLabelPosition).
    virtual void setLabel(std::shared_ptr<ILabelHandle> label) = 0;

    // The JSON form of the objects file and the undo snapshots. fromJson checks the whole form
    // before it changes anything: on a bad form it throws and the object stays as it was.
    virtual void toJson(nlohmann::json& out) const = 0;
    virtual void fromJson(const nlohmann::json& in) = 0;

    virtual int type() const = 0;
    virtual int id() const = 0;

    // Relative points: the vertices divided by the image size, the source of the vertices after
    // a change of video format or device. A size without area changes nothing.
    virtual void toRelative(cvngx::Vec2f size) = 0;
    virtual void fromRelative(cvngx::Vec2f size) = 0;
    // View turns and mirrors; size is the image as displayed after the change.
    virtual void rotateClockwise(cvngx::Vec2f size) = 0;
    virtual void rotateCounterClockwise(cvngx::Vec2f size) = 0;
    virtual void flipVertical(cvngx::Vec2f size) = 0;
    virtual void flipHorizontal(cvngx::Vec2f size) = 0;

    // Copies line and handle colours, handle size and line width from the appearance set.
    virtual void applyAppearance() = 0;

    virtual void updateLabelPosition() = 0;
    virtual void resetLabelPosition() = 0;
    virtual void setLabelPosition(cvngx::Vec2f view) = 0;

    // Called after every move (onMoved) and vertex move (onVertexMoved); the workspace keeps
    // the relative points current with them.
    virtual void setCallbacks(Callback onMoved, Callback onVertexMoved) = 0;
};

// What every object has: identity, appearance, label placement and the edit callbacks.
class MeasureObject : public IMeasureObject {
public:
    ~MeasureObject() override;

    bool hitTest(float x, float y, bool includeEdges) override;
    void move(cvngx::Vec2f delta) override;
    void moveVertex(cvngx::Vec2f point) override;

    cvngx::Vec2f labelPosition() const override { return labelPosition_; }
    std::shared_ptr<ILabelHandle> label() const override { return label_; }
    void setLabel(std::shared_ptr<ILabelHandle> label) override;

    int type() const override { return type_; }
    int id() const override { return id_; }
    void applyAppearance() override;
    void setCallbacks(Callback onMoved, Callback onVertexMoved) override;

    ITransformContext* context() const { return context_; }
    const std::wstring& labelText() const { return labelText_; }
    void setLabelText(std::wstring text) { labelText_ = std::move(text); }
    cvngx::Color lineColor() const { return lineColor_; }
    cvngx::Color edgeColor() const { return edgeColor_; }
    cvngx::Color edgeOverColor() const { return edgeOverColor_; }
    int32_t edgeSize() const { return edgeSize_; }
    float lineWidth() const { return lineWidth_; }
    cvngx::Vec2f labelOffset() const { return labelOffset_; }
    cvngx::Vec2f labelViewPosition() const { return labelViewPosition_; }
    bool showLabel() const { return showLabel_; }

    // The word 0xAARRGGBB as a colour, and back.
    static cvngx::Color colorFromWord(uint32_t argb);
    static uint32_t wordFromColor(cvngx::Color color);

protected:
    // Applies the current appearance and draws the next id.
    MeasureObject(ITransformContext* context, int type);

    void raiseMoved();
    void raiseVertexMoved();

    // Through the context; a null context maps every point to itself and leaves values
    // uncalibrated.
    cvngx::Vec2f toView(cvngx::Vec2f image) const;
    cvngx::Vec2f toImage(cvngx::Vec2f view) const;
    float dotsPerUnit() const;
    float convert(float value) const;

    Callback onMoved_;
    Callback onVertexMoved_;
    ITransformContext* context_; // not owned
    int32_t type_;
    int32_t id_;
    std::wstring labelText_;
    cvngx::Color lineColor_{255, 255, 255, 255};
    cvngx::Color edgeColor_{255, 255, 255, 255};
    cvngx::Color edgeOverColor_{255, 255, 255, 255};
    int32_t edgeSize_ = 0;
    float lineWidth_ = 1.f;
    std::shared_ptr<ILabelHandle> label_;
    cvngx::Vec2f labelOffset_;
    cvngx::Vec2f labelPosition_;
    cvngx::Vec2f labelViewPosition_;
    bool showLabel_ = true;
};

} // namespace Dodadar
