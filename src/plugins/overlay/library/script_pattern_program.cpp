/*
 * Turns the text of a pattern into the item list that the machine runs. `readPattern` sets up the
 * program and hands it to a `Reader`, whose `read` goes through the text once from the left,
 * adding items, byte sets and captures as it meets them. The first malformed part adds an Error
 * item and ends the reading, so that item is the last of its list; a pattern read to its end
 * closes with Done. Only then is the lead worked out, the set of bytes that lets the search skip
 * hopeless places.
 */
#include "plugins/overlay/library/script_pattern_program.h"

#include "plugins/overlay/host/script_work_meter.h"

#include <fmt/format.h>

#include <bit>
#include <cctype>
#include <optional>

namespace app::ScriptPatterns {

// Adds both ends and what lies between; nothing when `first` is above `last`. The counter is wider
// than a byte, because a byte would wrap after 255 and never end the loop.
void ByteSet::addRange(unsigned char first, unsigned char last)
{
    for (unsigned c = first; c <= last; ++c)
        add(static_cast<unsigned char>(c));
}

void ByteSet::add(const ByteSet& other)
{
    for (size_t i = 0; i < words.size(); ++i)
        words[i] |= other.words[i];
}

void ByteSet::invert()
{
    for (uint64_t& word : words)
        word = ~word;
}

// Gives -1 both for an empty set and for one of two bytes or more. For 'a' (97) alone, word 1 has
// bit 33 set, and 64 + 33 gives 97 back.
int ByteSet::single() const
{
    int found = -1;
    for (size_t i = 0; i < words.size(); ++i) {
        if (words[i] == 0)
            continue;
        if (found >= 0 || std::popcount(words[i]) != 1)
            return -1;
        found = static_cast<int>(i * 64) + std::countr_zero(words[i]);
    }
    return found;
}

std::string errorMessage(const Item& error)
{
    // In an Error item `byte` carries the kind of error, not a byte to match.
    switch (static_cast<PatternError>(error.byte)) {
    case PatternError::EndsWithPercent:
        return "malformed pattern (ends with '%')";
    case PatternError::MissingBracket:
        return "malformed pattern (missing ']')";
    case PatternError::BalanceArguments:
        return "malformed pattern (missing arguments to '%b')";
    case PatternError::FrontierBracket:
        return "missing '[' after '%f' in pattern";
    case PatternError::CaptureIndex:
        // `other` holds the digit as a character: for "%3" it is '3', and taking '0' away leaves
        // 3.
        return fmt::format("invalid capture index %{}", error.other - '0');
    case PatternError::PatternCapture:
        return "invalid pattern capture";
    case PatternError::TooManyCaptures:
        return "too many captures";
    case PatternError::TooComplex:
        break;
    }
    return "pattern too complex";
}

namespace {

// The class letters, in the order of `classes` below; upper case takes the complement.
constexpr std::string_view ClassLetters = "acdglpsuwxz";

// `letter` is an index into ClassLetters, so the cases must keep its order: 'd' stands at 2, which
// is isdigit. `c` has to be within 0 to 255, as the ctype functions require for bytes.
bool inClass(int letter, int c)
{
    switch (letter) {
    case 0:
        return std::isalpha(c);
    case 1:
        return std::iscntrl(c);
    case 2:
        return std::isdigit(c);
    case 3:
        return std::isgraph(c);
    case 4:
        return std::islower(c);
    case 5:
        return std::ispunct(c);
    case 6:
        return std::isspace(c);
    case 7:
        return std::isupper(c);
    case 8:
        return std::isalnum(c);
    case 9:
        return std::isxdigit(c);
    default:
        return c == 0;
    }
}

// Holds what is needed only while reading: the place of each capture in the nesting and the class
// sets made so far. The result goes straight into `program`, whose `text` must be set before the
// reader is made, because the reader takes its own view of it.
class Reader {
public:
    Reader(Program& program, ScriptWorkMeter& meter) : program(program), text(program.text), meter(meter) {}

    void read();

private:
    // What a single-byte class of the pattern takes: a byte, any byte or a set.
    struct Class {
        Op op = Op::Byte;
        uint8_t byte = 0;
        ByteSet set;
        size_t end = 0; // just past the class in the text
    };

    // Always returns false, so that a caller can add the error item and stop in one statement.
    // Each caller passes the false on up to `read`, which returns at once and leaves the item
    // last.
    bool fail(PatternError error, uint8_t digit = 0)
    {
        Item item;
        item.op = Op::Error;
        item.byte = static_cast<uint8_t>(error);
        item.other = digit;
        program.items.push_back(item);
        return false;
    }

