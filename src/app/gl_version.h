#pragma once

#include <string>

namespace app {

// The version and profile of the OpenGL context Qt gives the live views by default, read from a
// throwaway context; empty when none could be made.
struct GlVersion {
    int major = 0;
    int minor = 0;
    bool compatibility = false;
    std::string version; // the driver's version text
    std::string renderer;
};

// Creates a context with Qt's default format on an off-screen surface (the Qt application must
// exist) and reads what it got.
GlVersion probe_gl_version();

// Logs the version, and says plainly when the live view cannot work with it: below 3.3, or not a
// compatibility context (grey and Bayer frames need luminance textures).
void log_gl_version(const GlVersion& gl);

} // namespace app
