/*
 * Turns a command line into typed values and prints the usage, help and error texts. Registration
 * fills two lists, options and positionals; parseInto then walks the arguments, lets findOption
 * claim each by name, hands the others to the positionals in order and has convert write values
 * through untyped pointers. The ArgumentKind number holds this together: it decides what type a
 * target pointer is cast to, so it must match the variable behind that pointer. Required arguments
 * are checked after the walk, through the seen marks that convert leaves. The process is ended
 * through exitProcess, where a process-wide hook can step in.
 */
#include "helper/argument_parser.h"

#include "helper/text.h"

#include <fmt/format.h>

#include <atomic>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>

namespace {

using Argument = ArgumentParserBase::Argument;

// Shared by all parsers of the process; null means that std::exit is used.
std::atomic<helper::test_seams::exit_hook> g_exit_hook{nullptr};

// Callers rely on this not returning: no code after a call handles that case. A hook leaves by
// throwing, and one that does return falls through to std::exit.
[[noreturn]] void exitProcess(int code)
{
    // std::exit would flush by itself, but a hook that throws skips it, and the help text would
    // then still sit in the buffer.
    std::fflush(stdout);
    // Loaded once, so the pointer tested is the pointer called even if another thread swaps the
    // hook in between.
    if (auto hook = g_exit_hook.load())
        hook(code);
    std::exit(code);
}

// printf's "%.*s" takes its precision as an int, and a string_view need not end in a null
// character, so names and texts are printed with this length.
int length(std::string_view s)
{
    return static_cast<int>(s.size());
}

// The single kind that an array or list kind holds (the kind itself for single kinds).
ArgumentKind singleKind(ArgumentKind kind)
{
    // Relies on the enum's numbering: each single kind is followed by its array and its list kind,
    // in groups of three. Flag stands alone at 9 and shifts the groups after it, so the two sides
    // need separate arithmetic. A new kind must keep this pattern.
    const int k = static_cast<int>(kind);
    if (kind == ArgumentKind::Flag)
        return kind;
    // FloatList is 5: 5 - 5 % 3 gives 3, Float.
    if (k < static_cast<int>(ArgumentKind::Flag))
        return static_cast<ArgumentKind>(k - k % 3);
    const int first = static_cast<int>(ArgumentKind::TextRef);
    // StringArray is 14: (14 - 10) / 3 * 3 is 3, and 10 + 3 gives 13, String.
    return static_cast<ArgumentKind>(first + (k - first) / 3 * 3);
}

enum class Shape { Single, Array, List, Flag };

Shape shapeOf(ArgumentKind kind)
{
    if (kind == ArgumentKind::Flag)
        return Shape::Flag;
    // The distance from the single kind is 0, 1 or 2 for single, array and list; IntList (2) minus
    // Int (0) gives 2, a list.
    const int offset = static_cast<int>(kind) - static_cast<int>(singleKind(kind));
    return offset == 0 ? Shape::Single : offset == 1 ? Shape::Array : Shape::List;
}

// Both text kinds read "string", as the user need not know whether the value is copied. A flag has
// no value part, so it gets an empty word.
const char* typeWord(ArgumentKind kind)
{
    switch (singleKind(kind)) {
    case ArgumentKind::Int:
        return "int";
    case ArgumentKind::Float:
        return "float";
    case ArgumentKind::Double:
        return "double";
    case ArgumentKind::TextRef:
    case ArgumentKind::String:
        return "string";
    default:
        return "";
    }
}

// The bit counts from either side: given to parse it makes every argument required, given at
// registration just this one.
bool isRequired(const Argument& a, uint32_t flags)
{
    return ((flags | a.flags) & ArgumentParserBase::Required) != 0;
}

std::string vformat(const char* format, ...) __attribute__((format(printf, 1, 2)));
std::string vformat(const char* format, ...)
{
    // Formats twice: the first pass measures, the second writes. A va_list is used up by one pass,
    // hence the copy. A negative count (a formatting error) or zero gives an empty string.
    va_list args;
    va_start(args, format);
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(nullptr, 0, format, copy);
    va_end(copy);
    std::string out;
    if (n > 0) {
        // vsnprintf also writes a terminating null, so the string is one longer for the call and
        // is cut back afterwards.
        out.resize(static_cast<size_t>(n) + 1);
        std::vsnprintf(out.data(), out.size(), format, args);
        out.resize(static_cast<size_t>(n));
    }
    va_end(args);
    return out;
}

// The usage form: open bracket, dash, name, the value part, close bracket. Without brackets it
// is the help form.
std::string form(const Argument& a, const char* open, const char* close)
{
    const char* dash = a.positional ? "" : "-";
    const int n = length(a.name);
    const char* name = a.name.data();
    const char* type = typeWord(a.kind);
    switch (shapeOf(a.kind)) {
    case Shape::Flag:
        return vformat("%s%s%.*s%s", open, dash, n, name, close);
    case Shape::Single:
        return vformat("%s%s%.*s <%s>%s", open, dash, n, name, type, close);
    case Shape::Array:
        return vformat("%s%s%.*s <%s[%zu]>%s", open, dash, n, name, type, a.arraySize, close);
    case Shape::List: {
        // A bound is shown when it restricts something: 2 to 5 ints read "<int[2:5]>", at least 2
        // "<int[2:]>", at most 5 "<int[:5]>", and no bounds "<int[...]>".
        const bool hasMax = a.maxCount != ArgumentParserBase::NoMaximum;
        const size_t m = static_cast<size_t>(a.minCount);
        const size_t M = static_cast<size_t>(a.maxCount);
        if (m > 0 && hasMax)
            return vformat("%s%s%.*s <%s[%zu:%zu]>%s", open, dash, n, name, type, m, M, close);
        if (m > 0)
            return vformat("%s%s%.*s <%s[%zu:]>%s", open, dash, n, name, type, m, close);
        if (hasMax)
            return vformat("%s%s%.*s <%s[:%zu]>%s", open, dash, n, name, type, M, close);
        return vformat("%s%s%.*s <%s[...]>%s", open, dash, n, name, type, close);
    }
    }
    return {};
}

std::string formatNumber(int32_t v)
{
    return fmt::format("{}", v);
}
// "%f", but never with the user's decimal separator.
std::string formatNumber(float v)
{
    return fmt::format("{:f}", static_cast<double>(v));
}
// fmt ignores the locale unless asked, so 0.5 reads "0.500000" on every system.
std::string formatNumber(double v)
{
    return fmt::format("{:f}", v);
}

// Values separated by one blank.
template <class E>
void appendNumbers(MessageBuffer& b, const E* values, size_t count)
{
    for (size_t i = 0; i < count; ++i) {
        const std::string s = formatNumber(values[i]);
        b.append("%s%s", i ? " " : "", s.c_str());
    }
}

// S is std::string or std::string_view; both convert to the view used here without copying the
// text. With blankAfterEach the last text is followed by a blank too: "a b " instead of "a b".
template <class S>
void appendTexts(MessageBuffer& b, const S* texts, size_t count, bool blankAfterEach)
{
    for (size_t i = 0; i < count; ++i) {
        const std::string_view t = texts[i];
        if (blankAfterEach)
            b.append("%.*s ", length(t), t.data());
        else
            b.append("%s%.*s", i ? " " : "", length(t), t.data());
    }
}

// The default text of an argument whose current value is at target.
void appendDefault(MessageBuffer& b, ArgumentKind kind, size_t arraySize, const void* target)
{
    // The casts mirror Target::address: singles and arrays arrive as a pointer to the first
    // element, lists as a pointer to the vector. Single kinds have arraySize 1, so they share the
    // array code; for lists the vector's own size counts and arraySize is ignored.
    switch (kind) {
    case ArgumentKind::Int:
    case ArgumentKind::IntArray:
        return appendNumbers(b, static_cast<const int32_t*>(target), arraySize);
    case ArgumentKind::IntList: {
        const auto& v = *static_cast<const std::vector<int32_t>*>(target);
        return appendNumbers(b, v.data(), v.size());
    }
    case ArgumentKind::Float:
    case ArgumentKind::FloatArray:
        return appendNumbers(b, static_cast<const float*>(target), arraySize);
    case ArgumentKind::FloatList: {
        const auto& v = *static_cast<const std::vector<float>*>(target);
        return appendNumbers(b, v.data(), v.size());
    }
    case ArgumentKind::Double:
    case ArgumentKind::DoubleArray:
        return appendNumbers(b, static_cast<const double*>(target), arraySize);
    case ArgumentKind::DoubleList: {
        const auto& v = *static_cast<const std::vector<double>*>(target);
        return appendNumbers(b, v.data(), v.size());
    }
    case ArgumentKind::Flag:
        return b.append("%s", *static_cast<const bool*>(target) ? "true" : "false");
    case ArgumentKind::TextRef:
        return appendTexts(b, static_cast<const std::string_view*>(target), 1, false);
    case ArgumentKind::TextRefArray:
        return appendTexts(b, static_cast<const std::string_view*>(target), arraySize, true);
    case ArgumentKind::TextRefList: {
        const auto& v = *static_cast<const std::vector<std::string_view>*>(target);
        return appendTexts(b, v.data(), v.size(), true);
    }
    case ArgumentKind::String:
    case ArgumentKind::StringArray:
        return appendTexts(b, static_cast<const std::string*>(target), arraySize, false);
    case ArgumentKind::StringList: {
        const auto& v = *static_cast<const std::vector<std::string>*>(target);
        return appendTexts(b, v.data(), v.size(), false);
    }
    }
}

// One value of a single kind, as the list kinds accept it: an int needs a digit, a float or a
// double must not come out as positive infinity.
struct Converted {
    // Just the number field that belongs to the converted kind is filled; the others stay 0. Text
    // kinds use none of them, since storing takes the original text.
    bool ok = false;
    int32_t i = 0;
    float f = 0;
    double d = 0;
};

Converted convertValue(ArgumentKind single, const char* text)
{
    Converted c;
    switch (single) {
    case ArgumentKind::Int: {
        size_t used = 0;
        // The count of characters used tells a real 0 from a text without a number, as both may
        // yield the value 0.
        const long long v = helper::parse_integer_c(text, &used);
        c.ok = used > 0;
        // Saturate at the 32-bit limits.
        c.i = static_cast<int32_t>(v < INT32_MIN ? INT32_MIN : v > INT32_MAX ? INT32_MAX : v);
        break;
    }
    case ArgumentKind::Float:
        c.f = helper::parse_float_c(text);
        c.ok = c.f != std::numeric_limits<float>::infinity();
        break;
    case ArgumentKind::Double:
        c.d = helper::parse_double_c(text);
        c.ok = c.d != std::numeric_limits<double>::infinity();
        break;
    default:
        // A text is accepted as it stands, even when empty.
        c.ok = true;
        break;
    }
    return c;
}

// Stores one value of a single kind at element index of an array (or a single target).
void storeElement(ArgumentKind single, void* target, size_t index, const Converted& c, const char* text)
{
    switch (single) {
    case ArgumentKind::Int:
        static_cast<int32_t*>(target)[index] = c.i;
        break;
    case ArgumentKind::Float:
        static_cast<float*>(target)[index] = c.f;
        break;
    case ArgumentKind::Double:
        static_cast<double*>(target)[index] = c.d;
        break;
    case ArgumentKind::TextRef:
        // Stores a view, not a copy: the argument vector must outlive the values record. The
        // String case below copies instead.
        static_cast<std::string_view*>(target)[index] = text;
        break;
    case ArgumentKind::String:
        static_cast<std::string*>(target)[index] = text;
        break;
    default:
        break;
    }
}

// The cast must name the exact element type, since the vector is reached through a void pointer;
// single has to come from singleKind of the same argument.
void clearList(ArgumentKind single, void* target)
{
    switch (single) {
    case ArgumentKind::Int:
        return static_cast<std::vector<int32_t>*>(target)->clear();
    case ArgumentKind::Float:
        return static_cast<std::vector<float>*>(target)->clear();
    case ArgumentKind::Double:
        return static_cast<std::vector<double>*>(target)->clear();
    case ArgumentKind::TextRef:
        return static_cast<std::vector<std::string_view>*>(target)->clear();
    case ArgumentKind::String:
        return static_cast<std::vector<std::string>*>(target)->clear();
    default:
        return;
    }
}

// Counterpart of storeElement for lists, where the target is the vector and not its first element.
// TextRef lists likewise keep views into the argument vector.
void pushList(ArgumentKind single, void* target, const Converted& c, const char* text)
{
    switch (single) {
    case ArgumentKind::Int:
        return static_cast<std::vector<int32_t>*>(target)->push_back(c.i);
    case ArgumentKind::Float:
        return static_cast<std::vector<float>*>(target)->push_back(c.f);
    case ArgumentKind::Double:
        return static_cast<std::vector<double>*>(target)->push_back(c.d);
    case ArgumentKind::TextRef:
        return static_cast<std::vector<std::string_view>*>(target)->push_back(text);
    case ArgumentKind::String:
        return static_cast<std::vector<std::string>*>(target)->push_back(text);
    default:
        return;
    }
}

// Converts one value of a single kind for a single or array target, writing the kind's message
// when it is missing or cannot be converted.
bool convertOne(const Argument& a, ArgumentKind single, void* target, size_t index, int argc,
    const char* const* argv, int at)
{
    const int n = length(a.name);
    const char* name = a.name.data();
    // Reached when the command line ends too early, as with "-size 3" for an array of two: index 0
    // is stored, then index 1 finds no argument.
    if (at >= argc) {
        switch (single) {
        case ArgumentKind::Int:
            ArgumentParserBase::printError("\"%.*s\" expected an int value\n", n, name);
            break;
        case ArgumentKind::Float:
            ArgumentParserBase::printError("\"%.*s\" expected a float value\n", n, name);
            break;
        case ArgumentKind::Double:
            ArgumentParserBase::printError("\"%.*s\" expected a double value\n", n, name);
            break;
        default:
            ArgumentParserBase::printError("\"%.*s\" expected a string value\n", n, name);
            break;
        }
        return false;
    }
    const char* text = argv[at];
    const Converted c = convertValue(single, text);
    // Nothing is stored for a value that fails, but array elements converted before it have
    // already been overwritten.
    if (!c.ok) {
        const int tn = length(text);
        switch (single) {
        case ArgumentKind::Int:
            ArgumentParserBase::printError(
                "\"%.*s\" expected a string representing an int but instead found \"%.*s\"\n", n, name, tn, text);
            break;
        case ArgumentKind::Float:
            ArgumentParserBase::printError("\"%.*s\" float value \"%.*s\" out of range\n", n, name, tn, text);
            break;
        case ArgumentKind::Double:
            ArgumentParserBase::printError("\"%.*s\" double value \"%.*s\" out of range\n", n, name, tn, text);
            break;
        default:
            break;
        }
        return false;
    }
    storeElement(single, target, index, c, text);
    return true;
}

// Whole, case-sensitive matches. Unlike option names, the first character counts here: "/h" is no
// help switch and can name an option "h".
bool isHelpSwitch(std::string_view a)
{
    return a == "-h" || a == "-help" || a == "--help" || a == "/?";
}

} // namespace

