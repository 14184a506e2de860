#include "app/settings_notices.h"

#include "helper/localization.h"
#include "helper/utf8.h"
#include "ui/dialogs/open_boxes.h"
#include "ui/window/qt_text.h"

#include <QtWidgets/QMessageBox>

#include <fmt/format.h>
#include <spdlog/spdlog.h>

namespace application {

namespace {

// The language file's text with the arguments in its places; the English text when no
// language file is loaded or its text cannot be used as a format.
template <typename... Args>
std::string localized(const char* key, const char* english, const Args&... args)
{
    std::string pattern;
    try {
        pattern = helper::wide_to_utf8(Localization::getStringOrThrow(key));
        return fmt::format(fmt::runtime(pattern), args...);
    } catch (const std::exception& e) {
        if (!pattern.empty())
            spdlog::warn("The text '{}' cannot be used: {}", key, e.what());
        return fmt::format(fmt::runtime(english), args...);
    }
}

} // namespace

std::string settings_in_use_notice(const std::filesystem::path& folder)
{
    return localized("Messages/SettingsInUse",
                     "Another instance of the program is using the settings in the folder {}. The changes you make "
                     "in this window will not be saved.",
                     helper::path_utf8(folder));
}

std::string settings_not_saved_text(const helper::unsaved_settings& unsaved)
{
    return localized("Messages/SettingsNotSaved",
                     "The settings could not be saved in the folder {}: {}. The changes made in this session will "
                     "be missing at the next start.",
                     helper::path_utf8(unsaved.folder), unsaved.reason);
}

void tell_settings_not_saved(bool attended)
{
    const auto unsaved = helper::settings_not_saved();
    if (!unsaved)
        return;
    const std::string text = settings_not_saved_text(*unsaved);
    spdlog::error("{} settings file(s) not saved: {}", unsaved->files, text);
    if (unsaved->told_at_start)
        return;
    const std::wstring title = Localization::getString("Messages/ErrorMessageTitle");
    if (!attended) {
        app::tellWithoutBox(app::EndingAtASignal, helper::utf8_for_log(title), text);
        return;
    }
    // The main window has closed already: the box stands alone, and the program ends when the
    // user has read it.
    QMessageBox box;
    box.setWindowTitle(app::qtText(title));
    box.setIcon(QMessageBox::Critical);
    box.setText(QString::fromStdString(text));
    box.setStandardButtons(QMessageBox::Ok);
    box.setDefaultButton(QMessageBox::Ok);
    box.exec();
}

} // namespace application
