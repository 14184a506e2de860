/*
 * Runs Localization against JSON files written into temporary folders and compares the texts,
 * exceptions, log lines and language code that come out. The data directory and the loaded
 * language are shared by the whole process, so a typical test writes its files first, points the
 * data directory at them, loads a language and only then looks texts up. Looking up goes from the
 * loaded language to the English file and ends at the key path itself. Captured log lines show
 * which of these steps are silent and which are reported.
 */
#include "helper/localization.h"

#include "helper/directories.h"
#include "helper/static_tables.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <spdlog/spdlog.h>

#include <atomic>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <sys/stat.h>

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

// Points the data directory at a folder of the test's own and puts the data directory and the
// loaded language back afterwards.
class LocalizationTest : public ::testing::Test {
protected:
    // The three saved values must be read before useFolder, which replaces both directories.
    void SetUp() override
    {
        savedData_ = helper::data_directory();
        savedLocal_ = helper::local_directory();
        savedLanguage_ = current_language_state();
        useFolder(dir_.path());
    }
    // GoogleTest runs this after a failed ASSERT too, so a test that stops early does not hand its
    // language or folder to the next one.
    void TearDown() override
    {
        helper::set_app_directories(savedData_, savedLocal_);
        set_language_state(*savedLanguage_.json, savedLanguage_.code);
    }
    // The local directory becomes empty along with the change of the data directory, which is why
    // both are saved in SetUp.
    void useFolder(const fs::path& p) { helper::set_app_directories(helper::from_path(p), L""); }
    fs::path file(const std::string& name) const { return dir_ / name; }

    // Built before SetUp and destroyed after TearDown, so the data directory has already been
    // pointed elsewhere when this object goes.
    testsupport::TempDir dir_;

private:
    std::wstring savedData_;
    std::wstring savedLocal_;
    LanguageState savedLanguage_;
};

const char* const kEnglish = R"({
    "Messages": {
        "DeviceLost": "The device {} was lost.",
        "Number": 5,
        "Deep": {"A": {"B": "deep text"}}
    },
    "Top": "top text",
    "German": "Gr\u00fc\u00dfe",
    "Japanese": "日本語"
})";

TEST_F(LocalizationTest, LooksUpTextsAndFallsBackToTheKeyPath)
{
    testsupport::write_file_bytes(file("en-US.json"), kEnglish);
    Localization::loadLanguageFile(L"en-US");
    // A non-const operator[] of the JSON library inserts a null member for a key it does not find.
    // If a lookup did that, the dump at the end would differ from this one.
    const std::string before = LanguageJson()->dump();

    // When found is false, text is the key path unchanged. The slashes at the ends differ:
    // "Messages/DeviceLost/" splits into two pieces and finds its text, but "/Top" splits into ""
    // and "Top", and the object has no member with an empty name.
    struct Case {
        std::string key;
        std::wstring text;
        bool found;
    } cases[] = {
        {"Messages/DeviceLost", L"The device {} was lost.", true},
        {"Messages/DeviceLost/", L"The device {} was lost.", true},
        {"Messages/Deep/A/B", L"deep text", true},
        {"Top", L"top text", true},
        {"German", L"Gr\u00FC\u00DFe", true},
        {"Japanese", L"\u65E5\u672C\u8A9E", true},
        {"Messages/Missing", L"Messages/Missing", false},
        {"Messages", L"Messages", false},              // an object, not a text
        {"Messages/Number", L"Messages/Number", false}, // a number
        {"Top/Below", L"Top/Below", false},            // through a text
        {"Nowhere/At/All", L"Nowhere/At/All", false},  // missing all the way down
        {"/Top", L"/Top", false},                      // the empty first piece names nothing
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.key);
        // A new capture for each key, so the count below covers this lookup alone.
        testsupport::LogCapture log;
        EXPECT_EQ(Localization::getString(k.key), k.text);
        if (k.found) {
            EXPECT_TRUE(log.lines().empty());
            EXPECT_EQ(Localization::getStringOrThrow(k.key), k.text);
        } else {
            // ASSERT, because front() on an empty list in the next check would be undefined.
            ASSERT_EQ(log.count(spdlog::level::err), 1u);
            // rfind with position 0 can match only at the very start, so this is a "starts with"
            // test. The error number and the wording after the prefix are left open, since they
            // depend on how the path fails.
            EXPECT_EQ(log.texts().front().rfind("Localization::getString failed: [json.exception.type_error.", 0), 0u)
                << log.texts().front();
            // A missing member and a value of the wrong type must both arrive as type_error, so a
            // caller needs one handler for them.
            EXPECT_THROW(Localization::getStringOrThrow(k.key), json::type_error);
        }
    }
    // An empty key path is itself and says nothing.
    testsupport::LogCapture log;
    // Walking no pieces at all would end at the top-level object, which is not a text and would
    // log an error like "Messages" above. The empty key therefore has to be answered before that.
    EXPECT_EQ(Localization::getString(""), L"");
    EXPECT_TRUE(log.lines().empty());
    EXPECT_EQ(LanguageJson()->dump(), before) << "lookups must not add members";
}

