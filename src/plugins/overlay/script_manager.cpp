#include "plugins/overlay/script_manager.h"

#include "helper/files.h"
#include "helper/utf8.h"
#include "plugins/overlay/host/script_error_log.h"
#include "plugins/overlay/lua_script.h"
#include "plugins/overlay/overlay_files.h"
#include "plugins/overlay/script_folder.h"

#include <spdlog/spdlog.h>

#include <stdexcept>
#include <utility>

namespace fs = std::filesystem;

ScriptManager::ScriptManager() : folder_(ScriptFolder::instance())
{
    // No lock of our own yet: nothing else knows this manager before attach returns, and a scan
    // that reaches it afterwards waits for the mutex like any other caller.
    scripts_ = folder_->attach(this);
}

ScriptManager::~ScriptManager()
{
    {
        std::lock_guard lock(mutex_);
        active_ = false;
    }
    // Without our mutex: a scan's reload of one of our scripts takes it, and detach waits for
    // that reload to end.
    folder_->detach(this);
    std::vector<ScriptEntry> released;
    {
        std::lock_guard lock(mutex_);
        reloadListener_ = nullptr;
        released = std::move(scripts_);
    }
}

void ScriptManager::setAppInterface(LuaContext::IAppInterface* appInterface)
{
    std::lock_guard lock(mutex_);
    state_.appInterface = appInterface;
}

ScriptEntry* ScriptManager::find(const std::string& name)
{
    return const_cast<ScriptEntry*>(std::as_const(*this).find(name));
}

const ScriptEntry* ScriptManager::find(const std::string& name) const
{
    std::wstring wide;
    try {
        wide = helper::utf8_to_wide(name);
    } catch (const std::range_error&) {
        return nullptr;
    }
    for (const ScriptEntry& entry : scripts_)
        if (scriptName(entry.path) == wide)
            return &entry;
    return nullptr;
}

std::vector<ScriptEntry> ScriptManager::scripts() const
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return {};
    return scripts_;
}

bool ScriptManager::setScriptEnabled(const std::string& name, bool enabled)
{
    std::string fileName;
    {
        std::lock_guard lock(mutex_);
        if (!active_)
            return false;
        ScriptEntry* entry = find(name);
        if (!entry)
            return false;
        if (entry->enabled == enabled)
            return true;
        if (!enabled) {
            entry->enabled = false;
            entry->script->onClose(state_);
            return true;
        }
        fileName = helper::wide_to_utf8(scriptFileName(entry->path));
    }
    // Made without the mutex, so that renders go on while the file compiles and its top level
    // runs; made before the entry counts as enabled, since a render runs the script of every
    // enabled entry.
    std::shared_ptr<app::LuaScript> script;
    std::shared_ptr<app::ScriptErrorLog> log;
    try {
        log = std::make_shared<app::ScriptErrorLog>(fileName);
        script = std::make_shared<app::LuaScript>(fileName, log);
    } catch (const std::exception& e) {
        spdlog::error("ScriptManager::setScriptEnabled: cannot load '{}'. what(): {}", fileName, e.what());
        return false;
    }
    std::shared_ptr<app::LuaScript> old;
    std::lock_guard lock(mutex_);
    if (!active_)
        return false;
    ScriptEntry* entry = find(name);
    // Enabled meanwhile by another caller: that script stays.
    if (!entry || entry->enabled)
        return entry != nullptr;
    const bool hadScript = entry->script != nullptr;
    old = std::exchange(entry->script, std::move(script));
    entry->log = std::move(log);
    entry->enabled = true;
    if (!hadScript)
        entry->script->onLoad(state_);
    return true;
}

bool ScriptManager::isScriptEnabled(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return false;
    const ScriptEntry* entry = find(name);
    return entry && entry->enabled;
}

void ScriptManager::initializeScript(const std::string& name)
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return;
    ScriptEntry* entry = find(name);
    if (entry && entry->script)
        entry->script->onInitialize(state_);
}

void ScriptManager::loadParameters(const std::string& name, const std::string& text)
{
    std::string error;
    loadParameters(name, text, error);
}

