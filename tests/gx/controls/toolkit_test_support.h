#pragma once

// Fixtures of the control toolkit's tests: a surface whose mouse and keys the test sets, a GUI
// context over a recording driver with a skin of the test's own, and a log of the events that
// reach controls.

#include "gx/gx_test_support.h"

#include "gx/controls/control.h"
#include "gx/controls/gui_context.h"
#include "gx/controls/label.h"
#include "gx/graphics.h"
#include "gx/image_font.h"

#include "helper/directories.h"
#include "helper/utf8.h"
#include "support/fixtures.h"

#include <array>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace gxtest {

// A surface with a pointer and a keyboard that the test drives.
class InputContext : public cvngx::graphics_context {
public:
    InputContext(int32_t w, int32_t h) : width_(w), height_(h) {}

    cvngx::MouseState mouse;
    std::array<bool, cvngx::KeyStateSize> held{};
    std::array<int32_t, cvngx::KeyStateSize> presses{};

    bool isKeyDown(cvngx::Keys key) const override { return held[size_t(cvngx::keyStateIndex(key))]; }
    int32_t keyPressCount(cvngx::Keys key) const override { return presses[size_t(cvngx::keyStateIndex(key))]; }
    void resetKeyPresses() override
    {
        presses.fill(0);
        mouse.wheel = 0;
    }
    bool isValid() const override { return true; }
    cvngx::MouseState mouseState() const override { return mouse; }
    int32_t width() const override { return width_; }
    int32_t height() const override { return height_; }
    bool begin(void*, int32_t, int32_t, int32_t, cvngx::PixelFormat, bool) override { return false; }
    void end() override {}
    void keyDown(cvngx::Keys key) override { held[size_t(cvngx::keyStateIndex(key))] = true; }
    void keyUp(cvngx::Keys key) override
    {
        held[size_t(cvngx::keyStateIndex(key))] = false;
        ++presses[size_t(cvngx::keyStateIndex(key))];
    }

    void moveTo(int32_t x, int32_t y)
    {
        mouse.x = x;
        mouse.y = y;
    }
    void resize(int32_t w, int32_t h)
    {
        width_ = w;
        height_ = h;
        notifyResize(w, h);
    }

private:
    int32_t width_, height_;
};

// Writes a skin file into a folder of its own.
class SkinFile {
public:
    explicit SkinFile(const std::string& json) : dir_("dodadar-skin")
    {
        testsupport::write_file_bytes(dir_ / "windows10.json", json);
    }
    std::wstring path() const { return helper::from_path(dir_ / "windows10.json"); }

private:
    testsupport::TempDir dir_;
};

// Points the data directory at another folder and puts the old one back.
class ScopedDataDirectory {
public:
    explicit ScopedDataDirectory(const std::filesystem::path& folder) : old_(get_resource_directory())
    {
        set_resource_directory(helper::from_path(folder));
    }
    ~ScopedDataDirectory() { set_resource_directory(old_); }
    ScopedDataDirectory(const ScopedDataDirectory&) = delete;
    ScopedDataDirectory& operator=(const ScopedDataDirectory&) = delete;

private:
    std::wstring old_;
};

// A skin whose "label" style has no insets and no colours but the text colour, so boxes draw
// nothing and text positions are easy to follow.
inline const char* plainLabelSkin()
{
    return R"({"colors": {"accent": "007acc", "selected": "accent"},
               "styles": {"label": {"textcolor": "101010"}}})";
}

// A GUI context over a recording driver and a 640 × 480 surface whose input the test sets.
struct Toolkit {
    explicit Toolkit(const std::string& skin = plainLabelSkin(), int32_t w = 640, int32_t h = 480)
        : skinFile(skin), input(std::make_shared<InputContext>(w, h)),
          g(std::make_unique<cvngx::Graphics>(driver, input)), gui(std::make_unique<cvngx::GuiContext>(*g, skinFile.path()))
    {
    }

    // processEvents with the pointer at (x, y) and the buttons and wheel as given.
    void step(int32_t x, int32_t y)
    {
        input->moveTo(x, y);
        gui->processEvents(*g);
    }

    SkinFile skinFile;
    std::shared_ptr<RecordingDriver> driver = std::make_shared<RecordingDriver>();
    std::shared_ptr<InputContext> input;
    std::unique_ptr<cvngx::Graphics> g;
    std::unique_ptr<cvngx::GuiContext> gui;
};

// Records "<name>:<code>" for every event code that reaches a control's lists, and the key of
// key events as "<name>:<code>/<key>".
class EventLog {
public:
    void watch(const std::shared_ptr<cvngx::Control>& c, const std::string& name)
    {
        const auto mouse = [this, name](int code) {
            return [this, name, code](const cvngx::Control::Ptr&, const cvngx::MouseState& m) {
                entries.push_back(name + ":" + std::to_string(code));
                mice.push_back(m);
            };
        };
        const auto key = [this, name](int code) {
            return [this, name, code](const cvngx::Control::Ptr&, cvngx::Keys k) {
                entries.push_back(name + ":" + std::to_string(code) + "/" + std::to_string(int(k)));
            };
        };
        const auto record = [this, name](int code) {
            return [this, name, code](const cvngx::Control::Ptr&, const cvngx::event_args& e) {
                entries.push_back(name + ":" + std::to_string(code));
                records.push_back(e);
            };
        };
        c->onMouseEnter.push_back(mouse(1));
        c->onMouseLeave.push_back(mouse(2));
        c->onMouseDown.push_back(mouse(3));
        c->onMouseUp.push_back(mouse(4));
        c->onClick.push_back(mouse(5));
        c->onMouseMove.push_back(mouse(6));
        c->onFocusGained.push_back(record(7));
        c->onFocusLost.push_back(record(8));
        c->onLayout.push_back(record(9));
        c->onWheel.push_back([this, name](const cvngx::Control::Ptr&, const cvngx::MouseState& m) {
            // The list does not see the code: the wheel's sign tells 10 from 11.
            entries.push_back(name + (m.wheel > 0 ? ":10" : ":11"));
            mice.push_back(m);
        });
        c->onKeyDown.push_back(key(13));
        c->onKeyUp.push_back(key(14));
        c->onKeyPress.push_back(key(15));
        c->onOther.push_back(record(12));
    }
    std::vector<std::string> take()
    {
        auto out = std::move(entries);
        entries.clear();
        mice.clear();
        records.clear();
        return out;
    }

    std::vector<std::string> entries;
    std::vector<cvngx::MouseState> mice;
    std::vector<cvngx::event_args> records;
};

// Where Graphics::drawText was asked to put the text whose glyphs are the driver's
// drawImageRect calls from index `first` on: the pen position of the first glyph.
inline cvngx::Vec2i textOrigin(const Call& firstGlyph, cvngx::ImageFont& font, cvngx::GraphicsDriver& driver,
                               wchar_t firstChar)
{
    const cvngx::Glyph* glyph = font.getGlyph(driver, uint32_t(firstChar));
    return {int32_t(firstGlyph.args[0] - glyph->left), int32_t(firstGlyph.args[1] - glyph->top)};
}

} // namespace gxtest