// For mistakes in the program's own registrations, found at start-up. It ends the process whatever
// flags parse is given later, with -1 where a bad command line gives 1.
void ArgumentParserBase::requireUnique(bool condition, const char* format, ...)
{
    if (condition)
        return;
    va_list args;
    va_start(args, format);
    printErrorList(format, args);
    va_end(args);
    exitProcess(-1);
}

void ArgumentParserBase::printError(const char* format, ...)
{
    va_list args;
    va_start(args, format);
    printErrorList(format, args);
    va_end(args);
}

// Uses up args; the caller still owns the list and calls va_end.
void ArgumentParserBase::printErrorList(const char* format, va_list args)
{
    std::vfprintf(stderr, format, args);
}

void ArgumentParserBase::addArgument(Argument argument)
{
    // Options must be told apart by name; positionals only show their names in the help.
    const auto& list = argument.positional ? positionals : options;
    // The check runs before the argument is moved into its list, because the message needs its
    // name. On a duplicate requireUnique does not return, so the list keeps names unique.
    bool unique = true;
    for (const auto& a : list)
        unique = unique && a.name != argument.name;
    requireUnique(unique, "Name \"%.*s\" already registered\n", length(argument.name), argument.name.data());
    (argument.positional ? positionals : options).push_back(std::move(argument));
}

