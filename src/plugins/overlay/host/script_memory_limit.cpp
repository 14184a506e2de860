#include "plugins/overlay/host/script_memory_limit.h"

#include "plugins/overlay/host/script_call_record.h"

#include <lua.hpp>

#include <atomic>
#include <cstdlib>

namespace app::ScriptMemoryLimit {

namespace {

std::atomic<size_t> testLimit{0};

// The library's allocator (realloc and free) with a count. Shrinking never fails, as the
// interpreter requires; a refusal marks the entry as stopped by a bound, since the script will
// see "not enough memory" unless the collection the interpreter then runs frees enough.
void* limitedAlloc(void* ud, void* block, size_t oldSize, size_t newSize)
{
    auto& record = *static_cast<ScriptCallRecord*>(ud);
    // Without a block the old size is the kind of object to make, not a size.
    const size_t held = block ? oldSize : 0;
    if (newSize == 0) {
        std::free(block);
        record.memoryInUse -= held;
        return nullptr;
    }
    if (newSize > held &&
        (record.memoryInUse >= record.memoryLimit || newSize - held > record.memoryLimit - record.memoryInUse)) {
        record.stoppedByBound = true;
        return nullptr;
    }
    void* grown = std::realloc(block, newSize);
    if (!grown)
        return nullptr;
    record.memoryInUse = record.memoryInUse - held + newSize;
    return grown;
}

} // namespace

void attach(lua_State* L)
{
    ScriptCallRecord& record = callRecord(L);
    const size_t limit = testLimit.load(std::memory_order_relaxed);
    record.memoryLimit = limit ? limit : Limit;
    // The interpreter's own count of the bytes its allocator handed out so far.
    record.memoryInUse = size_t(lua_gc(L, LUA_GCCOUNT)) * 1024 + size_t(lua_gc(L, LUA_GCCOUNTB));
    lua_setallocf(L, &limitedAlloc, &record);
}

void test_seams::set_limit(size_t bytes)
{
    testLimit.store(bytes, std::memory_order_relaxed);
}

} // namespace app::ScriptMemoryLimit
