/*
 * Runs command lines through the parser and compares the filled record, the exit code and the text
 * on both output streams character for character. The fixture installs an exit hook that throws,
 * and its run() turns that throw into a value, so an ending of the process becomes something a
 * test can check. Two parsers are shared: one with the program's two options, and one with a
 * target of every kind for conversion rules. Tests about counts, positionals, required arguments
 * and layout build their own parser, either on members of a local record or on plain variables.
 */
#include "helper/argument_parser.h"

#include "helper/product.h"

#include "support/fixtures.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace {

using P = ArgumentParserBase;

// The parser's way out of the process, caught: the exit hook throws this.
struct Exited {
    int code;
};
// Throwing satisfies [[noreturn]], since control never comes back to the caller. The exception
// unwinds through the parser up to the catch in run(), or to the test's own catch where
// registration itself fails.
[[noreturn]] void throw_exit(int code)
{
    throw Exited{code};
}

// What one run left behind. Three endings can be told apart: values set means success, exit_code
// set means the parser asked to end the process, and neither set means it failed under NoExit and
// returned.
template <class Values>
struct Outcome {
    std::optional<Values> values;
    std::optional<int> exit_code; // set when the parser ended the process
    std::string out;
    std::string err;
};

// The exit hook is set through a free function and not through a parser object, so it applies to
// every parser a test creates. It has to be in place before the first registration, because a
// duplicate name ends the process from addOption already. TearDown takes throw_exit out again, so
// that it does not stay installed after the test.
class ArgumentParserTest : public ::testing::Test {
protected:
    void SetUp() override { helper::test_seams::set_parser_exit(&throw_exit); }
    void TearDown() override { helper::test_seams::set_parser_exit(nullptr); }

    // Parses args (the program's own name is put in front) and captures what the parser wrote.
    template <class Values>
    Outcome<Values> run(ArgumentParser<Values>& parser, std::vector<const char*> args, uint32_t flags = 0)
    {
        // args is a copy, so the caller's vector is not changed. Only the pointers are copied,
        // though: string_view results still refer to the caller's characters and stay usable after
        // this vector is gone.
        args.insert(args.begin(), "dodadar");
        Outcome<Values> o;
        // Both captures start before the parse and finish before the return, so the assertions
        // that follow write to the real streams and not into the captured text.
        testsupport::CaptureFd out(1);
        testsupport::CaptureFd err(2);
        try {
            // When the hook throws, the assignment is never reached, and o.values stays empty
            // beside the exit code.
            o.values = parser.parse(static_cast<int>(args.size()), args.data(), flags);
        } catch (const Exited& e) {
            o.exit_code = e.code;
        }
        o.err = err.finish();
        o.out = out.finish();
        return o;
    }
};

// The program's own command line.
struct Program {
    bool snapmode = false;
    std::string path;
};

// Registers members of Program by pointer to member. The record itself comes from parse(), so one
// parser can serve several runs without values leaking from one into the next.
struct ProgramParser : ArgumentParser<Program> {
    ProgramParser() : ArgumentParser<Program>(helper::program_name, helper::program_description)
    {
        addOption(&Program::snapmode, "snapmode", "Starts application in snap mode.");
        addOption(&Program::path, "path", "Path to temporary image directory.");
    }
};

// The usage line starts with the name given to the parser, although run() passes "dodadar" as the
// program's own name. The empty default of path leaves "(Default: )", with the blank after the
// colon still there.
const std::string program_help = "usage: OQ Dodadar 3.0 [-snapmode] [-path <string>]\n"
                                 "\n"
                                 "Image capture and manual measurement.\n"
                                 "\n"
                                 "Optional arguments:\n"
                                 "\n"
                                 "    -snapmode: Starts application in snap mode. (Default: false)\n"
                                 "\n"
                                 "    -path <string>: Path to temporary image directory. (Default: )\n"
                                 "\n";

// A help request is answered on standard output with code 1 and nothing on standard error. The
// defaults shown remain false and empty even in the case where -snapmode and -path were parsed
// before -h.
TEST_F(ArgumentParserTest, EveryHelpSwitchPrintsTheUsageAndExitsWithOne)
{
    const std::vector<std::vector<const char*>> cases = {
        {"-h"}, {"-help"}, {"--help"}, {"/?"},
        {"-snapmode", "-path", "x", "-h"}, // after valid arguments
    };
    for (const auto& args : cases) {
        // The help switch is the last element in every case, so it alone is enough to identify the
        // failing one.
        SCOPED_TRACE(args.back());
        // NoExit covers failures but not help: both rounds expect the exit hook to be called with
        // 1.
        for (uint32_t flags : {0u, uint32_t{P::NoExit}}) {
            ProgramParser parser;
            const auto o = run(parser, args, flags);
            EXPECT_EQ(o.exit_code, 1);
            EXPECT_EQ(o.out, program_help);
            EXPECT_EQ(o.err, "");
        }
    }
}

