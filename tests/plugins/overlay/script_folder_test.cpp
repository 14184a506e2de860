// The script folder: filling it from the data directory on the first start, listing it, and the
// watcher that reloads saved scripts in every device's manager.

#include "script_folder_fixture.h"

#include "plugins/overlay/host/script_error_log.h"

#include <fmt/format.h>

#include <algorithm>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using overlaytest::countingScript;

class ScriptFolderTest : public overlaytest::ScriptFolderFixture {};

TEST(ScriptNames, StemOfTheFileName)
{
    const std::pair<const wchar_t*, const wchar_t*> cases[] = {
        {L"/s/a.lua", L"a"},       {L"/s/B.LUA", L"B"},     {L"/s/x.lua.lua", L"x.lua"},
        {L"/s/.lua", L".lua"},     {L"/s/a.b.Lua", L"a.b"}, {L"plain.lua", L"plain"},
        {L"/s/..lua", L"."},       {L"/s/Ünï.lua", L"Ünï"},
    };
    for (const auto& [path, name] : cases)
        EXPECT_EQ(scriptName(path), name) << helper::wide_to_utf8(path);
    EXPECT_EQ(scriptFileName(L"/s/B.LUA"), L"B.LUA");
}

TEST_F(ScriptFolderTest, TheFirstStartCopiesTheScriptsLyingInTheDataDirectory)
{
    writeData("a.lua", countingScript(1));
    writeData("B.LUA", countingScript(2));
    writeData(".lua", "-- no stem");
    writeData("notes.txt", "not a script");
    fs::create_directories(dataDir() / "more");
    writeData("more/c.lua", "-- in a subfolder");

    ScriptManager manager;
    auto listed = names(manager);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"B.LUA", "a.lua"}));

    std::vector<std::string> copied;
    for (const auto& entry : fs::directory_iterator(scriptDir()))
        copied.push_back(entry.path().filename().string());
    std::sort(copied.begin(), copied.end());
    EXPECT_EQ(copied, (std::vector<std::string>{"B.LUA", "a.lua"}));
    EXPECT_EQ(testsupport::read_file_bytes(scriptDir() / "B.LUA"), countingScript(2));
    for (const ScriptEntry& entry : manager.scripts()) {
        EXPECT_FALSE(entry.enabled);
        EXPECT_EQ(entry.script, nullptr);
        EXPECT_EQ(entry.lastWriteTime, fs::last_write_time(helper::to_path(entry.path)));
    }
}

TEST_F(ScriptFolderTest, AnExistingFolderIsNeitherFilledNorOverwritten)
{
    writeData("a.lua", countingScript(1));
    writeData("b.lua", countingScript(2));
    fs::create_directories(scriptDir());
    {
        ScriptManager manager;
        EXPECT_TRUE(manager.scripts().empty());
    }
    EXPECT_TRUE(fs::is_empty(scriptDir()));

    // A later start with the user's own version of a data script keeps it.
    app::test_seams::reset_script_folder();
    writeScript("a.lua", "-- mine");
    ScriptManager manager;
    EXPECT_EQ(names(manager), std::vector<std::string>{"a.lua"});
    EXPECT_EQ(testsupport::read_file_bytes(scriptDir() / "a.lua"), "-- mine");
}

TEST_F(ScriptFolderTest, ListingTakesTopLevelScriptsInAnyCaseAndSkipsNamesThatAreNotUtf8)
{
    fs::create_directories(scriptDir() / "sub.lua");
    for (const char* name : {"one.lua", "two.Lua", "three.LUA", ".lua", "x.luax", "lua", "readme.txt"})
        writeScript(name, "");
    writeScript("sub.lua/inner.lua", "");
    writeScript("bad\xff.lua", "");

    std::vector<std::string> listed;
    for (const auto& entry : ScriptFolder::listScripts(scriptDir()))
        listed.push_back(entry.path().filename().string());
    std::sort(listed.begin(), listed.end());
    // The kind of an entry is not looked at: a folder with the extension is listed too.
    EXPECT_EQ(listed, (std::vector<std::string>{"one.lua", "sub.lua", "three.LUA", "two.Lua"}));
    EXPECT_TRUE(log.contains("skipped 'bad\\xFF.lua'")) << testing::PrintToString(log.texts());

    try {
        ScriptFolder::listScripts(scriptDir() / "missing");
        FAIL() << "no error";
    } catch (const fs::filesystem_error& e) {
        EXPECT_NE(std::string(e.what()).find("directory_iterator::directory_iterator"), std::string::npos) << e.what();
    }
}

