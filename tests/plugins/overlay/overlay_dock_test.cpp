// The "Overlay" dock: its rows, its refreshes by device, script and file, Edit Script and New
// Script File.

#include "overlay_plugin_fixture.h"
#include "script_command_processes.h"

#include "helper/files.h"
#include "helper/static_tables.h"
#include "plugins/overlay/lua_script.h"
#include "plugins/overlay/new_script_file.h"
#include "ui/panels/panels_test_support.h"
#include "ui/panels/widgets/bool_parameter.h"
#include "ui/panels/widgets/list_parameter.h"
#include "ui/panels/widgets/property_grid.h"
#include "ui/panels/widgets/push_parameter.h"
#include "ui/panels/widgets/qt_accordion.h"

#include <QtWidgets/QLabel>
#include <QtWidgets/QVBoxLayout>

#include <nlohmann/json.hpp>

#include <atomic>
#include <thread>

namespace fs = std::filesystem;

namespace {

using app::QtView::BoolParamater;
using app::QtView::ListParameter;
using app::QtView::PushParameter;
using overlaytest::countingScript;
using panelstest::widgetsOf;

// The device name is also the beginning of the name of a script's settings file, as in "SimCam
// C2592 (1a2b3c4d)_overlay_a.json" below.
const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";
const std::wstring monoCamera = L"SimCam M1280 (0)";

// The tests work the dock as a user does, through its widgets, and check the result in the plugin,
// in the Lua globals of the loaded scripts, in the files and in what the fake host and context
// recorded. Two scripts lie in the folder before a device is opened. Widgets are found by page
// title and position, so a new row or another order on a page changes what the helpers return.
class OverlayDockTest : public overlaytest::OverlayPluginFixture {
protected:
    // The language in force is saved in the initializer, before the body replaces it; the
    // destructor puts it back.
    OverlayDockTest() : saved(current_language_state())
    {
        // The page titles, row labels and button texts compared in the tests are the English ones,
        // so the language has to be set before a dock is made.
        const auto text = testsupport::read_file_bytes(testsupport::bin_directory() / "data" / "en-US.json");
        set_language_state(nlohmann::json::parse(text), L"en-US");
        writeScript("a.lua", countingScript(1));
        // The upper-case extension is deliberate: the file must be listed as "B" all the same,
        // beside "a".
        writeScript("B.LUA", countingScript(2));
    }
    ~OverlayDockTest() override
    {
        // The write fault is global to the process. Clearing it here also covers a test that ends
        // early at a failed ASSERT.
        helper::test_seams::set_write_fault(nullptr);
        set_language_state(*saved.json, saved.code);
    }

    // The dock opened last. The host keeps closed docks in its list, so this may be a closed one;
    // before the first openDialog the list is empty and this must not be called.
    app::QtView::QtPropertyView& dock() { return *host->docks.back(); }

    // The grid of the dock's page of that title; null when the page has none.
    app::QtView::PropertyGrid* grid(const std::wstring& title)
    {
        for (auto* page : dock().accordion()->pages()) {
            if (page->name() != title)
                continue;
            // A layout item that holds no widget gives a null pointer, which the cast passes on as
            // null, so such items are skipped.
            for (int i = 0; i < page->layout()->count(); ++i)
                if (auto* found = dynamic_cast<app::QtView::PropertyGrid*>(page->layout()->itemAt(i)->widget()))
                    return found;
        }
        return nullptr;
    }
    app::QtView::PropertyGrid* general() { return grid(L"Scripts"); }

    // The rows are looked up anew at each call, so a test holds no reference to a widget that a
    // refresh may have replaced.
    ListParameter& scriptRow() { return *widgetsOf<ListParameter>(general()).at(0); }
    BoolParamater& enabledRow() { return *widgetsOf<BoolParamater>(general()).at(0); }
    // The two buttons are told apart by their order alone: New Script comes first, Edit Script
    // second.
    PushParameter& newButton() { return *widgetsOf<PushParameter>(general()).at(0); }
    PushParameter& editButton() { return *widgetsOf<PushParameter>(general()).at(1); }

