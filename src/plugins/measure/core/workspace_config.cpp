// The device's microscopes and their configuration file.

#include "helper/damaged_file.h"
#include "helper/directories.h"
#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/measure/core/config_file.h"
#include "plugins/measure/core/workspace.h"

#include <spdlog/spdlog.h>

#include <filesystem>
#include <optional>

namespace Dodadar {

namespace {

std::filesystem::path configPath(const cvn_imagesource::DeviceID& device)
{
    return helper::to_path(settings_directory()) / helper::to_path(helper::utf8_to_wide(configFileName(device)));
}

} // namespace

void Workspace::loadConfig()
{
    std::filesystem::path path;
    // Tells the two failures apart in the handler below: a file that was read but could not be
    // parsed is kept aside as damaged, while one that could not be read at all is only logged.
    bool read = false;
    try {
        path = configPath(boundDevice());
        const std::optional<std::string> text = helper::read_settings_text(path);
        // Without a file the microscopes stay: a workspace moved to a new device keeps those of
        // the old one.
        if (text) {
            // Set before parsing, so that an exception from configFromJson already finds it true.
            read = true;
            // Parsed into a local set without the lock; the members change only once the whole
            // text has been understood.
            MicroscopeSet set = configFromJson(*text);
            std::lock_guard lock(configMutex_);
            microscopes_ = std::move(set.microscopes);
            selectedMicroscope_ = std::move(set.selected);
        }
    } catch (const std::exception& e) {
        spdlog::error("Failed to load measure-configuration. what(): {}", e.what());
        if (read)
            helper::keep_damaged_file(path, e.what());
        std::lock_guard lock(configMutex_);
        // Emptying the list here is what makes the check below put the default microscope in.
        microscopes_.clear();
        selectedMicroscope_.reset();
    }
    // The answer is carried out of the locked block because addMicroscope and selectMicroscope
    // lock configMutex_ themselves, and a std::mutex must not be locked twice by one thread.
    bool empty = false;
    {
        std::lock_guard lock(configMutex_);
        empty = microscopes_.empty();
    }
    if (empty) {
        addMicroscope(L"Microscope 1");
        // Has to follow the add, since selecting searches the list and changes nothing when the
        // name is not in it.
        selectMicroscope(L"Microscope 1");
    }
}

bool Workspace::saveConfig()
{
    try {
        MicroscopeSet set;
        {
            std::lock_guard lock(configMutex_);
            // Copies the pointers, not the microscopes: the lock is not held during the file
            // write, but the objects are still shared with the workspace.
            set.microscopes = microscopes_;
            set.selected = selectedMicroscope_;
        }
        const std::string text = configToJson(set);
        // The file name comes from the device bound at this moment, so a save meant for the old
        // device has to run before another one is bound.
        helper::write_file(helper::from_path(configPath(boundDevice())), text);
        return true;
    } catch (const std::exception& e) {
        spdlog::error("Failed to save measure-configuration. what(): {}", e.what());
        return false;
    }
}

void Workspace::addMicroscope(const std::wstring& name)
{
    auto microscope = std::make_shared<Microscope>(name);
    std::lock_guard lock(configMutex_);
    microscopes_.push_back(std::move(microscope));
}

void Workspace::selectMicroscope(const std::wstring& name)
{
    std::lock_guard lock(configMutex_);
    for (const auto& m : microscopes_) {
        if (m->name() == name) {
            selectedMicroscope_ = m;
            return;
        }
    }
}

void Workspace::removeMicroscope(const std::wstring& name)
{
    std::lock_guard lock(configMutex_);
    for (auto it = microscopes_.begin(); it != microscopes_.end(); ++it) {
        if ((*it)->name() == name) {
            // Erasing invalidates the iterator, so the loop must end here. If this was the
            // selected microscope, selectedMicroscope_ still holds its own reference and keeps it
            // alive.
            microscopes_.erase(it);
            return;
        }
    }
}

std::vector<std::shared_ptr<Microscope>> Workspace::microscopes() const
{
    std::lock_guard lock(configMutex_);
    return microscopes_;
}

std::shared_ptr<Microscope> Workspace::selectedMicroscope() const
{
    std::lock_guard lock(configMutex_);
    return selectedMicroscope_;
}

std::shared_ptr<Configuration> Workspace::selectedConfiguration() const
{
    // The local reference keeps the microscope alive for the next line even if another thread
    // changes the selection meanwhile.
    const auto microscope = selectedMicroscope();
    return microscope ? microscope->selectedMagnification() : nullptr;
}

} // namespace Dodadar
