/*
 * Draws the labels, scale bar and calibration hint of one measurement workspace, on a live view or
 * into an off-screen image. For the screen, beginScreenPass binds a ScreenKit to the view and
 * refreshLabelStyle then readies the style that the object labels share; until both have run,
 * object labels are not drawn. Off screen no such preparation is needed, because offscreenKit
 * makes or reuses a kit for the target on demand. An on-screen label belongs to its measured
 * object through an ObjectLabel handle, while the scale-bar and hint labels belong to the kits. A
 * flag shared by the kit and its handles tells whether the view's control tree still stands.
 */
#include "plugins/measure/measure_workspace.h"

#include "gx/controls/create_label.h"
#include "gx/controls/gui_context.h"
#include "gx/controls/label.h"
#include "gx/controls/style.h"
#include "gx/graphics.h"
#include "gx/image_font.h"
#include "liveview/live_view.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/core/measure_object.h"
#include "plugins/measure/core/scale_bar.h"
#include "plugins/measure/core/vertex_object.h"
#include "plugins/measure/measurand_text.h"
#include "plugins/measure/object_drawing.h"
#include "plugins/measure/plugin_measure.h"

#include <algorithm>
#include <cmath>

namespace app {

namespace {

constexpr const char* kLabelFont = "OpenSans-Regular.ttf";
const wchar_t* const kHintText = L"Manipulate the calibration line by dragging the start and end points.\nThen enter "
                                 L"the line length into the calibration Dialog.";

// A font size of the appearance times the scale factor, at least one pixel.
uint32_t fontPixels(float size, float scale)
{
    const float pixels = std::trunc(size * scale);
    // Written as a negated comparison so that a size that is no number also ends up as 1. A size
    // of 12 at scale 1.5 gives 18, and 12 at scale 0.05 gives 0.6, cut to 0 and raised to 1.
    if (!(pixels >= 1.f))
        return 1;
    // The cap comes before the cast, because converting a float too large for the integer type is
    // undefined.
    return static_cast<uint32_t>(std::min(pixels, 512.f));
}

cvngx::Color appearanceColor(const wchar_t* name)
{
    // The parameter is a signed integer; the cast keeps its bit pattern, so a colour word with its
    // top bit set arrives unchanged.
    return Dodadar::MeasureObject::colorFromWord(
        static_cast<uint32_t>(Dodadar::appearanceParameters().getIntParameter(name)));
}

void applyAppearanceColors(cvngx::Style& style)
{
    style.textcolor = appearanceColor(L"AnnotationTextColor");
    style.borderColor = appearanceColor(L"AnnotationBorderColor");
    style.backgroundColor = appearanceColor(L"AnnotationBackColor");
    // Kept equal to the background colour, so both follow the one appearance parameter.
    style.skinColor = style.backgroundColor;
}

std::shared_ptr<cvngx::Style> makeLabelStyle(cvngx::GuiContext& gui)
{
    // Works on a clone, so the changes below are not made to the context's own "label" style.
    std::shared_ptr<cvngx::Style> style = gui.getStyle("label")->clone();
    // Left and top are negative, right and bottom positive, so an extent is right minus left.
    // Padding gives 10 pixels per axis and the border 2, which makes a label 12 pixels larger than
    // its text.
    style->padding = cvngx::Box(-5, -5, 5, 5);
    style->border = cvngx::Box(-1, -1, 1, 1);
    style->margin = cvngx::Box();
    style->borderColor = gui.getColor("selected");
    return style;
}

std::shared_ptr<cvngx::Label> makeScaleBarLabel(cvngx::GuiContext& gui)
{
    std::shared_ptr<cvngx::Label> label = cvngx::createLabel(&gui, 0.f, 0.f, 128, 50, L"100%");
    label->setVisible(true);
    std::shared_ptr<cvngx::Style> style = label->style()->clone();
    // Border, background and skin are made fully transparent, because drawScaleBar paints the box
    // and the bar itself and this label adds only the black text over them.
    style->border = cvngx::Box();
    style->borderColor = cvngx::Color{0, 0, 0, 0};
    style->backgroundColor = cvngx::Color{0, 0, 0, 0};
    style->skinColor = cvngx::Color{0, 0, 0, 0};
    style->textcolor = cvngx::Color{0, 0, 0, 255};
    label->setStyle(style);
    return label;
}

std::shared_ptr<cvngx::Label> makeHintLabel(cvngx::GuiContext& gui)
{
    std::shared_ptr<cvngx::Label> label = cvngx::createLabel(&gui, 0.f, 0.f, 256, 50, kHintText);
    label->setAutoSize(true);
    label->multiLine = true;
    label->splitLines = true;
    label->draggable = false;
    label->setAlignment(7);
    std::shared_ptr<cvngx::Style> style = label->style()->clone();
    style->border = cvngx::Box(-2, -2, 2, 2);
    style->padding = cvngx::Box(-8, -8, 8, 8);
    style->borderColor = gui.getColor("selected");
    label->setStyle(style);
    label->setText(kHintText);
    return label;
}

// The size an auto-sized label with lines split at line feeds takes for the text; labels find
// it only as they draw, too late for keeping them inside the picture.
cvngx::Vec2i splitLabelSize(cvngx::Graphics& graphics, const cvngx::Style& style, const std::wstring& text)
{
    // Without a font there is nothing to measure with, so the size is zero and even padding and
    // border are left out.
    if (!style.font)
        return {};
    float width = 0.f;
    size_t lines = 0;
    size_t start = 0;
    // The condition includes the end of the text, so a closing line feed counts as one more, empty
    // line: "a\nb\n" is measured as three lines. An empty text counts as one line.
    while (start <= text.size()) {
        // When no further line feed is found, find returns the largest size_t, and the minimum
        // turns that into the end of the text.
        const size_t end = std::min(text.find(L'\n', start), text.size());
        width = std::max(width, style.font->textSize(*graphics.driver(), std::wstring_view(text).substr(start, end - start)).x);
        ++lines;
        start = end + 1;
    }
    // From two lines on, the height is stretched by a tenth. Three lines of height 20 give 66
    // pixels, and with the label style's padding and border of 12 the result is 78.
    const float height = static_cast<float>(lines) * static_cast<float>(style.font->lineHeight()) * (lines >= 2 ? 1.1f : 1.f);
    const int32_t ex = (style.padding.right - style.padding.left) + (style.border.right - style.border.left)
        + (style.margin.right - style.margin.left);
    const int32_t ey = (style.padding.bottom - style.padding.top) + (style.border.bottom - style.border.top)
        + (style.margin.bottom - style.margin.top);
    return {static_cast<int32_t>(width) + ex, static_cast<int32_t>(height) + ey};
}

// A measurand label in a live view's control tree. Letting go of the last handle takes the label
// out of the tree, unless the tree went with its view's drawing objects.
class ObjectLabel : public Dodadar::ILabelHandle {
public:
    ObjectLabel(std::shared_ptr<cvngx::Label> label, cvngx::GuiContext* gui, std::shared_ptr<std::atomic<bool>> alive)
        : label_(std::move(label)), gui_(gui), alive_(std::move(alive))
    {
    }
    ~ObjectLabel() override
    {
        // A label that goes while it is dragged (its object undone, erased or closed with its
        // device) never hears the button's release: its drag ends here.
        if (label_->isDragging())
            PluginMeasure::labelDragging = false;
        // The flag is the one of the ScreenKit the label was made under. Once the view's drawing
        // objects are released it reads false and the label must not be taken out of a tree that
        // is gone.
        if (alive_->load())
            label_->remove();
    }
    cvngx::Vec2i size() const override { return label_->size(); }
    cvngx::Label& label() const { return *label_; }
    cvngx::GuiContext* gui() const { return gui_; }

private:
    std::shared_ptr<cvngx::Label> label_;
    // Compared with the current kit's context in drawScreenLabel to recognise a label made for
    // another context.
    cvngx::GuiContext* gui_;
    std::shared_ptr<std::atomic<bool>> alive_;
};

} // namespace

// How the scale-bar label was last laid out on the screen.
struct ScaleBarLayout {
    int32_t length = -1;
    int32_t height = -1;
    // fontPixels() never returns less than 1, so this 0 makes the first comparison in drawScaleBar
    // fail and the first bar is always laid out.
    uint32_t fontPixels = 0;
    std::wstring text;
    bool operator==(const ScaleBarLayout&) const = default;
};

// The on-screen state for one combination of view, GUI context and drawing generation.
// beginScreenPass replaces it as a whole when any of the three differs; it is not rebound.
struct MeasureWorkspace::ScreenKit {
    ILiveView* view = nullptr;
    cvngx::GuiContext* gui = nullptr;
    uint64_t generation = 0;
    // Shared with every ObjectLabel made under this kit, so the handles can still ask after the
    // kit itself has been replaced.
    std::shared_ptr<std::atomic<bool>> alive = std::make_shared<std::atomic<bool>>(true);
    std::shared_ptr<cvngx::Style> labelStyle;
    std::shared_ptr<cvngx::Label> scaleBar;
    ScaleBarLayout scaleBarLayout;
    std::shared_ptr<cvngx::Label> hint;

