#pragma once

// A recording in H.264 is written as a fragmented MP4, which plays up to its last fragment
// when the program is killed or the machine goes down in the middle of it. A recording that
// ends normally is turned into an ordinary MP4 (one index at the end), the form most players
// and editors expect.

#include "plugins/video/file_output.h"

#include <filesystem>
#include <string>

namespace MedFoundVideo {

// The name the recording was written under held another file by the time its copy was done,
// which was left as it is: the copy was kept under a name of its own. When `partial` is set,
// the other file was written into the recording itself while it was being copied, so the copy
// holds what could be read of the recording until then.
class kept_aside_error : public gone_error {
public:
    kept_aside_error(const std::string& step, std::string reason, std::string kept, bool partial)
        : gone_error(step, std::move(reason)), kept_(std::move(kept)), partial_(partial)
    {
    }
    const std::string& kept() const noexcept { return kept_; }
    bool partial() const noexcept { return partial_; }

private:
    std::string kept_;
    bool partial_;
};

// Rewrites the fragmented MP4 file at the path (UTF-8; behind a symbolic link, the file it
// leads to) as an ordinary one, copying its streams without decoding them. Only the file the
// recording wrote is read and replaced: `recorded` says which file that is and how long it is.
// The copy goes to a temporary file beside it, which takes the recording's name only once it is
// complete and on the disk, and only while that name still leads to the recording, untouched:
// the two are swapped in one step and the one swapped out is looked at, so a file put there
// meanwhile is never lost. Otherwise:
// - a file other than the recording under its name (renamed onto it, or written into it as cp
//   does): left as it is; the copy is kept beside it as "<name> (<n>)<extension>", the first
//   such name that is free, and kept_aside_error says so (without its copy when the copy could
//   not be made: gone_error);
// - nothing under its name (the recording was moved away or deleted): the copy is removed and
//   gone_error says so.
// On any other failure the temporary file is removed, the fragmented file stays as it was (it
// plays as it is), and std::runtime_error names the step and the reason.
void rewrite_as_plain_mp4(const std::string& path, const WrittenFile& recorded);

namespace test_seams {
// Called on the thread that copies, once the copy has begun writing its temporary file (the
// path given) and before the recording is replaced; nullptr removes it. Tests only: a test
// ends the process there, in the middle of a copy, whatever the machine's speed, or puts
// another file under the recording's name.
using copy_begun = void (*)(const std::filesystem::path& temporary);
void set_copy_begun(copy_begun hook);
// Called once the copy is complete and on the disk and the recording was found under its name,
// just before the two are swapped; nullptr removes it. Tests only.
void set_copy_done(copy_begun hook);
} // namespace test_seams

} // namespace MedFoundVideo