TEST_F(ScriptFolderTest, AFolderThatCannotBeListedFailsTheManagerAndTheNextOneTriesAgain)
{
    writeData("a.lua", countingScript(1));
    fs::create_directories(scriptDir().parent_path());
    testsupport::write_file_bytes(scriptDir(), "a file named scripts");
    EXPECT_THROW(ScriptManager(), fs::filesystem_error);
    EXPECT_THROW(ScriptManager(), fs::filesystem_error);

    fs::remove(scriptDir());
    ScriptManager manager;
    EXPECT_EQ(names(manager), std::vector<std::string>{"a.lua"});
}

// Both spellings of one name may lie in the folder; the operations by name reach the entry
// listed first.
// An entry that cannot be asked for its time (a link to a file that is gone) is left out with a
// warning naming it; the other scripts are listed and run.
TEST_F(ScriptFolderTest, ADanglingLinkIsSkippedAndTheOtherScriptsStay)
{
    writeScript("a.lua", countingScript(1));
    writeScript("b.lua", countingScript(2));
    fs::create_symlink("gone.lua", scriptDir() / "zzz.lua");

    ScriptManager manager;
    auto listed = names(manager);
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, (std::vector<std::string>{"a.lua", "b.lua"}));
    ASSERT_TRUE(manager.setScriptEnabled("b", true));
    manager.onRender(&surface);
    EXPECT_EQ(global(*scriptOf(manager, "b"), "renders"), "1");

    std::vector<std::string> warnings;
    for (const auto& line : log.lines())
        if (line.level == spdlog::level::warn)
            warnings.push_back(line.text);
    ASSERT_EQ(warnings.size(), 1u) << testing::PrintToString(warnings);
    EXPECT_NE(warnings[0].find("skipped 'zzz.lua'"), std::string::npos) << warnings[0];
}

TEST_F(ScriptFolderTest, TwoFilesOfOneNameTheFirstListedWins)
{
    writeScript("a.lua", countingScript(1));
    writeScript("a.LUA", countingScript(2));
    ScriptManager manager;
    const auto entries = manager.scripts();
    ASSERT_EQ(entries.size(), 2u);

    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    const auto after = manager.scripts();
    EXPECT_TRUE(after[0].enabled);
    EXPECT_FALSE(after[1].enabled);
    const int expected = scriptFileName(entries[0].path) == L"a.lua" ? 1 : 2;
    EXPECT_EQ(global(*after[0].script, "version"), std::to_string(expected));
}

class ScriptWatcherTest : public overlaytest::ScriptFolderFixture {
protected:
    // The reloads the managers' listeners heard, in order, as "<manager>:<name>".
    struct Heard {
        std::mutex mutex;
        std::condition_variable changed;
        std::vector<std::string> names;

        ScriptManager::ReloadListener listener(const std::string& who)
        {
            return [this, who](const std::wstring& name) {
                std::lock_guard lock(mutex);
                names.push_back(who + ":" + helper::wide_to_utf8(name));
                changed.notify_all();
            };
        }
        bool waitFor(size_t count, std::chrono::milliseconds timeout)
        {
            std::unique_lock lock(mutex);
            return changed.wait_for(lock, timeout, [&] { return names.size() >= count; });
        }
        std::vector<std::string> copy()
        {
            std::lock_guard lock(mutex);
            return names;
        }
    };
};

