/*
 * Checks how ParameterContainer turns typed parameters into JSON text and takes values back from
 * it, in memory and through files. The writing tests compare serialize() with exact text, since
 * key order, number form and line ends all count. The reading tests declare the parameters first,
 * then feed hand-written JSON to deserialize() and look at the values, the change callback and the
 * report of values that did not fit. The file tests work in a temporary folder and capture the
 * log, because saveToFile() and loadFromFile() report trouble there.
 */
#include "helper/files.h"
#include "helper/parameter_container.h"
#include "helper/utf8.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>
#include <spdlog/spdlog.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <string>
#include <vector>

using namespace helper;
namespace fs = std::filesystem;

namespace {

// Gives a path the wide-string form that saveToFile() and loadFromFile() are called with
// throughout these tests.
std::wstring wide(const fs::path& p)
{
    return from_path(p);
}

// The settings file of a brightness and contrast filter, as the program writes it.
const std::string kBrightnessContrast = "{\n"
                                        "    \"paramaters\": {\n"
                                        "        \"Brightness\": {\n"
                                        "            \"max\": 50,\n"
                                        "            \"min\": -50,\n"
                                        "            \"type\": \"INT\",\n"
                                        "            \"value\": 0\n"
                                        "        },\n"
                                        "        \"Contrast\": {\n"
                                        "            \"max\": 100,\n"
                                        "            \"min\": 0,\n"
                                        "            \"type\": \"INT\",\n"
                                        "            \"value\": 0\n"
                                        "        },\n"
                                        "        \"Enabled\": {\n"
                                        "            \"type\": \"BOOL\",\n"
                                        "            \"value\": false\n"
                                        "        }\n"
                                        "    }\n"
                                        "}";

TEST(ParameterFile, WritesTheFilterSettingsFileByteForByte)
{
    ParameterContainer c;
    // Enabled is added first but comes last in the expected text: the order of the entries follows
    // the names, not the calls.
    c.addBoolParameter(L"Enabled", false);
    // The written entry has max, min, type and value but no member for a default, so a separately
    // given default leaves no trace in the file.
    c.addIntParameterWithDefault(L"Brightness", 0, -50, 50, 0);
    c.addIntParameterWithDefault(L"Contrast", 0, 0, 100, 0);

    EXPECT_EQ(c.serialize(), kBrightnessContrast);

    testsupport::TempDir dir;
    const auto file = dir / "Cam_BrightnessContrast_.json";
    c.saveToFile(wide(file));
    // Compares raw bytes, so a translation of line ends during the write would show up here even
    // though serialize() itself returned the right text.
    EXPECT_EQ(testsupport::read_file_bytes(file), kBrightnessContrast) << "LF only, nothing after the final brace";

    // With no parameters the outer member is still written, as an empty object rather than null or
    // nothing at all.
    EXPECT_EQ(ParameterContainer().serialize(), "{\n    \"paramaters\": {}\n}");
}

TEST(ParameterFile, WritesEveryKindInNameOrderWithItsMembers)
{
    ParameterContainer c;
    c.addIntParameter(L"Zoom", 1, 8, 2);
    // A whole number in a float parameter keeps its fraction, "-1.0", while the int parameter Zoom
    // writes plain "1". This matters on reading, where a float parameter refuses a JSON integer.
    c.addFloatParameter(L"Angle", -1.f, 1.f, 0.5f);
    c.addBoolParameter(L"Enabled", true);
    c.addListParameter(L"Mode", {L"Fast", L"Gr\u00FCn"}, L"Gr\u00FCn");
    c.addStringParameter(L"Label", L"\u65E5\u672C \"q\"");
    // Colors are written as signed 32-bit numbers: 0xFF00FF00 is 4278255360, and minus 2^32 that
    // gives the -16711936 expected below.
    c.addColorParameter(L"Tint", 0xFF00FF00u);

    const std::string expected = "{\n"
                                 "    \"paramaters\": {\n"
                                 "        \"Angle\": {\n"
                                 "            \"max\": 1.0,\n"
                                 "            \"min\": -1.0,\n"
                                 "            \"type\": \"FLOAT\",\n"
                                 "            \"value\": 0.5\n"
                                 "        },\n"
                                 "        \"Enabled\": {\n"
                                 "            \"type\": \"BOOL\",\n"
                                 "            \"value\": true\n"
                                 "        },\n"
                                 "        \"Label\": {\n"
                                 "            \"type\": \"STRING\",\n"
                                 "            \"value\": \"\xE6\x97\xA5\xE6\x9C\xAC \\\"q\\\"\"\n"
                                 "        },\n"
                                 "        \"Mode\": {\n"
                                 "            \"type\": \"LIST\",\n"
                                 "            \"value\": \"Gr\xC3\xBCn\",\n"
                                 "            \"values\": [\n"
                                 "                \"Fast\",\n"
                                 "                \"Gr\xC3\xBCn\"\n"
                                 "            ]\n"
                                 "        },\n"
                                 "        \"Tint\": {\n"
                                 "            \"type\": \"COLOR\",\n"
                                 "            \"value\": -16711936\n"
                                 "        },\n"
                                 "        \"Zoom\": {\n"
                                 "            \"max\": 8,\n"
                                 "            \"min\": 1,\n"
                                 "            \"type\": \"INT\",\n"
                                 "            \"value\": 2\n"
                                 "        }\n"
                                 "    }\n"
                                 "}";
    EXPECT_EQ(c.serialize(), expected);
}

TEST(ParameterFile, FloatNumberForms)
{
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float inf = std::numeric_limits<float>::infinity();
    // Each text is the float widened to double and written with enough digits to restore that
    // double, which is why 0.1f shows as 0.10000000149011612. NaN and infinity have no JSON number
    // form and become null.
    struct Case {
        float value;
        const char* text;
    } cases[] = {
        {2.f, "2.0"}, {0.f, "0.0"}, {-1.5f, "-1.5"}, {0.1f, "0.10000000149011612"},
        {0.0001f, "9.999999747378752e-05"}, // below 0.0001 once widened
        {0.001f, "0.0010000000474974513"}, {1e-5f, "9.999999747378752e-06"},
        {1125899906842624.f, "1.125899906842624e+15"}, // 2^50, at least 10^15
        {999999986991104.f, "999999986991104.0"},      // the float nearest 10^15 lies below it
        {nan, "null"}, {inf, "null"},
    };
    // The German locale uses a decimal comma. A number formatted through the locale would come out
    // as "2,0" and break the JSON, so both locales must give identical text.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        testsupport::ScopedLocale scoped(locale);
        // A machine without this locale fails the test here instead of passing over the case.
        ASSERT_TRUE(scoped.ok()) << locale;
        for (const auto& k : cases) {
            SCOPED_TRACE(testing::Message() << locale << ": " << k.text);
            ParameterContainer c;
            // The same number serves as minimum, maximum and value, so limiting to the range
            // cannot alter it and one text shows the form in several members.
            c.addFloatParameter(L"F", k.value, k.value, k.value);
            const std::string text = c.serialize();
            // The search includes the character that follows the number, so a longer number
            // starting with the same digits does not match. "value" is the last member of its
            // entry and has no comma after it; "min" does.
            EXPECT_NE(text.find(std::string("\"value\": ") + k.text + "\n"), std::string::npos) << text;
            EXPECT_NE(text.find(std::string("\"min\": ") + k.text + ",\n"), std::string::npos) << text;
        }
    }
}

