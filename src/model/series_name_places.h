#pragma once

// Where a running series' claim on its names shows to other instances of the program: read locks
// of one byte each on its folder (ofd_locks.h), at places that texts about its names give (a hash
// below 2^62, the same in every instance and every build). Four kinds of place:
//   own    the series' pattern (series_name_pattern.h): prefix, numbers and extension;
//   reach  each pattern, of the series' prefix or a beginning of it, whose names meet its names
//          (patterns_met_with_prefixes_up_to);
//   claim  prefix and extension of each of those, as earlier builds placed their one lock (they
//          refused a series of the same prefix and extension, and saw nothing else);
//   known  the same prefixes, taken once the series runs.
// Of two series whose names meet, the one with the shorter prefix (or either, when the prefixes
// are the same) has its own pattern among the other's reaches: each series looks at the own
// place of its reaches and at the reach place of its own pattern, after it has taken its own
// locks, so that of two that start at once at least one sees the other.
//
// An earlier build's series tells only its prefix. A lock at a claim place with no known place
// held is one: the series refuses when a series of that prefix with some settings could write
// its names. (A series of this build holds the known place of each claim place it holds once it
// runs; an earlier build's series of that prefix cannot run beside it, as one of the two refused
// the other.) An earlier build sees this build's series at its own prefix and at every shorter
// prefix whose names could meet the series' names. What it cannot tell is a prefix of its own
// that continues the names of a series here: an earlier build's series with a longer prefix is
// not seen by this build, nor this build's by it, when the shorter prefix is this build's.

#include "model/series_name_pattern.h"

#include <vector>

#include <sys/types.h>

namespace app {

struct SeriesNamePlaces {
    // Held from before the look until the series ends: own, reaches, claims.
    std::vector<off_t> held;
    // Another's lock at any of these: a series whose names meet (own places of the reaches and
    // the reach place of the own pattern).
    std::vector<off_t> meeting;
    // Claim places with their known places: another's lock at the first with none at the second
    // is an earlier build's series whose names can meet.
    struct Claim {
        off_t claim;
        off_t known;
    };
    std::vector<Claim> claims;
    // Taken once no other series' names meet: the known places.
    std::vector<off_t> known;
};

SeriesNamePlaces series_name_places(const SeriesNamePattern& pattern);

} // namespace app