// The pointer leads into the options vector and is valid until the next registration, which may
// move the elements.
Argument* ArgumentParserBase::findOption(std::string_view argument)
{
    // The first character (the dash, a slash or anything else) is not compared.
    if (argument.empty())
        return nullptr;
    // For "-path" this is "path". A lone "-" leaves an empty name, which matches no option with a
    // real name.
    const std::string_view name = argument.substr(1);
    for (auto& o : options)
        if (o.name == name)
            return &o;
    return nullptr;
}

// On failure next is left alone and seen stays unset, but the target may already have changed.
bool ArgumentParserBase::convert(Argument& a, void* values, int argc, const char* const* argv, int first, int& next)
{
    void* target = a.target(values);
    const ArgumentKind single = singleKind(a.kind);
    switch (shapeOf(a.kind)) {
    // Inverting means that a flag whose default is true is switched off by giving it, and that
    // giving it twice restores the default. It consumes no value.
    case Shape::Flag:
        *static_cast<bool*>(target) = !*static_cast<bool*>(target);
        next = first;
        break;
    case Shape::Single:
        if (!convertOne(a, single, target, 0, argc, argv, first))
            return false;
        next = first + 1;
        break;
    case Shape::Array:
        // Takes exactly arraySize arguments without looking for option names, so negative numbers
        // and texts starting with a dash are accepted as values.
        for (size_t k = 0; k < a.arraySize; ++k)
            if (!convertOne(a, single, target, k, argc, argv, first + static_cast<int>(k)))
                return false;
        next = first + static_cast<int>(a.arraySize);
        break;
    case Shape::List: {
        // Drops the default values, and also those of an earlier occurrence: when a list option is
        // given twice, the last one counts.
        clearList(single, target);
        int at = first;
        // The list ends at the first argument that names an option or does not convert. That
        // argument is not consumed, so parseInto looks at it next. Text values all convert, so a
        // text list runs on to the next option and takes even "-h" as a value.
        while (at < argc && !findOption(argv[at])) {
            const Converted c = convertValue(single, argv[at]);
            if (!c.ok)
                break;
            pushList(single, target, c, argv[at]);
            ++at;
        }
        const size_t count = static_cast<size_t>(at - first);
        const int n = length(a.name);
        if (count < a.minCount) {
            printError("\"%.*s\" expected at least %zu arguments but only found %zu\n", n, a.name.data(),
                static_cast<size_t>(a.minCount), count);
            return false;
        }
        // Surplus values are an error and are not passed on to the next positional. NoMaximum is
        // the largest 64-bit number, so no count exceeds it.
        if (count > a.maxCount) {
            printError("\"%.*s\" expected at most %zu arguments but found %zu\n", n, a.name.data(),
                static_cast<size_t>(a.maxCount), count);
            return false;
        }
        next = at;
        break;
    }
    }
    // Set after every value was converted; the check for required arguments in parseInto reads it.
    a.seen = true;
    return true;
}