// One parameter of each kind, read from a file whose "value" is the given JSON text.
struct ReadCase {
    const char* what;
    const char* json;    // the member "value" as written in the file
    std::string expect;  // the parameter's value afterwards, as text
    // How often the change callback must fire during one reading. It does not simply count changed
    // values: a Bool read as false while already false expects 1, and a Color that does change
    // expects 0.
    int callbacks;
    bool dropped = false; // of the wrong type: not taken, and said so with the parameter's name
};

// Holds a container with one parameter of each kind and a count of callbacks. The tests hand
// check() a table of cases, and check() rebuilds this state before every reading.
class ParameterFileRead : public ::testing::Test {
protected:
    // The starting values are what a case expects when its value is not taken: 3, 0.5, false, "A",
    // "old" and 1020304 in hex. The callback is set after the parameters have been added.
    void SetUp() override
    {
        c.addIntParameter(L"Int", -100, 100, 3);
        c.addFloatParameter(L"Float", 0.f, 2.f, 0.5f);
        c.addBoolParameter(L"Bool", false);
        c.addListParameter(L"List", {L"A", L"B", L"Gr\u00FC\u00DFe"}, L"A");
        c.addStringParameter(L"String", L"old");
        c.addColorParameter(L"Color", 0x01020304u);
        c.setChangeCallback([this](Parameter*) { ++fired; });
    }
    // Turns the current value into text so that one table format fits all kinds. The name must be
    // one that SetUp() added, because the result of find() is dereferenced without a test.
    std::string valueOf(const std::wstring& name)
    {
        const auto& p = *c.parameterMap().find(name)->second;
        switch (p.type) {
        case ParameterType::INT:
            return std::to_string(static_cast<const IntParameter&>(p).value());
        case ParameterType::FLOAT: {
            // Default stream formatting drops trailing zeros, so the tables expect "1" for 1.0 and
            // "0.25" for 0.25.
            std::ostringstream ss;
            ss << static_cast<const floatParameter&>(p).value();
            return ss.str();
        }
        case ParameterType::BOOL:
            return static_cast<const boolParameter&>(p).value() ? "true" : "false";
        case ParameterType::LIST:
            return wide_to_utf8(static_cast<const listParameter&>(p).value());
        case ParameterType::STRING:
            return wide_to_utf8(static_cast<const stringParameter&>(p).value());
        case ParameterType::COLOR: {
            std::ostringstream ss;
            // Hex without prefix or leading zeros: 0x01020304 reads "1020304" in the tables.
            ss << std::hex << static_cast<const ColorParamater&>(p).value();
            return ss.str();
        }
        }
        return {};
    }
    // Runs each case twice, once through the deserialize() that returns its report and once
    // through the one that returns success and fills an error text. Both must leave the same
    // value.
    void check(const std::wstring& name, const std::vector<ReadCase>& cases)
    {
        for (const auto& k : cases) {
            SCOPED_TRACE(k.what);
            // The type, max and values written here disagree with the declared parameter on
            // purpose. They must have no effect: an Int of 250 still ends at the declared 100, and
            // the list entry "C" cannot be selected.
            const std::string text = std::string("{\"paramaters\": {\"") + wide_to_utf8(name)
                                     + "\": {\"type\": \"X\", \"max\": 1000, \"values\": [\"A\", \"C\"], \"value\": "
                                     + k.json + "}}}";
            // The start of the expected report, for example "Int" is 1.5, not. It stops there
            // because the words after it depend on the parameter's kind.
            const std::string named = "\"" + wide_to_utf8(name) + "\" is " + k.json + ", not ";
            SetUpFresh();
            testsupport::LogCapture log;
            const std::string skipped = c.deserialize(text);
            EXPECT_EQ(valueOf(name), k.expect);
            EXPECT_EQ(fired, k.callbacks);
            // Told to the caller, who knows where the text came from, and not logged.
            EXPECT_EQ(skipped.find(named) != std::string::npos, k.dropped) << skipped;
            // The report must be empty when nothing was dropped, so a value passed over silently,
            // such as null for the Int, may not appear in it.
            EXPECT_EQ(skipped.empty(), !k.dropped) << skipped;
            // The streamed part is evaluated only when the expectation fails, and then there is at
            // least one line for front() to return.
            EXPECT_TRUE(log.lines().empty()) << log.texts().front();

            // A file's reader is told, to log it with the file and keep the file.
            SetUpFresh();
            log.clear();
            std::string error;
            // One value of the wrong type is enough to make this form return false.
            EXPECT_EQ(c.deserialize(text, error), !k.dropped);
            EXPECT_EQ(valueOf(name), k.expect);
            EXPECT_EQ(error.find(named) != std::string::npos, k.dropped) << error;
            EXPECT_TRUE(log.lines().empty()) << log.texts().front();
        }
    }
    // SetUp() only adds to the container, and the test framework calls it once per test. Between
    // cases the container must be replaced and the count zeroed first, or the previous case's
    // value and callbacks would carry over.
    void SetUpFresh()
    {
        c = ParameterContainer();
        fired = 0;
        SetUp();
    }
    ParameterContainer c;
    int fired = 0;
};

