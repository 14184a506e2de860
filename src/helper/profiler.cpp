#include "helper/profiler.h"

#include <chrono>
#include <cstring>

namespace {

// Per thread, so regions of different frame threads never see each other's nesting.
thread_local ProfileEntry* t_current = nullptr;
thread_local int32_t t_depth = 0;

bool same_name(const char* a, const char* b)
{
    return a == b || std::strcmp(a, b) == 0;
}

} // namespace

int64_t profile_time_us()
{
    using namespace std::chrono;
    return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

ProfileTable& ProfileTable::instance()
{
    static ProfileTable table;
    return table;
}

ProfileEntry* ProfileTable::current()
{
    return t_current;
}

int32_t ProfileTable::depth()
{
    return t_depth;
}

ProfileEntry* ProfileTable::find_or_claim(const char* name, int32_t depth)
{
    // Claimed rows never change name or depth, so they can be searched without the lock; the
    // release store of a claimed name publishes its depth.
    for (int i = 0; i < row_count; ++i) {
        ProfileEntry& row = rows[i];
        const char* row_name = row.name.load(std::memory_order_acquire);
        if (!row_name) {
            // Another thread may be claiming rows at the same time: look again under the lock.
            std::lock_guard lock(mutex_);
            for (int j = i; j < row_count; ++j) {
                ProfileEntry& r = rows[j];
                const char* n = r.name.load(std::memory_order_relaxed);
                if (!n) {
                    r.depth.store(depth, std::memory_order_relaxed);
                    r.name.store(name, std::memory_order_release);
                    return &r;
                }
                if (r.depth.load(std::memory_order_relaxed) == depth && same_name(n, name))
                    return &r;
            }
            return nullptr;
        }
        if (row.depth.load(std::memory_order_relaxed) == depth && same_name(row_name, name))
            return &row;
    }
    return nullptr;
}

void ProfileTable::link_child(ProfileEntry& parent, ProfileEntry* child)
{
    auto& slots = parent.children;
    for (auto& slot : slots) {
        ProfileEntry* c = slot.load(std::memory_order_acquire);
        if (c == child)
            return;
        if (!c)
            break;
    }
    std::lock_guard lock(mutex_);
    for (auto& slot : slots) {
        ProfileEntry* c = slot.load(std::memory_order_relaxed);
        if (c == child)
            return;
        if (!c) {
            slot.store(child, std::memory_order_release);
            return;
        }
    }
    // Every slot holds another row: the newest child takes the last one.
    slots.back().store(child, std::memory_order_release);
}

ProfileScope::ProfileScope(ProfileTable& table, const char* name)
{
    const int32_t d = t_depth;
    if (name) {
        entry = table.find_or_claim(name, d);
        if (entry) {
            saved_ = t_current;
            if (saved_)
                table.link_child(*saved_, entry);
            entry->parent.store(saved_, std::memory_order_relaxed);
            t_current = entry;
            t_depth = d + 1;
        }
    }
    start_us = profile_time_us();
}

ProfileScope::~ProfileScope()
{
    if (!entry)
        return;
    const int64_t end = profile_time_us();
    // Back to the row that was current when this region began: the row's parent field may
    // name a row of another thread by now.
    t_current = saved_;
    t_depth -= 1;
    entry->total_us.fetch_add(end - start_us, std::memory_order_relaxed);
    entry->count.fetch_add(1, std::memory_order_relaxed);
}
