/*
 * Ties OpenGL object names to the context they were made in, so that a release made while that
 * context is not current can wait until it is. A context is registered under a serial when an
 * owner is first asked for; a release then deletes at once, queues the name or drops it, depending
 * on that serial. The queue is drained on request and when a context is about to be destroyed. One
 * registry behind a mutex holds this state, and objects are deleted only after the lock is let go.
 * The rest reads the current context's version and profile and lists what drawing would lack.
 */
#include "gx/opengl/gl_context.h"

#include <QtGui/QOffscreenSurface>
#include <QtGui/QOpenGLContext>
#include <QtGui/QOpenGLFunctions>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <mutex>
#include <stdexcept>
#include <unordered_map>
#include <vector>

namespace cvngx::OpenGL {

namespace {

// Holds the serial rather than the context's address, because a later context may be allocated at
// the same address.
struct Pending {
    uint64_t serial;
    GlObjectKind kind;
    uint32_t name;
};

// Every context that made an object, while it lives, and the objects waiting for one. Frame
// threads queue into it; the GUI thread drains it. Never destroyed: objects may be released
// while the process ends.
struct Registry {
    std::mutex mutex;
    // The pointer serves as a key only; an entry goes when its context announces its end.
    std::unordered_map<const QOpenGLContext*, uint64_t> live;
    std::vector<Pending> pending;
    // Raised before use, so the first context gets 1 and no registered context keeps 0.
    uint64_t lastSerial = 0;
};

Registry& registry()
{
    static auto* r = new Registry;
    return *r;
}

// The caller must hold the mutex. With queued serials 1, 2, 1, 3 and serial 1 asked for, the two
// entries of 1 are returned and 2, 3 stay in their order.
std::vector<Pending> takePending(Registry& r, uint64_t serial)
{
    std::vector<Pending> taken;
    auto keep = std::stable_partition(r.pending.begin(), r.pending.end(),
                                      [serial](const Pending& p) { return p.serial != serial; });
    taken.assign(keep, r.pending.end());
    r.pending.erase(keep, r.pending.end());
    return taken;
}

// The context the objects belong to must be current on the calling thread.
void deleteAll(const std::vector<Pending>& objects)
{
    for (const auto& p : objects)
        detail::deleteGlObjectNow(p.kind, p.name);
}

// Qt lets the last users of a context make it current while it is about to go; the widget
// that owned it has released it by then, so a surface of our own stands in.
void contextEnding(QOpenGLContext* context)
{
    auto& r = registry();
    std::vector<Pending> objects;
    {
        // Taking the objects and removing the entry under one lock leaves no gap in which a
        // release could still queue for this context; later ones find no entry and do nothing.
        std::lock_guard lock(r.mutex);
        const auto it = r.live.find(context);
        if (it == r.live.end())
            return;
        objects = takePending(r, it->second);
        r.live.erase(it);
    }
    if (objects.empty())
        return;
    if (QOpenGLContext::currentContext() == context) {
        deleteAll(objects);
        return;
    }
    QOpenGLContext* previous = QOpenGLContext::currentContext();
    QSurface* previousSurface = previous ? previous->surface() : nullptr;
    QOffscreenSurface surface(context->screen());
    // The format has to be set before create, which is when it takes effect.
    surface.setFormat(context->format());
    surface.create();
    if (context->makeCurrent(&surface)) {
        deleteAll(objects);
        context->doneCurrent();
    }
    if (previous && previousSurface)
        previous->makeCurrent(previousSurface);
}

} // namespace

GlOwner currentGlOwner()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return {};
    auto& r = registry();
    uint64_t serial = 0;
    bool added = false;
    {
        std::lock_guard lock(r.mutex);
        // The 0 is a placeholder, replaced only for a new entry; a context already registered
        // keeps its serial.
        auto [it, inserted] = r.live.try_emplace(context, 0);
        if (inserted)
            it->second = ++r.lastSerial;
        serial = it->second;
        added = inserted;
    }
    // Connected once per context. The direct connection runs the handler inside the signal, while
    // the context can still be made current.
    if (added)
        QObject::connect(context, &QOpenGLContext::aboutToBeDestroyed, context,
                         [context] { contextEnding(context); }, Qt::DirectConnection);
    return {context, serial};
}