TEST_F(ArgumentParserTest, HelpSwitchesCanBeOrdinaryArguments)
{
    ProgramParser parser;
    // With the switches turned off, "-help" is looked up like any other argument. No option has
    // that name and there is no positional to take it, so it fails as unrecognized and no usage is
    // printed.
    const auto o = run(parser, {"-help"}, P::NoHelpSwitches);
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_EQ(o.err, "Unrecognized argument \"-help\"\n");

    struct Texts {
        std::vector<std::string> rest;
    };
    // The same flag with a positional list: the switch texts now have a taker and arrive unchanged
    // as values.
    ArgumentParser<Texts> lists("", "");
    lists.addPositional(&Texts::rest, "rest", "");
    const auto l = run(lists, {"/?", "--help"}, P::NoHelpSwitches);
    ASSERT_TRUE(l.values);
    EXPECT_EQ(l.values->rest, (std::vector<std::string>{"/?", "--help"}));
}

TEST_F(ArgumentParserTest, ProgramOptions)
{
    struct Case {
        std::vector<const char*> args;
        bool snapmode;
        std::string path;
    };
    // The flag starts false and is inverted on each occurrence, so two give false and three give
    // true. For a repeated single value the last one wins. "-path -snapmode" stores the text
    // "-snapmode" and leaves the flag alone, because the value is taken without checking whether
    // it names an option.
    const Case cases[] = {
        {{}, false, ""},
        {{"-snapmode"}, true, ""},
        {{"-snapmode", "-snapmode"}, false, ""}, // each occurrence inverts the flag
        {{"-snapmode", "-snapmode", "-snapmode"}, true, ""},
        {{"-path", "images"}, false, "images"},
        {{"/path", "images"}, false, "images"}, // the first character is not compared
        {{"xpath", "images"}, false, "images"},
        {{"-path", "-snapmode"}, false, "-snapmode"}, // a single value is the next argument, whatever it is
        {{"-path", "a", "-path", "b"}, false, "b"},
        {{"-path", "C:\\Bilder \xC3\xA4"}, false, "C:\\Bilder \xC3\xA4"},
        {{"/snapmode", "-path", ""}, true, ""},
    };
    for (const auto& c : cases) {
        // The pointers are turned into strings first, so the trace shows only the argument texts
        // and no addresses.
        SCOPED_TRACE(::testing::PrintToString(std::vector<std::string>(c.args.begin(), c.args.end())));
        ProgramParser parser;
        const auto o = run(parser, c.args);
        // Reading an empty optional would be undefined, hence ASSERT and not EXPECT. It leaves the
        // whole test function, so the remaining cases do not run after such a failure.
        ASSERT_TRUE(o.values);
        EXPECT_EQ(o.values->snapmode, c.snapmode);
        EXPECT_EQ(o.values->path, c.path);
        EXPECT_EQ(o.out + o.err, "");
    }
}

TEST_F(ArgumentParserTest, UnrecognizedAndIncompleteArgumentsFail)
{
    struct Case {
        std::vector<const char*> args;
        std::string err;
    };
    // Just one leading character is skipped before the name is compared, and the comparison is
    // exact. "--snapmode" therefore leaves "-snapmode", which matches nothing, "-" leaves an empty
    // name, and "-Snapmode" differs in case. "-path" is recognized but has no argument after it,
    // so its message names the option and the kind of value.
    const Case cases[] = {
        {{"-bogus"}, "Unrecognized argument \"-bogus\"\n"},
        {{"-style", "fusion"}, "Unrecognized argument \"-style\"\n"},
        {{"-snapmode", ""}, "Unrecognized argument \"\"\n"}, // an empty argument names no option
        {{"-Snapmode"}, "Unrecognized argument \"-Snapmode\"\n"},
        {{"--snapmode"}, "Unrecognized argument \"--snapmode\"\n"},
        {{"-"}, "Unrecognized argument \"-\"\n"},
        {{"-path"}, "\"path\" expected a string value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        ProgramParser parser;
        const auto o = run(parser, c.args);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, c.err);
        EXPECT_EQ(o.out, "");

        // The same arguments under NoExit: the message is identical, but parse() returns an empty
        // result and the hook is not called.
        ProgramParser quiet;
        const auto q = run(quiet, c.args, P::NoExit);
        EXPECT_EQ(q.exit_code, std::nullopt); // the process goes on
        EXPECT_FALSE(q.values);
        EXPECT_EQ(q.err, c.err);
    }
}