TEST_F(LocalizationTest, WithoutALanguageEveryKeyIsItself)
{
    // The state is null and the test's folder holds no English file, so neither the language nor
    // the fallback can supply a text.
    set_language_state(json(), L"en-US");
    testsupport::LogCapture log;
    EXPECT_EQ(Localization::getString("Messages/DeviceLost"), L"Messages/DeviceLost");
    EXPECT_EQ(log.count(spdlog::level::err), 1u);
    // operator[] on a null JSON value would turn it into an object; the state must still be null
    // after the lookup.
    EXPECT_TRUE(LanguageJson()->is_null());
    EXPECT_EQ(Localization::getLanguage(), L"en-US");
}

TEST_F(LocalizationTest, ChoosesTheLanguageFileByCode)
{
    // The code is searched for in the file names with case respected, and the extension must be
    // ".json" in lower case. An exact name wins over name order: '-' sorts before '.', so
    // "en-US-old.json" comes ahead of "en-US.json" and would be taken if order alone decided.
    // Among inexact matches the first by name is used, here "a-de-DE.json" although it is written
    // second.
    struct Case {
        const char* what;
        std::vector<std::string> files; // each file's "Name" is its file name
        std::wstring code;
        std::string loaded; // "" when nothing may change
    } cases[] = {
        {"exact code", {"de-DE.json", "en-US.json"}, L"en-US", "en-US.json"},
        {"other case", {"de-DE.json", "en-US.json"}, L"EN-US", ""},
        {"upper-case extension", {"en-US.JSON"}, L"en-US", ""},
        {"partial code", {"de-DE.json", "en-US.json"}, L"US", "en-US.json"},
        {"exact name before a longer one", {"en-US-old.json", "en-US.json"}, L"en-US", "en-US.json"},
        {"first match in name order", {"b-de-DE.json", "a-de-DE.json"}, L"de-DE", "a-de-DE.json"},
        {"empty code", {"windows10.json", "en-US.json"}, L"", ""},
        {"no file", {"readme.txt"}, L"en-US", ""},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        // A folder for each case, so files of an earlier one cannot match.
        testsupport::TempDir folder;
        for (const auto& name : k.files)
            testsupport::write_file_bytes(folder / name, json{{"Name", name}}.dump());
        useFolder(folder.path());
        // No file holds the text "before" and no case asks for "xx-XX", so finding both afterwards
        // proves that nothing was loaded.
        set_language_state(json{{"Name", "before"}}, L"xx-XX");

        testsupport::LogCapture log;
        Localization::loadLanguageFile(k.code);
        if (k.loaded.empty()) {
            EXPECT_EQ(Localization::getString("Name"), L"before");
            EXPECT_EQ(Localization::getLanguage(), L"xx-XX");
        } else {
            EXPECT_EQ(Localization::getString("Name"), helper::utf8_to_wide(k.loaded));
            // The language is the code that was asked for, not one taken from the file name: "US"
            // loads en-US.json and is still reported as "US".
            EXPECT_EQ(Localization::getLanguage(), k.code);
        }
        // A code without a matching file is neither an exception nor a log line here; telling the
        // user is left to loadLanguageOrEnglish.
        EXPECT_TRUE(log.lines().empty());
    }
}

TEST_F(LocalizationTest, ABrokenFileThrowsAndKeepsTheOldLanguage)
{
    // A good language is loaded first, so there is something to lose. The new file has to be
    // parsed completely before the shared state is replaced.
    testsupport::write_file_bytes(file("en-US.json"), kEnglish);
    Localization::loadLanguageFile(L"en-US");

    // The last: a number too large for a double, which the JSON library reports as out of range.
    for (const char* broken : {"{\"Messages\": {", "", "{\"Messages\": {\"Top\": -1e99999}}"}) {
        SCOPED_TRACE(broken);
        testsupport::write_file_bytes(file("de-DE.json"), broken);
        // The third text makes the library throw out_of_range, which the loader has to turn into
        // parse_error. Callers then meet one exception type for any content that cannot be used.
        EXPECT_THROW(Localization::loadLanguageFile(L"de-DE"), json::parse_error);
        EXPECT_EQ(Localization::getLanguage(), L"en-US");
        EXPECT_EQ(Localization::getString("Top"), L"top text");
    }

    useFolder(dir_ / "missing");
    // A folder that cannot be listed is a different failure from bad content and keeps its own
    // type, but it leaves the language alone just the same.
    EXPECT_THROW(Localization::loadLanguageFile(L"de-DE"), fs::filesystem_error);
    EXPECT_EQ(Localization::getLanguage(), L"en-US");
}

