#include "plugins/overlay/host/script_file_state.h"

#include "helper/read_file.h"

#include <cerrno>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include <sys/stat.h>

namespace fs = std::filesystem;

namespace app {

namespace {

int64_t nanoseconds(const timespec& time)
{
    return int64_t(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

uint64_t hashOf(const fs::path& path)
{
    const auto bytes = helper::read_file(path, helper::read_cap::settings);
    return std::hash<std::string_view>()(bytes ? std::string_view(*bytes) : std::string_view());
}

} // namespace

int64_t ScriptFileState::wallNow()
{
    timespec now{};
    clock_gettime(CLOCK_REALTIME, &now);
    return nanoseconds(now);
}

ScriptFileState::Description ScriptFileState::describe(const fs::path& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        throw fs::filesystem_error("directory_entry::last_write_time", path,
                                   std::error_code(errno, std::generic_category()));
    Description d;
    d.modified = nanoseconds(status.st_mtim);
    d.statusChanged = nanoseconds(status.st_ctim);
    d.size = uint64_t(status.st_size);
    d.device = uint64_t(status.st_dev);
    d.inode = uint64_t(status.st_ino);
    return d;
}

bool ScriptFileState::settledAt(int64_t lookedAt) const
{
    return description_.statusChanged < lookedAt - std::chrono::nanoseconds(SameTickMargin).count();
}

ScriptFileState ScriptFileState::take(const fs::path& path, bool withBytes)
{
    // The moment is taken before the look, so that a write after the look is stamped later than
    // the moment, less a tick of the file system's clock.
    const int64_t lookedAt = wallNow();
    ScriptFileState state;
    state.description_ = describe(path);
    state.settled_ = state.settledAt(lookedAt);
    // Bytes that cannot be read now (a named pipe at the name) are asked for again at the next
    // look, which reports it.
    if (withBytes || !state.settled_) {
        try {
            state.hash_ = hashOf(path);
        } catch (const helper::file_read_error&) {
        }
    }
    return state;
}

bool ScriptFileState::changed(const fs::path& path)
{
    const int64_t lookedAt = wallNow();
    const Description now = describe(path);
    const Description& was = description_;
    if (now.modified != was.modified || now.size != was.size || now.device != was.device ||
        now.inode != was.inode) {
        // Its script is loaded anew, which reads the bytes as well.
        *this = take(path, true);
        return true;
    }
    if (settled_ && now.statusChanged == was.statusChanged)
        return false;
    // The bytes tell: those seen before against those there now. A file told by its description
    // alone until its change time moved has no bytes to compare with, and counts as changed.
    const uint64_t hash = hashOf(path);
    const bool differs = hash_ != hash;
    description_ = now;
    hash_ = hash;
    settled_ = settledAt(lookedAt);
    return differs;
}

fs::file_time_type ScriptFileState::lastWriteTime() const
{
    using namespace std::chrono;
    return file_clock::from_sys(sys_time<std::chrono::nanoseconds>(std::chrono::nanoseconds(description_.modified)));
}

} // namespace app