TEST_F(ArgumentParserTest, IgnoreUnrecognizedSkipsWhatFitsNothing)
{
    ProgramParser parser;
    // "-bogus", "" and "y" fit no option and no positional and are passed over one at a time.
    // "-path" between them still takes "x", so skipping does not disturb the arguments that
    // follow.
    const auto o = run(parser, {"-bogus", "-path", "x", "", "y"}, P::IgnoreUnrecognized);
    ASSERT_TRUE(o.values);
    EXPECT_EQ(o.values->path, "x");
    EXPECT_EQ(o.err, "");
}

// A record with a target of every kind.
struct All {
    // The default is not zero, so the help test can tell a value read from a fresh record from a
    // merely zeroed one.
    int32_t i = 5;
    std::array<int32_t, 2> ia{};
    std::vector<int32_t> il;
    float f = 0;
    std::array<float, 2> fa{};
    std::vector<float> fl;
    double d = 0;
    // A built-in array, where the other fixed-size members are std::array, so that both forms of
    // target are covered.
    double da[3] = {};
    std::vector<double> dl;
    bool flag = false;
    // The string_view members refer to the argument texts and do not own them, so a record must
    // not be used after those texts are gone.
    std::string_view t;
    std::array<std::string_view, 2> ta{};
    std::vector<std::string_view> tl;
    std::string s;
    std::array<std::string, 2> sa;
    std::vector<std::string> sl;
};

// Each option is named after its member. The help texts are empty on purpose of the layout checks:
// MemberDefaultsComeFromAFreshRecord expects the exact blanks that an empty text leaves.
struct AllParser : ArgumentParser<All> {
    AllParser() : ArgumentParser<All>("all", "Every kind.")
    {
        addOption(&All::i, "i", "");
        addOption(&All::ia, "ia", "");
        addOption(&All::il, "il", "");
        addOption(&All::f, "f", "");
        addOption(&All::fa, "fa", "");
        addOption(&All::fl, "fl", "");
        addOption(&All::d, "d", "");
        addOption(&All::da, "da", "");
        addOption(&All::dl, "dl", "");
        addOption(&All::flag, "flag", "");
        addOption(&All::t, "t", "");
        addOption(&All::ta, "ta", "");
        addOption(&All::tl, "tl", "");
        addOption(&All::s, "s", "");
        addOption(&All::sa, "sa", "");
        addOption(&All::sl, "sl", "");
    }
};

TEST_F(ArgumentParserTest, IntValuesFollowTheCLibraryAndSaturate)
{
    struct Case {
        const char* text;
        int32_t value;
    };
    // Reading stops at the first character that does not belong to a decimal number: "12abc" gives
    // 12, and "0x10" gives 0 because it stops at the x. Values beyond 32 bits are clamped to the
    // nearest limit and are no error, so 2147483648 becomes 2147483647. The lower limit is written
    // as -2147483647 - 1 because the literal 2147483648 does not fit a 32-bit int.
    const Case cases[] = {
        {"12", 12}, {"12abc", 12}, {" -7", -7}, {"+3", 3}, {"0x10", 0},
        {"2147483647", 2147483647}, {"2147483648", 2147483647}, {"99999999999", 2147483647},
        {"-2147483649", -2147483647 - 1}, {"-99999999999999999999999", -2147483647 - 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AllParser parser;
        const auto o = run(parser, {"-i", c.text});
        ASSERT_TRUE(o.values) << o.err;
        EXPECT_EQ(o.values->i, c.value);
    }
    // Text without a single digit is an error, unlike "12abc". The empty string counts as a value
    // that is present, so it is quoted in the message and not reported as a missing value.
    for (const char* bad : {"abc", "", " ", "-", "+x"}) {
        SCOPED_TRACE(bad);
        AllParser parser;
        const auto o = run(parser, {"-i", bad});
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, std::string("\"i\" expected a string representing an int but instead found \"") + bad + "\"\n");
    }
}

// Number conversion must not follow the user's locale.
class ParserNumbers : public ArgumentParserTest, public ::testing::WithParamInterface<const char*> {};