TEST_F(ParameterFileRead, IntTakesAnyJsonIntegerLowWordThenClamps)
{
    // Integers wider than 32 bits are cut to their low word before the range applies: 4294967338
    // is 2^32 + 42 and gives 42, and 2^64 - 1 has all bits set and gives -1. The JSON type decides
    // what is accepted, so 7.0 is refused although it is whole. Null leaves the value alone
    // without a report.
    check(L"Int", {
        {"in range", "42", "42", 1},
        {"above max (the file's max is not read)", "250", "100", 1},
        {"below min", "-250", "-100", 1},
        {"low word of a large unsigned", "4294967338", "42", 1},
        {"low word of a large negative", "-4294967254", "42", 1},
        {"all bits set", "18446744073709551615", "-1", 1},
        {"floating point", "1.5", "3", 0, true},
        {"whole floating point", "7.0", "3", 0, true},
        {"string", "\"5\"", "3", 0, true},
        {"boolean", "true", "3", 0, true},
        {"null", "null", "3", 0},
    });
}

TEST_F(ParameterFileRead, FloatTakesOnlyFloatingPointNumbers)
{
    // The integer 1 is refused where 1.0 is taken; the container's own files still load because it
    // writes whole floats with ".0". A number too large for a float, 1e300, ends at the maximum of
    // 2 like any other value above the range.
    check(L"Float", {
        {"whole number written as float", "1.0", "1", 1},
        {"in range", "0.25", "0.25", 1},
        {"above max", "2.5", "2", 1},
        {"beyond float range", "1e300", "2", 1},
        {"below min", "-0.5", "0", 1},
        {"integer", "1", "0.5", 0, true},
        {"string", "\"1.0\"", "0.5", 0, true},
        {"array", "[1.0]", "0.5", 0, true},
    });
}

