#pragma once

#include "imagesource/device_id.h"
#include "plugins/overlay/host/script_state.h"
#include "plugins/overlay/script_entry.h"

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class ScriptFolder;

namespace cvngx {
class Graphics;
}
namespace helper {
class Parameter;
}
namespace LuaContext {
class IAppInterface;
}

// One device's overlay scripts: a copy of the script folder's list, which of them are enabled
// for the device, and their loaded scripts. It runs the scripts' callbacks with the device's
// state block and serialises them with its mutex, so a script's interpreter is never entered by
// two threads at once. A script's new interpreter is made without the mutex (enabling,
// reloading) and takes its place under it, so renders wait for its callbacks only.
//
// Names are UTF-8 texts; an operation acts on the first entry, in list order, of that name.
// Every operation takes the mutex (for its whole run, but for the making of a new script while
// enabling or reloading), and does nothing (giving its empty result)
// once destruction has begun.
class ScriptManager {
public:
    using ReloadListener = std::function<void(const std::wstring& name)>;
    using ParameterList = std::vector<std::shared_ptr<helper::Parameter>>;

    // Joins the process's script folder, making it when this is the first manager; throws the
    // folder's errors (see ScriptFolder::instance).
    ScriptManager();
    // Leaves the folder's list before anything else goes, then releases the scripts without
    // running onClose.
    ~ScriptManager();
    ScriptManager(const ScriptManager&) = delete;
    ScriptManager& operator=(const ScriptManager&) = delete;

    // The interface every script of the device calls back into; set once, right after creation.
    void setAppInterface(LuaContext::IAppInterface* appInterface);

    std::vector<ScriptEntry> scripts() const;

    // Enabling loads the script afresh from its file, running onLoad only when the entry had no
    // script before (onInitialize is the caller's); disabling runs onClose and keeps the script,
    // so its parameters are still saved. Enabling an enabled entry or disabling a disabled one
    // changes nothing. True when the entry is in the asked state afterwards; false when there is
    // no such entry or the script could not be made (logged; the entry stays as it was).
    bool setScriptEnabled(const std::string& name, bool enabled);
    bool isScriptEnabled(const std::string& name) const;
    // Runs the script's onInitialize, when the entry has a script.
    void initializeScript(const std::string& name);

    // Hands a parameter file's text to the entry's script; empty text changes nothing.
    void loadParameters(const std::string& name, const std::string& text);
    // The same; false when the script could not read the text to its end (logged), with the
    // reason in error, so that the caller can keep the file.
    bool loadParameters(const std::string& name, const std::string& text, std::string& error);
    // The parameter file's text of the entry's script; empty without a script.
    std::string parameters(const std::string& name) const;
    // A copy of the list of the entry's script's parameters, in declaration order.
    ParameterList parameterList(const std::string& name) const;
    // Writes the device's parameter file of every entry that has a script, replacing the file;
    // the others leave theirs alone. Write failures are thrown.
    void saveParameters(const cvn_imagesource::DeviceID& device) const;

    // Runs onRender of every enabled script, in list order; a null surface is logged and runs
    // nothing. The caller has bound the device's interface before. True when a script ran: it
    // may draw something new at every render.
    bool onRender(cvngx::Graphics* graphics) { return onRender(graphics, [] {}); }
    // The same after `bind` has run under the same hold of the manager's mutex: a render that
    // points the scripts at its device first takes the lock once, not once per step.
    template <typename Bind>
    bool onRender(cvngx::Graphics* graphics, Bind&& bind)
    {
        std::lock_guard lock(mutex_);
        if (!active_)
            return false;
        bind();
        return renderLocked(graphics);
    }

    // The watcher saw the file change: the first enabled entry of that path gets a new script,
    // runs onLoad and onInitialize, takes over the old script's parameter values (those that no
    // longer fit their parameter are said in the script's log) and the listener hears its name. Disabled entries are left to read the file when enabled. Throws
    // when the new script cannot be made; the entry then keeps its old one. The new script is
    // made (its file compiled, its top level run) without the mutex: renders go on meanwhile.
    void reloadScript(const std::filesystem::directory_entry& file);

    // Called on the watcher thread, under the manager's mutex, after a reload.
    void setReloadListener(ReloadListener listener);

    // Runs the step under the manager's mutex, unless destruction has begun: what the scripts
    // read (the device's interface) is changed there, never during one of their callbacks.
    template <typename Step>
    void locked(Step&& step)
    {
        std::lock_guard lock(mutex_);
        if (active_)
            step();
    }

private:
    bool renderLocked(cvngx::Graphics* graphics);
    // The first enabled entry of the path.
    ScriptEntry* enabledEntryOf(const std::filesystem::path& path);
    ScriptEntry* find(const std::string& name);
    const ScriptEntry* find(const std::string& name) const;

    ScriptState state_;
    std::vector<ScriptEntry> scripts_;
    bool active_ = true;
    mutable std::mutex mutex_;
    ReloadListener reloadListener_;
    std::shared_ptr<ScriptFolder> folder_;
};
