// The main window in every language of the language list, started as start-up starts it: the
// language stored in window_settings.json is loaded, the window shows that file's texts, and
// opening the device dialog, every dock of the program and its plug-ins, and the format dialog
// finds every text it asks for.

#include "app/plugins.h"
#include "app/qt_context.h"
#include "helper/localization.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"
#include "imagesource/oq_imagesource.h"
#include "model/main_model.h"
#include "ui/chrome/ribbon.h"
#include "ui/controller/main_view_controller.h"
#include "ui/controller/window_settings.h"
#include "ui/dialogs/qt_open_device_view.h"
#include "ui/window/qt_main_view.h"
#include "ui/window/qt_text.h"
#include "vcaplib/test_api.h"

#include "running_program.h"
#include "support/fixtures.h"
#include "ui_test_support.h"

#include <QtTest/QTest>
#include <QtWidgets/QApplication>
#include <QtWidgets/QDialogButtonBox>
#include <QtWidgets/QDockWidget>
#include <QtWidgets/QListWidget>
#include <QtWidgets/QPushButton>
#include <QtWidgets/QToolButton>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <set>

namespace {

namespace fs = std::filesystem;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";

// The ribbon buttons that open a dock, by tab and button key; those of a plug-in whose keys the
// language files do not hold yet are left out.
const std::vector<std::pair<std::string, std::string>> DockButtons = {
    {"Menu/Tab/Device", "Menu/Items/Settings"},
    {"Menu/Tab/Capture", "Menu/Items/SequenceSettings"},
    {"Menu/Tab/Capture", "Menu/Items/SequenceTimer"},
    {"Menu/Tab/View", "Menu/Items/Filter"},
    {"Menu/Tab/View", "Menu/Items/Histogram"},
    {"Menu/Tab/View", "Menu/Items/Overlay"},
    {"AviCapture/AviCapture", "AviCapture/Settings"},
    {"Dodadar/Dodadar", "Dodadar/Microscope"},
    {"Dodadar/Dodadar", "Dodadar/Appearance"},
};

// The text of a key in a language file; empty when the file has none.
QString textOf(const nlohmann::json& file, const std::string& key)
{
    const nlohmann::json* node = &file;
    for (const auto& piece : Localization::splitPath(key, '/')) {
        if (!node->is_object() || !node->contains(piece))
            return {};
        node = &(*node)[piece];
    }
    return node->is_string() ? QString::fromStdString(node->get<std::string>()) : QString();
}

struct Program : uitest::RunningProgram {
    explicit Program(const WindowSettings& s) : RunningProgram(s.left, s.top, s.right - s.left, s.bottom - s.top) {}
};

class LanguageWindow : public ::testing::Test {
protected:
    static void SetUpTestSuite()
    {
        uitest::ensureApplication();
        oq_imagesource::init_library();
    }
    void SetUp() override
    {
        VcapLib::TestApi::reset();
        context_ = std::make_shared<application::qt_context>();
        previous_ = application::install_application_context(context_);
        saved_ = current_language_state();
    }
    void TearDown() override
    {
        set_language_state(*saved_.json, saved_.code);
        application::install_application_context(previous_);
        VcapLib::TestApi::reset();
    }

private:
    std::shared_ptr<application::qt_context> context_;
    std::shared_ptr<application::IApplicationContext> previous_;
    LanguageState saved_;
};

std::set<QDockWidget*> visibleDocks(const QWidget* window)
{
    std::set<QDockWidget*> docks;
    for (QDockWidget* dock : window->findChildren<QDockWidget*>())
        if (dock->isVisible())
            docks.insert(dock);
    return docks;
}

QDockWidget* visibleDockNamed(const QWidget* window, const QString& title)
{
    for (QDockWidget* dock : window->findChildren<QDockWidget*>())
        if (dock->isVisible() && dock->windowTitle() == title)
            return dock;
    return nullptr;
}

TEST_F(LanguageWindow, EachStoredLanguageShowsItsTextsAndMissesNone)
{
    for (const auto& [name, code] : LanguageCodes) {
        const std::string narrow = helper::wide_to_utf8(code);
        SCOPED_TRACE(narrow);
        // A first start in that language: nothing but the window settings in the settings folder.
        testsupport::TempDir home("dodadar-language");
        testsupport::ScopedEnv homeEnv("HOME", home.path().string());
        testsupport::ScopedEnv configEnv("XDG_CONFIG_HOME", (home.path() / ".config").string());
        std::ifstream in(testsupport::bin_directory() / "data" / (narrow + ".json"), std::ios::binary);
        const nlohmann::json file = nlohmann::json::parse(in);

        // As start-up: the stored language is read and loaded before the window is made.
        save_window_settings(code, {40, 40}, {1100, 780});
        const WindowSettings settings = load_window_settings();
        ASSERT_EQ(settings.language, code);
        testsupport::LogCapture log;
        Localization::loadLanguageFile(settings.language);
        ASSERT_EQ(Localization::getLanguage(), code);

        Program program(settings);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(program.window.get()));
        QtGui::Ribbon* ribbon = program.window->ribbon();
        std::set<QString> tabs;
        for (int i = 0; i < ribbon->count(); ++i)
            tabs.insert(ribbon->tabText(i));
        for (const char* key : {"Menu/Tab/Device", "Menu/Tab/Capture", "Menu/Tab/View", "AviCapture/AviCapture"}) {
            ASSERT_FALSE(textOf(file, key).isEmpty()) << key;
            EXPECT_TRUE(tabs.count(textOf(file, key))) << key;
        }

        // The device dialog, in the file's words, opens the colour camera.
        const uitest::ExpectedBox openDevice(textOf(file, "OpenDeviceView/Title").toStdString());
        program.window->open_device_clicked.raise(program.window.get(), L"");
        app::QOpenDeviceView* dialog = nullptr;
        ASSERT_TRUE(QTest::qWaitFor([&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* d = dynamic_cast<app::QOpenDeviceView*>(w); d && d->isVisible())
                    dialog = d;
            return dialog != nullptr;
        }, 30000));
        EXPECT_EQ(dialog->windowTitle(), textOf(file, "OpenDeviceView/Title"));
        EXPECT_EQ(dialog->deviceList()->item(0)->text(), textOf(file, "Messages/ImportImage"));
        const auto rows = dialog->deviceList()->findItems(app::qtText(colourCamera), Qt::MatchExactly);
        ASSERT_EQ(rows.size(), 1);
        dialog->deviceList()->setCurrentItem(rows[0]);
        dialog->buttonBox()->button(QDialogButtonBox::Ok)->click();
        ASSERT_TRUE(QTest::qWaitFor([&] { return program.model->selected_device() != nullptr; }, 30000));

