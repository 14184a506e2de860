#pragma once

#include "plugins/overlay/library/script_pattern_program.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace app {
class ScriptWorkMeter;
}

// Matches a read pattern (ScriptPatterns::Program) against a subject. The machine steps through
// the items; where an item leaves a choice (?, *, +, -), it notes the other ways on a stack of
// its own and, when the rest of the pattern fails, takes the latest of them, in the order the
// language tries them. Nothing nests on the thread's stack, however long the pattern; the stack
// of choices is bounded (a pattern that needs more is "too complex"), and the work is counted
// on the script's meter, which stops the script when its time is up.
namespace app::ScriptPatterns {

inline constexpr size_t NoMatch = size_t(-1);
// Choices open at once, at most.
inline constexpr size_t MostChoices = size_t(1) << 16;

// A capture of the last match. A match sets every capture of the pattern (each item is on the
// way to the end of the pattern), so they are left unset until then.
struct Capture {
    static constexpr ptrdiff_t Unfinished = -1;
    static constexpr ptrdiff_t IsPosition = -2;
    size_t start;
    ptrdiff_t length;
};

class Machine {
public:
    Machine(const Program& program, std::string_view subject, ScriptWorkMeter& meter);
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // The end of a match that begins at `start` (at most the subject's size), or NoMatch.
    size_t matchAt(size_t start);
    // The first place from `from` on where a match may begin: `from` itself unless the pattern
    // has a lead, else the first byte of it (NoMatch when there is none).
    size_t candidate(size_t from);
    // The first match that begins at `from` or after (only at `from` for an anchored pattern);
    // its end, and its start in `start`.
    size_t search(size_t from, size_t& start);

    // The captures of the last match: as many as the pattern has.
    int captureCount() const { return program.captures; }
    const Capture& capture(int index) const { return caps[static_cast<size_t>(index)]; }

    std::string_view subject() const { return {reinterpret_cast<const char*>(s), n}; }

private:
    enum class Way : uint8_t {
        Skip,    // ? taken: the rest without the byte
        Shorter, // * or +: the rest after one byte fewer of the run
        Longer,  // -: the rest after one byte more
    };
    struct Choice {
        Way way;
        uint32_t item;
        size_t at;
        size_t least; // Shorter: the shortest run
    };

    bool takes(const Item& item, unsigned char c) const;
    template <class Test>
    size_t runLength(size_t from, Test test);
    template <class Test>
    bool single(const Item& item, size_t& at, uint32_t& pc, Test test);
    void push(Way way, uint32_t item, size_t at, size_t least = 0);
    // Takes the latest choice; false when none is left.
    bool backtrack(size_t& at, uint32_t& pc);
    size_t balanceEnd(const Item& item, size_t at);
    [[noreturn]] void raise(const Item& error);

    const Program& program;
    const unsigned char* s;
    size_t n;
    ScriptWorkMeter& meter;
    std::array<Capture, MaxCaptures> caps;

    // The choices: a few in place, more on the heap.
    static constexpr size_t InPlace = 16;
    std::array<Choice, InPlace> inPlace;
    std::unique_ptr<Choice[]> onHeap;
    Choice* choices = inPlace.data();
    size_t depth = 0;
    size_t room = InPlace;
};

} // namespace app::ScriptPatterns