// A language that lacks a text shows the English one; the lookup that throws sees the language
// alone, and a text English lacks too is its key path.
TEST_F(LocalizationTest, ATextTheLanguageLacksIsShownInEnglish)
{
    testsupport::write_file_bytes(file("en-US.json"), kEnglish);
    // "Deep" exists here but is empty, so the walk for "Messages/Deep/A/B" breaks off at "A". The
    // fallback then has to walk the whole path again from the top of the English file.
    testsupport::write_file_bytes(file("de-DE.json"), R"({"Top": "oben", "Messages": {"Deep": {}}})");
    Localization::loadLanguageFile(L"de-DE");

    testsupport::LogCapture log;
    EXPECT_EQ(Localization::getString("Top"), L"oben");
    EXPECT_EQ(Localization::getString("Messages/DeviceLost"), L"The device {} was lost.");
    EXPECT_EQ(Localization::getString("Messages/Deep/A/B"), L"deep text");
    // Borrowing an English text is normal and says nothing; an error is logged only when English
    // lacks the text as well, as for "Messages/Missing" below.
    EXPECT_TRUE(log.lines().empty());
    EXPECT_THROW(Localization::getStringOrThrow("Messages/DeviceLost"), json::type_error);

    EXPECT_EQ(Localization::getString("Messages/Missing"), L"Messages/Missing");
    EXPECT_EQ(log.count(spdlog::level::err), 1u);
    EXPECT_EQ(Localization::getLanguage(), L"de-DE");
}

// A language file whose values are not all texts: only the keys with such a value show the
// English text, each logged once with the file when the language loads. A file whose top level
// holds no texts at all cannot be used, like one that does not parse.
TEST_F(LocalizationTest, TextsOfTheWrongTypeAreShownInEnglishEachNamedWithTheFile)
{
    // The German file puts a number where English has a text and an array where English has an
    // object. "Error" beside them is correct and must survive its bad neighbours.
    testsupport::write_file_bytes(file("en-US.json"), R"({"Top": "top text", "Messages": {"DeviceLost": "lost",
        "Error": "Error", "Deep": {"A": "deep"}}})");
    testsupport::write_file_bytes(file("de-DE.json"), R"({"Top": "oben", "Messages": {"DeviceLost": 5,
        "Error": "Fehler", "Deep": ["tief"]}})");
    const std::string german = "'" + file("de-DE.json").string() + "'";

    testsupport::LogCapture log;
    ASSERT_TRUE(Localization::loadLanguageFile(L"de-DE"));
    // Two warnings: one for the number and one for the array as a whole, named by its own path and
    // not by the texts English has below it.
    EXPECT_EQ(log.count(spdlog::level::warn), 2u) << testing::PrintToString(log.texts());
    EXPECT_TRUE(log.contains("The language file " + german + ": \"Messages/DeviceLost\" is 5, not a text; the English "
                             "text is shown instead"))
        << testing::PrintToString(log.texts());
    EXPECT_TRUE(log.contains("The language file " + german + ": \"Messages/Deep\" is [\"tief\"], not a text"))
        << testing::PrintToString(log.texts());

    // The warnings belong to loading. From here on the log must stay empty, so using a rejected
    // text does not repeat them.
    log.clear();
    EXPECT_EQ(Localization::getString("Top"), L"oben");
    EXPECT_EQ(Localization::getString("Messages/Error"), L"Fehler");
    EXPECT_EQ(Localization::getString("Messages/DeviceLost"), L"lost");
    // The German value at "Deep" is an array, so "A" cannot be looked up in it, and the text comes
    // from English.
    EXPECT_EQ(Localization::getString("Messages/Deep/A"), L"deep");
    EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.texts());

    // These four are valid JSON that the parser accepts, yet none is an object with members. The
    // loader has to reject them itself, with the same exception as for a file that does not parse.
    for (const char* top : {"[\"Fehler\"]", "\"Fehler\"", "5", "null"}) {
        SCOPED_TRACE(top);
        testsupport::write_file_bytes(file("de-DE.json"), top);
        log.clear();
        EXPECT_THROW(Localization::loadLanguageFile(L"de-DE"), json::parse_error);
        // The failure is logged as well as thrown, so the file is named even if the caller drops
        // the exception.
        EXPECT_TRUE(log.contains("The language file " + german + " cannot be read: ")) << testing::PrintToString(log.texts());
        const auto answer = Localization::loadLanguageOrEnglish(L"de-DE");
        // The answer is an optional text and is dereferenced below, so an empty one must stop the
        // test here.
        ASSERT_TRUE(answer);
        EXPECT_NE(answer->find("The texts are shown in English."), std::string::npos) << *answer;
        EXPECT_EQ(Localization::getString("Top"), L"top text");
    }
}