void releaseGlObject(const GlOwner& owner, GlObjectKind kind, uint32_t name)
{
    if (name == 0 || !owner.context)
        return;
    auto& r = registry();
    {
        std::lock_guard lock(r.mutex);
        const auto it = r.live.find(static_cast<const QOpenGLContext*>(owner.context));
        // If a context with serial 1 is gone and a new one with serial 2 sits at its address, an
        // owner holding serial 1 stops here, so the new context's object of the same name
        // survives.
        if (it == r.live.end() || it->second != owner.serial)
            return;
        // Still under the lock, so the context cannot be unregistered between the lookup and the
        // push.
        if (QOpenGLContext::currentContext() != owner.context) {
            r.pending.push_back({owner.serial, kind, name});
            return;
        }
    }
    detail::deleteGlObjectNow(kind, name);
}

void deletePendingGlObjects()
{
    const QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        return;
    auto& r = registry();
    std::vector<Pending> objects;
    {
        std::lock_guard lock(r.mutex);
        if (r.pending.empty())
            return;
        const auto it = r.live.find(context);
        if (it == r.live.end())
            return;
        objects = takePending(r, it->second);
    }
    deleteAll(objects);
}

size_t pendingGlObjectCount()
{
    auto& r = registry();
    std::lock_guard lock(r.mutex);
    return r.pending.size();
}

std::optional<std::pair<int, int>> parseGlVersion(const char* version)
{
    if (!version)
        return std::nullopt;
    int major = 0;
    int minor = 0;
    int used = 0;
    // "4.6.0" gives 4 and 6. The digit test refuses the leading spaces and signs that sscanf would
    // accept, and %n does not count towards the 2.
    if (std::sscanf(version, "%d.%d%n", &major, &minor, &used) != 2 || used == 0 || !std::isdigit(uint8_t(version[0])))
        return std::nullopt;
    return std::pair{major, minor};
}

GlContextDescription describeCurrentContext()
{
    QOpenGLContext* context = QOpenGLContext::currentContext();
    if (!context)
        throw std::runtime_error("No OpenGL context is current.");
    QSurfaceFormat format = context->format();
    QOpenGLFunctions* gl = context->functions();
    if (const auto version = parseGlVersion(reinterpret_cast<const char*>(gl->glGetString(GL_VERSION)))) {
        format.setVersion(version->first, version->second);
        // Profiles exist only in desktop OpenGL from 3.2 on; for anything else the profile Qt
        // reported stands.
        if (!context->isOpenGLES() && (version->first > 3 || (version->first == 3 && version->second >= 2))) {
            constexpr GLenum profile_mask = 0x9126; // GL_CONTEXT_PROFILE_MASK
            GLint mask = 0;
            gl->glGetIntegerv(profile_mask, &mask);
            // Bit 0x1 marks a core profile. An error or an empty mask leaves Qt's answer in place.
            if (gl->glGetError() == GL_NO_ERROR && mask != 0)
                format.setProfile((mask & 0x1) != 0 ? QSurfaceFormat::CoreProfile : QSurfaceFormat::CompatibilityProfile);
        }
    }
    GlContextDescription d;
    d.majorVersion = format.majorVersion();
    d.minorVersion = format.minorVersion();
    switch (format.profile()) {
    case QSurfaceFormat::CoreProfile:
        d.profile = "core";
        break;
    case QSurfaceFormat::CompatibilityProfile:
        d.profile = "compatibility";
        break;
    case QSurfaceFormat::NoProfile:
        d.profile = "no";
        break;
    }
    // Contexts before 3.2 have no profiles and offer everything a compatibility context does.
    d.compatibility = format.profile() != QSurfaceFormat::CoreProfile;
    return d;
}

std::vector<std::string> contextProblems(const GlContextDescription& context)
{
    std::vector<std::string> problems;
    // 3.2 is reported, 3.3 and 4.0 are not; the profile check below is independent, so both
    // problems can be listed.
    if (context.majorVersion < 3 || (context.majorVersion == 3 && context.minorVersion < 3))
        problems.push_back("OpenGL " + std::to_string(context.majorVersion) + "." +
                           std::to_string(context.minorVersion) + " is below 3.3: the live view cannot draw images.");
    if (!context.compatibility)
        problems.push_back("The OpenGL context is not a compatibility context: grey and Bayer frames cannot be drawn.");
    return problems;
}

} // namespace cvngx::OpenGL