TEST_F(ParameterFileRead, BoolListStringAndColor)
{
    // Reading false into a parameter that is already false still fires the callback: it follows
    // the taking of a value, not a change.
    check(L"Bool", {
        {"true", "true", "true", 1},
        {"false, unchanged", "false", "false", 1},
        {"number", "1", "false", 0, true},
        {"string", "\"true\"", "false", 0, true},
    });
    // A string that matches no declared entry, including one in other case, is ignored without
    // callback or report, since its type is right. The literals are split before the "e" because a
    // hex escape would otherwise take that letter in as another digit.
    check(L"List", {
        {"an entry", "\"B\"", "B", 1},
        {"a non-ASCII entry", "\"Gr\xC3\xBC\xC3\x9F" "e\"", "Gr\xC3\xBC\xC3\x9F" "e", 1},
        {"listed only in the file's values", "\"C\"", "A", 0},
        {"other case", "\"b\"", "A", 0},
        {"number", "1", "A", 0, true},
    });
    // An empty string is a proper value and replaces "old"; it is not treated as missing.
    check(L"String", {
        {"text", "\"\xE6\x97\xA5\xE6\x9C\xAC\"", "\xE6\x97\xA5\xE6\x9C\xAC", 1},
        {"empty text", "\"\"", "", 1},
        {"number", "5", "old", 0, true},
        {"object", "{}", "old", 0, true},
    });
    // Both forms stand for the same 32 bits, so files with signed and unsigned numbers load alike.
    // The callback count is 0 even for the colors that are taken.
    check(L"Color", {
        {"signed form", "-16711936", "ff00ff00", 0},
        {"unsigned form", "4278255360", "ff00ff00", 0},
        {"floating point", "1.5", "1020304", 0, true},
        {"string", "\"red\"", "1020304", 0, true},
    });
}

