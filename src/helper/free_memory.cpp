#include "helper/free_memory.h"

#include <cstdlib>

#if defined(__GLIBC__) && !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)
#include <malloc.h>
#define DODADAR_TRIM_HEAP 1
#endif

namespace helper {

void release_free_memory()
{
#ifdef DODADAR_TRIM_HEAP
    // Every arena, not only the top of the main one: the frame threads allocate in arenas of
    // their own, and the freed frames lie between blocks still in use.
    malloc_trim(0);
#endif
}

} // namespace helper
