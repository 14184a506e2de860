// The overlay plug-in: its workspaces, the per-device overlay list and parameter files, and the
// renders of the devices' scripts.

#include "overlay_plugin_fixture.h"

#include "plugins/overlay/lua_script.h"

#include <nlohmann/json.hpp>

namespace fs = std::filesystem;

namespace {

using overlaytest::countingScript;

const std::wstring colourCamera = L"SimCam C2592 (1a2b3c4d)";
// The display name holds no character that the plug-in replaces in file names, so the same text is
// the base of the device's settings files: the list is "SimCam C2592 (1a2b3c4d)_overlays.json" and
// the parameters of script a are in "SimCam C2592 (1a2b3c4d)_overlay_a.json".
const std::string colourBase = "SimCam C2592 (1a2b3c4d)";

// Fills the script folder with two scripts and looks at the plug-in through the host's selected
// device, so script() and enabled() need an opened camera before they can find anything.
class OverlayPluginTest : public overlaytest::OverlayPluginFixture {
protected:
    OverlayPluginTest()
    {
        // The base fixture has built the plug-in by now, which is early enough: the tests open
        // their device later, and its scripts are found then. Script names drop the extension, and
        // .LUA counts like .lua, so these are "a" and "B".
        writeScript("a.lua", countingScript(1));
        writeScript("B.LUA", countingScript(2));
    }

