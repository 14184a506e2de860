/*
 * Keeps read patterns in a fixed table with one entry per slot, so a pattern that lands on a taken
 * slot replaces the one there.
 */
#include "plugins/overlay/library/script_pattern_cache.h"

#include "plugins/overlay/host/script_call_record.h"

#include <cstdint>
#include <cstring>

namespace app::ScriptPatterns {

const std::shared_ptr<const Program>& ProgramCache::get(std::string_view pattern, bool forIterator,
                                                        ScriptWorkMeter& meter)
{
    if (pattern.size() > LongestKeptPattern) {
        passing = readPattern(pattern, forIterator, false, meter);
        return passing;
    }
    const auto address = reinterpret_cast<uintptr_t>(pattern.data());
    // The shift by 58 leaves the top six bits, 0 to 63. The XOR gives a string's iterator program
    // the neighbouring slot, 13 beside 12, so the two do not displace each other.
    const size_t slot = static_cast<size_t>(((address >> 3) * 0x9E3779B97F4A7C15ull) >> 58) ^ (forIterator ? 1 : 0);
    Entry& entry = entries[slot % Entries];
    // The bytes are compared too, as a collected string's address can be reused.
    if (entry.key == pattern.data() && entry.program->forIterator == forIterator &&
        entry.program->text.size() == pattern.size() &&
        std::memcmp(entry.program->text.data(), pattern.data(), pattern.size()) == 0)
        return entry.program;
    // The key is set last: if reading raises an error, the old pair stays matched.
    entry.program = readPattern(pattern, forIterator, true, meter);
    entry.key = pattern.data();
    return entry.program;
}

ProgramCache& programCache(lua_State* L)
{
    ScriptCallRecord& record = callRecord(L);
    if (!record.patterns)
        record.patterns = std::make_shared<ProgramCache>();
    return *record.patterns;
}

} // namespace app::ScriptPatterns
