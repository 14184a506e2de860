#pragma once

// A recording in H.264 is written as a fragmented MP4, which plays up to its last fragment
// when the program is killed or the machine goes down in the middle of it. A recording that
// ends normally is turned into an ordinary MP4 (one index at the end), the form most players
// and editors expect.

#include <string>

namespace MedFoundVideo {

// Rewrites the fragmented MP4 file at the path (UTF-8) as an ordinary one, copying its streams
// without decoding them. The copy goes to a temporary file beside it, which replaces the file
// only once it is complete and on the disk. On any failure the temporary file is removed, the
// fragmented file stays as it was (it plays as it is), and std::runtime_error names the step
// and the reason.
void rewrite_as_plain_mp4(const std::string& path);

} // namespace MedFoundVideo