TEST_F(ScriptWatcherTest, ASavedScriptIsReloadedOnEveryManagerWithItsParameters)
{
    runWatcherThread();
    writeScript("a.lua", countingScript(1));
    writeScript("b.lua", countingScript(1));
    ScriptManager first;
    ScriptManager second;
    Heard heard;
    first.setReloadListener(heard.listener("first"));
    second.setReloadListener(heard.listener("second"));
    for (ScriptManager* manager : {&first, &second}) {
        ASSERT_TRUE(manager->setScriptEnabled("a", true));
        manager->initializeScript("a");
    }
    scriptOf(first, "a")->setIntParameter(L"size", 42);
    scriptOf(second, "a")->setIntParameter(L"size", 7);

    writeScript("a.lua", countingScript(2, "function onInitialize()\n"
                                           "  inits = inits + 1\n"
                                           "  addIntParameter('size', 1, 100, 10)\n"
                                           "  addIntParameter('added', 0, 5, 3)\n"
                                           "end\n"));
    // Only a hang misses the deadline.
    ASSERT_TRUE(heard.waitFor(2, std::chrono::seconds(30)));
    EXPECT_EQ(heard.copy(), (std::vector<std::string>{"first:a", "second:a"}));

    for (auto [manager, size] : {std::pair{&first, 42}, std::pair{&second, 7}}) {
        const auto script = scriptOf(*manager, "a");
        EXPECT_EQ(global(*script, "version"), "2");
        EXPECT_EQ(global(*script, "loads"), "1");
        EXPECT_EQ(global(*script, "inits"), "1");
        EXPECT_EQ(script->getIntParameter(L"size"), size);
        EXPECT_EQ(script->getIntParameter(L"added"), 3);
        // "on" is no longer declared: its value is dropped.
        EXPECT_EQ(script->parameterMap().count(L"on"), 0u);
    }
    EXPECT_EQ(scriptOf(first, "b"), nullptr);
}

TEST_F(ScriptWatcherTest, OnlyEnabledEntriesAreReloadedAndSeveralSavesMakeOneReload)
{
    writeScript("a.lua", countingScript(1));
    writeScript("b.lua", countingScript(1));
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    Heard heard;
    manager.setReloadListener(heard.listener("m"));
    ASSERT_TRUE(manager.setScriptEnabled("b", true));
    ASSERT_TRUE(manager.setScriptEnabled("b", false));
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    const auto disabled = scriptOf(manager, "b");

    writeScript("b.lua", countingScript(2));
    writeScript("a.lua", countingScript(2));
    writeScript("a.lua", countingScript(3));
    folder->watchScripts();
    folder->watchScripts();
    EXPECT_EQ(heard.copy(), std::vector<std::string>{"m:a"});
    EXPECT_EQ(global(*scriptOf(manager, "a"), "version"), "3");
    EXPECT_EQ(scriptOf(manager, "b"), disabled);
    EXPECT_EQ(global(*disabled, "version"), "1");

    // Enabled again, it reads the file anew, without onLoad.
    ASSERT_TRUE(manager.setScriptEnabled("b", true));
    EXPECT_EQ(global(*scriptOf(manager, "b"), "version"), "2");
    EXPECT_EQ(global(*scriptOf(manager, "b"), "loads"), "0");
}

TEST_F(ScriptWatcherTest, AScriptWhoseFileWentKeepsRunningAndIsReloadedWhenItComesBack)
{
    writeScript("a.lua", countingScript(1));
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    ASSERT_TRUE(manager.setScriptEnabled("a", true));

    fs::remove(scriptDir() / "a.lua");
    folder->watchScripts();
    EXPECT_EQ(manager.scripts().size(), 1u);
    manager.onRender(&surface);
    EXPECT_EQ(global(*scriptOf(manager, "a"), "renders"), "1");

    writeScript("a.lua", countingScript(5));
    folder->watchScripts();
    EXPECT_EQ(global(*scriptOf(manager, "a"), "version"), "5");
    EXPECT_TRUE(errors().empty()) << testing::PrintToString(errors());
}

TEST_F(ScriptWatcherTest, TheWatcherSurvivesItsFolderBeingRemovedAndRecreated)
{
    runWatcherThread();
    writeScript("a.lua", countingScript(1));
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    Heard heard;
    manager.setReloadListener(heard.listener("m"));
    ASSERT_TRUE(manager.setScriptEnabled("a", true));

    fs::remove_all(scriptDir());
    folder->watchScripts();
    folder->watchScripts();
    // Logged once while the problem lasts.
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
    EXPECT_NE(logged[0].find("directory_iterator::directory_iterator"), std::string::npos) << logged[0];

    fs::create_directories(scriptDir());
    writeScript("a.lua", countingScript(2));
    // The running watcher thread picks it up too.
    ASSERT_TRUE(heard.waitFor(1, std::chrono::seconds(30)));
    EXPECT_EQ(global(*scriptOf(manager, "a"), "version"), "2");
}