        // Every dock, as the user opens it from the ribbon.
        int opened = 0;
        for (const auto& [tabKey, buttonKey] : DockButtons) {
            const QString tab = textOf(file, tabKey), button = textOf(file, buttonKey);
            if (tab.isEmpty() || button.isEmpty())
                continue;
            SCOPED_TRACE(buttonKey);
            const std::set<QDockWidget*> before = visibleDocks(program.window.get());
            QtGui::RibbonTabContent* page = ribbon->findTab(tab);
            ASSERT_NE(page, nullptr);
            ribbon->setCurrentIndex(ribbon->findTabIndex(tab));
            auto* toolButton = page->findChild<QToolButton*>(button);
            ASSERT_NE(toolButton, nullptr);
            ASSERT_TRUE(toolButton->isEnabled());
            toolButton->click();
            // Rows of the property docks are added over a few ticks.
            QTest::qWait(300);
            EXPECT_TRUE(QTest::qWaitFor(
                [&] {
                    const std::set<QDockWidget*> after = visibleDocks(program.window.get());
                    return std::any_of(after.begin(), after.end(), [&](QDockWidget* d) { return !before.count(d); });
                },
                30000))
                << "no dock opened";
            ++opened;
        }
        EXPECT_GE(opened, 7);
        // Docks titled by the file.
        for (const char* key : {"Histogram/Title", "SequenceSettings/Title", "SequenceTimer/Title"})
            EXPECT_NE(visibleDockNamed(program.window.get(), textOf(file, key)), nullptr) << key;

        // The format dialog, as a failed start offers it.
        const auto formatDialog = program.window->showVideoformatFramerateDialog();
        ASSERT_NE(formatDialog, nullptr);
        uitest::processEvents();
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && w->inherits("QDialog"))
                w->close();
        uitest::processEvents();

        program.window->close();
        uitest::processEvents();
        EXPECT_FALSE(log.contains("Localization::getString failed")) << narrow;
        EXPECT_FALSE(log.contains("Missing localization key")) << narrow;
    }
}

} // namespace