// The German locale uses a comma as its decimal sign. A conversion that followed it would read
// "2.5" as 2 and "3,5" as 3.5, so the expected 2.5 and 3.0 hold in both locales only if the point
// is always the separator.
TEST_P(ParserNumbers, FloatAndDoubleValues)
{
    testsupport::ScopedLocale locale(GetParam());
    ASSERT_TRUE(locale.ok()) << GetParam();
    constexpr double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    };
    // Floating-point values are read more leniently than ints: "abc" and "" give 0 and no error.
    // Negative overflow and "-inf" are accepted as minus infinity, while the positive counterparts
    // are rejected in the table further down.
    const Case cases[] = {
        {"2.5", 2.5}, {" -0.25e1", -2.5}, {"3,5", 3.0}, {"abc", 0.0}, {"", 0.0}, {"1.5x", 1.5},
        {"-1e999", -inf}, {"-inf", -inf},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        AllParser parser;
        const auto o = run(parser, {"-f", c.text, "-d", c.text});
        ASSERT_TRUE(o.values) << o.err;
        // Exact comparison works for both types, because every finite value in the table can be
        // represented in a float without rounding.
        EXPECT_EQ(o.values->f, static_cast<float>(c.value));
        EXPECT_EQ(o.values->d, c.value);
    }
    // NaN does not compare equal even to itself, so it cannot be a row of the table above and is
    // checked with isnan.
    AllParser nan_parser;
    const auto n = run(nan_parser, {"-f", "nan", "-d", "nan"});
    ASSERT_TRUE(n.values);
    EXPECT_TRUE(std::isnan(n.values->f));
    EXPECT_TRUE(std::isnan(n.values->d));

    struct Bad {
        std::vector<const char*> args;
        std::string err;
    };
    // The limit depends on the target's type. The largest float is about 3.4e38, so "1e39" fails
    // for -f, while the same text is accepted for -d at the end of this test.
    const Bad bad[] = {
        {{"-f", "1e39"}, "\"f\" float value \"1e39\" out of range\n"}, // fits a double, not a float
        {{"-f", "inf"}, "\"f\" float value \"inf\" out of range\n"},
        {{"-d", "1e999"}, "\"d\" double value \"1e999\" out of range\n"},
        {{"-d", "Infinity"}, "\"d\" double value \"Infinity\" out of range\n"},
    };
    for (const auto& b : bad) {
        SCOPED_TRACE(b.err);
        AllParser parser;
        const auto o = run(parser, b.args);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, b.err);
    }
    AllParser wide_double;
    const auto w = run(wide_double, {"-d", "1e39"});
    ASSERT_TRUE(w.values);
    EXPECT_EQ(w.values->d, 1e39);
}

// The lambda supplies the suffix of each test's name. googletest allows only letters, digits and
// underscores there, which rules out "de_DE.UTF-8". Every locale that does not start with 'C'
// becomes "German", so a further one needs its own name, since names must be unique.
INSTANTIATE_TEST_SUITE_P(Locales, ParserNumbers, ::testing::Values("C", "de_DE.UTF-8"),
    [](const auto& info) { return std::string(info.param[0] == 'C' ? "C" : "German"); });

TEST_F(ArgumentParserTest, MissingValueNamesTheKind)
{
    struct Case {
        const char* option;
        std::string err;
    };
    // Each option is the last argument, so nothing is left to read. A fixed-size array reports the
    // same message as a single value of its element type, without mentioning its size.
    const Case cases[] = {
        {"-i", "\"i\" expected an int value\n"},
        {"-ia", "\"ia\" expected an int value\n"},
        {"-f", "\"f\" expected a float value\n"},
        {"-fa", "\"fa\" expected a float value\n"},
        {"-d", "\"d\" expected a double value\n"},
        {"-da", "\"da\" expected a double value\n"},
        {"-t", "\"t\" expected a string value\n"},
        {"-ta", "\"ta\" expected a string value\n"},
        {"-s", "\"s\" expected a string value\n"},
        {"-sa", "\"sa\" expected a string value\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.option);
        AllParser parser;
        const auto o = run(parser, {c.option});
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, c.err);
    }
}

TEST_F(ArgumentParserTest, ArraysTakeExactlyTheirSize)
{
    AllParser parser;
    // An array takes the next arguments by count and does not look for option names among them.
    // -da has three elements and takes "0.5", "-snap" and "7"; -sa has two and takes "-i" and "x"
    // as texts. Only the final "-i", which no array reaches, is read as the option and sets i to
    // 3.
    const auto o = run(parser, {"-ia", "1", "-2", "-da", "0.5", "-snap", "7", "-sa", "-i", "x", "-ta", "p", "q", "-i", "3"});
    ASSERT_TRUE(o.values) << o.err;
    EXPECT_EQ(o.values->ia, (std::array<int32_t, 2>{1, -2}));
    EXPECT_EQ(o.values->da[0], 0.5);
    EXPECT_EQ(o.values->da[1], 0.0); // "-snap" reads as no number: 0
    EXPECT_EQ(o.values->da[2], 7.0);
    EXPECT_EQ(o.values->sa, (std::array<std::string, 2>{"-i", "x"}));
    EXPECT_EQ(o.values->ta[0], "p");
    EXPECT_EQ(o.values->i, 3);

    // The first bad value ends the argument with its message; earlier values stay.
    struct Vars {};
    // Filled with 9 so that elements the parser never wrote can be recognized afterwards.
    std::array<int32_t, 3> numbers{9, 9, 9};
    ArgumentParser<Vars> vars("", "");
    // The target is a variable and not a member of the record. The parser writes into it directly,
    // so what it stored can be seen even when parse() returns no values.
    vars.addOption(&numbers, "n", "");
    const auto bad = run(vars, {"-n", "1", "x", "3"}, P::NoExit);
    EXPECT_FALSE(bad.values);
    EXPECT_EQ(bad.err, "\"n\" expected a string representing an int but instead found \"x\"\n");
    EXPECT_EQ(numbers, (std::array<int32_t, 3>{1, 9, 9}));

    // The array still holds 1, 9, 9 from the run before. 4 and 5 are stored, then the arguments
    // run out at the third element, which keeps its 9.
    const auto short_ = run(vars, {"-n", "4", "5"}, P::NoExit);
    EXPECT_EQ(short_.err, "\"n\" expected an int value\n");
    EXPECT_EQ(numbers, (std::array<int32_t, 3>{4, 5, 9}));
}