TEST(ParameterFile, CallbacksFireInNameOrder)
{
    ParameterContainer c;
    c.addIntParameter(L"Zoom", 0, 10, 0);
    c.addFloatParameter(L"Angle", 0.f, 10.f, 0.f);
    c.addBoolParameter(L"Enabled", false);
    std::vector<std::wstring> names;
    c.setChangeCallback([&](Parameter* p) { names.push_back(p->name); });
    // The text lists Zoom, Enabled, Angle, while the callbacks must come in the container's name
    // order. "Other" was not declared and causes no callback.
    c.deserialize(R"({"paramaters":{"Zoom":{"value":3},"Enabled":{"value":true},"Angle":{"value":2.0},"Other":{"value":1}}})");
    EXPECT_EQ(names, (std::vector<std::wstring>{L"Angle", L"Enabled", L"Zoom"}));
}

// What a reading says stays short however many values do not fit and however long their names:
// a script may declare hundreds of parameters with names a kilobyte long.
TEST(ParameterFile, WhatIsSaidOfSkippedValuesIsBounded)
{
    ParameterContainer c;
    std::string text = "{\"paramaters\": {";
    for (int i = 0; i < 20; ++i) {
        // Counting from 100 keeps the suffix at three digits, so the names sort in the order they
        // are made. The difference lies after 300 equal characters, beyond the part that the
        // report shows.
        const std::wstring name = std::wstring(300, L'\u00E9') + std::to_wstring(100 + i);
        c.addIntParameter(name, 0, 10, 1);
        // True does not fit an int parameter, so all 20 entries are skipped.
        text += (i ? ", \"" : "\"") + wide_to_utf8(name) + "\": {\"value\": true}";
    }
    text += "}}";
    // The name is cut by characters, not bytes: each of these letters takes two bytes in UTF-8 and
    // none may be split.
    const std::string shownName = "\"" + wide_to_utf8(std::wstring(ParameterContainer::MaxSkippedNameShown, L'\u00E9')) +
        "...\" is true, not an integer";
    std::string expected;
    // All cut names look alike, so the same piece repeats, joined by "; ", and the remainder is
    // given as a number. MaxSkippedShown has to stay below 20 for the test to have a remainder.
    for (size_t i = 0; i < ParameterContainer::MaxSkippedShown; ++i)
        expected += (i ? "; " : "") + shownName;
    expected += "; and " + std::to_string(20 - ParameterContainer::MaxSkippedShown) + " more";

    testsupport::LogCapture log;
    EXPECT_EQ(c.deserialize(text), expected);
    std::string error;
    EXPECT_FALSE(c.deserialize(text, error));
    // The form with an error text puts a sentence in front of the same bounded list.
    EXPECT_EQ(error, "some of its values cannot be used and keep their defaults: " + expected);
    EXPECT_TRUE(log.lines().empty()) << log.texts().front();

    // A text that cannot be read: the parser's account of it is cut too.
    EXPECT_EQ(c.deserialize("{\"paramaters\": \"" + std::string(100000, 'x')), "");
    // For unreadable text the returned report is empty, just as when every value fits, so the log
    // line is the only sign of the failure.
    ASSERT_EQ(log.lines().size(), 1u);
    // The extra 100 characters leave room for the fixed words that the log line puts before the
    // parser's account.
    EXPECT_LE(log.texts().front().size(), ParameterContainer::MaxErrorShown + 100) << log.texts().front();
    EXPECT_FALSE(c.deserialize("{\"paramaters\": \"" + std::string(100000, 'x'), error));
    EXPECT_LE(error.size(), ParameterContainer::MaxErrorShown + 3) << error;
}