    // The set a class letter (or escaped character) stands for, when it is a class.
    std::optional<ByteSet> letterClass(unsigned char letter);
    void addEscape(ByteSet& set, unsigned char c);
    // Reads a bracket set that begins at `at` ('['); false (with the error item) when it has no end.
    bool readSet(size_t at, ByteSet& set, size_t& end);
    bool readClass(size_t at, Class& out);
    uint32_t addSet(const ByteSet& set);
    bool room();
    bool readCapture(size_t& at);
    bool readEscape(size_t& at, bool& single);
    void emit(const Class& c, Repeat repeat, size_t textAt);
    void findLead();

    Program& program;
    std::string_view text;
    ScriptWorkMeter& meter;
    // Sets of the lower-case classes, each made when first asked for; a complement is worked out
    // from them.
    std::array<std::optional<ByteSet>, ClassLetters.size()> classes;
    // Captures opened so far, and which of them are still open (innermost last).
    int captures = 0;
    std::vector<int> open;
    // Whether a back-reference may name a capture: either mark allows it, but a position capture
    // has no text to repeat.
    std::array<bool, MaxCaptures> isPosition{};
    std::array<bool, MaxCaptures> isClosed{};
};

// Gives nothing for a character that names no class, and the callers then take it as itself: "%d"
// is a set, "%." is a plain '.'. An upper-case letter is looked up as its lower case, so "%B"
// names no class either.
std::optional<ByteSet> Reader::letterClass(unsigned char letter)
{
    const bool complement = letter >= 'A' && letter <= 'Z';
    const size_t found = ClassLetters.find(static_cast<char>(complement ? letter - 'A' + 'a' : letter));
    if (found == std::string_view::npos)
        return std::nullopt;
    // A class is tested against all 256 bytes once per reader, however often the pattern names it.
    if (!classes[found]) {
        ByteSet set;
        for (int c = 0; c < 256; ++c)
            if (inClass(static_cast<int>(found), c))
                set.add(static_cast<unsigned char>(c));
        classes[found] = set;
    }
    // A copy, so that inverting it for an upper-case letter leaves the kept set as it was.
    ByteSet set = *classes[found];
    if (complement)
        set.invert();
    return set;
}

void Reader::addEscape(ByteSet& set, unsigned char c)
{
    if (const auto cls = letterClass(c))
        set.add(*cls);
    else
        set.add(c);
}

// Works in two passes: the first finds the closing ']', the second collects the members before it.
// On success `end` is the place just past the ']'; on failure it is left alone.
bool Reader::readSet(size_t at, ByteSet& set, size_t& end)
{
    size_t first = at + 1;
    const bool complement = first < text.size() && text[first] == '^';
    if (complement)
        ++first;
    // The set's end: its first byte belongs to it even when it is ']', and '%' takes the byte
    // after it along.
    size_t close = first;
    // The body runs before the test, which is what makes a leading ']' a member: in "[]a]" the
    // scan steps over the byte at 1 and stops at 3.
    do {
        if (close >= text.size())
            return fail(PatternError::MissingBracket);
        if (text[close++] == '%') {
            if (close >= text.size())
                return fail(PatternError::MissingBracket);
            ++close;
        }
        if (close >= text.size())
            return fail(PatternError::MissingBracket);
    } while (text[close] != ']');
    meter.spend(close - at);

    // Its members. An escape may take the closing ']' itself, when a range took the '%' before
    // it ("[a-%%]"): the language reads it so.
    const auto byte = [this](size_t i) { return static_cast<unsigned char>(text[i]); };
    for (size_t i = first; i < close;) {
        // Reading the byte after the '%' stays within the text, since `i` is below `close` and
        // `close` is the place of a ']'.
        if (text[i] == '%') {
            addEscape(set, byte(i + 1));
            i += 2;
        } else if (i + 2 < close && text[i + 1] == '-') {
            // A range that runs backwards adds nothing, so "[b-a]" is an empty set that takes no
            // byte.
            if (byte(i) <= byte(i + 2))
                set.addRange(byte(i), byte(i + 2));
            i += 3;
        } else {
            set.add(byte(i));
            ++i;
        }
    }
    if (complement)
        set.invert();
    end = close + 1;
    return true;
}

// Reads one class at `at` and sets `out.end` just past it; a repetition sign after it is left to
// `read`.
bool Reader::readClass(size_t at, Class& out)
{
    const char c = text[at];
    if (c == '.') {
        out.op = Op::Any;
        out.end = at + 1;
    } else if (c == '%') {
        if (at + 1 >= text.size())
            return fail(PatternError::EndsWithPercent);
        const auto letter = static_cast<unsigned char>(text[at + 1]);
        if (const auto cls = letterClass(letter)) {
            out.op = Op::Set;
            out.set = *cls;
        } else {
            out.op = Op::Byte;
            out.byte = letter;
        }
        out.end = at + 2;
    } else if (c == '[') {
        out.op = Op::Set;
        if (!readSet(at, out.set, out.end))
            return false;
    } else {
        out.op = Op::Byte;
        out.byte = static_cast<uint8_t>(c);
        out.end = at + 1;
    }
    // A set of one byte is tested as that byte.
    if (out.op == Op::Set) {
        // An empty set also gives -1 here and stays a set, which matches nothing.
        if (const int only = out.set.single(); only >= 0) {
            out.op = Op::Byte;
            out.byte = static_cast<uint8_t>(only);
        }
    }
    return true;
}

uint32_t Reader::addSet(const ByteSet& set)
{
    program.sets.push_back(set);
    return static_cast<uint32_t>(program.sets.size() - 1);
}

// Asked before each step of `read`, and a step adds at most one item and one set. The closing Done
// or Error may therefore stand one past the bound.
bool Reader::room()
{
    if (program.items.size() < MostItems && program.sets.size() < MostSets)
        return true;
    return fail(PatternError::TooComplex);
}

// Captures are numbered by their opening bracket. In "(a(b)c)" the first ')' closes capture 1 and
// the second closes capture 0.
bool Reader::readCapture(size_t& at)
{
    Item item;
    if (text[at] == '(') {
        // This bound keeps `index` inside the arrays of MaxCaptures here and in the machine.
        if (captures >= MaxCaptures)
            return fail(PatternError::TooManyCaptures);
        item.index = static_cast<uint32_t>(captures);
        if (at + 1 < text.size() && text[at + 1] == ')') {
            item.op = Op::Position;
            isPosition[captures] = true;
            at += 2;
        } else {
            item.op = Op::Open;
            // A capture that is never closed is no error here: its length is still
            // Capture::Unfinished when the match ends.
            open.push_back(captures);
            ++at;
        }
        ++captures;
        program.captures = captures;
    } else {
        // ')' closes the innermost capture still open.
        if (open.empty())
            return fail(PatternError::PatternCapture);
        item.op = Op::Close;
        item.index = static_cast<uint32_t>(open.back());
        isClosed[open.back()] = true;
        open.pop_back();
        ++at;
    }
    program.items.push_back(item);
    return true;
}

// %b, %f and back-references; `single` is set for any other escape, which is a class.
bool Reader::readEscape(size_t& at, bool& single)
{
    single = false;
    Item item;
    // A '%' at the very end gives a zero here, so it falls to the last branch and `readClass`
    // reports it.
    const char kind = at + 1 < text.size() ? text[at + 1] : '\0';
    if (kind == 'b') {
        // The two delimiters may be any bytes, even ')' or '%', so they are taken as they stand
        // and only their presence is tested.
        if (text.size() - at < 4)
            return fail(PatternError::BalanceArguments);
        item.op = Op::Balance;
        item.byte = static_cast<uint8_t>(text[at + 2]);
        item.other = static_cast<uint8_t>(text[at + 3]);
        at += 4;
    } else if (kind == 'f') {
        at += 2;
        if (at >= text.size() || text[at] != '[')
            return fail(PatternError::FrontierBracket);
        ByteSet set;
        // The start is passed by value and the end by reference, so `at` can serve as both: it
        // moves past the set on success.
        if (!readSet(at, set, at))
            return false;
        item.op = Op::Frontier;
        item.index = addSet(set);
    } else if (kind >= '0' && kind <= '9') {
        const int capture = kind - '1';
        // "%0" gives -1 and fails here. So does a capture not yet closed, as in "(a%1)", which is
        // why the machine can rely on its length.
        if (capture < 0 || capture >= captures || !(isClosed[capture] || isPosition[capture]))
            return fail(PatternError::CaptureIndex, static_cast<uint8_t>(kind));
        // A position has no text to match again: the language fails such a reference always.
        item.op = isPosition[capture] ? Op::Never : Op::BackReference;
        item.index = static_cast<uint32_t>(capture);
        at += 2;
    } else {
        single = true;
        return true;
    }
    program.items.push_back(item);
    return true;
}

// Adds the item for a class, or lengthens the last one: "abc" becomes one Text item of index 0 and
// length 3.
void Reader::emit(const Class& c, Repeat repeat, size_t textAt)
{
    std::vector<Item>& items = program.items;
    // Plain bytes of the pattern that stand once each are matched as one run of its text.
    if (c.op == Op::Byte && repeat == Repeat::Once && c.end == textAt + 1) {
        if (!items.empty() && items.back().op == Op::Text && items.back().index + items.back().length == textAt) {
            ++items.back().length;
            return;
        }
        Item item;
        item.op = Op::Text;
        item.index = static_cast<uint32_t>(textAt);
        item.length = 1;
        items.push_back(item);
        return;
    }
    Item item;
    item.op = c.op;
    item.repeat = repeat;
    item.byte = c.byte;
    if (c.op == Op::Set)
        item.index = addSet(c.set);
    items.push_back(item);
}

void Reader::read()
{
    size_t at = 0;
    // For an iterator the '^' is left in place and read below as a plain byte.
    if (!program.forIterator && !text.empty() && text[0] == '^') {
        program.anchored = true;
        at = 1;
    }
    while (at < text.size()) {
        meter.spend(1);
        if (!room())
            return;
        const char c = text[at];
        if (c == '(' || c == ')') {
            if (!readCapture(at))
                return;
            continue;
        }
        // A '$' anywhere else goes on to `readClass` and is a plain byte.
        if (c == '$' && at + 1 == text.size()) {
            program.items.push_back(Item{Op::EndOfSubject});
            ++at;
            continue;
        }
        if (c == '%') {
            bool single = false;
            if (!readEscape(at, single))
                return;
            if (!single)
                continue;
        }
        Class cls;
        if (!readClass(at, cls))
            return;
        // Only a single-byte class takes a repetition. After a capture, "%b", "%f" or a
        // back-reference the loop has already gone on, so in "(a)*" the '*' is read as a plain
        // byte.
        Repeat repeat = Repeat::Once;
        if (cls.end < text.size()) {
            switch (text[cls.end]) {
            case '?':
                repeat = Repeat::Optional;
                break;
            case '*':
                repeat = Repeat::Greedy;
                break;
            case '+':
                repeat = Repeat::OneOrMore;
                break;
            case '-':
                repeat = Repeat::Lazy;
                break;
            default:
                break;
            }
        }
        emit(cls, repeat, at);
        at = cls.end + (repeat == Repeat::Once ? 0 : 1);
    }
    // A pattern that failed to read has returned before this point and has no lead, so the search
    // skips no place where the error would have to be raised.
    program.items.push_back(Item{Op::Done});
    // A run of one byte is tested as that byte.
    for (Item& item : program.items) {
        if (item.op == Op::Text && item.length == 1) {
            item.op = Op::Byte;
            item.byte = static_cast<uint8_t>(text[item.index]);
        }
    }
    // Needs the finished list, since the items that may take nothing let the lead reach on to
    // those after them.
    findLead();
    if (program.hasLead)
        program.leadByte = program.lead.single();
}

// The bytes a match must begin with: those of the items that may take none, up to the first
// that must take one. Every item on the way must be one that can neither fail nor raise an
// error at a place where the search skips it.
void Reader::findLead()
{
    // Gathered apart from the program and stored only when an item that must take a byte is
    // reached. For "a*b" it is 'a' and 'b'; for "a*" alone the list ends first and there is no
    // lead.
    ByteSet lead;
    for (const Item& item : program.items) {
        switch (item.op) {
        case Op::Open:
        case Op::Close:
        case Op::Position:
            continue;
        case Op::Byte:
        case Op::Any:
        case Op::Set: {
            ByteSet set;
            if (item.op == Op::Byte)
                set.add(item.byte);
            else if (item.op == Op::Set)
                set = program.sets[item.index];
            else
                set.invert();
            lead.add(set);
            if (item.repeat == Repeat::Once || item.repeat == Repeat::OneOrMore) {
                program.hasLead = true;
                program.lead = lead;
                return;
            }
            continue;
        }
        case Op::Text:
            lead.add(static_cast<unsigned char>(text[item.index]));
            program.hasLead = true;
            program.lead = lead;
            return;
        case Op::Balance:
            lead.add(item.byte);
            program.hasLead = true;
            program.lead = lead;
            return;
        // The rest, such as a frontier or Done, do not say which byte comes first, so what was
        // gathered is dropped.
        default:
            return;
        }
    }
}

} // namespace

std::unique_ptr<Program> readPattern(std::string_view pattern, bool forIterator, bool keep, ScriptWorkMeter& meter)
{
    auto program = std::make_unique<Program>();
    if (keep) {
        program->ownText.assign(pattern);
        // The view points into the program's own string, which may hold short text inside the
        // object itself. The program is made on the heap first, so passing the pointer on does not
        // move the text.
        program->text = program->ownText;
    } else {
        program->text = pattern;
    }
    // Has to be set before `read`, which decides by it what a leading '^' means.
    program->forIterator = forIterator;
    Reader(*program, meter).read();
    return program;
}

} // namespace app::ScriptPatterns
