/*
 * Runs a read pattern over a subject. `search` asks `candidate` for each place worth trying, and
 * `matchAt` walks the items from there with two cursors: `at` in the subject and `pc` in the item
 * list. Items that take single bytes go through `single`, which notes their other ways with
 * `push`; when an item fails, `backtrack` sets both cursors from the latest note. Each attempt
 * drops the notes of the one before, but captures are overwritten in place, so they mean something
 * only after a success.
 */
#include "plugins/overlay/library/script_pattern_machine.h"

#include "plugins/overlay/host/script_work_meter.h"

#include <lua.hpp>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <type_traits>

namespace app::ScriptPatterns {

namespace {

// A type of its own rather than a lambda, so that `runLength` can recognise the test for '.' at
// compile time and skip the byte loop.
struct AnyByte {
    bool operator()(unsigned char) const { return true; }
};

} // namespace

// Keeps references to the program and the meter and a pointer to the subject's bytes: all three
// must outlive the machine.
Machine::Machine(const Program& program, std::string_view subject, ScriptWorkMeter& meter)
    : program(program), s(reinterpret_cast<const unsigned char*>(subject.data())), n(subject.size()), meter(meter)
{
}

// Used by `backtrack` to lengthen a lazy item. `single` notes those for Byte, Any and Set alone,
// so the default case is Any.
bool Machine::takes(const Item& item, unsigned char c) const
{
    switch (item.op) {
    case Op::Byte:
        return c == item.byte;
    case Op::Set:
        return program.sets[item.index].has(c);
    default:
        return true;
    }
}

// Measures how many bytes from `from` on pass the test, without moving a cursor. A scan is charged
// by its length; the any-byte case scans nothing and charges nothing.
template <class Test>
size_t Machine::runLength(size_t from, Test test)
{
    // A run of any byte is the rest of the subject.
    if constexpr (std::is_same_v<Test, AnyByte>)
        return n - from;
    size_t end = from;
    while (end < n && test(s[end]))
        ++end;
    meter.spend(end - from);
    return end - from;
}

// The room grows fourfold from 16 (64, 256 and so on) up to 65536; a push beyond that raises the
// error.
void Machine::push(Way way, uint32_t item, size_t at, size_t least)
{
    if (depth == room) {
        if (room == MostChoices)
            luaL_error(meter.state(), "pattern too complex");
        const size_t bigger = std::min(room * 4, MostChoices);
        auto grown = std::make_unique_for_overwrite<Choice[]>(bigger);
        std::copy(choices, choices + depth, grown.get());
        // This frees the former heap block, if there was one, so the copy has to come before it
        // and `choices` must be pointed at the new block after it.
        onHeap = std::move(grown);
        choices = onHeap.get();
        room = bigger;
    }
    choices[depth++] = Choice{way, item, at, least};
}

// One item that takes single bytes, with its repetition; false when it fails here.
template <class Test>
bool Machine::single(const Item& item, size_t& at, uint32_t& pc, Test test)
{
    // Just before the end of the pattern, the first way is a match: the others need no note.
    const bool last = program.items[pc + 1].op == Op::Done;
    // `at` and `pc` change only on success. The look at the next item stays inside the list,
    // because the list ends with Done or Error and not with an item of this kind.
    switch (item.repeat) {
    case Repeat::Once:
        if (at < n && test(s[at])) {
            ++at;
            ++pc;
            return true;
        }
        return false;
    case Repeat::Optional:
        if (at < n && test(s[at])) {
            if (!last)
                push(Way::Skip, pc + 1, at);
            ++at;
        }
        ++pc;
        return true;
    case Repeat::Greedy:
    case Repeat::OneOrMore: {
        const size_t run = runLength(at, test);
        // `least` is a place in the subject, not a length. For "a+" at 0 in "aaa" the run is 3 and
        // `least` is 1: the match goes on from 3, and the note then offers 2 and 1.
        const size_t least = at + (item.repeat == Repeat::OneOrMore ? 1 : 0);
        if (at + run < least)
            return false;
        // The longest run first, then each shorter one down to the least.
        if (at + run > least && !last)
            push(Way::Shorter, pc + 1, at + run - 1, least);
        at += run;
        ++pc;
        return true;
    }
    case Repeat::Lazy:
        // The note names this item, not the next one, because lengthening has to test another byte
        // against it. The first try takes no byte.
        if (!last)
            push(Way::Longer, pc, at);
        ++pc;
        return true;
    }
    return false;
}

bool Machine::backtrack(size_t& at, uint32_t& pc)
{
    // Captures need no restoring: those set before the choice stay as they were, and the items
    // after it run again and set theirs anew.
    while (depth > 0) {
        meter.spend(1);
        Choice& choice = choices[depth - 1];
        switch (choice.way) {
        case Way::Skip:
            at = choice.at;
            pc = choice.item;
            --depth;
            return true;
        case Way::Shorter:
            at = choice.at;
            pc = choice.item;
            if (choice.at == choice.least)
                --depth;
            else
                --choice.at;
            return true;
        case Way::Longer:
            // The note stays on the stack with its place moved on by one, so a later failure asks
            // for yet another byte; it goes once a byte does not fit or the subject ends.
            if (choice.at < n && takes(program.items[choice.item], s[choice.at])) {
                at = ++choice.at;
                pc = choice.item + 1;
                return true;
            }
            --depth;
            break;
        }
    }
    return false;
}

// Returns the place just past the balancing byte. For "%b()" on "(a(b)c)" the count goes 1, 2, 1,
// 0 and the result is 7.
size_t Machine::balanceEnd(const Item& item, size_t at)
{
    if (at >= n || s[at] != item.byte)
        return NoMatch;
    size_t open = 1;
    for (size_t i = at + 1; i < n; ++i) {
        // The closing byte first: with the same byte for both, the next one closes.
        if (s[i] == item.other) {
            if (--open == 0) {
                meter.spend(i - at);
                return i + 1;
            }
        } else if (s[i] == item.byte) {
            ++open;
        }
    }
    meter.spend(n - at);
    return NoMatch;
}

void Machine::raise(const Item& error)
{
    // Some messages hold a '%', so the text is passed as an argument and not as the format.
    const std::string message = errorMessage(error);
    luaL_error(meter.state(), "%s", message.c_str());
    // Not reached: luaL_error unwinds (the C++ build throws).
    std::abort();
}

size_t Machine::matchAt(size_t start)
{
    depth = 0;
    size_t at = start;
    uint32_t pc = 0;
    const Item* items = program.items.data();
    for (;;) {
        // One unit for each item, besides what the item itself spends on the bytes it looks at.
        meter.spend(1);
        const Item& item = items[pc];
        bool ok = true;
        switch (item.op) {
        case Op::Byte:
            ok = single(item, at, pc, [c = item.byte](unsigned char x) { return x == c; });
            break;
        case Op::Any:
            ok = single(item, at, pc, AnyByte{});
            break;
        case Op::Set:
            ok = single(item, at, pc, [&set = program.sets[item.index]](unsigned char x) { return set.has(x); });
            break;
        case Op::Text:
            // `at` never passes `n`, so the subtraction cannot wrap, and the length is settled
            // before memcmp reads.
            ok = n - at >= item.length;
            if (ok) {
                meter.spendBytes(item.length);
                ok = std::memcmp(s + at, program.text.data() + item.index, item.length) == 0;
            }
            if (ok) {
                at += item.length;
                ++pc;
            }
            break;
        case Op::Open:
            caps[item.index] = Capture{at, Capture::Unfinished};
            ++pc;
            break;
        case Op::Close:
            caps[item.index].length = static_cast<ptrdiff_t>(at - caps[item.index].start);
            ++pc;
            break;
        case Op::Position:
            caps[item.index] = Capture{at, Capture::IsPosition};
            ++pc;
            break;
        case Op::Balance: {
            const size_t end = balanceEnd(item, at);
            ok = end != NoMatch;
            if (ok) {
                at = end;
                ++pc;
            }
            break;
        }
        case Op::Frontier: {
            const ByteSet& set = program.sets[item.index];
            // Both ends of the subject count as a zero byte: "%f[%W]" matches at the end of "abc",
            // since 'c' is not in the set and zero is.
            const unsigned char before = at == 0 ? 0 : s[at - 1];
            const unsigned char here = at < n ? s[at] : 0;
            ok = !set.has(before) && set.has(here);
            ++pc;
            break;
        }
        case Op::BackReference: {
            const Capture& cap = caps[item.index];
            // The reader lets only closed captures get here, so the length is not one of the
            // negative marks.
            const auto length = static_cast<size_t>(cap.length);
            ok = n - at >= length;
            if (ok) {
                meter.spendBytes(length);
                ok = std::memcmp(s + at, s + cap.start, length) == 0;
            }
            if (ok) {
                at += length;
                ++pc;
            }
            break;
        }
        case Op::Never:
            ok = false;
            break;
        case Op::EndOfSubject:
            ok = at == n;
            ++pc;
            break;
        case Op::Done:
            return at;
        case Op::Error:
            raise(item);
        }
        // A failed item may already have moved `pc`; that does no harm, as `backtrack` sets both
        // cursors anew.
        if (!ok && !backtrack(at, pc))
            return NoMatch;
    }
}

size_t Machine::candidate(size_t from)
{
    if (!program.hasLead)
        return from;
    // A lead means the match takes at least one byte, so none can begin at the end.
    if (from >= n)
        return NoMatch;
    const ByteSet& lead = program.lead;
    const int only = program.leadByte;
    if (only >= 0) {
        const void* found = std::memchr(s + from, only, n - from);
        const size_t at = found ? static_cast<size_t>(static_cast<const unsigned char*>(found) - s) : n;
        meter.spendBytes(at - from);
        return found ? at : NoMatch;
    }
    size_t at = from;
    while (at < n && !lead.has(s[at]))
        ++at;
    meter.spend(at - from);
    return at < n ? at : NoMatch;
}

size_t Machine::search(size_t from, size_t& start)
{
    if (program.anchored) {
        start = from;
        return matchAt(from);
    }
    // The end of the subject is tried as well: a pattern such as "a*" matches the empty string
    // there.
    for (size_t at = from;; ++at) {
        at = candidate(at);
        if (at == NoMatch)
            return NoMatch;
        const size_t end = matchAt(at);
        if (end != NoMatch) {
            start = at;
            return end;
        }
        if (at >= n)
            return NoMatch;
    }
}

} // namespace app::ScriptPatterns