// Without any usable English file the texts are their key paths, but a message box's title is
// still a word the user can read.
TEST_F(LocalizationTest, MessageBoxesHaveEnglishTitlesWhenNoEnglishFileCanBeUsed)
{
    // The first text does not parse; the second parses but is not an object. Both must leave the
    // program with no English texts at all.
    for (const char* english : {"{", "[1]"}) {
        SCOPED_TRACE(english);
        testsupport::write_file_bytes(file("en-US.json"), english);
        // Clears what the previous pass left, so the titles cannot come from an earlier language.
        set_language_state(json(), L"en-US");
        ASSERT_TRUE(Localization::loadLanguageOrEnglish(L"en-US"));
        // These three keys have words built into the program that are used after both files have
        // failed. "DeviceLost" has none and shows the usual key path.
        EXPECT_EQ(Localization::getString("Messages/ErrorMessageTitle"), L"Error");
        EXPECT_EQ(Localization::getString("Messages/Error"), L"Error");
        EXPECT_EQ(Localization::getString("Messages/InfoMessageTitle"), L"Information");
        EXPECT_EQ(Localization::getString("Messages/DeviceLost"), L"Messages/DeviceLost");
    }
    // A language that has the title keeps its own.
    testsupport::write_file_bytes(file("de-DE.json"), R"({"Messages": {"ErrorMessageTitle": "Fehler"}})");
    // en-US.json still holds "[1]" from the last pass. German must load in spite of that, and the
    // information title it lacks can then come only from the built-in words.
    Localization::loadLanguageFile(L"de-DE");
    EXPECT_EQ(Localization::getString("Messages/ErrorMessageTitle"), L"Fehler");
    EXPECT_EQ(Localization::getString("Messages/InfoMessageTitle"), L"Information");
}

// At start the user's language, and English in its place when its file is missing or cannot be
// read: the answer, also logged, names the file and the error; the program goes on in English.
TEST_F(LocalizationTest, StartUpShowsEnglishWhenTheLanguageFileCannotBeUsed)
{
    struct Case {
        const char* what;
        const char* german; // the file's text; nullptr: no file
        bool pipe;
        std::string expected; // in the answer
    } cases[] = {
        {"missing", nullptr, false, "No language file for \"de-DE\" was found in '"},
        {"cut off", "{\"Top\": ", false, "de-DE.json' for \"de-DE\" cannot be read: [json.exception.parse_error"},
        {"empty", "", false, "de-DE.json' for \"de-DE\" cannot be read: [json.exception.parse_error"},
        {"a named pipe", nullptr, true, "de-DE.json': it is a named pipe"},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        testsupport::TempDir folder;
        testsupport::write_file_bytes(folder / "en-US.json", kEnglish);
        // The pointer is tested, not the length: "empty" has to create a file with no content,
        // whereas "missing" must create none.
        if (k.german)
            testsupport::write_file_bytes(folder / "de-DE.json", k.german);
        if (k.pipe) {
            // Opening a named pipe for reading waits until somebody opens it for writing, and
            // nobody does here. The loader must look at the kind of file before opening it, or
            // this test would hang.
            ASSERT_EQ(::mkfifo((folder / "de-DE.json").c_str(), 0600), 0);
        }
        useFolder(folder.path());
        set_language_state(json(), L"en-US");

        testsupport::LogCapture log;
        const auto answer = Localization::loadLanguageOrEnglish(L"de-DE");
        ASSERT_TRUE(answer);
        // Only a fragment is compared, because the full answer contains the path of the temporary
        // folder.
        EXPECT_NE(answer->find(k.expected), std::string::npos) << *answer;
        EXPECT_NE(answer->find("The texts are shown in English."), std::string::npos) << *answer;
        // The log must carry the very text that is returned, so what the user is shown can be
        // found there word for word.
        EXPECT_TRUE(log.contains(*answer));
        EXPECT_EQ(Localization::getLanguage(), L"en-US");
        EXPECT_EQ(Localization::getString("Top"), L"top text");
    }

    // English itself unusable: the keys, and the answer says so.
    testsupport::TempDir folder;
    // The folder holds no German file and only a broken English one, so both steps fail and the
    // answer has to report both.
    testsupport::write_file_bytes(folder / "en-US.json", "{");
    useFolder(folder.path());
    set_language_state(json(), L"en-US");
    const auto answer = Localization::loadLanguageOrEnglish(L"de-DE");
    ASSERT_TRUE(answer);
    EXPECT_NE(answer->find("The English language file cannot be read either"), std::string::npos) << *answer;
    EXPECT_EQ(Localization::getString("Top"), L"Top");

    // A file that loads: nothing to tell.
    testsupport::write_file_bytes(folder / "en-US.json", kEnglish);
    // An empty answer means success, the reverse of loadLanguageFile, which returns true for it.
    // The same file failed a moment ago, so this also shows that it is read again and the failure
    // is not remembered.
    EXPECT_FALSE(Localization::loadLanguageOrEnglish(L"en-US"));
    EXPECT_EQ(Localization::getString("Top"), L"top text");
}