bool ArgumentParserBase::parseInto(int argc, const char* const* argv, uint32_t flags, void* values)
{
    // Shared end of the error paths, called after the message is written: returns false under
    // NoExit, otherwise ends the process with code 1.
    auto fail = [flags] {
        if (!(flags & NoExit))
            exitProcess(1);
        return false;
    };

    size_t nextPositional = 0;
    int i = 1;
    while (i < argc) {
        const std::string_view arg = argv[i];
        // Tested before the options, so "-h" shows the help even if an option "h" exists, unless
        // NoHelpSwitches is set. Arguments consumed as values by convert do not pass through here:
        // "-path -h" stores "-h".
        if (!(flags & NoHelpSwitches) && isHelpSwitch(arg)) {
            printUsage(flags, argc, argv);
            exitProcess(1);
        }
        // Option names win over positionals: a positional value whose text after its first
        // character equals an option name is taken as that option.
        Argument* taken = findOption(arg);
        int first = i + 1;
        if (!taken) {
            if (nextPositional < positionals.size()) {
                // Each positional is used once. Its value is the argument itself, so conversion
                // starts at i, whereas an option's values start behind its name.
                taken = &positionals[nextPositional++];
                first = i;
            } else if (flags & IgnoreUnrecognized) {
                ++i;
                continue;
            } else {
                printError("Unrecognized argument \"%.*s\"\n", length(arg), arg.data());
                return fail();
            }
        }
        int next = first;
        if (!convert(*taken, values, argc, argv, first, next))
            return fail();
        // A positional list that accepts no value and has no minimum leaves i unchanged. The loop
        // still ends, because nextPositional has moved on: with an int list followed by a string,
        // "a.png" leaves the list empty and then goes to the string.
        i = next;
    }

    MessageBuffer missing(4096);
    missing.append("Missing required arguments:\n\n");
    // Needed because the buffer already holds its heading and so cannot tell by its length whether
    // something is missing.
    bool anyMissing = false;
    for (const auto* list : {&positionals, &options}) {
        for (const auto& a : *list) {
            if (isRequired(a, flags) && !a.seen) {
                missing.append("    ");
                formatArgument(a, flags, missing);
                missing.append("\n");
                anyMissing = true;
            }
        }
    }
    if (anyMissing) {
        // Without the arguments the usage line cannot fall back on argv[0]; it shows the
        // registered program name or none.
        printUsage(flags, 0, nullptr);
        // Standard output is buffered apart from standard error; flushing first keeps the usage
        // above the error on a shared terminal.
        std::fflush(stdout);
        std::fprintf(stderr, "%.*s\n", missing.length(), missing.text().data());
        return fail();
    }
    return true;
}

