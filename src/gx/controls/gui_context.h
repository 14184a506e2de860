#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "gx/types/color.h"
#include "gx/types/keys.h"
#include "gx/types/mouse_state.h"
#include "gx/types/vec2.h"

namespace cvngx {

class Control;
class Graphics;
class Image;
class ImageFont;
class Style;

// The control toolkit's state for one drawing surface: the root control, the skin's fonts,
// colours and styles, the default font, and the input state that turns the surface's mouse
// and keys into control events (which control each button went down on, which one the
// pointer is over, which one has the keyboard focus, which keys were held). It has no lock and
// no tie to the user-interface thread: it is used on the thread that draws its surface, which
// for a memory surface may be a worker thread.
class GuiContext {
public:
    // Loads the cursor picture, the default font ("arial.ttf" at 18 pixels) and the skin
    // "windows10.json" of the data directory, or the skin file at skinPath when one is given.
    // A missing cursor picture, default font or skin file, or a skin that is not valid JSON, is
    // logged and leaves the part empty; a value of the wrong type in a skin that parses (or a
    // font it names that cannot be loaded) is logged with the file and the entry, and what it
    // would have set keeps its default.
    explicit GuiContext(Graphics& graphics, const std::wstring& skinPath = {});
    // Resets first.
    ~GuiContext();
    GuiContext(const GuiContext&) = delete;
    GuiContext& operator=(const GuiContext&) = delete;

    // A plain control with no parent, made by the factory steps.
    std::shared_ptr<Control> createRoot(int32_t x, int32_t y, int32_t width, int32_t height,
                                        const std::wstring& text);
    const std::shared_ptr<Control>& root() const { return root_; }
    Graphics* graphics() const { return graphics_; }
    bool isInitialized() const { return initialized_; }

    // The skin's colour; an unknown name is logged and gives UnsetColor.
    Color getColor(const std::string& name) const;
    // The skin's shared style; an unknown name is logged and gives a new default style that is
    // not kept.
    std::shared_ptr<Style> getStyle(const std::string& name) const;
    // The skin's font of that name, else the data directory's font file of that name at 12
    // pixels (kept under the name), else the default font.
    ImageFont* getFont(const std::string& name);
    // A colour value of the skin: a colour name defined so far, else hexadecimal pairs
    // (red, green, blue); see parseColorValue.
    Color parseColor(const std::string& value) const;
    ImageFont* defaultFont() const { return defaultFont_; }
    const std::shared_ptr<Image>& cursorImage() const { return cursorImage_; }

    const std::map<std::string, Color>& colors() const { return colors_; }
    const std::map<std::string, std::shared_ptr<Style>>& styles() const { return styles_; }
    const std::map<std::string, ImageFont*>& fonts() const { return fonts_; }

    void setFocused(std::shared_ptr<Control> control) { focused_ = std::move(control); }
    const std::shared_ptr<Control>& focused() const { return focused_; }
    const std::shared_ptr<Control>& hovered() const { return hovered_; }
    // The control the button (0 left, 1 right, 2 middle) went down on, or none.
    const std::shared_ptr<Control>& pressed(int button) const { return pressed_.at(size_t(button)); }
    // Drops every hover, focus and press reference to the control.
    void forget(const Control* control);

    // One step of input: reads the surface's mouse, keeps the root as large as the surface,
    // finds the control under the pointer and dispatches. On the thread that draws the surface.
    void processEvents(Graphics& g);
    // The mouse, key and wheel events of one step, for the pointer over hit (or none).
    void dispatchMouse(const IKeys& keys, const std::shared_ptr<Control>& hit);
    const MouseState& mouse() const { return mouse_; }

    // Empties the fonts and styles (the colours stay), drops the default font, the input
    // references and the root with its tree. Only once.
    void reset();

private:
    void loadSkin(Graphics& graphics, const std::wstring& skinPath);
    void readSkinFile(const std::wstring& skinPath);

    bool initialized_ = false;
    std::array<bool, KeyStateSize> keyState_{};
    // Before the first step no position was seen, so the first step counts as a move.
    Vec2i previousPosition_{INT32_MIN, INT32_MIN};
    std::array<std::shared_ptr<Control>, 3> pressed_;
    std::array<bool, 3> buttonDown_{};
    MouseState mouse_;
    std::shared_ptr<Control> hovered_;
    std::shared_ptr<Control> focused_;
    std::shared_ptr<Control> root_;
    Graphics* graphics_ = nullptr;
    std::map<std::string, Color> colors_;
    std::map<std::string, std::shared_ptr<Style>> styles_;
    std::map<std::string, ImageFont*> fonts_;
    ImageFont* defaultFont_ = nullptr;
    std::shared_ptr<Image> cursorImage_;

    friend class SkinReader;
};

} // namespace cvngx