// A file that cannot be asked for its time is logged, and the other files are still watched.
TEST_F(ScriptWatcherTest, AFileWhoseTimeCannotBeReadDoesNotStopTheRound)
{
    writeScript("a.lua", countingScript(1));
    writeScript("b.lua", countingScript(1));
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    ASSERT_TRUE(manager.setScriptEnabled("b", true));
    fs::remove(scriptDir() / "a.lua");
    fs::create_symlink("a.lua", scriptDir() / "a.lua"); // a loop
    writeScript("b.lua", countingScript(2));

    folder->watchScripts();
    EXPECT_EQ(global(*scriptOf(manager, "b"), "version"), "2");
    const auto logged = errors();
    ASSERT_EQ(logged.size(), 1u) << testing::PrintToString(logged);
    EXPECT_NE(logged[0].find("directory_entry::last_write_time"), std::string::npos) << logged[0];
}

// A script that fails at every reload, with a message of its own each time or with the same
// one: the device keeps the script's log from one reload to the next, so what the script writes
// stays within the log's bound, each line naming it. Switching the script off and on starts
// its log afresh.
TEST_F(ScriptWatcherTest, AScriptThatFailsAtEveryReloadStaysWithinItsLog)
{
    const auto failing = [](int version) {
        if (version % 2 == 1)
            return std::string("function onLoad(\n");
        return "function onLoad() error('failed in version " + std::to_string(version) +
            "', 0) end\nfunction onInitialize() error('failed', 0) end\nfunction onRender() end\n";
    };
    writeScript("a.lua", failing(0));
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    for (int version = 1; version <= 60; ++version) {
        writeScript("a.lua", failing(version));
        folder->watchScripts();
        manager.onRender(&surface);
    }
    const auto lines = errors();
    EXPECT_EQ(lines.size(), app::ScriptErrorLog::MaxDistinctLines) << testing::PrintToString(lines);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "LUA: error running function onInitialize: failed (script 'a.lua')"),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string& l) { return l.find("cannot be loaded") != std::string::npos; }),
              1);
    for (const auto& line : lines)
        EXPECT_NE(line.find("'a.lua'"), std::string::npos) << line;

    // The old log is full: the missing onClose is counted there.
    log.clear();
    ASSERT_TRUE(manager.setScriptEnabled("a", false));
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    manager.initializeScript("a");
    EXPECT_EQ(errors(), std::vector<std::string>{"LUA: error running function onInitialize: failed (script 'a.lua')"});
}

// Files with names that are not UTF-8, as many as a script makes in the folder: the listing and
// the scans say so through the folder's own bounded log, a few lines however many files come.
TEST_F(ScriptWatcherTest, NamesThatAreNotUtf8AreSaidAFewTimes)
{
    writeScript("a.lua", countingScript(1));
    const auto makeBadNames = [&](int from, int to) {
        for (int i = from; i < to; ++i)
            testsupport::write_file_bytes(scriptDir() / ("bad\xff" + std::to_string(i) + ".lua"), "");
    };
    makeBadNames(0, 100);
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    EXPECT_EQ(names(manager), std::vector<std::string>{"a.lua"});
    for (int round = 1; round <= 5; ++round) {
        makeBadNames(round * 100, round * 100 + 100);
        folder->watchScripts();
    }
    size_t said = 0;
    for (const auto& line : log.lines())
        said += line.text.find("skipped 'bad\\xFF") != std::string::npos ? 1 : 0;
    EXPECT_EQ(said, app::ScriptErrorLog::MaxDistinctLines);
    EXPECT_LE(log.lines().size(), app::ScriptErrorLog::MaxDistinctLines + 1) << testing::PrintToString(log.texts());
}