TEST(ParameterFile, DamagedFilesLoseNothing)
{
    struct Case {
        const char* what;
        std::string text;
        // Whether an error is logged. Null and missing parts count as nothing to read and stay
        // silent; text that does not parse or has the wrong structure is an error.
        bool logged;
        // When one entry is not an object, reading stops there: A, earlier in name order, keeps
        // its new value 1, while B and C stay at 20 and 30.
        int a, b, c; // values afterwards (they start at 10, 20, 30)
    } cases[] = {
        {"empty", "", true, 10, 20, 30},
        {"not JSON", "{\"paramaters\": {", true, 10, 20, 30},
        {"an array", "[1, 2]", true, 10, 20, 30},
        {"a string", "\"text\"", true, 10, 20, 30},
        {"paramaters is an array", "{\"paramaters\": [1]}", true, 10, 20, 30},
        {"null", "null", false, 10, 20, 30},
        {"no paramaters", "{\"other\": 1}", false, 10, 20, 30},
        {"paramaters null", "{\"paramaters\": null}", false, 10, 20, 30},
        {"entries missing or null", "{\"paramaters\": {\"A\": null, \"C\": {}}}", false, 10, 20, 30},
        {"one entry not an object", "{\"paramaters\": {\"A\": {\"value\": 1}, \"B\": 5, \"C\": {\"value\": 3}}}", true, 1, 20, 30},
        {"CR LF line ends", "{\r\n\"paramaters\": {\r\n\"B\": {\"value\": 2}\r\n}\r\n}\r\n", false, 10, 2, 30},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.what);
        ParameterContainer c;
        // The returned handles refer to the parameters inside the container, so they show the
        // values after the reading.
        auto a = c.addIntParameter(L"A", 0, 100, 10);
        auto b = c.addIntParameter(L"B", 0, 100, 20);
        auto cc = c.addIntParameter(L"C", 0, 100, 30);
        testsupport::LogCapture log;
        c.deserialize(k.text);
        EXPECT_EQ(a->value(), k.a);
        EXPECT_EQ(b->value(), k.b);
        EXPECT_EQ(cc->value(), k.c);
        if (k.logged) {
            // Stops the test if there is no error line, since the next check needs a first text.
            ASSERT_EQ(log.count(spdlog::level::err), 1u);
            // rfind with position 0 can match only at the very start, so this tests the prefix.
            // The rest of the message is the cause and differs from case to case.
            EXPECT_EQ(log.texts().front().rfind("Failed to desialize paramater data. what(): ", 0), 0u) << log.texts().front();
        } else {
            EXPECT_TRUE(log.lines().empty());
        }
    }
}