    ~ScreenKit()
    {
        // After the release of the drawing objects the two labels left with their tree, so
        // remove() is called only while the flag is set.
        if (!alive->load())
            return;
        if (scaleBar)
            scaleBar->remove();
        if (hint)
            hint->remove();
    }
};

// Off screen every label is drawn by one stamp label, moved and retexted per object, in a GUI
// context over the target; it is made again when the target changes.
struct MeasureWorkspace::OffscreenKit {
    cvngx::Graphics* graphics = nullptr;
    // Kept beside the pointer because an address alone does not prove the same target: another
    // Graphics may later live at that address, or the same one may get another context. Being
    // weak, it does not keep the context alive.
    std::weak_ptr<cvngx::graphics_context> surface;
    // Declared before the style and the labels, so it is destroyed after them; the labels are
    // created with a pointer to it.
    std::unique_ptr<cvngx::GuiContext> gui;
    std::shared_ptr<cvngx::Style> labelStyle;
    std::shared_ptr<cvngx::Label> stamp;
    std::shared_ptr<cvngx::Label> scaleBar;
    std::shared_ptr<cvngx::Label> hint;
};

MeasureWorkspace::MeasureWorkspace(Plugin::PluginContext* context, std::shared_ptr<Dodadar::IDeviceLink> link)
    : Workspace(context, std::move(link))
{
}

// Defined here because the unique pointers to ScreenKit and OffscreenKit need the complete types
// to delete them, and the header only declares those.
MeasureWorkspace::~MeasureWorkspace() = default;

void MeasureWorkspace::beginScreenPass(ILiveView& view, cvngx::GuiContext& gui)
{
    // The usual case at each new frame: nothing changed, so the kit and its labels stay.
    if (screen_ && screen_->view == &view && screen_->gui == &gui && screen_->generation == view.drawingGeneration())
        return;
    auto kit = std::make_unique<ScreenKit>();
    kit->view = &view;
    kit->gui = &gui;
    kit->generation = view.drawingGeneration();
    // The handler stays registered with the view and may outlive the kit. Holding the flag weakly,
    // it does nothing once the kit and its labels are gone.
    std::weak_ptr<std::atomic<bool>> token = kit->alive;
    view.drawing_released += [token](IViewBase*) {
        if (const auto alive = token.lock())
            alive->store(false);
    };
    // The assignment destroys the previous kit, which takes its scale bar and hint out of the old
    // tree if that still stands. Object labels of the old context are replaced later, one by one,
    // in drawScreenLabel.
    screen_ = std::move(kit);
    // The new kit has no label style yet, so refreshLabelStyle must copy the colours into the one
    // it makes.
    labelStyleDirty_ = true;
}

void MeasureWorkspace::refreshLabelStyle(cvngx::Graphics& graphics, float scale)
{
    if (!screen_)
        return;
    if (!screen_->labelStyle)
        screen_->labelStyle = makeLabelStyle(*screen_->gui);
    // Once per pass, for every label of the pass: the size follows the appearance and the view's
    // scale factor.
    const float size = static_cast<float>(Dodadar::appearanceParameters().getIntParameter(L"FontSize"));
    screen_->labelStyle->font = graphics.findFont(kLabelFont, fontPixels(size, scale));
    // Reads and clears the mark in one atomic step. A mark set on another thread just after it
    // stays for the next pass instead of being overwritten.
    if (labelStyleDirty_.exchange(false))
        applyAppearanceColors(*screen_->labelStyle);
}

MeasureWorkspace::OffscreenKit& MeasureWorkspace::offscreenKit(cvngx::Graphics& graphics)
{
    // The expired() test matters when the graphics has a null context: an expired pointer locks to
    // null too and would compare equal.
    const bool same = offscreen_ && offscreen_->graphics == &graphics && !offscreen_->surface.expired()
        && offscreen_->surface.lock() == graphics.context();
    if (!same) {
        // The old kit goes before the new one is built, so two GUI contexts do not exist side by
        // side.
        offscreen_.reset();
        auto kit = std::make_unique<OffscreenKit>();
        kit->graphics = &graphics;
        kit->surface = graphics.context();
        kit->gui = std::make_unique<cvngx::GuiContext>(graphics);
        kit->labelStyle = makeLabelStyle(*kit->gui);
        const float size = static_cast<float>(Dodadar::appearanceParameters().getIntParameter(L"FontSize"));
        // Scale factor 1, because image pixels are drawn one to one off screen: a FontSize of 14
        // asks for a font of 14 pixels.
        kit->labelStyle->font = graphics.findFont(kLabelFont, fontPixels(size, 1.f));
        kit->stamp = cvngx::createLabel(kit->gui.get(), 0.f, 0.f, 12, 12, L"...");
        kit->stamp->setAutoSize(true);
        kit->stamp->multiLine = true;
        kit->stamp->splitLines = true;
        kit->stamp->setAlignment(7);
        kit->stamp->setStyle(kit->labelStyle);
        // Stored only when complete. If a step above throws, offscreen_ stays empty and the next
        // call starts again.
        offscreen_ = std::move(kit);
    }
    return *offscreen_;
}

void MeasureWorkspace::drawObject(const DrawTarget& target, Dodadar::IMeasureObject& object)
{
    // Objects that are not built on vertices are skipped entirely, label included.
    auto* vertexObject = dynamic_cast<Dodadar::VertexObject*>(&object);
    if (!vertexObject)
        return;
    // The qualifier is needed: inside the class the plain name finds this method, which also
    // accepts the object and would call itself without end.
    app::drawObject(target, *vertexObject);
    // An object without vertices has nowhere to put its label.
    if (!vertexObject->showLabel() || vertexObject->points().empty())
        return;
    if (target.onScreen)
        drawScreenLabel(target, object);
    else
        drawOffscreenLabel(target, object);
}

void MeasureWorkspace::drawScreenLabel(const DrawTarget& target, Dodadar::IMeasureObject& object)
{
    // Needs beginScreenPass and then refreshLabelStyle earlier in the pass; without them the label
    // is left out.
    if (!screen_ || !screen_->labelStyle)
        return;
    // Gives null both for an object without a label and for a handle of another kind; either way a
    // new label is made below.
    auto handle = std::dynamic_pointer_cast<ObjectLabel>(object.label());
    if (!handle || handle->gui() != screen_->gui) {
        std::shared_ptr<cvngx::Label> label = cvngx::createLabel(screen_->gui, 0.f, 0.f, 12, 12, L"...");
        label->setStyle(screen_->labelStyle);
        label->setVisible(true);
        label->setAutoSize(true);
        label->multiLine = true;
        label->splitLines = true;
        label->draggable = true;
        label->setAlignment(7);
        label->onDragStart.push_back([](const cvngx::Label::Ptr&, const cvngx::event_args&) {
            PluginMeasure::labelDragging = true;
        });
        // The object owns the label, so the label holds the object weakly.
        Dodadar::IMeasureObject* raw = &object;
        std::weak_ptr<cvngx::Label> weakLabel = label;
        // Runs for each move of the drag: the object takes over the label's new place first and
        // then updates from it, so the next draw, which reads labelPosition(), shows the label
        // where it was dragged.
        label->onDragMove.push_back([raw, weakLabel](const cvngx::Label::Ptr& l, const cvngx::event_args&) {
            raw->setLabelPosition(l->getPosition());
            raw->updateLabelPosition();
        });
        label->onDragEnd.push_back([](const cvngx::Label::Ptr&, const cvngx::event_args&) {
            PluginMeasure::labelDragging = false;
        });
        handle = std::make_shared<ObjectLabel>(std::move(label), screen_->gui, screen_->alive);
        // From here the object keeps the label between passes; a handle it held for another
        // context loses this owner.
        object.setLabel(handle);
    }
    cvngx::Label& label = handle->label();
    const std::wstring text = measurandText(object, *this);
    // The label is hidden, not dropped, so its handle and drag callbacks are still there when a
    // measurand is switched on again.
    if (text.empty()) {
        label.setVisible(false);
        return;
    }
    label.setVisible(true);
    label.setStyle(screen_->labelStyle);
    label.setText(text);
    // The object's place is in image coordinates, so it is converted anew at every draw and the
    // label follows zoom and scrolling.
    label.setPosition(target.imageToViewGL(object.labelPosition()));
    label.draw(target.graphics);
}

void MeasureWorkspace::drawOffscreenLabel(const DrawTarget& target, Dodadar::IMeasureObject& object)
{
    const std::wstring text = measurandText(object, *this);
    if (text.empty())
        return;
    OffscreenKit& kit = offscreenKit(target.graphics);
    // The colours are copied for every label, since the dirty mark belongs to the on-screen style
    // and is not consulted here.
    applyAppearanceColors(*kit.labelStyle);
    // The style first: the size follows the text in the style's font.
    kit.stamp->setStyle(kit.labelStyle);
    kit.stamp->setText(text);
    // The label's image position as the live view last placed it; before the first on-screen
    // draw, the first vertex moved by the label's offset.
    cvngx::Vec2f p = object.labelPosition();
    // drawObject has already checked the type and that there is at least one point, which the cast
    // and front() rely on.
    auto& vertexObject = static_cast<Dodadar::VertexObject&>(object);
    if (!object.label())
        p = {vertexObject.points().front().x + vertexObject.labelOffset().x,
             vertexObject.points().front().y + vertexObject.labelOffset().y};
    // Kept inside the target as the view keeps it inside the image.
    const cvngx::Vec2i size = splitLabelSize(target.graphics, *kit.labelStyle, text);
    // The last pixel column. In a target 640 wide, a label 100 wide at x 600 would reach 700, past
    // 639, so it moves to 639 - 100 + 1 = 540 and covers columns 540 to 639.
    const float right = static_cast<float>(target.graphics.width() - 1);
    const float bottom = static_cast<float>(target.graphics.height() - 1);
    if (p.x < 0.f)
        p.x = 0.f;
    else if (p.x + static_cast<float>(size.x) > right)
        p.x = right - static_cast<float>(size.x) + 1.f;
    if (p.y < 0.f)
        p.y = 0.f;
    else if (p.y + static_cast<float>(size.y) > bottom)
        p.y = bottom - static_cast<float>(size.y) + 1.f;
    kit.stamp->setPosition(p);
    kit.stamp->draw(target.graphics);
}

void MeasureWorkspace::drawScaleBar(const DrawTarget& target, int32_t length, const std::wstring& text, float scale)
{
    cvngx::Graphics& g = target.graphics;
    const int32_t h = g.height();
    const int32_t l = length;
    g.setBlendMode(cvngx::BlendMode_Alpha);
    g.pushMatrix();
    // The bar is placed in plain target pixels from the bottom left, so any current transformation
    // is set aside until popMatrix.
    g.matrix = cvngx::Matrix();
    g.setColor(0xFF000000u);
    g.setAlpha(0.65f);
    // The frame spans columns 11 to l + 24 and rows h - 51 to h - 9. For a length of 200 in a
    // target 480 high, that is 11 to 224 and 429 to 471.
    g.fillRect(11, h - 51, l + 13, 1);
    g.fillRect(11, h - 9, l + 13, 1);
    g.fillRect(11, h - 51, 1, 42);
    // One pixel taller than the left side, because the top and bottom lines end at column l + 23
    // and this line has to fill the lower right corner.
    g.fillRect(l + 24, h - 51, 1, 43);
    g.setColor(0xFFFFFFFFu);
    g.setAlpha(0.65f);
    g.fillRect(12, h - 50, l + 12, 40);
    g.setColor(0xFF000000u);
    g.setAlpha(1.f);
    // The two end marks start at 16 and l + 16, so their left edges are exactly the length apart;
    // the line between them starts at 16 as well.
    g.fillRect(16, h - 25, 2, 10);
    g.fillRect(l + 16, h - 25, 2, 10);
    g.fillRect(16, h - 21, l, 2);
    g.popMatrix();

    std::shared_ptr<cvngx::Label> label;
    if (target.onScreen) {
        if (!screen_)
            return;
        if (!screen_->scaleBar)
            screen_->scaleBar = makeScaleBarLabel(*screen_->gui);
        // The view is painted at every new frame, the bar changes with the zoom or the
        // calibration only: the label keeps its font, place, size and text meanwhile.
        ScaleBarLayout wanted{l, h, fontPixels(12.f, scale), text};
        if (!(screen_->scaleBarLayout == wanted)) {
            cvngx::Label& bar = *screen_->scaleBar;
            bar.style()->font = g.getFont(kLabelFont, wanted.fontPixels);
            // Same corner as the frame and, with l + 14, the same outer width, so the text is laid
            // out over the box.
            bar.setPosition(11, h - 51);
            bar.setSize({l + 14, 40});
            bar.setText(text);
            // Recorded after the label has taken all the values, so an exception on the way leads
            // to a new layout at the next frame.
            screen_->scaleBarLayout = std::move(wanted);
        }
        screen_->scaleBar->draw(g);
        return;
    } else {
        OffscreenKit& kit = offscreenKit(g);
        if (!kit.scaleBar)
            kit.scaleBar = makeScaleBarLabel(*kit.gui);
        label = kit.scaleBar;
    }
    // Off screen the layout is set at every call, without the comparison used on the screen.
    label->style()->font = g.findFont(kLabelFont, fontPixels(12.f, scale));
    label->setPosition(11, h - 51);
    label->setSize({l + 14, 40});
    label->setText(text);
    label->draw(g);
}

const std::wstring& MeasureWorkspace::scaleBarText(float value, int unit)
{
    // An empty text means not made yet. The comparison of the value is exact, and a value that is
    // no number never equals itself, so it is formatted at each call.
    if (scaleBarText_.empty() || value != scaleBarValue_ || unit != scaleBarUnit_) {
        scaleBarText_ = Dodadar::scaleBarText(value, unit);
        scaleBarValue_ = value;
        scaleBarUnit_ = unit;
    }
    // A reference to the member: a later call with another value or unit changes the text behind
    // it.
    return scaleBarText_;
}

void MeasureWorkspace::drawHint(const DrawTarget& target, float scale)
{
    std::shared_ptr<cvngx::Label> label;
    if (target.onScreen) {
        if (!screen_)
            return;
        // Made at the first hint for this kit and then reused, as its text never changes.
        if (!screen_->hint)
            screen_->hint = makeHintLabel(*screen_->gui);
        label = screen_->hint;
    } else {
        OffscreenKit& kit = offscreenKit(target.graphics);
        if (!kit.hint)
            kit.hint = makeHintLabel(*kit.gui);
        label = kit.hint;
    }
    // Set at each call, because the scale factor may differ from one pass to the next.
    label->style()->font = target.graphics.findFont(kLabelFont, fontPixels(14.f, scale));
    label->setPosition(8, 8);
    label->draw(target.graphics);
}

} // namespace app
