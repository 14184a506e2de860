#include "helper/settings_folder.h"

#include <map>
#include <mutex>

namespace fs = std::filesystem;

namespace helper {

namespace {

struct Failure {
    size_t order;
    std::string reason;
};

struct State {
    std::mutex mutex;
    fs::path folder;
    bool refused = false;
    bool unusableTold = false;
    // By file name; the order tells the first failure still standing.
    std::map<fs::path, Failure> failed;
    size_t failures = 0;
};

State& state()
{
    static State s;
    return s;
}

// Whether the file lies directly in the folder (a path as the writers build it: the folder as
// settings_directory gives it, joined with the name).
bool in_folder(const fs::path& folder, const fs::path& file)
{
    return !folder.empty() && file.has_filename() && file.parent_path().lexically_normal() == folder;
}

} // namespace

void set_settings_folder(const fs::path& folder)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.folder = folder.empty() ? fs::path() : folder.lexically_normal();
    // A trailing separator would leave an empty last element.
    if (!s.folder.empty() && !s.folder.has_filename())
        s.folder = s.folder.parent_path();
    s.refused = false;
    s.unusableTold = false;
    s.failed.clear();
}

void settings_folder_unusable_told()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.unusableTold = true;
}

fs::path settings_folder()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.folder;
}

void refuse_settings_writes(bool refuse)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    s.refused = refuse;
}

bool settings_write_refused(const fs::path& file)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    return s.refused && in_folder(s.folder, file);
}

void note_settings_write(const fs::path& file, std::string_view failure)
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (!in_folder(s.folder, file))
        return;
    if (failure.empty())
        s.failed.erase(file.filename());
    else
        s.failed.insert_or_assign(file.filename(), Failure{s.failures++, std::string(failure)});
}

std::optional<unsaved_settings> settings_not_saved()
{
    State& s = state();
    std::lock_guard lock(s.mutex);
    if (s.failed.empty())
        return std::nullopt;
    const Failure* first = nullptr;
    for (const auto& [name, failure] : s.failed) {
        if (!first || failure.order < first->order)
            first = &failure;
    }
    return unsaved_settings{s.folder, s.failed.size(), first->reason, s.unusableTold};
}

} // namespace helper
