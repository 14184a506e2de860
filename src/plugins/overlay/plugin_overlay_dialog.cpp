// The "Overlay" dock: the selected device's scripts, their switch and parameters, and the
// script files.

#include "plugins/overlay/plugin_overlay.h"

#include "helper/application_context.h"
#include "helper/file_exists.h"
#include "helper/files.h"
#include "helper/guarded.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "model/video_device_controller.h"
#include "plugins/overlay/new_script_file.h"
#include "plugins/overlay/overlay_files.h"
#include "plugins/overlay/overlay_host.h"
#include "plugins/overlay/script_manager.h"
#include "ui/panels/docks/property_view.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <spdlog/spdlog.h>

namespace app {

namespace {

std::wstring parametersPage()
{
    return Localization::getString("Overlay/Parameters");
}

// No handler of the dock's events lets anything thrown out.
using helper::guarded;

} // namespace

void PluginOverlay::openDialog()
{
    if (!dialog)
        buildDialog();
    updateDialog();
    if (dialog)
        dialog->bringToFront();
}

void PluginOverlay::buildDialog()
{
    IPropertyView* view = host->createPropertyView(L"Overlay");
    if (!view)
        return;
    dialog = view;
    // Only this dock: a dock closed late must not forget a newer one.
    view->closed += [this, view](IViewBase*) {
        if (dialog == view)
            dialog = nullptr;
    };
    const std::wstring page = Localization::getString("Overlay/GeneralTab");

    scriptList = view->addListParameter(L"", page, Localization::getString("Overlay/Overlays"), scriptNames(), L"");
    scriptList->value_changed += [this](IViewBase*, std::wstring) {
        if (!updating)
            guarded("PluginOverlay::updateDialog", [this] { updateDialog(); });
    };

    enabledSwitch = view->addSwitchParameter(L"", page, Localization::getString("Overlay/Enabled"), false);
    enabledSwitch->value_changed += [this](IViewBase*, bool enabled) {
        guarded("PluginOverlay::onEnabledSwitched", [this, enabled] { onEnabledSwitched(enabled); });
    };

    newButton = view->addPushParameter(L"", page, L"New Script");
    newButton->setLabel(L"");
    newButton->setText(L"New Script");
    newButton->value_changed += [this](IViewBase*) {
        guarded("PluginOverlay::newScriptFile", [this] { newScriptFile(); });
    };

    editButton = view->addPushParameter(L"", page, L"Edit Script");
    editButton->setLabel(L"");
    editButton->setText(L"Edit Script");
    editButton->setEnabled(false);
    editButton->value_changed += [this](IViewBase*) {
        guarded("PluginOverlay::editScript", [this] { editScript(); });
    };

    view->restoreExpandedState(page);
}

void PluginOverlay::updateDialog()
{
    std::lock_guard lock(pluginMutex);
    updateDialogLocked();
}

void PluginOverlay::updateDialogLocked()
{
    if (!dialog)
        return;
    const auto manager = selectedScriptManager();
    if (!manager) {
        IPropertyView* view = dialog;
        dialog = nullptr;
        view->close();
        return;
    }
    manager->setReloadListener([this](const std::wstring& name) { onScriptReloaded(name); });

    const std::wstring name = scriptList->getValue();
    const std::string utf8Name = helper::wide_to_utf8(name);
    const bool enabled = manager->isScriptEnabled(utf8Name);
    dialog->clear(parametersPage());

    // The switch shows the state without acting on it.
    updating = true;
    try {
        enabledSwitch->setValue(enabled);
    } catch (...) {
        updating = false;
        throw;
    }
    updating = false;

    if (enabled) {
        updateScriptContextLocked();
        manager->initializeScript(utf8Name);
        // Copied under the manager's mutex: a reload may be declaring the parameters anew.
        dialog->addParameterContainer(parametersPage(), manager->parameterList(utf8Name));
    }
    editButton->setEnabled(enabled);
}

void PluginOverlay::onEnabledSwitched(bool enabled)
{
    if (updating || !dialog)
        return;
    std::lock_guard lock(pluginMutex);
    dialog->clear(parametersPage());
    const std::wstring name = scriptList->getValue();
    const std::string utf8Name = helper::wide_to_utf8(name);
    const auto manager = selectedScriptManager();
    // A script that cannot be loaded stays off; the refresh below shows that.
    const bool switched = manager && manager->setScriptEnabled(utf8Name, enabled);
    if (enabled) {
        if (switched) {
            updateScriptContextLocked();
            manager->initializeScript(utf8Name);
            loadScriptParameters(utf8Name);
        }
        updateDialogLocked();
    } else if (switched) {
        saveScriptParameters(utf8Name);
    }
    // A script switched on starts drawing; one switched off leaves its last drawing behind
    // until the view is painted without it.
    if (switched)
        if (const auto device = host->selectedDevice())
            repaint(device->device_id());
    if (editButton)
        editButton->setEnabled(manager && manager->isScriptEnabled(utf8Name));
}

void PluginOverlay::onScriptReloaded(const std::wstring& name)
{
    // The list row belongs to the GUI thread: the names are compared there.
    invokeLater([this, name] {
        if (dialog && scriptList && scriptList->getValue() == name)
            updateDialog();
    });
}

void PluginOverlay::editScript()
{
    if (!scriptList)
        return;
    const std::wstring name = scriptList->getValue();
    // The entry's own file: "B.LUA" is not reached as "B.lua".
    std::wstring path = scriptPath(name);
    if (path.empty())
        path = helper::from_path(helper::to_path(scriptFolderPath()) / helper::to_path(name + L".lua"));
    if (const auto context = application::get_application_context())
        context->open_local_file(path);
}

void PluginOverlay::newScriptFile()
{
    const auto context = application::get_application_context();
    if (!context)
        return;
    std::wstring text;
    if (!context->text_input_dialog(L"New Script File", L"Filename", text) || text.empty())
        return;
    if (!isScriptFileName(text)) {
        host->showMessage(L"Error", L"The file name must be one name, without '/'.");
        return;
    }
    const std::wstring path =
        helper::from_path(helper::to_path(scriptFolderPath()) / helper::to_path(text + L".lua"));
    try {
        if (helper::file_exists(path) &&
            !host->askYesNo(L"Error", L"The file already exists. Do you want to overwrite it?"))
            return;
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::newScriptFile: {}", e.what());
        host->showMessage(L"Error", fmt::format(L"The file cannot be checked:\n{}", helper::wide_for_message(e.what())));
        return;
    }
    try {
        helper::write_file(path, newScriptTemplate());
    } catch (const std::exception& e) {
        spdlog::error("PluginOverlay::newScriptFile: {}", e.what());
        host->showMessage(L"Error", fmt::format(L"The file cannot be written:\n{}", helper::wide_for_message(e.what())));
        return;
    }
    // A new file joins the script lists only when the folder is read at the next start.
    if (!host->askYesNo(L"Warning", L"Application needs to be restarted. Continue?"))
        return;
    if (host->raiseClosing())
        context->exit(-1);
}

} // namespace app
