#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

// The OpenGL back-end's view of Qt's contexts, without Qt's OpenGL headers (which must not follow
// GLEW's): which context an object belongs to, where it may be deleted, and what the current
// context is.
namespace cvngx::OpenGL {

enum class GlObjectKind { Buffer, Texture, Framebuffer, Program, VertexArray };

// The Qt context that was current when an OpenGL object was made. The serial tells a context
// apart from a later one at the same address.
struct GlOwner {
    const void* context = nullptr;
    uint64_t serial = 0;
};

// The context current on this thread (none when there is none), registered so that its end is
// noticed. Call with the context current, on its thread.
GlOwner currentGlOwner();

// OpenGL objects may only be deleted with their context current. This deletes the object at once
// when its owner is current on this thread; otherwise (the last reference was dropped on a frame
// thread, or while no context was current) it is queued and deleted at the owner's next
// deletePendingGlObjects, or when the owner ends. An object whose owner has ended went with it.
void releaseGlObject(const GlOwner& owner, GlObjectKind kind, uint32_t name);
// With a context current: deletes what was queued for it.
void deletePendingGlObjects();
// Objects waiting for their context, over all contexts.
size_t pendingGlObjectCount();

// "major.minor" at the start of a GL_VERSION string ("4.5 (Compatibility Profile) Mesa 22.3.6",
// "3.3.0 NVIDIA ..."); nothing for a text that does not start so.
std::optional<std::pair<int, int>> parseGlVersion(const char* version);

// The current context: its version as the driver gives it (Qt's format may only hold the version
// that was asked for, 2.0 by default), its profile as the driver reports it from 3.2 on.
struct GlContextDescription {
    int majorVersion = 0;
    int minorVersion = 0;
    std::string profile; // "compatibility", "core" or "no"
    bool compatibility = false;
};
// Throws std::runtime_error "No OpenGL context is current." without one.
GlContextDescription describeCurrentContext();
// What keeps the live view from drawing every frame in such a context, one sentence each: a
// version below 3.3, a context without the compatibility profile's luminance textures.
std::vector<std::string> contextProblems(const GlContextDescription& context);

namespace detail {
// The OpenGL deletion itself (a source file that includes GLEW); the owner is current.
void deleteGlObjectNow(GlObjectKind kind, uint32_t name);
} // namespace detail

} // namespace cvngx::OpenGL
