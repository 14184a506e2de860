#pragma once

// Locks of an open file description (fcntl's OFD locks) over byte ranges of a file or folder,
// as the claims other instances of the program see are made of (file_claims.h). The system drops
// them with the last descriptor of the open, so they go with the process however it ends.

#include <string>

#include <sys/types.h>

namespace app::ofd_locks {

// Sets or asks for a lock (F_RDLCK, F_WRLCK or F_UNLCK) over [start, start + length), without
// waiting; a length of 0 reaches to the end of any file. 0 or the error number.
int set(int fd, short type, off_t start, off_t length);

// Whether another open file description holds a lock over the range that a write lock would
// meet; false when the system cannot tell.
bool held_elsewhere(int fd, off_t start, off_t length);

// The file system keeps no locks of this kind (some network and FUSE file systems): a claim
// there holds within this program alone. Logged once.
void tell_unsupported_once(const std::string& where, int error);

} // namespace app::ofd_locks