TEST(ParameterFile, SaveAndLoadReturnEveryValueExactly)
{
    // Both containers need the same declarations, because a file supplies values only for
    // parameters that already exist.
    auto make = [](ParameterContainer& c) {
        c.addIntParameter(L"Int", -1000, 1000, 0);
        c.addFloatParameter(L"Float", -1e38f, 1e38f, 0.f);
        c.addFloatParameter(L"Tiny", 0.f, 1.f, 0.f);
        c.addBoolParameter(L"Bool", false);
        c.addListParameter(L"List", {L"A", L"\u00C4rger"}, L"A");
        c.addListParameter(L"Stray", {L"A", L"B"}, L"Z"); // selected entry not in the list
        c.addStringParameter(L"Gr\u00F6\u00DFe", L"");
        c.addColorParameter(L"Color", 0);
    };
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        testsupport::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.ok());
        testsupport::TempDir dir;
        const std::wstring file = wide(dir / "settings.json");

        ParameterContainer saved;
        make(saved);
        saved.setIntParameter(L"Int", -777);
        static_cast<floatParameter&>(*saved.parameterMap().find(L"Float")->second).setValue(0.1f);
        // The smallest normal float, which fixed-point output with a few decimals would turn into
        // zero.
        static_cast<floatParameter&>(*saved.parameterMap().find(L"Tiny")->second).setValue(1.17549435e-38f);
        saved.setBoolParameter(L"Bool", true);
        static_cast<listParameter&>(*saved.parameterMap().find(L"List")->second).setValue(L"\u00C4rger");
        // The line feed must be escaped inside the JSON string, and the parameter's name is itself
        // non-ASCII, so the key has to survive the conversion as well.
        saved.setStringParameter(L"Gr\u00F6\u00DFe", L"line 1\nline 2 \u65E5\u672C");
        // The top bit is set, so this color is written as a negative number and must come back
        // with the same bits.
        static_cast<ColorParamater&>(*saved.parameterMap().find(L"Color")->second).setValue(0x80FF0000u);
        saved.saveToFile(file);
        EXPECT_EQ(testsupport::read_file_bytes(dir / "settings.json"), saved.serialize());

        ParameterContainer loaded;
        make(loaded);
        // make() leaves Stray at "Z", the same text as in the file. Moving it to "B" first makes
        // it visible whether the stored "Z" is taken.
        static_cast<listParameter&>(*loaded.parameterMap().find(L"Stray")->second).setValue(L"B");
        loaded.loadFromFile(file);
        EXPECT_EQ(loaded.getIntParameter(L"Int"), -777);
        // Exact comparison is intended: a float widened to double and narrowed again is the same
        // float.
        EXPECT_EQ(loaded.getFloatParameter(L"Float"), 0.1f);
        EXPECT_EQ(loaded.getFloatParameter(L"Tiny"), 1.17549435e-38f);
        EXPECT_TRUE(loaded.getBoolParameter(L"Bool"));
        EXPECT_EQ(loaded.getListParameter(L"List"), L"\u00C4rger");
        EXPECT_NE(testsupport::read_file_bytes(dir / "settings.json").find("\"value\": \"Z\""), std::string::npos);
        EXPECT_EQ(loaded.getListParameter(L"Stray"), L"B") << "written, but it does not load back";
        EXPECT_EQ(loaded.getStringParameter(L"Gr\u00F6\u00DFe"), L"line 1\nline 2 \u65E5\u672C");
        EXPECT_EQ(loaded.getColorParameter(L"Color"), 0x80FF0000u);
    }
}

TEST(ParameterFile, LoadingAMissingFileChangesNothingAndSaysNothing)
{
    testsupport::TempDir dir;
    ParameterContainer c;
    auto p = c.addIntParameter(L"A", 0, 100, 10);
    testsupport::LogCapture log;
    // A missing file counts as nothing to load, so not even a warning is expected.
    c.loadFromFile(wide(dir / "missing.json"));
    EXPECT_EQ(p->value(), 10);
    EXPECT_TRUE(log.lines().empty());

    // A file with CR LF line ends loads like any other.
    testsupport::write_file_bytes(dir / "crlf.json", "{\r\n    \"paramaters\": {\r\n        \"A\": {\r\n            \"value\": 5\r\n        }\r\n    }\r\n}");
    c.loadFromFile(wide(dir / "crlf.json"));
    EXPECT_EQ(p->value(), 5);
}

