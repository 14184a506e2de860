#include "gx/controls/gui_context.h"

#include "gx/controls/control.h"
#include "gx/controls/skin_reader.h"
#include "gx/controls/style.h"
#include "gx/graphics.h"
#include "gx/graphics_context.h"
#include "gx/image.h"

#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"

#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <exception>
#include <vector>

namespace cvngx {

namespace {

constexpr const wchar_t* kSkinFile = L"windows10.json";
constexpr const wchar_t* kCursorFile = L"cursor.png";
constexpr const char* kDefaultFontFile = "arial.ttf";
constexpr uint32_t kDefaultFontSize = 18;
constexpr uint32_t kNamedFontSize = 12;

// Calls the control's onEvent with a record of the code addressed to it.
event_args send(const std::shared_ptr<Control>& control, int32_t code, const MouseState& mouse)
{
    event_args e(control, mouse, code);
    control->onEvent(e);
    return e;
}

// Key events carry the key and an all-zero mouse state.
void sendKey(const std::shared_ptr<Control>& control, int32_t code, int32_t key)
{
    event_args e(control, code);
    e.key = static_cast<Keys>(key);
    control->onEvent(e);
}

void collectTree(const std::shared_ptr<Control>& control, std::vector<std::shared_ptr<Control>>& out)
{
    out.push_back(control);
    for (const auto& child : control->children())
        collectTree(child, out);
}

int32_t buttonState(const MouseState& mouse, int button)
{
    switch (button) {
    case 0:
        return mouse.left;
    case 1:
        return mouse.right;
    default:
        return mouse.middle;
    }
}

} // namespace

GuiContext::GuiContext(Graphics& graphics, const std::wstring& skinPath)
{
    loadSkin(graphics, skinPath);
}

GuiContext::~GuiContext()
{
    reset();
}

void GuiContext::loadSkin(Graphics& graphics, const std::wstring& skinPath)
{
    // Nothing draws the cursor picture; without it the live view must still work.
    try {
        cursorImage_ = graphics.loadImage(kCursorFile);
    } catch (const std::exception& e) {
        spdlog::error("Failed to load the cursor picture: {}", e.what());
    }
    graphics_ = &graphics;
    root_ = createRoot(0, 0, graphics.width(), graphics.height(), L"Root");
    // Without a default font, labels whose style names no font draw their box and no text.
    try {
        defaultFont_ = graphics.getFont(kDefaultFontFile, kDefaultFontSize);
    } catch (const std::exception& e) {
        spdlog::error("Failed to load the default font: {}", e.what());
    }
    readSkinFile(skinPath);
    // Set even when the skin could not be read, so that reset takes the control tree apart.
    initialized_ = true;
}

void GuiContext::readSkinFile(const std::wstring& skinPath)
{
    std::string text;
    try {
        text = skinPath.empty() ? load_resource_file(kSkinFile) : load_text_file(skinPath);
    } catch (const std::exception& e) {
        spdlog::error("Failed to load 'windows10.json' file: {}", e.what());
        return;
    }
    if (text.empty()) {
        // A missing file reads as an empty text.
        spdlog::error("Failed to load 'windows10.json' file");
        return;
    }
    nlohmann::json skin;
    try {
        skin = nlohmann::json::parse(text);
    } catch (const nlohmann::json::exception& e) {
        // A syntax error, or a number too large for a double (which the library reports as out
        // of range, not as a parse error).
        spdlog::error("Failed to parse 'windows10.json': {}", e.what());
        return;
    }
    SkinReader reader(*this);
    reader.read(skin);
    const std::wstring file = skinPath.empty() ? get_resource_directory() + L"/" + kSkinFile : skinPath;
    for (const std::string& problem : reader.problems())
        spdlog::error("The skin file '{}': {}; its default is kept", helper::utf8_for_log(file), problem);
}

std::shared_ptr<Control> GuiContext::createRoot(int32_t x, int32_t y, int32_t width, int32_t height,
                                                const std::wstring& text)
{
    auto control = std::make_shared<Control>(this, x, y, width, height, text, nullptr);
    control->attach(control, true);
    return control;
}

Color GuiContext::getColor(const std::string& name) const
{
    if (const auto it = colors_.find(name); it != colors_.end())
        return it->second;
    spdlog::error("Unknown color: {}", name);
    return UnsetColor;
}

std::shared_ptr<Style> GuiContext::getStyle(const std::string& name) const
{
    if (const auto it = styles_.find(name); it != styles_.end())
        return it->second;
    spdlog::error("Unknown style: {}", name);
    return std::make_shared<Style>();
}

ImageFont* GuiContext::getFont(const std::string& name)
{
    if (const auto it = fonts_.find(name); it != fonts_.end())
        return it->second;
    if (!graphics_)
        return defaultFont_;
    try {
        ImageFont* font = graphics_->getFont(name, kNamedFontSize);
        fonts_[name] = font;
        return font;
    } catch (const std::exception& e) {
        spdlog::warn("Font '{}' not found, using the default font: {}", name, e.what());
        return defaultFont_;
    }
}

Color GuiContext::parseColor(const std::string& value) const
{
    return parseColorValue(value, colors_);
}

void GuiContext::forget(const Control* control)
{
    if (!control)
        return;
    const auto drop = [control](std::shared_ptr<Control>& ref) {
        if (ref.get() == control)
            ref.reset();
    };
    drop(hovered_);
    drop(focused_);
    for (auto& p : pressed_)
        drop(p);
}

void GuiContext::processEvents(Graphics& g)
{
    mouse_ = g.context()->mouseState();
    // The surface may have grown since the root was made; controls beyond the old size must
    // stay hittable.
    if (root_ && (root_->size().x != g.width() || root_->size().y != g.height()))
        root_->setSize({g.width(), g.height()});
    const std::shared_ptr<Control> hit = root_ ? root_->hitTest(mouse_.x, mouse_.y, 0, 0) : nullptr;
    dispatchMouse(*g.context(), hit);
}

void GuiContext::dispatchMouse(const IKeys& keys, const std::shared_ptr<Control>& hit)
{
    const MouseState mouse = mouse_;
    const bool moved = mouse.x != previousPosition_.x || mouse.y != previousPosition_.y;

    // Buttons: left, right, middle. Handlers may remove controls (and with them these
    // references), so each step works on its own copies.
    for (int b = 0; b < 3; ++b) {
        const bool down = buttonState(mouse, b) == ButtonPressed;
        if (down && !buttonDown_[b]) {
            pressed_[b] = hit;
            buttonDown_[b] = true;
            if (hit) {
                hit->setFocus(true);
                send(hit, Control::MouseDown, mouse);
            }
        } else if (!down && buttonDown_[b]) {
            buttonDown_[b] = false;
            if (const std::shared_ptr<Control> p = pressed_[b]) {
                if (p == hit) {
                    send(hit, Control::MouseUp, mouse);
                    send(hit, Control::Click, mouse);
                } else {
                    send(p, Control::MouseLeave, mouse);
                    if (hit)
                        send(hit, Control::MouseEnter, mouse);
                }
            }
            pressed_[b].reset();
        } else if (down && buttonDown_[b]) {
            if (const std::shared_ptr<Control> p = pressed_[b]) {
                if (moved)
                    send(p, Control::MouseMove, mouse);
                if (hit != p && hit != hovered_) {
                    send(p, Control::MouseLeave, mouse);
                    if (hit)
                        send(hit, Control::MouseEnter, mouse);
                }
            }
        }
    }

    if (moved) {
        if (hit)
            send(hit, Control::MouseMove, mouse);
        if (hit != hovered_) {
            if (const std::shared_ptr<Control> h = hovered_)
                send(h, Control::MouseLeave, mouse);
            if (hit)
                send(hit, Control::MouseEnter, mouse);
        }
    }

    // Keys go only to a visible focused control; the press counts are reset by the surface's
    // owner once per frame.
    if (const std::shared_ptr<Control> f = focused_; f && f->isVisible()) {
        for (int32_t k = 0; k < KeyStateSize; ++k) {
            const Keys key = static_cast<Keys>(k);
            const bool held = keys.isKeyDown(key);
            if (held != keyState_[size_t(k)]) {
                sendKey(f, held ? Control::KeyDown : Control::KeyUp, k);
                keyState_[size_t(k)] = held;
            }
            for (int32_t n = keys.keyPressCount(key); n > 0; --n)
                sendKey(f, Control::KeyPress, k);
        }
    }

    // The wheel value truncated to a whole number: a fraction of a notch turns nothing.
    const int32_t code = mouse.wheel >= 1 ? Control::WheelAway : mouse.wheel <= -1 ? Control::WheelTowards : 0;
    if (code != 0) {
        bool handled = false;
        if (hit)
            handled = send(hit, code, mouse).handled;
        if (!handled) {
            if (const std::shared_ptr<Control> f = focused_; f && f != hit)
                send(f, code, mouse);
        }
    }

    previousPosition_ = {mouse.x, mouse.y};
    hovered_ = hit;
}

void GuiContext::reset()
{
    if (!initialized_)
        return;
    fonts_.clear();
    styles_.clear();
    defaultFont_ = nullptr;
    for (auto& p : pressed_)
        p.reset();
    hovered_.reset();
    focused_.reset();
    if (const std::shared_ptr<Control> root = root_) {
        std::vector<std::shared_ptr<Control>> tree;
        collectTree(root, tree);
        root->remove();
        root_.reset();
        // Owners may keep their labels beyond this context; they must not reach back into it.
        for (const auto& control : tree)
            control->detachContext();
    }
    initialized_ = false;
}

} // namespace cvngx
