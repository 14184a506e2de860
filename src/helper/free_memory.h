#pragma once

namespace helper {

// Hands the pages that the heap holds free back to the system. A closed camera's frames, the
// display buffers and a recording's queued frames are blocks of many megabytes; once freed the
// C library keeps them in its heaps for the next allocation, so the program's resident memory
// stays at its peak after every close and creeps up with fragmentation. Costs a few milliseconds:
// once per close, never per frame. Does nothing where the C library's allocator is not the one
// in use (the sanitizers bring their own).
void release_free_memory();

} // namespace helper