// A value of the wrong type leaves its parameter at its default; the log names the file and the
// parameter, and the file as the user wrote it is kept before the program's next save. The other
// values are taken; a file without such a value is not copied.
TEST(ParameterFile, AValueOfTheWrongTypeIsNamedWithItsFileWhichIsKept)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "avi-settings.json";
    // The copy gets the full file name with ".bak" added, next to the original.
    const fs::path kept = dir / "avi-settings.json.bak";
    // The quality is a number in quotes, hence a string, while the codec fits its parameter and
    // must be taken despite the other.
    const std::string text = R"({"paramaters": {"quality": {"value": "90"}, "codec": {"value": "WMV3"}}})";
    testsupport::write_file_bytes(file, text);
    ParameterContainer c;
    auto quality = c.addIntParameter(L"quality", 0, 100, 75);
    auto codec = c.addStringParameter(L"codec", L"H264");

    testsupport::LogCapture log;
    c.loadFromFile(wide(file));
    EXPECT_EQ(quality->value(), 75);
    EXPECT_EQ(codec->value(), L"WMV3");
    EXPECT_EQ(testsupport::read_file_bytes(kept), text);
    ASSERT_EQ(log.lines().size(), 1u) << testing::PrintToString(log.texts());
    // A warning and not an error, since the rest of the file was loaded.
    EXPECT_EQ(log.lines().front().level, spdlog::level::warn);
    const std::string line = log.texts().front();
    EXPECT_NE(line.find("'" + file.string() + "'"), std::string::npos) << line;
    EXPECT_NE(line.find("\"quality\" is \"90\", not an integer"), std::string::npos) << line;
    EXPECT_NE(line.find("'" + kept.string() + "'"), std::string::npos) << line;

    // This save writes quality as the integer 75, so the second load finds nothing that does not
    // fit. The earlier copy is removed first so that a ".bak" found afterwards could only be a new
    // one.
    c.saveToFile(wide(file));
    fs::remove(kept);
    log.clear();
    c.loadFromFile(wide(file));
    EXPECT_FALSE(fs::exists(kept));
    EXPECT_TRUE(log.lines().empty()) << testing::PrintToString(log.texts());
}

TEST(ParameterFile, AFailedSaveKeepsTheOldFile)
{
    testsupport::TempDir dir;
    const fs::path file = dir / "settings.json";
    // The content need not be JSON, because this file is not loaded here; only its bytes are
    // compared after each failed save.
    testsupport::write_file_bytes(file, "good settings");

    {
        // A text that cannot become UTF-8 (a lone surrogate) makes serialize() fail.
        ParameterContainer c;
        c.addStringParameter(L"Label", std::wstring(1, static_cast<wchar_t>(0xD800)));
        testsupport::LogCapture log;
        EXPECT_EQ(c.serialize(), "");
        // The direct serialize() call may have logged its own failure. Clearing leaves just the
        // two lines that saveToFile() causes: the failed serialization and the refusal to write.
        log.clear();
        c.saveToFile(wide(file));
        EXPECT_EQ(testsupport::read_file_bytes(file), "good settings");
        const auto texts = log.texts();
        ASSERT_EQ(texts.size(), 2u);
        EXPECT_EQ(texts[0].rfind("Failed to serialize parmeters. what(): ", 0), 0u);
        // An empty text counts as a failure and must not replace the file, or the old settings
        // would be lost.
        EXPECT_EQ(texts[1], "Failed to save ParameterContainer to file: " + file.string() + ": nothing to write");
    }
    {
        // A write that fails half-way leaves the old file as it was.
        ParameterContainer c;
        c.addIntParameter(L"A", 0, 1, 0);
        // The fault stays in force until it is reset, so it is lifted right after the save, before
        // any check that could leave the test early.
        test_seams::set_write_fault([](const fs::path&) { return true; });
        testsupport::LogCapture log;
        c.saveToFile(wide(file));
        test_seams::set_write_fault(nullptr);
        EXPECT_EQ(testsupport::read_file_bytes(file), "good settings");
        ASSERT_EQ(log.count(spdlog::level::err), 1u);
        // With the system's reason.
        EXPECT_EQ(log.texts().front(), "Failed to save ParameterContainer to file: " + file.string() +
                                           ": Failed to write to : " + file.string() + ": No space left on device");
        // The folder holds settings.json and nothing else; a leftover temporary file would make
        // the count 2.
        EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "no temporary file left";
    }
    {
        // A folder that does not exist: reported, not thrown.
        ParameterContainer c;
        testsupport::LogCapture log;
        // An exception escaping from this call would fail the test, so reaching the next line
        // already shows that the error was handled inside.
        c.saveToFile(wide(dir / "no-such-folder" / "x.json"));
        EXPECT_EQ(log.count(spdlog::level::err), 1u);
    }
}

} // namespace
