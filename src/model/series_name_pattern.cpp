#include "model/series_name_pattern.h"

#include "helper/utf8.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <limits>
#include <optional>
#include <unordered_set>
#include <utility>

namespace app {

namespace {

std::string ascii_lower(std::string text)
{
    for (char& c : text) {
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    }
    return text;
}

// A pattern as a string of elements: the bytes of the name, the numbers, and the place where a
// copy number may come. Two patterns meet when a walk through both reads the same bytes to the
// end of each.
struct Element {
    enum class Kind : uint8_t { byte, number, copy };
    Kind kind = Kind::byte;
    char byte = 0;
    // number: its range, and whether a minus may come first
    uint32_t low = 0;
    uint32_t high = std::numeric_limits<uint32_t>::max();
    bool sign = false;
    // copy: the element after " (n)", which a name without one goes on with
    size_t after = 0;
};

constexpr uint32_t unbounded = std::numeric_limits<uint32_t>::max();

// How far a number's value is followed: just past its upper bound, or up to its lower bound
// when it has none (no bound is above 60). Beyond that every value reads alike.
uint32_t value_cap(const Element& el) { return el.high == unbounded ? std::max<uint32_t>(el.low, 1) : el.high + 1; }

std::vector<Element> elements_of(const SeriesNamePattern& p)
{
    std::vector<Element> e;
    const auto bytes = [&](const std::string& text) {
        for (const char c : text)
            e.push_back({Element::Kind::byte, c});
    };
    const auto number = [&](uint32_t low, uint32_t high, bool sign = false) {
        e.push_back({Element::Kind::byte, '_'});
        e.push_back({Element::Kind::number, 0, low, high, sign});
    };
    bytes(p.prefix);
    if (p.index)
        number(0, unbounded);
    if (p.time && p.date) {
        number(1, 31);
        number(1, 12);
        number(0, unbounded, true);
    }
    if (p.time) {
        number(0, 23);
        number(0, 59);
        number(0, 60);
    }
    if (!p.index) {
        const size_t at = e.size();
        e.push_back({Element::Kind::copy});
        bytes(" (");
        e.push_back({Element::Kind::number, 0, 2, unbounded});
        bytes(")");
        e[at].after = e.size();
    }
    bytes(p.extension);
    return e;
}

// Where a walk through a pattern stands: at an element, and within a number, what it has read.
struct State {
    uint32_t at = 0;
    uint8_t digits = 0; // 0, 1, or 2 for more
    uint8_t value = 0;  // at most value_cap
    bool minus = false;
    bool operator==(const State&) const = default;
    uint32_t key() const { return at << 10 | uint32_t{digits} << 8 | uint32_t{value} << 1 | uint32_t{minus}; }
};

class Walk {
public:
    explicit Walk(const SeriesNamePattern& p) : e_(elements_of(p)) {}

    bool at_end(const State& s) const { return s.at == e_.size(); }

    // The state with every place it may go on from without reading (a finished number, a copy
    // number that may be left out).
    std::vector<State> closure(const State& start) const
    {
        std::vector<State> out{start};
        for (size_t i = 0; i < out.size(); ++i) {
            const State s = out[i];
            if (at_end(s))
                continue;
            const Element& el = e_[s.at];
            const auto add = [&](uint32_t at) {
                const State next{at};
                if (std::find(out.begin(), out.end(), next) == out.end())
                    out.push_back(next);
            };
            if (el.kind == Element::Kind::copy) {
                add(s.at + 1);
                add(static_cast<uint32_t>(el.after));
            } else if (el.kind == Element::Kind::number && s.digits > 0 && s.value >= el.low &&
                       (el.high == unbounded || s.value <= el.high)) {
                add(s.at + 1);
            }
        }
        return out;
    }

    // The bytes that may come next.
    std::string next_bytes(const State& s) const
    {
        if (at_end(s))
            return {};
        const Element& el = e_[s.at];
        if (el.kind == Element::Kind::byte)
            return std::string(1, el.byte);
        if (el.kind == Element::Kind::number)
            return el.sign && s.digits == 0 && !s.minus ? "0123456789-" : "0123456789";
        return {};
    }

