#pragma once

// Command-line parser. Arguments are registered with a target (a member of the values record
// that parse() returns, or an outside variable) whose type gives the kind of value:
//
//     struct Options { bool snapmode = false; std::string path; };
//     ArgumentParser<Options> parser("OQ Dodadar 3.0", "Image capture and manual measurement.");
//     parser.addOption(&Options::snapmode, "snapmode", "Starts application in snap mode.");
//     parser.addOption(&Options::path, "path", "Path to temporary image directory.");
//     std::optional<Options> options = parser.parse(argc, argv);
//
// An option is given as its name behind any one character ("-path", "/path"); that first
// character is not compared. A flag is inverted each time it is given. A single value is the
// next argument, whatever it looks like. Help switches ("-h", "-help", "--help", "/?") print
// the usage and help text to standard output; errors go to standard error; both end the process
// with exit code 1 unless the flags say otherwise (a help switch ends it always).
//
// Names, help texts, the program name and the description are not copied: pass texts that
// outlive the parser (string literals).

#include "helper/message_buffer.h"

#include <array>
#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

enum class ArgumentKind : uint8_t {
    Int = 0,
    IntArray = 1,
    IntList = 2,
    Float = 3,
    FloatArray = 4,
    FloatList = 5,
    Double = 6,
    DoubleArray = 7,
    DoubleList = 8,
    Flag = 9,
    TextRef = 10,      // std::string_view into the argument vector
    TextRefArray = 11,
    TextRefList = 12,
    String = 13,       // std::string, a copy
    StringArray = 14,
    StringList = 15,
};

namespace argument_parser_detail {

// Kind, array size and element access of each target type.
template <class T>
struct Target {
    static constexpr bool supported = false;
};

template <class T, ArgumentKind K>
struct SingleTarget {
    static constexpr bool supported = true;
    static constexpr ArgumentKind kind = K;
    static constexpr size_t arraySize = 1;
    static void* address(T& t) { return &t; }
};
template <> struct Target<int32_t> : SingleTarget<int32_t, ArgumentKind::Int> {};
template <> struct Target<float> : SingleTarget<float, ArgumentKind::Float> {};
template <> struct Target<double> : SingleTarget<double, ArgumentKind::Double> {};
template <> struct Target<bool> : SingleTarget<bool, ArgumentKind::Flag> {};
template <> struct Target<std::string_view> : SingleTarget<std::string_view, ArgumentKind::TextRef> {};
template <> struct Target<std::string> : SingleTarget<std::string, ArgumentKind::String> {};

// Arrays are reached through their first element.
template <class E, size_t N>
struct Target<std::array<E, N>> {
    static constexpr bool supported = Target<E>::supported && Target<E>::kind != ArgumentKind::Flag && N >= 1 && N <= 10;
    static constexpr ArgumentKind kind = static_cast<ArgumentKind>(static_cast<int>(Target<E>::kind) + 1);
    static constexpr size_t arraySize = N;
    static void* address(std::array<E, N>& t) { return t.data(); }
};
template <class E, size_t N>
struct Target<E[N]> {
    static constexpr bool supported = Target<std::array<E, N>>::supported;
    static constexpr ArgumentKind kind = Target<std::array<E, N>>::kind;
    static constexpr size_t arraySize = N;
    static void* address(E (&t)[N]) { return &t[0]; }
};
// Lists are reached as the vector itself.
template <class E>
struct Target<std::vector<E>> {
    static constexpr bool supported = Target<E>::supported && Target<E>::kind != ArgumentKind::Flag;
    static constexpr ArgumentKind kind = static_cast<ArgumentKind>(static_cast<int>(Target<E>::kind) + 2);
    static constexpr size_t arraySize = 1;
    static void* address(std::vector<E>& t) { return &t; }
};

} // namespace argument_parser_detail

// The part of the parser that does not depend on the values record.
class ArgumentParserBase {
public:
    enum Flags : uint32_t {
        NoExit = 0x01,             // an error makes parse() return nothing instead of ending the process
        IgnoreUnrecognized = 0x02, // an argument that fits nothing is skipped silently
        NoHelpSwitches = 0x04,     // "-h", "-help", "--help" and "/?" are ordinary arguments
        HideDefault = 0x08,        // no default in the help text (parser-wide or per argument)
        Required = 0x10,           // required (every argument, or this one)
    };
    static constexpr uint64_t NoMaximum = ~uint64_t{0};

    struct Argument {
        // Where the value goes: an outside variable, or (memberBound) a member of the values
        // record, reached through member. Both give the element address of Target::address.
        bool memberBound = false;
        void* variable = nullptr;
        std::function<void*(void* values)> member;
        uint64_t minCount = 0;          // list kinds
        uint64_t maxCount = NoMaximum;  // list kinds; NoMaximum: none
        size_t arraySize = 1;           // array kinds
        ArgumentKind kind = ArgumentKind::Int;
        std::string_view name;
        std::string_view help;
        uint32_t flags = 0;
        bool positional = false;
        bool seen = false;

        void* target(void* values) const { return memberBound ? member(values) : variable; }
    };

