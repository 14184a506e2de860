#pragma once

#include <cstdint>

namespace cvngx {
class Graphics;
}
namespace LuaContext {
class IAppInterface;
}
namespace helper {
class ParameterContainer;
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
    // The script whose callback runs, as the script functions see it: its parameters.
    helper::ParameterContainer* script = nullptr;
    // Script points are image points; every callback starts without.
    bool relativeCoordinates = false;
    // Whether the scripts also draw into saved images and recorded frames; kept across
    // callbacks until a script changes it.
    bool overlayEnabled = true;
};