bool ScriptManager::loadParameters(const std::string& name, const std::string& text, std::string& error)
{
    if (text.empty())
        return true;
    std::lock_guard lock(mutex_);
    if (!active_)
        return true;
    ScriptEntry* entry = find(name);
    if (entry && entry->script)
        return entry->script->deserialize(text, error);
    return true;
}

std::string ScriptManager::parameters(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return {};
    const ScriptEntry* entry = find(name);
    return entry && entry->script ? entry->script->serialize() : std::string();
}

ScriptManager::ParameterList ScriptManager::parameterList(const std::string& name) const
{
    std::lock_guard lock(mutex_);
    if (!active_)
        return {};
    const ScriptEntry* entry = find(name);
    return entry && entry->script ? entry->script->parameterList() : ParameterList();
}

void ScriptManager::saveParameters(const cvn_imagesource::DeviceID& device) const
{
    // The texts are made under the mutex (a callback may be adding parameters meanwhile); the
    // files are written after it is released.
    std::vector<std::pair<std::wstring, std::string>> files;
    {
        std::lock_guard lock(mutex_);
        if (!active_)
            return;
        for (const ScriptEntry& entry : scripts_) {
            if (!entry.script)
                continue;
            std::string text = entry.script->serialize();
            if (text.empty())
                continue;
            files.emplace_back(app::scriptParameterPath(device, scriptName(entry.path)), std::move(text));
        }
    }
    for (const auto& [path, text] : files)
        helper::write_file(path, text);
}

bool ScriptManager::renderLocked(cvngx::Graphics* graphics)
{
    if (!graphics) {
        spdlog::error("ScriptManager::onRender -> cvngx::Graphics not available.");
        return false;
    }
    bool ran = false;
    for (ScriptEntry& entry : scripts_) {
        if (entry.enabled && entry.script) {
            entry.script->onRender(state_, *graphics);
            ran = true;
        }
    }
    return ran;
}

ScriptEntry* ScriptManager::enabledEntryOf(const fs::path& path)
{
    for (ScriptEntry& entry : scripts_)
        if (entry.enabled && helper::to_path(entry.path) == path)
            return &entry;
    return nullptr;
}

void ScriptManager::reloadScript(const fs::directory_entry& file)
{
    std::string fileName;
    // Shared with the script it replaces, which may report meanwhile: a log takes reports from
    // any thread.
    std::shared_ptr<app::ScriptErrorLog> log;
    {
        std::lock_guard lock(mutex_);
        ScriptEntry* entry = active_ ? enabledEntryOf(file.path()) : nullptr;
        if (!entry)
            return;
        fileName = helper::wide_to_utf8(scriptFileName(entry->path));
        if (!entry->log)
            entry->log = std::make_shared<app::ScriptErrorLog>(fileName);
        log = entry->log;
    }
    // The new interpreter is made without the mutex, which every render takes: its file may
    // take up to its compile limit, and its top level the time limit. It replaces the old one
    // under the mutex, once it is ready.
    auto script = std::make_shared<app::LuaScript>(fileName, log);
    // Released after the mutex: closing an interpreter frees all it held.
    std::shared_ptr<app::LuaScript> old;
    std::lock_guard lock(mutex_);
    ScriptEntry* entry = active_ ? enabledEntryOf(file.path()) : nullptr;
    if (!entry)
        return;
    const std::string saved = entry->script ? entry->script->serialize() : std::string();
    old = std::exchange(entry->script, script);
    script->onLoad(state_);
    script->onInitialize(state_);
    // What no longer fits (a parameter that changed its kind) is the script's to hear, in its
    // own log: a script that flips its parameters at every save would fill the program's log.
    if (!saved.empty())
        if (const std::string skipped = script->deserialize(saved); !skipped.empty())
            log->report("Parameter values of the wrong type were not taken: " + skipped,
                        app::ScriptErrorLog::Level::Warning);
    if (reloadListener_)
        reloadListener_(scriptName(entry->path));
}

void ScriptManager::setReloadListener(ReloadListener listener)
{
    std::lock_guard lock(mutex_);
    if (active_)
        reloadListener_ = std::move(listener);
}