    ArgumentParserBase(std::string_view programName, std::string_view description)
        : programName(programName), description(description)
    {
    }
    virtual ~ArgumentParserBase() = default;

    // Writes the usage line and the help text to standard output. argv may be null.
    void printUsage(uint32_t flags, int argc, const char* const* argv);

    // When condition is false: writes the message to standard error and ends the process with
    // exit code -1.
    static void requireUnique(bool condition, const char* format, ...) __attribute__((format(printf, 2, 3)));
    static void printError(const char* format, ...) __attribute__((format(printf, 1, 2)));
    static void printErrorList(const char* format, va_list args) __attribute__((format(printf, 1, 0)));

    // Adds one argument's usage form (as in the usage line, without the leading blank).
    static void formatArgument(const Argument& argument, uint32_t flags, MessageBuffer& buffer);

    std::string_view programName;
    std::string_view description;
    std::vector<Argument> options;
    std::vector<Argument> positionals;

protected:
    // Walks the arguments, storing into values; false on an error under NoExit (otherwise an
    // error ends the process).
    bool parseInto(int argc, const char* const* argv, uint32_t flags, void* values);
    void addArgument(Argument argument);
    // A values record as default-constructed, for the defaults in the help text.
    virtual void* defaultRecord() = 0;

private:
    void describeArgument(const Argument& argument, void* defaults, int usageIndent, MessageBuffer& usage,
        MessageBuffer& help, uint32_t flags);
    // The option an argument names, or null.
    Argument* findOption(std::string_view argument);
    // Converts and stores the values of one argument starting at argv[first]; on success next
    // is the index after the last one consumed.
    bool convert(Argument& argument, void* values, int argc, const char* const* argv, int first, int& next);
};

template <class Values>
class ArgumentParser : public ArgumentParserBase {
public:
    using ArgumentParserBase::ArgumentParserBase;

    // Registers an option bound to a member of the values record or to an outside variable.
    // minCount and maxCount bound the number of values of a list.
    template <class T>
    void addOption(T Values::*member, std::string_view name, std::string_view help, uint32_t flags = 0,
        uint64_t minCount = 0, uint64_t maxCount = NoMaximum)
    {
        add<T>(bindMember(member), nullptr, name, help, flags, minCount, maxCount, false);
    }
    template <class T>
    void addOption(T* variable, std::string_view name, std::string_view help, uint32_t flags = 0,
        uint64_t minCount = 0, uint64_t maxCount = NoMaximum)
    {
        add<T>({}, variable, name, help, flags, minCount, maxCount, false);
    }
    // A positional takes its values from the arguments that name no option, in registration
    // order; a flag cannot be one (it would take no argument).
    template <class T>
    void addPositional(T Values::*member, std::string_view name, std::string_view help, uint32_t flags = 0,
        uint64_t minCount = 0, uint64_t maxCount = NoMaximum)
    {
        static_assert(!std::is_same_v<T, bool>, "a positional cannot be a flag");
        add<T>(bindMember(member), nullptr, name, help, flags, minCount, maxCount, true);
    }
    template <class T>
    void addPositional(T* variable, std::string_view name, std::string_view help, uint32_t flags = 0,
        uint64_t minCount = 0, uint64_t maxCount = NoMaximum)
    {
        static_assert(!std::is_same_v<T, bool>, "a positional cannot be a flag");
        add<T>({}, variable, name, help, flags, minCount, maxCount, true);
    }

    // The filled values record, or nothing after an error under NoExit. argv[0] is the
    // program, not an argument.
    std::optional<Values> parse(int argc, const char* const* argv, uint32_t flags = 0)
    {
        Values values{};
        if (!parseInto(argc, argv, flags, &values))
            return std::nullopt;
        return values;
    }

private:
    template <class T>
    static std::function<void*(void*)> bindMember(T Values::*member)
    {
        return [member](void* values) -> void* {
            return argument_parser_detail::Target<T>::address(static_cast<Values*>(values)->*member);
        };
    }

    template <class T>
    void add(std::function<void*(void*)> member, T* variable, std::string_view name, std::string_view help,
        uint32_t flags, uint64_t minCount, uint64_t maxCount, bool positional)
    {
        using Traits = argument_parser_detail::Target<T>;
        static_assert(Traits::supported, "an argument's target is int32_t, float, double, bool, std::string_view or "
                                         "std::string, an array of 1 to 10 of them or a std::vector of them");
        Argument a;
        a.memberBound = static_cast<bool>(member);
        a.member = std::move(member);
        a.variable = variable ? Traits::address(*variable) : nullptr;
        a.kind = Traits::kind;
        a.arraySize = Traits::arraySize;
        a.minCount = minCount;
        a.maxCount = maxCount;
        a.name = name;
        a.help = help;
        a.flags = flags;
        a.positional = positional;
        addArgument(std::move(a));
    }

    void* defaultRecord() override
    {
        static Values defaults{};
        return &defaults;
    }
};

namespace helper::test_seams {
// Replaces the parser's std::exit: the hook receives the exit code and must not return (tests
// throw); nullptr puts std::exit back. Output still goes to standard output and error.
using exit_hook = void (*)(int code);
void set_parser_exit(exit_hook hook);
} // namespace helper::test_seams