    // Null for a script that is in the folder but was not loaded, and also when no device is
    // selected.
    std::shared_ptr<app::LuaScript> script(const std::string& name)
    {
        return plugin->findScript(helper::utf8_to_wide(name));
    }
    bool enabled(const std::string& name)
    {
        // Without a selected device there is no manager and the answer is false as well, so a
        // false alone does not prove that a script was found and is off.
        const auto manager = plugin->selectedScriptManager();
        return manager && manager->isScriptEnabled(name);
    }
    // To have an effect this must come before open(), since the list is read as the device opens;
    // close() then writes the file anew.
    void writeList(const std::string& text) { testsupport::write_file_bytes(settingsFile(colourBase + "_overlays.json"), text); }
    std::string readList() { return testsupport::read_file_bytes(settingsFile(colourBase + "_overlays.json")); }
};

TEST_F(OverlayPluginTest, WithoutAListEveryScriptIsOffAndTheCloseListsThemAll)
{
    const auto id = open(colourCamera);
    EXPECT_EQ(plugin->scriptNames().size(), 2u);
    EXPECT_FALSE(enabled("a"));
    EXPECT_FALSE(enabled("B"));
    // Being listed does not load a script: both names are known, yet there is no script object to
    // find.
    EXPECT_EQ(script("a"), nullptr);

    close(id);
    // Compared as exact text, so indentation and order count too. The JSON object sorts its keys
    // by character code, which puts "B" (66) before "a" (97).
    EXPECT_EQ(readList(), "{\n"
                          "    \"overlays\": {\n"
                          "        \"B\": {\n"
                          "            \"enabled\": false\n"
                          "        },\n"
                          "        \"a\": {\n"
                          "            \"enabled\": false\n"
                          "        }\n"
                          "    }\n"
                          "}");
    // Scripts that were never loaded have no parameters to write.
    for (const auto& entry : fs::directory_iterator(settingsFile("")))
        EXPECT_EQ(entry.path().filename().string().find("_overlay_"), std::string::npos) << entry.path();
    EXPECT_EQ(plugin->workspaceCount(), 0u);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

TEST_F(OverlayPluginTest, OpenCloseOpenKeepsTheEnabledScriptsAndTheirParameters)
{
    auto id = open(colourCamera);
    auto manager = plugin->selectedScriptManager();
    ASSERT_TRUE(manager->setScriptEnabled("a", true));
    manager->initializeScript("a");
    script("a")->setIntParameter(L"size", 42);
    // Lets go of the test's own hold on the manager before the device closes, so that the second
    // open is not looked at through the first one's scripts.
    manager.reset();
    close(id);
    EXPECT_EQ(nlohmann::json::parse(readList())["overlays"]["a"]["enabled"], true);
    const auto parameters = nlohmann::json::parse(
        testsupport::read_file_bytes(settingsFile(colourBase + "_overlay_a.json")));
    EXPECT_EQ(parameters["paramaters"]["size"]["value"], 42);

    id = open(colourCamera);
    EXPECT_TRUE(enabled("a"));
    EXPECT_FALSE(enabled("B"));
    const auto loaded = script("a");
    ASSERT_NE(loaded, nullptr);
    // The reopened device has a fresh script: its counters stand at 1, not 2, although the script
    // was also loaded and initialised in the first session. The 42 can therefore have come only
    // from the parameter file.
    EXPECT_EQ(global(*loaded, "loads"), "1");
    EXPECT_EQ(global(*loaded, "inits"), "1");
    EXPECT_EQ(loaded->getIntParameter(L"size"), 42);
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

TEST_F(OverlayPluginTest, AScriptListedAsDisabledIsLoadedInitialisedGivenItsParametersAndClosed)
{
    // Three cases in one list: a is present and off, "gone" is on but has no file in the folder,
    // and B is in the folder but not mentioned.
    writeList(R"({"overlays": {"a": {"enabled": false}, "gone": {"enabled": true}}})");
    testsupport::write_file_bytes(settingsFile(colourBase + "_overlay_a.json"),
                                  R"({"paramaters": {"size": {"type": "INT", "value": 33}}})");
    const auto id = open(colourCamera);
    EXPECT_FALSE(enabled("a"));
    const auto loaded = script("a");
    ASSERT_NE(loaded, nullptr);
    // global() returns text, so the three counters are joined, not added: "1" + "1" + "1" gives
    // "111". A second load would show as "211".
    EXPECT_EQ(global(*loaded, "loads") + global(*loaded, "inits") + global(*loaded, "closes"), "111");
    EXPECT_EQ(loaded->getIntParameter(L"size"), 33);

    // The script the folder no longer holds is dropped at the next save.
    close(id);
    const auto list = nlohmann::json::parse(readList());
    // The two entries are a and B: "gone" has been dropped, and B has been added although the old
    // list did not name it.
    EXPECT_EQ(list["overlays"].size(), 2u);
    EXPECT_EQ(list["overlays"]["a"]["enabled"], false);
    EXPECT_FALSE(list["overlays"].contains("gone"));
}

TEST_F(OverlayPluginTest, AParameterFileThatIsNotJsonStillEnablesTheScript)
{
    writeList(R"({"overlays": {"B": {"enabled": true}, "a": {"enabled": "yes"}}})");
    testsupport::write_file_bytes(settingsFile(colourBase + "_overlay_B.json"), "{ not json");
    open(colourCamera);
    EXPECT_TRUE(enabled("B"));
    EXPECT_FALSE(enabled("a")); // not a boolean: left as it is
    // With no readable parameters the script keeps its own starting value, 10.
    EXPECT_EQ(script("B")->getIntParameter(L"size"), 10);
    const auto logged = errors();
    // The single error belongs to B's parameter file; the "yes" given for a is passed over without
    // a log line.
    ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
    EXPECT_NE(logged[0].find("Failed to desialize paramater data"), std::string::npos) << logged[0];
}

// A list that cannot be read enables nothing more and is kept as "<base>_overlays.json.bak"
// before the close writes a valid list; a missing or empty list makes no copy.
TEST_F(OverlayPluginTest, AListThatCannotBeReadIsKeptBesideTheNewOne)
{
    // Each pair is the list's text and the start of the log line it must cause. The first three
    // are valid JSON of the wrong shape (an array for "overlays", an array at the top, a number
    // for a script's entry); the last breaks off and fails in the parser.
    const std::pair<std::string, std::string> damaged[] = {
        {R"({"overlays": []})", "Failed PluginOverlay::loadOverlayForDevice. what(): [json.exception.type_error.305] "
                                "cannot use operator[] with a string argument with array"},
        {"[true]", "Failed PluginOverlay::loadOverlayForDevice. what(): [json.exception.type_error.305]"},
        {R"({"overlays": {"a": 1}})", "Failed PluginOverlay::loadOverlayForDevice. what(): [json.exception.type_error"},
        {"{ \"overlays\": ", "Failed PluginOverlay::loadOverlayForDevice. what(): [json.exception.parse_error"},
    };
    for (const auto& [text, logLine] : damaged) {
        SCOPED_TRACE(text);
        // Errors of the previous round would otherwise add to the count, which has to be 1 for
        // each text.
        log.clear();
        writeList(text);
        const auto id = open(colourCamera);
        EXPECT_FALSE(enabled("a"));
        EXPECT_FALSE(enabled("B"));
        const auto logged = errors();
        ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
        // rfind from position 0 can match only at the very start, so this is a prefix test; the
        // rest of the library's message is left open.
        EXPECT_EQ(logged[0].rfind(logLine, 0), 0u) << logged[0];
        close(id);
        // The copy holds this round's text, so it replaces the one left by the round before.
        EXPECT_EQ(testsupport::read_file_bytes(settingsFile(colourBase + "_overlays.json.bak")), text);
        EXPECT_EQ(nlohmann::json::parse(readList())["overlays"].size(), 2u);
    }

    for (const std::string text : {"", R"({"other": 1})", "null"}) {
        SCOPED_TRACE(text);
        // The damaged lists above left a copy behind, which would make the check below fail for
        // the first text.
        fs::remove(settingsFile(colourBase + "_overlays.json.bak"));
        writeList(text);
        const auto id = open(colourCamera);
        close(id);
        EXPECT_FALSE(fs::exists(settingsFile(colourBase + "_overlays.json.bak")));
    }
    // The close in the last round wrote a list, so it has to be deleted to get the case of a
    // missing file.
    fs::remove(settingsFile(colourBase + "_overlays.json"));
    const auto id = open(colourCamera);
    close(id);
    EXPECT_FALSE(fs::exists(settingsFile(colourBase + "_overlays.json.bak")));
}

TEST_F(OverlayPluginTest, ColonAndSlashOfTheDisplayNameBecomeUnderscores)
{
    const cvn_imagesource::DeviceID id{L"Cam:1/x", L"ab"};
    testsupport::write_file_bytes(settingsFile("Cam_1_x (ab)_overlays.json"), R"({"overlays": {"a": {"enabled": true}}})");
    // The plug-in is told directly and the host knows no such device: the workspace, its list and
    // its files need nothing but the id. The base is the name, then the serial in parentheses, so
    // "Cam:1/x" with "ab" gives "Cam_1_x (ab)".
    plugin->onDeviceOpened(id);
    EXPECT_TRUE(plugin->getWorkspace(id)->manager()->isScriptEnabled("a"));
    plugin->onDeviceClosed(id);
    EXPECT_TRUE(fs::exists(settingsFile("Cam_1_x (ab)_overlay_a.json")));
    EXPECT_EQ(nlohmann::json::parse(testsupport::read_file_bytes(settingsFile("Cam_1_x (ab)_overlays.json")))
                  ["overlays"]["a"]["enabled"],
              true);
}

TEST_F(OverlayPluginTest, RendersRunTheDevicesScriptsBoundToItAndItsLiveView)
{
    // The script passes what it can see as the arguments of one line, so the driver's record shows
    // the values: width, height, zoom, and the number of entries in the red histogram.
    writeScript("view.lua", "function onLoad() end\n"
                            "function onRender()\n"
                            "  local w, h = deviceVideoformatSize()\n"
                            "  drawLine(w, h, liveViewZoomFactor(), #getHistogramChannelRed())\n"
                            "end\n");
    const auto id = open(colourCamera);
    host->devices.at(id).liveView->setZoom(2.0f);
    ASSERT_TRUE(plugin->selectedScriptManager()->setScriptEnabled("view", true));

    // No view is passed, yet the script still reads the zoom of 2 set above, because the live
    // view's controller is looked up by the device id.
    plugin->onRender(nullptr, id, liveSurface);
    const auto lines = liveDriver->named("drawLine");
    ASSERT_EQ(lines.size(), 1u);
    const auto format = host->devices.at(id).controller->get_videoformat();
    EXPECT_EQ(lines[0].args[0], float(format.width));
    EXPECT_EQ(lines[0].args[1], float(format.height));
    EXPECT_EQ(lines[0].args[2], 2.0f);
    EXPECT_EQ(lines[0].args[3], 256.0f);
    // The script asked the frame path for a histogram.
    EXPECT_TRUE(host->devices.at(id).histogram->takeRequest());
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

// A script may draw something new at every render: while one is enabled for the device, each
// paint of its live view asks for the next; without one the view is left alone.
TEST_F(OverlayPluginTest, AnEnabledScriptKeepsItsLiveViewPainting)
{
    const auto id = open(colourCamera);
    app::ILiveView& view = *liveViews.back();
    // Taking a request also clears it. This discards one that opening may have left, so the next
    // check sees the render alone.
    view.takePaintRequest();
    plugin->onRender(&view, id, liveSurface);
    EXPECT_FALSE(view.takePaintRequest()) << "no script";

    ASSERT_TRUE(plugin->selectedScriptManager()->setScriptEnabled("a", true));
    for (int i = 0; i < 3; ++i) {
        plugin->onRender(&view, id, liveSurface);
        EXPECT_TRUE(view.takePaintRequest()) << i;
    }
    // Saved images and recorded frames are drawn without the view: they ask for nothing.
    plugin->onRender(nullptr, id, liveSurface);
    EXPECT_FALSE(view.takePaintRequest());

    ASSERT_TRUE(plugin->selectedScriptManager()->setScriptEnabled("a", false));
    plugin->onRender(&view, id, liveSurface);
    EXPECT_FALSE(view.takePaintRequest());
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

TEST_F(OverlayPluginTest, ARenderWithoutALiveViewDrawsNothingAndMakesNoWorkspace)
{
    // The host does not know this id, and rendering for it must not leave a workspace behind.
    plugin->onRender(nullptr, cvn_imagesource::DeviceID{L"SimCam M1280", L"7"}, liveSurface);
    EXPECT_EQ(plugin->workspaceCount(), 0u);

    writeList(R"({"overlays": {"a": {"enabled": true}}})");
    const auto id = open(colourCamera, false);
    ASSERT_TRUE(enabled("a"));
    plugin->onRender(nullptr, id, liveSurface);
    EXPECT_TRUE(liveDriver->named("drawLine").empty());
    // The script is loaded, as its counter can be read, but its render function was never called.
    EXPECT_EQ(global(*script("a"), "renders"), "0");
}

// A file named "scripts" where the folder should be: devices open and render without overlays,
// each logged once, and each device opened later tries the folder again.
TEST_F(OverlayPluginTest, AScriptFolderThatCannotBeListedLeavesDevicesWithoutScripts)
{
    // The folder has to go first, since a file cannot take the name of an existing directory.
    fs::remove_all(scriptDir());
    testsupport::write_file_bytes(scriptDir(), "not a folder");
    writeList(R"({"overlays": {"a": {"enabled": true}}})");
    const auto first = open(colourCamera);
    plugin->onRender(nullptr, first, liveSurface);
    plugin->onRender(nullptr, first, liveSurface);
    EXPECT_TRUE(liveDriver->calls.empty() || liveDriver->named("drawLine").empty());
    EXPECT_TRUE(plugin->scriptNames().empty());
    auto logged = errors();
    // One line for the open, two renders and the request for names together: the failure is
    // remembered for the device and not logged again.
    ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
    EXPECT_EQ(logged[0].rfind("PluginOverlay::getWorkspace: no overlay scripts for 'SimCam C2592 (1a2b3c4d)'", 0), 0u)
        << logged[0];
    close(first);
    // The list on disk is not replaced by an empty one.
    EXPECT_EQ(readList(), R"({"overlays": {"a": {"enabled": true}}})");

    fs::remove(scriptDir());
    writeScript("a.lua", countingScript(1));
    open(colourCamera);
    // The same plug-in object recovers once the folder is back, and a is on because the close
    // above left the list untouched.
    EXPECT_TRUE(enabled("a"));
}

TEST_F(OverlayPluginTest, WithoutASelectedDeviceTheDockOperationsTouchNothing)
{
    // No device was opened, so the host's selection is null; each call has to return quietly,
    // without making a workspace or writing a settings file.
    plugin->updateScriptContext();
    plugin->initializeScript(L"a");
    plugin->loadScriptParameters("a");
    plugin->saveScriptParameters("a");
    EXPECT_TRUE(plugin->scriptNames().empty());
    EXPECT_EQ(plugin->findScript(L"a"), nullptr);
    EXPECT_EQ(plugin->workspaceCount(), 0u);
    for (const auto& entry : fs::directory_iterator(settingsFile("")))
        EXPECT_NE(entry.path().extension(), ".json") << entry.path();
}

} // namespace
