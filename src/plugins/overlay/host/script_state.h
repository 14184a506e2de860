#pragma once

#include <cstdint>

namespace cvngx {
class Graphics;
}
namespace LuaContext {
class IAppInterface;
}
namespace app {
class LuaScript;
}

// The state block of one device's scripts: the script manager holds it and passes it to every
// callback, and the script functions act through it. Written only by the callbacks and by the
// script functions running inside them, hence under the manager's mutex.
struct ScriptState {
    enum Mode : int32_t {
        ModeIdle = 0,
        ModeRender = 1,
        // onLoad, onInitialize or onClose.
        ModeCallback = 2,
    };

    int32_t mode = ModeIdle;
    // The surface of the render in progress; meaningful only while mode is ModeRender.
    cvngx::Graphics* graphics = nullptr;
    // The device's view of the application; set by the workspace that owns the manager.
    LuaContext::IAppInterface* appInterface = nullptr;
    // The script whose callback runs.
    app::LuaScript* script = nullptr;
    // Script points are image points; every callback starts without.
    bool relativeCoordinates = false;
    // Whether the scripts also draw into saved images and recorded frames; kept across
    // callbacks until a script changes it.
    bool overlayEnabled = true;

    // Whether a drawing primitive reaches the render's surface: always on the live view, on
    // off-screen surfaces while overlayEnabled is set.
    bool drawingAllowed() const;
};