TEST_F(ArgumentParserTest, ListsTakeValuesUpToTheNextOptionOrMisfit)
{
    struct Values {
        std::vector<int32_t> numbers;
        std::string path;
        std::string first;
        std::vector<std::string> texts;
        std::vector<float> floats;
    };
    ArgumentParser<Values> parser("", "");
    parser.addPositional(&Values::first, "first", "");
    parser.addOption(&Values::numbers, "numbers", "");
    parser.addOption(&Values::path, "path", "");
    parser.addOption(&Values::texts, "texts", "");
    parser.addOption(&Values::floats, "floats", "");

    // 1 and 2 are stored, and "foo" is no int. For a list that is the end and not an error: "foo"
    // is looked at again as an argument of its own and goes to the positional.
    auto o = run(parser, {"-numbers", "1", "2", "foo", "-path", "x"});
    ASSERT_TRUE(o.values) << o.err;
    EXPECT_EQ(o.values->numbers, (std::vector<int32_t>{1, 2}));
    EXPECT_EQ(o.values->first, "foo"); // the misfit went on to the positional
    EXPECT_EQ(o.values->path, "x");

    // Any text suits a string list, so only a registered option can end it. The help switches are
    // active in this run, yet inside the list "-h" and "/?" are plain values; "-path" stops the
    // list.
    o = run(parser, {"-texts", "-h", "a", "", "/?", "-path", "x"});
    ASSERT_TRUE(o.values) << o.err;
    EXPECT_EQ(o.values->texts, (std::vector<std::string>{"-h", "a", "", "/?"}));
    EXPECT_EQ(o.values->path, "x");

    // "1e39" is out of range for a float. After a single-value option that is an error, but here
    // it only ends the list, and the text goes on to the positional.
    o = run(parser, {"-floats", "1.5", "abc", "1e39"});
    ASSERT_TRUE(o.values) << o.err;
    EXPECT_EQ(o.values->floats, (std::vector<float>{1.5f, 0.0f})); // abc reads as 0; 1e39 ends the list
    EXPECT_EQ(o.values->first, "1e39");
    EXPECT_EQ(o.exit_code, std::nullopt);

    // Given again, a list is emptied and filled anew.
    o = run(parser, {"-numbers", "1", "2", "-numbers", "3"});
    ASSERT_TRUE(o.values) << o.err;
    EXPECT_EQ(o.values->numbers, (std::vector<int32_t>{3}));

    // "x" ends the list and takes the one positional. "y" then finds no positional free and fails.
    o = run(parser, {"-numbers", "1", "x", "y"});
    EXPECT_EQ(o.exit_code, 1);
    EXPECT_EQ(o.err, "Unrecognized argument \"y\"\n");
}

TEST_F(ArgumentParserTest, ListCountsOutOfBoundsFail)
{
    struct Values {
        std::vector<int32_t> pair;
        std::vector<std::string_view> some;
    };
    ArgumentParser<Values> parser("", "");
    // The last two arguments are the smallest and largest count, here exactly two. The next
    // registration gives only a smallest count, so its list has no upper bound.
    parser.addOption(&Values::pair, "pair", "", 0, 2, 2);
    parser.addOption(&Values::some, "some", "", 0, 1);
    struct Case {
        std::vector<const char*> args;
        std::string err;
    };
    // The upper bound is checked after the values have been gathered, not used to stop the
    // gathering: "-pair 1 2 3" reports that 3 were found. In the last case "-pair" ends the list
    // of "-some" before it has any value, so the count is 0.
    const Case cases[] = {
        {{"-pair", "1"}, "\"pair\" expected at least 2 arguments but only found 1\n"},
        {{"-pair", "1", "2", "3"}, "\"pair\" expected at most 2 arguments but found 3\n"},
        {{"-some"}, "\"some\" expected at least 1 arguments but only found 0\n"},
        {{"-some", "-pair", "1", "2"}, "\"some\" expected at least 1 arguments but only found 0\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.err);
        const auto o = run(parser, c.args);
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.err, c.err);
    }
    // The array keeps the original pointers, so the address of the parsed view can be compared
    // with storage[1]. Equal text alone would not show that nothing was copied.
    const char* storage[] = {"-some", "a", "b", "-pair", "7", "8"};
    std::vector<const char*> args(std::begin(storage), std::end(storage));
    const auto o = run(parser, args);
    ASSERT_TRUE(o.values) << o.err;
    EXPECT_EQ(o.values->pair, (std::vector<int32_t>{7, 8}));
    ASSERT_EQ(o.values->some.size(), 2u);
    EXPECT_EQ(o.values->some[0].data(), storage[1]); // a reference into the arguments, not a copy
}

