#pragma once

// A recording in H.264 is written as a fragmented MP4, which plays up to its last fragment
// when the program is killed or the machine goes down in the middle of it. A recording that
// ends normally is turned into an ordinary MP4 (one index at the end), the form most players
// and editors expect.

#include <filesystem>
#include <string>

namespace MedFoundVideo {

// Rewrites the fragmented MP4 file at the path (UTF-8) as an ordinary one, copying its streams
// without decoding them. The copy goes to a temporary file beside it, which replaces the file
// only once it is complete and on the disk. On any failure the temporary file is removed, the
// fragmented file stays as it was (it plays as it is), and std::runtime_error names the step
// and the reason.
void rewrite_as_plain_mp4(const std::string& path);

namespace test_seams {
// Called on the thread that copies, once the copy has begun writing its temporary file (the
// path given) and before the recording is replaced; nullptr removes it. Tests only: a test
// ends the process there, in the middle of a copy, whatever the machine's speed.
using copy_begun = void (*)(const std::filesystem::path& temporary);
void set_copy_begun(copy_begun hook);
} // namespace test_seams

} // namespace MedFoundVideo
