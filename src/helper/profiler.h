#pragma once

// A minimal instrumenting profiler for the frame path. A ProfileScope placed at the start of a
// region adds the time until its end to a row of a process-wide table, keyed by the region's
// name and its nesting depth:
//
//     void run() { ProfileScope scope("FilterPipeline::runFilters"); ... }
//
// Several frame threads measure at the same time. Each thread keeps its own current row and
// depth; the rows are shared, claimed under a lock and summed atomically, so a region costs a
// search of the table, two clock readings and no allocation.

#include <array>
#include <atomic>
#include <cstdint>
#include <mutex>

// Microseconds of the monotonic clock.
int64_t profile_time_us();

// One row of the table. The name is not copied: callers pass texts that live as long as the
// process (string literals). A row, once claimed, keeps its name and depth.
struct ProfileEntry {
    static constexpr int child_slots = 32;

    std::atomic<const char*> name{nullptr}; // null marks a free row
    std::atomic<int64_t> total_us{0};       // sum over the completed regions
    std::atomic<uint32_t> count{0};         // number of completed regions
    std::atomic<int32_t> depth{0};          // nesting depth of the row's regions
    // The row that was current when a region of this row last began (none when outermost).
    std::atomic<ProfileEntry*> parent{nullptr};
    // Rows of regions that began inside a region of this row, in order of first occurrence.
    std::array<std::atomic<ProfileEntry*>, child_slots> children{};
};

class ProfileTable {
public:
    static constexpr int row_count = 64;

    // The process-wide table, created on first use and never reset.
    static ProfileTable& instance();

    // A table of its own, for tests. Scopes of different tables must not nest on one thread.
    ProfileTable() = default;
    ProfileTable(const ProfileTable&) = delete;
    ProfileTable& operator=(const ProfileTable&) = delete;

    std::array<ProfileEntry, row_count> rows;

    // The calling thread's innermost running region and count of running regions.
    static ProfileEntry* current();
    static int32_t depth();

private:
    friend class ProfileScope;
    // The row for (name, depth), claiming a free one; null when the table is full.
    ProfileEntry* find_or_claim(const char* name, int32_t depth);
    void link_child(ProfileEntry& parent, ProfileEntry* child);

    std::mutex mutex_; // guards claiming rows and filling child slots
};

// Measures the region from its construction to its destruction. A null name, or a full
// table, makes the scope inert: it measures nothing and leaves the nesting unchanged.
class ProfileScope {
public:
    explicit ProfileScope(const char* name) : ProfileScope(ProfileTable::instance(), name) {}
    ProfileScope(ProfileTable& table, const char* name);
    ~ProfileScope();
    ProfileScope(const ProfileScope&) = delete;
    ProfileScope& operator=(const ProfileScope&) = delete;

    ProfileEntry* entry = nullptr; // none when inert
    int64_t start_us = 0;

private:
    ProfileEntry* saved_ = nullptr; // the thread's current row when the region began
};
