#include "model/series_name_places.h"

#include <algorithm>
#include <cstdint>
#include <string>

namespace app {

namespace {

// FNV-1a, not std::hash: every instance and build must find the same place.
off_t place_of(const std::string& text)
{
    uint64_t hash = 14695981039346656037ull;
    for (const char c : text) {
        hash ^= static_cast<unsigned char>(c);
        hash *= 1099511628211ull;
    }
    return static_cast<off_t>(hash & ((uint64_t{1} << 62) - 1));
}

// The earlier builds' text, kept byte for byte.
off_t claim_place(const std::string& prefix, const std::string& extension)
{
    return place_of(prefix + '\0' + extension);
}

// The other kinds begin with a byte that no prefix begins with (a control character), so that
// they never meet a claim place.
off_t known_place(const std::string& prefix, const std::string& extension)
{
    return place_of(std::string("\x01known") + '\0' + prefix + '\0' + extension);
}

off_t pattern_place(const char* kind, const SeriesNamePattern& p)
{
    std::string text = std::string("\x01") + kind + '\0' + p.prefix + '\0' + p.extension + '\0';
    if (p.index)
        text += 'i';
    if (p.date)
        text += 'd';
    if (p.time)
        text += 't';
    return place_of(text);
}

void add_once(std::vector<off_t>& places, off_t place)
{
    if (std::find(places.begin(), places.end(), place) == places.end())
        places.push_back(place);
}

} // namespace

SeriesNamePlaces series_name_places(const SeriesNamePattern& pattern)
{
    SeriesNamePlaces places;
    add_once(places.held, pattern_place("own", pattern));
    places.meeting.push_back(pattern_place("reach", pattern));
    std::vector<std::string> prefixes;
    for (const SeriesNamePattern& met : patterns_met_with_prefixes_up_to(pattern)) {
        add_once(places.held, pattern_place("reach", met));
        add_once(places.meeting, pattern_place("own", met));
        if (std::find(prefixes.begin(), prefixes.end(), met.prefix) == prefixes.end())
            prefixes.push_back(met.prefix);
    }
    for (const std::string& prefix : prefixes) {
        const off_t claim = claim_place(prefix, pattern.extension);
        const off_t known = known_place(prefix, pattern.extension);
        add_once(places.held, claim);
        places.claims.push_back({claim, known});
        add_once(places.known, known);
    }
    return places;
}

} // namespace app
