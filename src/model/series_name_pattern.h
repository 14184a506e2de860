#pragma once

// The file names a running series can write, and whether two series can write the same name.
//
// A series names its images prefix[_index][_date][_time][ (copy)].extension:
//   index  the first number plus the images taken so far;
//   date   _day_month_year: 1 to 31, 1 to 12, the year as the clock tells it (below 0 with a sign);
//   time   _hour_minute_second: 0 to 23, 0 to 59, 0 to 60 (60 in a leap second);
//   copy   " (2)", " (3)", …: a series without an index comes back to a name it has written
//          (every image without a time stamp; with one, when the clock goes back or images come
//          faster than the seconds) and numbers the copies. With an index no two of its names
//          are alike, so it writes none.
// Every number is decimal without leading zeros. The date comes only with the time.
//
// So a prefix that continues another series' names writes into them: "Image" with an index
// writes Image_0.bmp, and so does "Image_0" without one; "Image" with an index and a time stamp
// writes Image_3_9_7_2.bmp, and so does "Image_3" with a time stamp alone. "Imagex", "Image_x"
// or "Image_01" (a leading zero) never meet "Image" with an index.
//
// Names are compared with ASCII letters in either case alike: a folder on a memory stick or a
// network share may not tell "Image" from "image". Other letters are compared as they are.

#include <string>
#include <vector>

namespace app {

struct SeriesNamePattern {
    std::string prefix; // UTF-8, ASCII letters in lower case
    bool index = false;
    bool date = false; // only with time
    bool time = false;
    std::string extension; // with its dot, ASCII letters in lower case

    // The pattern of a series with these settings. Throws std::range_error for a prefix that is
    // no text (a unit that is no code point).
    static SeriesNamePattern of(const std::wstring& prefix, bool index, bool timestamp, bool with_date,
                                const std::wstring& extension);

    bool operator==(const SeriesNamePattern&) const = default;
};

// Whether some file name can be written by both series.
bool names_can_meet(const SeriesNamePattern& a, const SeriesNamePattern& b);

// Every pattern, of any settings, whose names can meet this one's and whose prefix is this one's
// or a beginning of it: a series whose names meet those of another has the shorter prefix of the
// two, or both have the same, and so is one of these for the other.
std::vector<SeriesNamePattern> patterns_met_with_prefixes_up_to(const SeriesNamePattern& pattern);

} // namespace app