// A reload whose script cannot be made keeps the old one running, and the other managers
// still reload.
TEST_F(ScriptWatcherTest, AFailedReloadKeepsTheOldScript)
{
    writeScript("a.lua", countingScript(1));
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    const auto before = scriptOf(manager, "a");

    // A directory entry whose file turns into a loop between listing and loading.
    const fs::directory_entry entry(scriptDir() / "a.lua");
    fs::remove(scriptDir() / "a.lua");
    fs::create_symlink("a.lua", scriptDir() / "a.lua");
    EXPECT_THROW(manager.reloadScript(entry), fs::filesystem_error);
    EXPECT_EQ(scriptOf(manager, "a"), before);
    EXPECT_TRUE(manager.isScriptEnabled("a"));
}

// A folder of more script files than are listed: the first MaxListedFiles by name are listed, in
// listing order, and the log says so once, naming the folder. A scan reloads the changed files in
// listing order.
TEST_F(ScriptWatcherTest, AFolderOfManyFilesListsTheFirstByNameInListingOrder)
{
    const size_t most = ScriptFolder::MaxListedFiles;
    std::filesystem::create_directories(scriptDir());
    const auto fileName = [](size_t i) { return fmt::format("s{:05}.lua", i); };
    // Made in an order other than the names', so that the listing's order is not the names'.
    for (size_t i = most + 20; i-- > 0;)
        testsupport::write_file_bytes(scriptDir() / fileName((i * 7919) % (most + 20)), countingScript(1));
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    std::vector<std::string> expected;
    for (const auto& entry : ScriptFolder::listScripts(scriptDir()))
        if (entry.path().filename().string() < fileName(most))
            expected.push_back(entry.path().filename().string());
    ASSERT_EQ(expected.size(), most);
    EXPECT_EQ(names(manager), expected);
    ScriptManager another;
    EXPECT_EQ(names(another), expected);
    const std::string said = "ScriptFolder: '" + scriptDir().string() + "' holds " + std::to_string(most + 20) +
        " script files; only the first " + std::to_string(most) + " by name are listed.";
    EXPECT_EQ(log.texts(), std::vector<std::string>{said});

    // Three enabled scripts saved in one round are reloaded in listing order.
    Heard heard;
    manager.setReloadListener(heard.listener("m"));
    std::vector<std::string> order;
    for (const size_t step : {most - 1, size_t(0), most / 2}) {
        const std::string name = fileName(step);
        ASSERT_TRUE(manager.setScriptEnabled(name.substr(0, name.size() - 4), true));
        writeScript(name, countingScript(2));
    }
    for (const auto& name : expected)
        if (name == fileName(most - 1) || name == fileName(0) || name == fileName(most / 2))
            order.push_back("m:" + name.substr(0, name.size() - 4));
    folder->watchScripts();
    EXPECT_EQ(heard.copy(), order);
}

// A scan held in the middle, in a reload of one device's script: another device closes (its
// manager leaves the folder) and a new one opens, without waiting for the scan. The scan then
// goes on without the manager that left.
TEST_F(ScriptWatcherTest, ManagersLeaveAndJoinWhileAScanIsHeld)
{
    writeScript("a.lua", countingScript(1));
    auto folder = ScriptFolder::instance();
    ScriptManager held;
    auto leaving = std::make_unique<ScriptManager>();
    ASSERT_TRUE(held.setScriptEnabled("a", true));
    ASSERT_TRUE(leaving->setScriptEnabled("a", true));
    std::promise<void> entered;
    std::promise<void> open;
    std::shared_future<void> opened = open.get_future().share();
    held.setReloadListener([&](const std::wstring&) {
        entered.set_value();
        opened.wait();
    });
    writeScript("a.lua", countingScript(2));
    std::thread scan([&] { folder->watchScripts(); });
    // Only a hang misses the deadlines.
    const bool held_ = entered.get_future().wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    auto closing = std::async(std::launch::async, [&] {
        leaving.reset();
        ScriptManager joined;
        return names(joined);
    });
    const bool closed = closing.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    open.set_value();
    scan.join();
    ASSERT_TRUE(held_);
    ASSERT_TRUE(closed) << "closing a device waited for the scan";
    EXPECT_EQ(closing.get(), std::vector<std::string>{"a.lua"});
    EXPECT_EQ(global(*scriptOf(held, "a"), "version"), "2");
}

