// The Save, Load and Export CSV buttons: their file dialogs, the question before a file is
// replaced, and the folder the dialogs open in.

#include "plugins/measure/plugin_measure.h"

#include "helper/application_context.h"
#include "helper/localization.h"
#include "helper/utf8.h"
#include "plugins/measure/core/appearance.h"
#include "plugins/measure/measure_workspace.h"
#include "ui/controller/command_rules.h"
#include "ui/controller/controller_support.h"
#include "ui/controller/main_view.h"
#include "ui/controller/main_view_controller.h"
#include "ui/plugin/plugin_context.h"

#include <fmt/format.h>
#include <fmt/xchar.h>
#include <spdlog/spdlog.h>

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace app {

namespace {

const application::FileFilter objectsFilter{L"OQ Dodadar Objects Files", L".oqmo"};
const application::FileFilter csvFilter{L"Text CSV", L".csv"};

std::wstring lastDirectory()
{
    return Dodadar::settingsParameters().getStringParameter(L"lastDirectory");
}

void rememberDirectory(const std::wstring& directory)
{
    Dodadar::settingsParameters().setStringParameter(L"lastDirectory", directory);
}

// The dialog adds the extension to a bare name; so does this, for dialogs that do not.
std::wstring withExtension(const std::wstring& path, const std::wstring& extension)
{
    const std::filesystem::path file = helper::to_path(path);
    return file.has_extension() ? path : path + extension;
}

// A path whose state cannot be read counts as existing: better one question too many than a
// file replaced unasked.
bool mayExist(const std::wstring& path)
{
    std::error_code error;
    const bool exists = std::filesystem::exists(helper::to_path(path), error);
    return exists || (error && error != std::errc::no_such_file_or_directory);
}

IMainView* mainViewOf(Plugin::PluginContext* context)
{
    return context && context->controller ? context->controller->view().get() : nullptr;
}

} // namespace

bool PluginMeasure::confirmReplace(const std::wstring& path)
{
    if (!mayExist(path))
        return true;
    IMainView* view = mainViewOf(context);
    if (!view)
        return true;
    return view->showMessageBoxYesNo(
        L"Warning", fmt::format(L"'{}' already exists.Do you want to replace it?", file_name_of(path)));
}

void PluginMeasure::showError(const char* key) { showErrorText(Localization::getString(key)); }

void PluginMeasure::showErrorText(const std::wstring& text)
{
    if (IMainView* view = mainViewOf(context))
        view->showMessageBox(Localization::getString("Messages/ErrorMessageTitle"), text, nullptr, {});
}

// Save and Export alike: the dialog, the filter's extension added to a bare name, the question
// before a file is replaced, the write and its failure shown (the write gives the box's text).
// The folder is remembered also when the answer was No.
void PluginMeasure::saveThroughDialog(const std::wstring& title, const std::wstring& caption,
                                      const std::pair<std::wstring, std::wstring>& filter, const FileWrite& write)
{
    const auto dialogs = application::get_application_context();
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    if (!dialogs || !workspace)
        return;
    std::wstring path;
    std::wstring directory = lastDirectory();
    if (!dialogs->save_file_dialog(title, caption, {filter}, path, directory))
        return;
    path = withExtension(path, filter.second);
    if (confirmReplace(path)) {
        if (const std::optional<std::wstring> failure = write(*workspace, path))
            showErrorText(*failure);
    }
    rememberDirectory(directory);
}

void PluginMeasure::onSaveObjectsClicked()
{
    saveThroughDialog(L"Save Objects...", Localization::getString("Dodadar/OQDodadarObjectsFiles"), objectsFilter,
                      [](MeasureWorkspace& w, const std::wstring& path) -> std::optional<std::wstring> {
                          std::string reason;
                          if (w.saveObjects(path, &reason))
                              return std::nullopt;
                          // As a failed image save says it: which file, and why.
                          return controller::formatted("Dodadar/SaveObjectsFailed", path,
                                                       helper::wide_for_message(reason));
                      });
}

void PluginMeasure::onExportCsvClicked()
{
    saveThroughDialog(Localization::getString("Dodadar/ExportCSV") + L"...", L"CSV Files", csvFilter,
                      [](MeasureWorkspace& w, const std::wstring& path) -> std::optional<std::wstring> {
                          if (w.exportCSV(path))
                              return std::nullopt;
                          return Localization::getString("Dodadar/ExportCSVFailed");
                      });
}

void PluginMeasure::onLoadObjectsClicked()
{
    const auto dialogs = application::get_application_context();
    const std::shared_ptr<MeasureWorkspace> workspace = currentWorkspace();
    // A load replaces the object list, the calibration line with it.
    if (!dialogs || !workspace || calibrating())
        return;
    std::wstring path;
    std::wstring directory = lastDirectory();
    if (!dialogs->open_file_dialog(Localization::getString("Dodadar/LoadObjects"),
                                   Localization::getString("Dodadar/OQDodadarObjectsFiles"), {objectsFilter}, path,
                                   directory))
        return;
    bool loaded = false;
    {
        std::lock_guard lock(pluginMutex);
        // The dialog's event loop may have let a calibration start meanwhile.
        if (calibrating_)
            return;
        loaded = workspace->loadObjects(helper::wide_to_utf8(path));
    }
    if (!loaded)
        showError("Dodadar/LoadObjectsFailed");
}

} // namespace app