// Square brackets mark what may be left out, so a required argument is shown without them.
void ArgumentParserBase::formatArgument(const Argument& argument, uint32_t flags, MessageBuffer& buffer)
{
    const bool required = isRequired(argument, flags);
    const std::string text = form(argument, required ? "" : "[", required ? "" : "]");
    buffer.append("%s", text.c_str());
}

// Adds one argument to both texts, so that a single pass over the lists fills the usage line and
// the help. The caller prints them one after the other.
void ArgumentParserBase::describeArgument(const Argument& a, void* defaults, int usageIndent, MessageBuffer& usage,
    MessageBuffer& help, uint32_t flags)
{
    const bool required = isRequired(a, flags);

    usage.append(" ");
    const std::string usageForm = form(a, required ? "" : "[", required ? "" : "]");
    usage.appendWrapped(usageIndent, "%s", usageForm.c_str());

    help.append("    ");
    const std::string helpForm = form(a, "", "");
    help.appendWrapped(0, "%s", helpForm.c_str());
    // The four blanks plus the form's length: "-path <string>" has 14 characters, so the
    // description is wrapped with an indent of 18.
    const int helpIndent = 4 + length(helpForm);

    MessageBuffer defaultText(64);
    // Member-bound arguments show the default-constructed record's value, outside variables
    // their current one.
    appendDefault(defaultText, a.kind, a.arraySize, a.target(defaults));

    if (required)
        help.appendWrapped(helpIndent, " (Required): ");
    else
        help.append(": ");
    help.appendParagraph(helpIndent, a.help.data(), a.help.size());
    // As with Required, the bit works for the whole parser or for a single argument.
    if (!((flags | a.flags) & HideDefault)) {
        help.append(" ");
        help.appendWrapped(helpIndent, "(Default: %.*s)", defaultText.length(), defaultText.text().data());
    }
    help.append("\n\n");
}