TEST_F(ArgumentParserTest, PositionalsTakeTheirValuesFromTheArgumentItself)
{
    struct Values {
        int32_t count = 0;
        std::string name;
        bool verbose = false;
    };
    ArgumentParser<Values> parser("", "");
    parser.addPositional(&Values::count, "count", "");
    parser.addPositional(&Values::name, "name", "");
    parser.addOption(&Values::verbose, "verbose", "");

    // Options may stand between positionals without using one up: "12" goes to count, "-verbose"
    // is recognized as an option, and the empty argument goes to name.
    auto o = run(parser, {"12", "-verbose", "", });
    ASSERT_TRUE(o.values) << o.err;
    EXPECT_EQ(o.values->count, 12);
    EXPECT_EQ(o.values->name, ""); // an empty argument is a value for the next positional
    EXPECT_TRUE(o.values->verbose);

    // A single positional that cannot convert its argument fails at once. The text is not offered
    // to the next positional, although name could have taken it.
    o = run(parser, {"abc"});
    EXPECT_EQ(o.err, "\"count\" expected a string representing an int but instead found \"abc\"\n");
    o = run(parser, {"1", "two", "three"});
    EXPECT_EQ(o.err, "Unrecognized argument \"three\"\n");
}

TEST_F(ArgumentParserTest, MissingRequiredArgumentsAreListed)
{
    struct Values {
        int32_t count = 0;
        std::vector<int32_t> sizes;
        std::string out;
        bool quiet = false;
    };
    ArgumentParser<Values> parser("", "Copies.");
    parser.addPositional(&Values::count, "count", "How many.", P::Required);
    // P::Required asks for the option to be present, and the 1 asks for at least one value after
    // it. The count shows up in the usage as "<int[1:]>".
    parser.addOption(&Values::sizes, "sizes", "Sizes.", P::Required, 1);
    parser.addOption(&Values::out, "out", "Target.");
    parser.addOption(&Values::quiet, "quiet", "Quiet.");

    // Required arguments stand in the usage without brackets and are marked "(Required)" in the
    // help, while optional ones are bracketed. A required argument still shows its default.
    const std::string usage_and_help = "usage: count <int> -sizes <int[1:]> [-out <string>] [-quiet]\n"
                                       "\n"
                                       "Copies.\n"
                                       "\n"
                                       "Positional arguments:\n"
                                       "\n"
                                       "    count <int> (Required): How many. (Default: 0)\n"
                                       "\n"
                                       "Optional arguments:\n"
                                       "\n"
                                       "    -sizes <int[1:]> (Required): Sizes. (Default: )\n"
                                       "\n"
                                       "    -out <string>: Target. (Default: )\n"
                                       "\n"
                                       "    -quiet: Quiet. (Default: false)\n"
                                       "\n";
    // Neither required argument is given, and the valid -out does not help. Usage and help go to
    // standard output and the list of what is missing to standard error.
    auto o = run(parser, {"-out", "x"});
    EXPECT_EQ(o.exit_code, 1);
    // Printed without the argument vector: no program name at all.
    EXPECT_EQ(o.out, usage_and_help);
    EXPECT_EQ(o.err, "Missing required arguments:\n\n    count <int>\n    -sizes <int[1:]>\n\n");

    // Only what is still missing is listed; count was satisfied by "3".
    o = run(parser, {"3"}, P::NoExit);
    EXPECT_FALSE(o.values);
    EXPECT_EQ(o.err, "Missing required arguments:\n\n    -sizes <int[1:]>\n\n");

    o = run(parser, {"3", "-sizes", "1"});
    ASSERT_TRUE(o.values) << o.err;

    // Every argument required by the parser's flag.
    ArgumentParser<Values> strict("", "");
    strict.addOption(&Values::quiet, "quiet", "");
    // The option was registered without the flag, so Required passed to parse() applies to
    // arguments that did not ask for it themselves. The usage follows suit and prints -quiet
    // without brackets.
    o = run(strict, {}, P::Required | P::NoExit);
    EXPECT_EQ(o.err, "Missing required arguments:\n\n    -quiet\n\n");
    EXPECT_EQ(o.out.substr(0, 14), "usage: -quiet\n");
}

