#pragma once

// The file names one run of a sequence has written. A name made from the time of day comes round
// again when the wall clock goes back (a correction, the end of daylight-saving time) or when
// images come faster than the names change (an interval of 0 with names to the second); the run
// must not write over its own images then. Such an image takes the name with " (2)", " (3)", …
// before the extension, which no other name of a run has.
//
// Files that were in the folder before the run began are not counted here: the question before
// the start covers those. Names are kept without their folder: a run whose folder is changed
// while it goes on may number a name that was free in the new folder, but never writes over one
// of its images. About a hundred bytes an image, against the image itself on disk.
//
// Not guarded: its sequence holds its own lock around every call.

#include <cstdint>
#include <string>
#include <unordered_map>

namespace app {

class SeriesNames {
public:
    struct Pick {
        std::wstring name;
        uint64_t copy = 1; // 1: the name as asked; 2 and up: the number in brackets
    };

    // The file name (no folder) an image that asks for `name` takes: the name itself when the
    // run has not written it, otherwise the first of "stem (2).ext", "stem (3).ext", … the run
    // has not written.
    Pick pick(const std::wstring& name) const;
    // The image that asked for `name` was handed to the writer as `taken` (what pick gave).
    // True for the run's first image that did not get the name it asked for.
    bool add(const std::wstring& name, const Pick& taken);
    // A new run: no name is taken.
    void clear();

private:
    // Every name written, with the highest copy number an image asking for that name has taken
    // (1 when none took another): the next such image tries the numbers after it first.
    std::unordered_map<std::wstring, uint64_t> written_;
    bool renamed_ = false;
};

} // namespace app