void ArgumentParserBase::printUsage(uint32_t flags, int argc, const char* const* argv)
{
    MessageBuffer usage(4096);
    MessageBuffer help(4096);

    // The registered name comes first, then argv[0]. argv is tested before it is read, since
    // parseInto passes null.
    if (!programName.empty())
        usage.append("usage: %.*s", length(programName), programName.data());
    else if (argv && argc > 0 && argv[0])
        usage.append("usage: %s", argv[0]);
    else
        usage.append("usage:");
    // Measured before any argument is added, so wrapped usage lines get the width of the opening
    // as indent: "usage: tool" gives 11.
    const int usageIndent = usage.length();

    help.appendParagraph(0, description.data(), description.size());
    help.append("\n\n");

    // Not the record being parsed: the help shows the original member defaults even when earlier
    // arguments have already changed values.
    void* defaults = defaultRecord();
    if (!positionals.empty()) {
        help.append("Positional arguments:\n\n");
        for (const auto& a : positionals)
            describeArgument(a, defaults, usageIndent, usage, help, flags);
    }
    if (!options.empty()) {
        help.append("Optional arguments:\n\n");
        for (const auto& a : options)
            describeArgument(a, defaults, usageIndent, usage, help, flags);
    }

    // The length is passed as a precision, and the text is an argument rather than the format, so
    // a percent sign in a help text is printed as it is.
    std::printf("%.*s\n\n", usage.length(), usage.text().data());
    std::printf("%.*s", help.length(), help.text().data());
    std::fflush(stdout);
}

namespace helper::test_seams {
// Takes effect for every parser in the process and stays until replaced, so a test has to put
// nullptr back when it is done.
void set_parser_exit(exit_hook hook)
{
    g_exit_hook.store(hook);
}
} // namespace helper::test_seams