TEST_F(LocalizationTest, ReadersKeepWorkingWhileTheLanguageChanges)
{
    // The two languages have different texts under one key, so the reader can tell a complete old
    // or new state from anything else.
    testsupport::write_file_bytes(file("de-DE.json"), R"({"Messages": {"Error": "Fehler"}})");
    testsupport::write_file_bytes(file("en-US.json"), R"({"Messages": {"Error": "Error"}})");
    Localization::loadLanguageFile(L"en-US");

    std::atomic<bool> done{false};
    std::atomic<int> bad{0};
    std::thread reader([&] {
        while (!done.load()) {
            const std::wstring t = Localization::getString("Messages/Error");
            // The key path would also count as bad: it would mean the reader met a moment in which
            // no language was loaded.
            if (t != L"Error" && t != L"Fehler")
                bad.fetch_add(1);
        }
    });
    // Pass 0 loads German over the English set above, and the languages then alternate, so all 200
    // loads are real changes.
    for (int i = 0; i < 200; ++i)
        Localization::loadLanguageFile(i % 2 ? L"en-US" : L"de-DE");
    // Must come before join, since the reader loops until it sees the flag.
    done.store(true);
    reader.join();
    EXPECT_EQ(bad.load(), 0);
}

TEST_F(LocalizationTest, TheShippedEnglishFileIsALanguageFile)
{
    // Uses the data folder beside the test program in place of the temporary one; TearDown
    // restores the directory as usual.
    useFolder(testsupport::bin_directory() / "data");
    Localization::loadLanguageFile(L"en-US");
    EXPECT_EQ(Localization::getLanguage(), L"en-US");
    ASSERT_TRUE(LanguageJson()->is_object());
    for (const char* key : {"Messages/DeviceLost", "Messages/FileExists", "Messages/ErrorMessageTitle", "Messages/FailedToSaveImage"}) {
        SCOPED_TRACE(key);
        // getString would hide a gap here by returning the key path or, for the error title, a
        // built-in word. The throwing lookup reads the file alone.
        EXPECT_NO_THROW(Localization::getStringOrThrow(key));
    }
    // Texts used as format strings take the device or file name in their one placeholder.
    for (const char* key : {"Messages/DeviceLost", "Messages/FileExists"}) {
        const std::wstring text = Localization::getString(key);
        // Without the placeholder, formatting would drop the name. A missing text fails here too,
        // because its key path contains no braces.
        EXPECT_NE(text.find(L"{}"), std::wstring::npos) << key;
    }
}

// A delimiter ends a piece, as a newline ends a line for std::getline. "A/B/" therefore has two
// pieces, "/" has one empty piece and "A//B" keeps the empty one in the middle. With ',' as
// delimiter a slash is an ordinary character.
TEST(LocalizationSplitPath, ReadsPiecesLikeLines)
{
    using V = std::vector<std::string>;
    struct Case {
        const char* text;
        char delimiter;
        V pieces;
    } cases[] = {
        {"", '/', {}},
        {"A", '/', {"A"}},
        {"A/B", '/', {"A", "B"}},
        {"A/B/", '/', {"A", "B"}}, // no empty last piece
        {"/A", '/', {"", "A"}},
        {"A//B", '/', {"A", "", "B"}},
        {"/", '/', {""}},
        {"//", '/', {"", ""}},
        {"a,b/c", ',', {"a", "b/c"}},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.text);
        EXPECT_EQ(Localization::splitPath(k.text, k.delimiter), k.pieces);
    }
}

} // namespace
