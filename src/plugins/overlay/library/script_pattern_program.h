#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace app {
class ScriptWorkMeter;
}

// A Lua pattern read once into a list of items, which the pattern machine then steps through
// (ScriptPatterns::Machine). Reading a pattern finds everything that does not depend on the
// subject: which bytes a class or set takes, which capture each ')' closes, whether a
// back-reference names a capture that is closed there, and where the pattern is malformed. The
// language reports a malformed part only when a match reaches it, so the list ends there with
// an error item.
namespace app::ScriptPatterns {

inline constexpr int MaxCaptures = 32;

// A set of bytes, one bit for each.
struct ByteSet {
    std::array<uint64_t, 4> words{};

    bool has(unsigned char c) const { return (words[c >> 6] >> (c & 63)) & 1; }
    void add(unsigned char c) { words[c >> 6] |= uint64_t(1) << (c & 63); }
    void addRange(unsigned char first, unsigned char last);
    void add(const ByteSet& other);
    void invert();
    // The only byte of a set of one, or -1.
    int single() const;
};

enum class Op : uint8_t {
    Byte,      // one byte (`byte`)
    Any,       // any byte
    Set,       // a byte of sets[index]
    Text,      // the `length` bytes at `index` of the pattern's text
    Open,      // capture `index` begins
    Close,     // capture `index` ends
    Position,  // capture `index` is the position
    Balance,   // %b: from `byte` to its balancing `other`
    Frontier,  // %f: between a byte not in sets[index] and one in it
    BackReference, // the text of closed capture `index` again
    Never,     // a back-reference to a position capture: it matches nothing
    EndOfSubject,  // '$' at the end
    Done,      // the end of the pattern: a match
    Error,     // a malformed part (`byte`: the PatternError; `other`: the digit of a bad capture index)
};

enum class Repeat : uint8_t {
    Once,
    Optional,  // ?
    Greedy,    // *
    OneOrMore, // +
    Lazy,      // -
};

enum class PatternError : uint8_t {
    EndsWithPercent,
    MissingBracket,
    BalanceArguments,
    FrontierBracket,
    CaptureIndex,
    PatternCapture,
    TooManyCaptures,
    TooComplex,
};

struct Item {
    Op op = Op::Done;
    Repeat repeat = Repeat::Once;
    uint8_t byte = 0;
    uint8_t other = 0;
    uint32_t index = 0;
    uint32_t length = 0;
};

// The message the language gives for a malformed part.
std::string errorMessage(const Item& error);

struct Program {
    // The pattern as read: a copy for a program that is kept, else the caller's string.
    std::string_view text;
    std::string ownText;
    // Read for gmatch, where a leading '^' is an ordinary character.
    bool forIterator = false;
    // A leading '^': matches begin only where the search begins.
    bool anchored = false;
    std::vector<Item> items;
    std::vector<ByteSet> sets;
    // The captures the pattern opens, in all.
    int captures = 0;
    // Every match begins with a byte of `lead` (when `hasLead`): the search skips the places
    // where none is.
    bool hasLead = false;
    ByteSet lead;
    // The lead's only byte, or -1.
    int leadByte = -1;
};

// A pattern longer than this is read for each call instead of being kept.
inline constexpr size_t LongestKeptPattern = 1024;
// Bounds of what a pattern is read into (its items and sets); a pattern that needs more is
// "too complex" where it passes them.
inline constexpr size_t MostItems = size_t(1) << 20;
inline constexpr size_t MostSets = size_t(1) << 16;

// Reads a pattern. A kept program owns a copy of its text; otherwise the text must outlive it.
std::unique_ptr<Program> readPattern(std::string_view pattern, bool forIterator, bool keep, ScriptWorkMeter& meter);

} // namespace app::ScriptPatterns