TEST_F(ArgumentParserTest, NameRegisteredTwiceEndsWithMinusOne)
{
    struct Values {
        bool a = false;
        int32_t b = 0;
    };
    ArgumentParser<Values> parser("", "");
    parser.addOption(&Values::a, "snapmode", "");
    // Registration fails before any parse, so run() cannot be used, and the capture and the catch
    // are done here by hand. The code is -1, where failures while parsing use 1.
    testsupport::CaptureFd err(2);
    std::optional<int> code;
    try {
        parser.addOption(&Values::b, "snapmode", "");
    } catch (const Exited& e) {
        code = e.code;
    }
    EXPECT_EQ(err.finish(), "Name \"snapmode\" already registered\n");
    EXPECT_EQ(code, -1);
    // The refused registration must leave no entry behind; the first one stays.
    EXPECT_EQ(parser.options.size(), 1u);
}

TEST_F(ArgumentParserTest, HelpShowsEveryFormAndDefault)
{
    struct Vars {};
    // Targets are plain variables here, so their current values are the defaults that the help
    // prints.
    int32_t i = 7;
    std::array<int32_t, 2> ia{1, -2};
    std::vector<int32_t> il;
    float f = 1.5f;
    double da[2] = {0.25, -1};
    std::vector<double> dl{2};
    bool flag = true;
    std::string_view t = "abc";
    std::array<std::string_view, 2> ta{"a", "b"};
    std::vector<std::string_view> tl{"x"};
    std::string s = "s t";
    std::vector<std::string> sl{"p", "q"};
    std::vector<float> hidden{1};

    // The empty name makes the usage fall back to the program's own name from the argument vector,
    // "dodadar".
    ArgumentParser<Vars> parser("", "");
    parser.addOption(&i, "i", "I.");
    parser.addOption(&ia, "ia", "IA.");
    // The numbers after the flags are the smallest and largest count, and they decide the form
    // shown: 0 and 3 give "[:3]", 1 and 4 give "[1:4]", 2 alone gives "[2:]", and no bounds give
    // "[...]".
    parser.addOption(&il, "il", "IL.", 0, 0, 3);
    parser.addOption(&f, "f", "F.");
    parser.addOption(&da, "da", "DA.");
    parser.addOption(&dl, "dl", "DL.", 0, 1, 4);
    parser.addOption(&flag, "flag", "Flag.");
    parser.addOption(&t, "t", "T.");
    parser.addOption(&ta, "ta", "TA.");
    parser.addOption(&tl, "tl", "TL.");
    parser.addOption(&s, "s", "S.");
    parser.addOption(&sl, "sl", "SL.", 0, 2);
    parser.addOption(&hidden, "hidden", "Hidden.", P::HideDefault);

    // The leading line breaks surround the empty description. Floating-point defaults have six
    // decimals. The text forms differ in one blank: ta and tl print one after every element,
    // including the last, while sl puts it only between elements.
    const std::string expected_help = "\n\nOptional arguments:\n\n"
                                      "    -i <int>: I. (Default: 7)\n\n"
                                      "    -ia <int[2]>: IA. (Default: 1 -2)\n\n"
                                      "    -il <int[:3]>: IL. (Default: )\n\n"
                                      "    -f <float>: F. (Default: 1.500000)\n\n"
                                      "    -da <double[2]>: DA. (Default: 0.250000 -1.000000)\n\n"
                                      "    -dl <double[1:4]>: DL. (Default: 2.000000)\n\n"
                                      "    -flag: Flag. (Default: true)\n\n"
                                      "    -t <string>: T. (Default: abc)\n\n"
                                      "    -ta <string[2]>: TA. (Default: a b )\n\n"
                                      "    -tl <string[...]>: TL. (Default: x )\n\n"
                                      "    -s <string>: S. (Default: s t)\n\n"
                                      "    -sl <string[2:]>: SL. (Default: p q)\n\n"
                                      "    -hidden <float[...]>: Hidden.\n\n";
    // "usage: dodadar" is 14 wide; each broken line keeps the blank written before the item
    // that moved on.
    const std::string usage = "usage: dodadar [-i <int>] [-ia <int[2]>] [-il <int[:3]>] [-f <float>] \n"
                              "              [-da <double[2]>] [-dl <double[1:4]>] [-flag] [-t <string>] \n"
                              "              [-ta <string[2]>] [-tl <string[...]>] [-s <string>] \n"
                              "              [-sl <string[2:]>] [-hidden <float[...]>]\n\n";
    // Defaults must print with a decimal point under the German locale as well, so the same
    // expected text serves both rounds.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
        SCOPED_TRACE(locale);
        testsupport::ScopedLocale scoped(locale);
        ASSERT_TRUE(scoped.ok());
        const auto o = run(parser, {"-h"});
        EXPECT_EQ(o.exit_code, 1);
        EXPECT_EQ(o.out, usage + expected_help);
    }

    testsupport::CaptureFd out(1);
    // Called directly, printUsage returns to the caller. HideDefault applies here to all arguments
    // at once, and without an argument vector the usage has no program name to show.
    parser.printUsage(P::HideDefault, 0, nullptr);
    const std::string hidden_defaults = out.finish();
    EXPECT_EQ(hidden_defaults.find("(Default"), std::string::npos);
    EXPECT_EQ(hidden_defaults.substr(0, 26), "usage: [-i <int>] [-ia <in");
}