    // The state after reading the byte, when it may come.
    std::optional<State> step(const State& s, char c) const
    {
        if (at_end(s))
            return std::nullopt;
        const Element& el = e_[s.at];
        if (el.kind == Element::Kind::byte)
            return c == el.byte ? std::optional<State>(State{s.at + 1}) : std::nullopt;
        if (el.kind != Element::Kind::number)
            return std::nullopt;
        if (c == '-') {
            if (!el.sign || s.digits != 0 || s.minus)
                return std::nullopt;
            State next = s;
            next.minus = true;
            return next;
        }
        if (c < '0' || c > '9')
            return std::nullopt;
        const uint32_t digit = static_cast<uint32_t>(c - '0');
        // No leading zeros: a 0 is a number of its own, and no number below 0 starts with one.
        if ((s.digits > 0 && s.value == 0) || (s.digits == 0 && s.minus && digit == 0))
            return std::nullopt;
        const uint32_t value = std::min<uint32_t>(s.value * 10u + digit, value_cap(el));
        if (value > el.high)
            return std::nullopt;
        State next = s;
        next.value = static_cast<uint8_t>(value);
        next.digits = static_cast<uint8_t>(std::min(s.digits + 1, 2));
        return next;
    }

private:
    std::vector<Element> e_;
};

} // namespace

SeriesNamePattern SeriesNamePattern::of(const std::wstring& prefix, bool index, bool timestamp, bool with_date,
                                        const std::wstring& extension)
{
    SeriesNamePattern p;
    p.prefix = ascii_lower(helper::wide_to_utf8(prefix));
    p.index = index;
    p.time = timestamp;
    p.date = timestamp && with_date;
    p.extension = ascii_lower(helper::wide_to_utf8(extension));
    return p;
}

bool names_can_meet(const SeriesNamePattern& a, const SeriesNamePattern& b)
{
    // Every name ends in its series' extension, and no other part of it holds a dot after the
    // prefix: names with different extensions never meet.
    if (a.extension != b.extension)
        return false;
    const Walk wa(a);
    const Walk wb(b);
    std::unordered_set<uint64_t> seen;
    std::vector<std::pair<State, State>> open;
    const auto visit = [&](const State& sa, const State& sb) {
        for (const State& ca : wa.closure(sa)) {
            for (const State& cb : wb.closure(sb)) {
                if (seen.insert(uint64_t{ca.key()} << 32 | cb.key()).second)
                    open.emplace_back(ca, cb);
            }
        }
    };
    visit(State{}, State{});
    while (!open.empty()) {
        const auto [sa, sb] = open.back();
        open.pop_back();
        if (wa.at_end(sa) && wb.at_end(sb))
            return true;
        for (const char c : wa.next_bytes(sa)) {
            const std::optional<State> na = wa.step(sa, c);
            if (!na)
                continue;
            if (const std::optional<State> nb = wb.step(sb, c))
                visit(*na, *nb);
        }
    }
    return false;
}

std::vector<SeriesNamePattern> patterns_met_with_prefixes_up_to(const SeriesNamePattern& pattern)
{
    // index, time, date
    static constexpr std::array<std::array<bool, 3>, 6> kinds = {{
        {false, false, false},
        {true, false, false},
        {false, true, false},
        {true, true, false},
        {false, true, true},
        {true, true, true},
    }};
    std::vector<SeriesNamePattern> met;
    const std::string& prefix = pattern.prefix;
    for (size_t length = prefix.size() + 1; length-- > 0;) {
        // What a shorter prefix's series writes after its prefix begins with "_" or " (".
        if (length < prefix.size() && prefix[length] != '_' && prefix[length] != ' ')
            continue;
        for (const auto& [index, time, date] : kinds) {
            SeriesNamePattern other{prefix.substr(0, length), index, date, time, pattern.extension};
            if (names_can_meet(other, pattern))
                met.push_back(std::move(other));
        }
    }
    return met;
}

} // namespace app