// Writes the file in place (as an editor that does not write beside it and rename does), then
// sets its modification time.
void writeInPlace(const fs::path& path, const std::string& text, const timespec& modified)
{
    const int fd = ::open(path.c_str(), O_WRONLY | O_TRUNC);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
    ::close(fd);
    const timespec times[2] = {{0, UTIME_OMIT}, modified};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A file written in place in two steps that leave it with one modification time, as an editor
// may within one tick of the file system's clock: the watcher loads the first step and then the
// second, whether its size changed or not.
TEST_F(ScriptWatcherTest, ASecondWriteWithTheSameModificationTimeIsLoaded)
{
    const std::string whole = countingScript(3);
    const std::string part = "version = 2\n";
    const std::pair<const char*, std::string> firsts[] = {
        {"a shorter first step", part},
        {"a first step of the same size", part + "--" + std::string(whole.size() - part.size() - 3, 'x') + "\n"},
    };
    for (const auto& [what, first] : firsts) {
        SCOPED_TRACE(what);
        app::test_seams::reset_script_folder();
        writeScript("a.lua", countingScript(1));
        auto folder = ScriptFolder::instance();
        ScriptManager manager;
        ASSERT_TRUE(manager.setScriptEnabled("a", true));
        const timespec modified{1'700'000'000, 0};

        writeInPlace(scriptDir() / "a.lua", first, modified);
        folder->watchScripts();
        EXPECT_EQ(global(*scriptOf(manager, "a"), "version"), "2");
        EXPECT_EQ(global(*scriptOf(manager, "a"), "loads"), "nil");

        writeInPlace(scriptDir() / "a.lua", whole, modified);
        folder->watchScripts();
        EXPECT_EQ(global(*scriptOf(manager, "a"), "version"), "3");
        EXPECT_EQ(global(*scriptOf(manager, "a"), "loads"), "1");

        // Nothing changed since, or only the file's permissions: no further reload.
        const auto loaded = scriptOf(manager, "a");
        folder->watchScripts();
        fs::permissions(scriptDir() / "a.lua", fs::perms::owner_exec, fs::perm_options::add);
        folder->watchScripts();
        EXPECT_EQ(scriptOf(manager, "a"), loaded);
    }
}

// A reload whose saved values no longer fit (parameters that changed their kind): the script's
// own log says so, naming the script, within its bounds however many parameters and however long
// their names, also when they flip at every save.
TEST_F(ScriptWatcherTest, SavedValuesThatNoLongerFitAreSaidInTheScriptsLog)
{
    const auto wrongType = [&] {
        std::vector<std::string> lines;
        for (const auto& line : log.texts())
            if (line.find("wrong type") != std::string::npos)
                lines.push_back(line);
        return lines;
    };
    writeScript("a.lua", countingScript(1));
    auto folder = ScriptFolder::instance();
    ScriptManager manager;
    ASSERT_TRUE(manager.setScriptEnabled("a", true));
    manager.initializeScript("a");
    writeScript("a.lua", countingScript(2, "function onInitialize() addBoolParameter('size', true) end\n"));
    folder->watchScripts();
    EXPECT_EQ(wrongType(), std::vector<std::string>{"Parameter values of the wrong type were not taken: \"size\" is "
                                                    "10, not true or false (script 'a.lua')"});

    const auto flipping = [](int version) {
        return "function onInitialize()\n"
               "  for i = 1, 200 do\n"
               "    local name = ('n'):rep(900) .. i\n" +
            std::string(version % 2 ? "    addIntParameter(name, 0, 9, 1)\n" : "    addBoolParameter(name, true)\n") +
            "  end\n"
            "end\n"
            "function onRender() end\n";
    };
    log.clear();
    for (int version = 1; version <= 20; ++version) {
        writeScript("a.lua", flipping(version));
        folder->watchScripts();
    }
    const auto lines = wrongType();
    // One line for each way of flipping.
    ASSERT_EQ(lines.size(), 2u) << testing::PrintToString(lines);
    for (const auto& line : lines) {
        EXPECT_LE(line.size(), app::ScriptErrorLog::MaxLineCharacters + 60) << line;
        EXPECT_NE(line.find("(script 'a.lua')"), std::string::npos) << line;
        EXPECT_NE(line.find("; and 192 more"), std::string::npos) << line;
    }
}

} // namespace