TEST_F(ArgumentParserTest, MemberDefaultsComeFromAFreshRecord)
{
    AllParser parser;
    // Both options are parsed before -h is reached, yet the help must show 5 and an empty text:
    // the defaults come from an untouched record, not from the one being filled.
    const auto o = run(parser, {"-i", "9", "-s", "given", "-h"});
    EXPECT_EQ(o.exit_code, 1);
    // An empty help text leaves the blank of ": " and the blank before the default.
    EXPECT_NE(o.out.find("    -i <int>:  (Default: 5)\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("    -s <string>:  (Default: )\n"), std::string::npos) << o.out;
    EXPECT_NE(o.out.find("    -da <double[3]>:  (Default: 0.000000 0.000000 0.000000)\n"), std::string::npos);
}

std::string repeat(const std::string& s, int n)
{
    std::string out;
    for (int k = 0; k < n; ++k)
        out += s;
    return out;
}

TEST_F(ArgumentParserTest, LongUsageAndHelpWrapAtEightyColumns)
{
    struct Values {
        bool a = false, b = false, c = false;
        int32_t x = 0, y = 0;
    };
    // The text starts at column 14, so six words with their blanks reach column 74 and a seventh
    // would end at 83. Later lines start at 12, where a seventh word would end at 81, so they also
    // hold six. That leaves two of the 20 words for the last line.
    const std::string help_x = repeat("abcdefghi ", 19) + "abcdefghi"; // 20 words
    const std::string help_y = repeat("abcdefghi ", 5) + "abcdefghi";  // ends at column 73
    ArgumentParser<Values> parser("tool", "");
    // Each flag takes 24 columns with its brackets and the blank before it: 11 grows to 35, then
    // 59, and the third would reach 83.
    parser.addOption(&Values::a, std::string_view("aaaaaaaaaaaaaaaaaaaa"), "");
    parser.addOption(&Values::b, std::string_view("bbbbbbbbbbbbbbbbbbbb"), "");
    parser.addOption(&Values::c, std::string_view("cccccccccccccccccccc"), "");
    parser.addOption(&Values::x, "x", help_x);
    // The text ends at column 73, and a blank plus the 12 characters of "(Default: 0)" would reach
    // 86, so the default moves to the next line as a whole.
    parser.addOption(&Values::y, "y", help_y);

    const auto o = run(parser, {"-h"});
    const std::string indent12(12, ' ');
    const std::string expected =
        // "usage: tool" is 11 wide; the third flag would end at column 83.
        "usage: tool [-aaaaaaaaaaaaaaaaaaaa] [-bbbbbbbbbbbbbbbbbbbb] \n"
        "           [-cccccccccccccccccccc] [-x <int>] [-y <int>]\n\n"
        "\n\nOptional arguments:\n\n"
        "    -aaaaaaaaaaaaaaaaaaaa:  (Default: false)\n\n"
        "    -bbbbbbbbbbbbbbbbbbbb:  (Default: false)\n\n"
        "    -cccccccccccccccccccc:  (Default: false)\n\n"
        // The help text starts at column 14 and goes on below the end of "    -x <int>".
        "    -x <int>: " + repeat("abcdefghi ", 6) + "\n" +
        indent12 + repeat("abcdefghi ", 6) + "\n" +
        indent12 + repeat("abcdefghi ", 6) + "\n" +
        indent12 + "abcdefghi abcdefghi (Default: 0)\n\n"
        // The default would pass column 80: the blank before it stays on the broken line.
        "    -y <int>: " + help_y + " \n" +
        indent12 + "(Default: 0)\n\n";
    EXPECT_EQ(o.out, expected);
}

} // namespace