    // The labels of the parameter page's rows, in order.
    std::vector<std::wstring> parameterRows()
    {
        std::vector<std::wstring> labels;
        // Without a parameter page the list stays empty, which is how the tests see that no
        // script's parameters are shown. Only direct children are taken, so labels inside a row's
        // own widget do not count as rows.
        if (auto* parameters = grid(L"Parameters"))
            for (QLabel* label : parameters->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
                labels.push_back(label->text().toStdWString());
        return labels;
    }

    // Takes the name as the dock lists it, without the extension: "a" and not "a.lua".
    std::shared_ptr<app::LuaScript> script(const std::string& name)
    {
        return plugin->findScript(helper::utf8_to_wide(name));
    }

    // Returns a copy made under the host's lock. Besides questions, the list holds messages, which
    // begin with "message", and the entry "closing".
    std::vector<std::wstring> asked()
    {
        std::lock_guard lock(host->mutex);
        return host->asked;
    }

    // Unlike script(), this takes the full file name with its extension, in the case it has on
    // disk.
    fs::path scriptFile(const std::string& name) const { return scriptDir() / name; }

    LanguageState saved;
};

TEST_F(OverlayDockTest, OpeningTwiceRaisesTheOneDock)
{
    open(colourCamera);
    plugin->openDialog();
    plugin->openDialog();
    ASSERT_EQ(host->docks.size(), 1u);
    EXPECT_EQ(dock().windowTitle(), "Overlay");
    EXPECT_EQ(plugin->dialogView(), static_cast<app::IPropertyView*>(&dock()));

    // The general page: the list, the switch off, New Script enabled and Edit Script not.
    std::vector<std::wstring> labels;
    for (QLabel* label : general()->findChildren<QLabel*>(QString(), Qt::FindDirectChildrenOnly))
        labels.push_back(label->text().toStdWString());
    // The two empty labels belong to the rows of the buttons.
    EXPECT_EQ(labels, (std::vector<std::wstring>{L"Script", L"Enabled", L"", L""}));
    EXPECT_EQ(scriptRow().items().size(), 2u);
    EXPECT_FALSE(enabledRow().value());
    EXPECT_EQ(newButton().text(), "New Script");
    EXPECT_TRUE(newButton().isEnabled());
    EXPECT_EQ(editButton().text(), "Edit Script");
    EXPECT_FALSE(editButton().isEnabled());

    // Closed by the user, then opened again: a new dock.
    static_cast<app::IPropertyView&>(dock()).close();
    EXPECT_EQ(plugin->dialogView(), nullptr);
    plugin->openDialog();
    // The closed dock is still in the host's list, so the count is two and dock() now means the
    // new one.
    EXPECT_EQ(host->docks.size(), 2u);
    EXPECT_EQ(scriptRow().items().size(), 2u);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

TEST_F(OverlayDockTest, TheRibbonButtonOpensTheDockWhileADeviceIsSelected)
{
    plugin->initialize();
    ASSERT_EQ(host->buttons.size(), 1u);
    ASSERT_EQ(host->buttons.count(L"View/Tools/Overlay"), 1u);
    uitest::FakeMenuButton& button = *host->buttons.at(L"View/Tools/Overlay");
    EXPECT_EQ(button.icon, L"crosshair.png");
    // The button's state is brought up to date by updateUi, so the test calls it again after each
    // change before it looks.
    plugin->updateUi();
    EXPECT_FALSE(button.enabled);

    const auto id = open(colourCamera);
    plugin->updateUi();
    EXPECT_TRUE(button.enabled);
    button.click();
    // The second click finds the dock open and must not make another.
    button.click();
    ASSERT_EQ(host->docks.size(), 1u);
    EXPECT_EQ(plugin->dialogView(), static_cast<app::IPropertyView*>(&dock()));

    close(id);
    plugin->updateUi();
    EXPECT_FALSE(button.enabled);
    EXPECT_EQ(plugin->dialogView(), nullptr);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

TEST_F(OverlayDockTest, TheSwitchEnablesAScriptWithItsParametersAndDisablesItAgain)
{
    const auto id = open(colourCamera);
    plugin->openDialog();
    // Choosing an entry only shows it: the script stays off, has no parameter rows and cannot be
    // edited yet.
    scriptRow().selectItem(L"a");
    EXPECT_FALSE(enabledRow().value());
    EXPECT_TRUE(parameterRows().empty());
    EXPECT_FALSE(editButton().isEnabled());

    // Written before the switch is clicked, so that enabling the script finds a stored value. The
    // key is spelled "paramaters" in the file, and the same spelling is read back further down.
    testsupport::write_file_bytes(settingsFile("SimCam C2592 (1a2b3c4d)_overlay_a.json"),
                                  R"({"paramaters": {"size": {"type": "INT", "value": 55}}})");
    app::ILiveView& view = *liveViews.back();
    // Takes away a request left from earlier steps, so that the one found after the click can only
    // come from the click.
    view.takePaintRequest();
    enabledRow().click();
    EXPECT_TRUE(enabledRow().value());
    EXPECT_TRUE(view.takePaintRequest()) << "the live view shows the script from now on";
    EXPECT_TRUE(editButton().isEnabled());
    EXPECT_EQ(parameterRows(), (std::vector<std::wstring>{L"size", L"on"}));
    const auto loaded = script("a");
    EXPECT_EQ(loaded->getIntParameter(L"size"), 55);
    // onLoad once; onInitialize on enabling and again on the refresh that shows the parameters.
    EXPECT_EQ(global(*loaded, "loads") + global(*loaded, "inits"), "12");

    // The rows edit the script's own parameters.
    widgetsOf<BoolParamater>(grid(L"Parameters")).at(0)->click();
    EXPECT_TRUE(loaded->getBoolParameter(L"on"));

    // The other script is off; back on "a", the page is rebuilt and onInitialize runs again.
    scriptRow().selectItem(L"B");
    EXPECT_FALSE(enabledRow().value());
    EXPECT_TRUE(parameterRows().empty());
    scriptRow().selectItem(L"a");
    EXPECT_EQ(parameterRows(), (std::vector<std::wstring>{L"size", L"on"}));
    // The third onInitialize is the one for the return to "a"; the two before it came with
    // enabling.
    EXPECT_EQ(global(*loaded, "inits"), "3");

    view.takePaintRequest();
    enabledRow().click();
    EXPECT_FALSE(plugin->selectedScriptManager()->isScriptEnabled("a"));
    EXPECT_TRUE(view.takePaintRequest()) << "the script's last drawing goes";
    EXPECT_TRUE(parameterRows().empty());
    EXPECT_FALSE(editButton().isEnabled());
    // Switching off runs onClose once and writes the parameters to the settings file, which is
    // read back next.
    EXPECT_EQ(global(*loaded, "closes"), "1");
    const auto file = nlohmann::json::parse(
        testsupport::read_file_bytes(settingsFile("SimCam C2592 (1a2b3c4d)_overlay_a.json")));
    // The value 55 from the file is kept, and the click on the row is stored as true beside it.
    EXPECT_EQ(file["paramaters"]["size"]["value"], 55);
    EXPECT_EQ(file["paramaters"]["on"]["value"], true);

    // The device is still open and still rendered, but the disabled script must draw nothing.
    plugin->onRender(nullptr, id, liveSurface);
    EXPECT_TRUE(liveDriver->named("drawLine").empty());
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

// Switching a script off and on again in the dock lets the old script go on the window's thread,
// which waits for none of its commands: the old command is ended and reaped away from there. The
// command never ends by itself; should the switch wait for it all the same, the test ends it
// after a minute, which only ends a hang.
TEST_F(OverlayDockTest, SwitchingAScriptOffAndOnWaitsForNoneOfItsCommands)
{
    const auto pids = home.path() / "pids";
    // The long brackets carry the shell text into Lua without escaping. The pipe is kept in a
    // global, so it is closed when the interpreter goes, and closing a popen pipe normally waits
    // for the command, here up to 600 seconds.
    writeScript("c.lua", "pipe = io.popen([==[" + overlaytest::writingPids(pids, "exec sleep 600") + "]==])\n");
    open(colourCamera);
    plugin->openDialog();
    scriptRow().selectItem(L"c");
    enabledRow().click();
    const std::vector<pid_t> command = overlaytest::pidsIn(pids);
    ASSERT_EQ(command.size(), 1u);

    // The rescue holds the process id of the old script's command. If done() is true afterwards,
    // the command had to be ended from here, which means the switch was waiting.
    overlaytest::CommandRescue rescue(command);
    // The first click lets the old script go; the second loads a new one, which starts a command
    // of its own. The ids in "command" were read before that, so front() is still the old one.
    enabledRow().click();
    enabledRow().click();
    EXPECT_FALSE(rescue.done()) << "switching the script off and on waited for its command";
    EXPECT_TRUE(plugin->selectedScriptManager()->isScriptEnabled("c"));
    // The command is ended on its own time, away from this thread, so the result is polled for and
    // not expected at once.
    EXPECT_TRUE(overlaytest::eventually([&] { return overlaytest::endedAndReaped(command.front()); }))
        << "the old script's command was not ended and reaped";
}

TEST_F(OverlayDockTest, EditScriptOpensTheEntrysOwnFile)
{
    open(colourCamera);
    plugin->openDialog();
    scriptRow().selectItem(L"B");
    enabledRow().click();
    ASSERT_TRUE(editButton().isEnabled());
    editButton().click();
    // The path must be that of the file on disk, "B.LUA". One put together from the listed name
    // "B" and ".lua" would name another file on a case-sensitive system.
    EXPECT_EQ(context->openedFiles(), std::vector<std::wstring>{helper::from_path(scriptFile("B.LUA"))});
}

TEST_F(OverlayDockTest, TheDockFollowsTheSelectedDeviceAndClosesWithTheLast)
{
    const auto colour = open(colourCamera);
    const auto mono = open(monoCamera);
    // Two devices are open, so the one to work on is chosen explicitly.
    select(colour);
    plugin->openDialog();
    scriptRow().selectItem(L"a");
    enabledRow().click();
    ASSERT_EQ(parameterRows().size(), 2u);

    select(mono);
    // The chosen entry stays when the device changes, but the switch and the parameter rows belong
    // to the device: "a" is on for the colour camera and off for the mono one.
    EXPECT_EQ(scriptRow().selectedText(), L"a");
    EXPECT_FALSE(enabledRow().value());
    EXPECT_TRUE(parameterRows().empty());
    select(colour);
    EXPECT_TRUE(enabledRow().value());
    EXPECT_EQ(parameterRows().size(), 2u);

    close(colour);
    // One device remains, so the dock stays and now shows the mono camera's state, where "a" is
    // off.
    EXPECT_NE(plugin->dialogView(), nullptr);
    EXPECT_FALSE(enabledRow().value());
    close(mono);
    EXPECT_EQ(plugin->dialogView(), nullptr);
    EXPECT_FALSE(dock().isVisible());
}

TEST_F(OverlayDockTest, ASavedScriptRefreshesThePageAtTheNextTick)
{
    open(colourCamera);
    plugin->openDialog();
    scriptRow().selectItem(L"a");
    enabledRow().click();
    ASSERT_EQ(parameterRows().size(), 2u);

    // The new version drops "on" and adds "extra", so the rows tell which version the page was
    // built from.
    writeScript("a.lua", countingScript(2, "function onInitialize()\n"
                                           "  addIntParameter('size', 1, 100, 10)\n"
                                           "  addFloatParameter('extra', 0, 1, 0.5)\n"
                                           "end\n"));
    // The watcher's check is called by hand, so the test does not depend on its timing.
    ScriptFolder::instance()->watchScripts();
    // The watcher only queued the refresh.
    EXPECT_EQ(parameterRows(), (std::vector<std::wstring>{L"size", L"on"}));
    // The queued refresh is carried out here, by the plugin's regular update.
    plugin->update();
    EXPECT_EQ(parameterRows(), (std::vector<std::wstring>{L"size", L"extra"}));
    EXPECT_EQ(global(*script("a"), "version"), "2");

    // A reload of a script the dock does not show refreshes nothing.
    scriptRow().selectItem(L"B");
    // "B" must be on, or saving its file would reload nothing and the check below would prove
    // nothing.
    enabledRow().click();
    scriptRow().selectItem(L"a");
    const auto rows = parameterRows();
    writeScript("B.LUA", countingScript(3));
    ScriptFolder::instance()->watchScripts();
    plugin->update();
    EXPECT_EQ(parameterRows(), rows);
}

// A recording renders the device on its frame thread while the user switches the script and
// edits its rows in the dock and the watcher reloads it: the binding, the rows' parameter lists
// and the scripts' callbacks never overlap.
TEST_F(OverlayDockTest, RecordingWhileTheDockAndTheWatcherWork)
{
    const auto id = open(colourCamera);
    plugin->openDialog();
    scriptRow().selectItem(L"a");
    std::atomic<bool> done{false};
    std::atomic<int> renders{0};
    std::thread recorder([&] {
        // The recorder draws on a driver and a surface of its own, so what it shares with the
        // other threads is the plugin and its scripts, not the fixture's recorded calls.
        auto driver = std::make_shared<gxtest::RecordingDriver>();
        cvngx::Graphics frame{driver, std::make_shared<gxtest::FakeContext>(320, 240)};
        while (!done) {
            plugin->onRender(nullptr, id, frame);
            // The driver records each call; without this the list would grow for as long as the
            // loop runs.
            driver->calls.clear();
            ++renders;
        }
    });
    std::thread watcher([&] {
        for (int i = 0; i < 10; ++i) {
            // The versions 10 to 19 make the file differ each time, so the check after it has a
            // change to find.
            writeScript("a.lua", countingScript(10 + i));
            ScriptFolder::instance()->watchScripts();
        }
    });
    // An even number of clicks: the script is switched on and off twenty times and ends switched
    // off, as it began.
    for (int i = 0; i < 40; ++i) {
        enabledRow().click();
        plugin->update();
        // The page exists only while the script is on, so after a click that switches it off there
        // are no rows to work.
        if (auto* parameters = grid(L"Parameters"))
            for (auto* row : widgetsOf<BoolParamater>(parameters))
                row->click();
    }
    // The watcher is waited for first, so that the recorder keeps rendering through the last
    // reload. "done" must be set before the recorder is joined, or its loop would never end.
    watcher.join();
    done = true;
    recorder.join();
    // Guards against a run in which the recorder never rendered and the test would pass without
    // any overlap.
    EXPECT_GT(renders, 0);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

// Starts with a device and its dock open. The host's closing hook notes how many exit codes had
// been given when the window closed, which lets a test check the order of closing and exiting.
class NewScriptFileTest : public OverlayDockTest {
protected:
    NewScriptFileTest()
    {
        open(colourCamera);
        plugin->openDialog();
        host->closing = [this] { exitCodesAtClosing = context->exitCodes().size(); };
    }
    // Starts at a number the tests do not otherwise reach, so that a 0 shows the hook really ran.
    size_t exitCodesAtClosing = 99;
};

TEST_F(NewScriptFileTest, TheTemplateIsWrittenUnderTheTypedNameAndTheRestartCanBeDeclined)
{
    // The extension is added to whatever was typed, even if it is there already: "x.lua" becomes
    // "x.lua.lua".
    context->queueDialogAnswer(L"x.lua");
    newButton().click();
    EXPECT_EQ(context->dialogs(), std::vector<std::wstring>{L"text_input_dialog: New Script File"});
    EXPECT_EQ(testsupport::read_file_bytes(scriptFile("x.lua.lua")), "function onInitialize()\n"
                                                                     "-- initialization code here\n"
                                                                     "end\n"
                                                                     "\n"
                                                                     "function onLoad()\n"
                                                                     "-- initialization code here\n"
                                                                     "end\n"
                                                                     "\n"
                                                                     "function onRender()\n"
                                                                     "-- rendering code here.\n"
                                                                     "end\n"
                                                                     "\n"
                                                                     "function onClose()\n"
                                                                     "-- deinitialization code here\n"
                                                                     "end\n");
    // No answer is queued in the host, and the fake then says no. The file is written all the
    // same, but no exit follows.
    EXPECT_EQ(asked(), std::vector<std::wstring>{L"Warning: Application needs to be restarted. Continue?"});
    EXPECT_TRUE(context->exitCodes().empty());
    // Not listed before the next start.
    EXPECT_EQ(plugin->scriptNames().size(), 2u);
}

TEST_F(NewScriptFileTest, YesClosesTheWindowFirstAndThenRestarts)
{
    context->queueDialogAnswer(L"mine");
    host->answers = {true};
    plugin->newScriptFile();
    EXPECT_TRUE(fs::exists(scriptFile("mine.lua")));
    EXPECT_EQ(asked(), (std::vector<std::wstring>{L"Warning: Application needs to be restarted. Continue?", L"closing"}));
    // At closing time no exit code had been given yet; the -1 checked next came afterwards.
    EXPECT_EQ(exitCodesAtClosing, 0u);
    EXPECT_EQ(context->exitCodes(), std::vector<int>{-1});
}

TEST_F(NewScriptFileTest, AnExistingFileIsOnlyReplacedWhenTheUserAgrees)
{
    context->queueDialogAnswer(L"a");
    plugin->newScriptFile();
    // The refusal ends the command: the file keeps its content, and the question about the restart
    // is not asked.
    EXPECT_EQ(asked(), std::vector<std::wstring>{L"Error: The file already exists. Do you want to overwrite it?"});
    EXPECT_EQ(testsupport::read_file_bytes(scriptFile("a.lua")), countingScript(1));

    context->queueDialogAnswer(L"a");
    // The answers are used in order: yes to overwriting, no to the restart. The earlier question
    // is still in the list, so only its last entry is checked.
    host->answers = {true, false};
    plugin->newScriptFile();
    EXPECT_EQ(testsupport::read_file_bytes(scriptFile("a.lua")), app::newScriptTemplate());
    EXPECT_EQ(asked().back(), L"Warning: Application needs to be restarted. Continue?");
}

TEST_F(NewScriptFileTest, ANameThatIsNotOneFileNameWritesNothing)
{
    const auto before = ScriptFolder::listScripts(scriptDir()).size();
    // The last name has a null character in the middle. Its length of 5 is passed explicitly,
    // since a string made from the bare literal would end after "nul".
    const std::vector<std::wstring> names{L"../evil", L"a/b", L".", L"..", L"/abs", std::wstring(L"nul\0l", 5)};
    for (const std::wstring& name : names) {
        SCOPED_TRACE(helper::utf8_for_log(name));
        host->asked.clear();
        context->queueDialogAnswer(name);
        plugin->newScriptFile();
        EXPECT_EQ(asked(), std::vector<std::wstring>{L"message Error: The file name must be one name, without '/'."});
    }
    // With its extension added, "../evil" would have landed here, one level above the script
    // folder.
    EXPECT_FALSE(fs::exists(scriptDir().parent_path() / "evil.lua"));
    EXPECT_EQ(ScriptFolder::listScripts(scriptDir()).size(), before);
    EXPECT_TRUE(context->exitCodes().empty());

    // A cancelled or empty input does nothing at all.
    host->asked.clear();
    // An empty optional stands for the cancelled dialog, the empty string for one confirmed
    // without a name. Neither brings up a message.
    context->queueDialogAnswer(std::nullopt);
    plugin->newScriptFile();
    context->queueDialogAnswer(L"");
    plugin->newScriptFile();
    EXPECT_TRUE(asked().empty());
}

TEST_F(NewScriptFileTest, AFailedWriteIsShownAndAsksNoRestart)
{
    // The fault hits this one file name; writes to other files still work.
    helper::test_seams::set_write_fault([](const fs::path& target) { return target.filename() == "broken.lua"; });
    context->queueDialogAnswer(L"broken");
    plugin->newScriptFile();
    const auto questions = asked();
    ASSERT_EQ(questions.size(), 1u);
    // Only the beginning is compared, since rfind with position 0 can match nowhere else. The rest
    // of the message gives the cause and is not fixed here.
    EXPECT_EQ(questions[0].rfind(L"message Error: The file cannot be written:\n", 0), 0u)
        << helper::utf8_for_log(questions[0]);
    EXPECT_FALSE(fs::exists(scriptFile("broken.lua")));
    EXPECT_TRUE(context->exitCodes().empty());
}

TEST_F(NewScriptFileTest, WithoutAMainWindowEveryQuestionCountsAsYesButNothingRestarts)
{
    host->mainView = false;
    // "a" already exists, and no answer is queued. It is replaced nevertheless, because without a
    // main window the question counts as agreed.
    context->queueDialogAnswer(L"a");
    plugin->newScriptFile();
    EXPECT_EQ(testsupport::read_file_bytes(scriptFile("a.lua")), app::newScriptTemplate());
    EXPECT_TRUE(context->exitCodes().empty());
}

} // namespace
