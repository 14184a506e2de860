/*
 * Checks how nested ProfileScope objects record themselves in a ProfileTable: a scope finds or
 * claims the row for its name and nesting depth, links it under the row that encloses it, and adds
 * one completion and its time when it ends. Counts, times and links are shared between threads
 * through atomics, while depth() and current() belong to the calling thread and are static, so
 * they do not depend on which table is used. The tests mostly build a table of their own, open
 * scopes in blocks so that they end in a known order, and then read the rows directly.
 */
#include "helper/profiler.h"

#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <latch>
#include <string>
#include <thread>
#include <vector>

namespace {

// The row of (name, depth), or null.
const ProfileEntry* row_of(const ProfileTable& table, const std::string& name, int depth)
{
    // An unclaimed row has a null name and must be skipped before the comparison, since a
    // std::string cannot be compared with a null pointer.
    for (const auto& row : table.rows) {
        const char* n = row.name.load();
        if (n && name == n && row.depth.load() == depth)
            return &row;
    }
    return nullptr;
}

int claimed_rows(const ProfileTable& table)
{
    int n = 0;
    for (const auto& row : table.rows)
        n += row.name.load() != nullptr;
    return n;
}

// The child must not be null: a null pointer would match any empty slot and give true.
bool has_child(const ProfileEntry& parent, const ProfileEntry* child)
{
    for (const auto& slot : parent.children)
        if (slot.load() == child)
            return true;
    return false;
}

TEST(Profiler, NestedRegionsOfOneNameTakeARowPerDepth)
{
    ProfileTable table;
    {
        ProfileScope outer(table, "Converter::rgb24_to_rgb32");
        EXPECT_EQ(ProfileTable::depth(), 1);
        {
            ProfileScope inner(table, "Converter::rgb24_to_rgb32");
            EXPECT_EQ(ProfileTable::depth(), 2);
            // The innermost open scope is the current one, and ending it makes the enclosing scope
            // current again, as the check after the block shows.
            EXPECT_EQ(ProfileTable::current(), inner.entry);
        }
        EXPECT_EQ(ProfileTable::current(), outer.entry);
        // Slept after the inner scope has ended, so the time counts for the outer row alone.
        // Asking for 1000 us of the 2000 leaves a margin.
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ProfileTable::depth(), 0);
    EXPECT_EQ(ProfileTable::current(), nullptr);

    const ProfileEntry* outer = row_of(table, "Converter::rgb24_to_rgb32", 0);
    const ProfileEntry* inner = row_of(table, "Converter::rgb24_to_rgb32", 1);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(claimed_rows(table), 2);
    EXPECT_EQ(outer->parent.load(), nullptr);
    EXPECT_EQ(inner->parent.load(), outer);
    EXPECT_EQ(outer->children[0].load(), inner);
    EXPECT_EQ(outer->children[1].load(), nullptr);
    EXPECT_EQ(outer->count.load(), 1u);
    EXPECT_EQ(inner->count.load(), 1u);
    // The outer region slept 2 ms; a lower bound only.
    EXPECT_GE(outer->total_us.load(), 1000);
    EXPECT_GE(outer->total_us.load(), inner->total_us.load());
}

TEST(Profiler, RepeatedRegionCountsEveryCompletion)
{
    ProfileTable table;
    for (int i = 0; i < 1000; ++i) {
        // Locals are destroyed in reverse order, so inner ends before outer in every round. The
        // outer span therefore contains the inner one, which the comparison of totals at the end
        // relies on.
        ProfileScope outer(table, "FilterPipeline::runFilters");
        ProfileScope inner(table, "BrightnessContastFilter::transform");
    }
    const ProfileEntry* outer = row_of(table, "FilterPipeline::runFilters", 0);
    const ProfileEntry* inner = row_of(table, "BrightnessContastFilter::transform", 1);
    ASSERT_NE(outer, nullptr);
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(outer->count.load(), 1000u);
    EXPECT_EQ(inner->count.load(), 1000u);
    EXPECT_EQ(outer->children[0].load(), inner); // linked once, not once per region
    EXPECT_EQ(outer->children[1].load(), nullptr);
    EXPECT_GE(outer->total_us.load(), inner->total_us.load());
}

TEST(Profiler, NameIsComparedByTextNotByPointer)
{
    ProfileTable table;
    std::string first = "Converter::mono8_to_rgb32";
    std::string second = first; // same text at another address
    { ProfileScope s(table, first.c_str()); }
    { ProfileScope s(table, second.c_str()); }
    EXPECT_EQ(claimed_rows(table), 1);
    // The first pair claims row 0, and the second scope must find it there by its text: two
    // completions in one row.
    EXPECT_EQ(table.rows[0].count.load(), 2u);
}

TEST(Profiler, NullNameIsInertAndLeavesTheNestingAlone)
{
    ProfileTable table;
    {
        ProfileScope inert(table, nullptr);
        EXPECT_EQ(inert.entry, nullptr);
        EXPECT_EQ(ProfileTable::depth(), 0);
        // Opened inside the inert scope, yet it gets depth 0: the null name neither raised the
        // depth nor became the parent.
        ProfileScope inner(table, "VideoDeviceController::imageready_handler");
        EXPECT_EQ(ProfileTable::depth(), 1);
    }
    EXPECT_EQ(ProfileTable::depth(), 0);
    EXPECT_EQ(claimed_rows(table), 1);
    EXPECT_NE(row_of(table, "VideoDeviceController::imageready_handler", 0), nullptr);
}

TEST(Profiler, FullTableMakesNewPairsInertAndKeepsCountingKnownOnes)
{
    std::vector<std::string> names; // outlives the table, which keeps pointers to them
    ProfileTable table;
    for (int i = 0; i < ProfileTable::row_count; ++i)
        names.push_back("region " + std::to_string(i));
    // The scopes start once the vector is complete, because growing it could move the strings and
    // leave the table with dangling pointers. The loop takes references for the same reason: a
    // copy would be gone after its round.
    for (const auto& n : names) {
        ProfileScope s(table, n.c_str());
    }
    ASSERT_EQ(claimed_rows(table), ProfileTable::row_count);

    {
        ProfileScope known(table, "region 7");
        // The names in the table run from "region 0" to row_count - 1, so this one is new as long
        // as row_count is at most 64.
        ProfileScope fresh(table, "region 64"); // new name
        ProfileScope deeper(table, "region 8"); // known name at a new depth
        EXPECT_EQ(fresh.entry, nullptr);
        EXPECT_EQ(deeper.entry, nullptr);
        // Three scopes are open, but the two inert ones do not count, and current() stays at the
        // known row.
        EXPECT_EQ(ProfileTable::depth(), 1);
        EXPECT_EQ(ProfileTable::current(), known.entry);
    }
    EXPECT_EQ(row_of(table, "region 7", 0)->count.load(), 2u);
    // Still 1 from the filling loop: "region 8" at depth 1 is a different pair from "region 8" at
    // depth 0 and must not be counted there.
    EXPECT_EQ(row_of(table, "region 8", 0)->count.load(), 1u);
    EXPECT_EQ(row_of(table, "region 7", 0)->children[0].load(), nullptr);
    EXPECT_EQ(ProfileTable::depth(), 0);
}

TEST(Profiler, ChildSlotsFillInOrderAndTheLastOneTakesNewcomers)
{
    ProfileTable table;
    std::vector<std::string> names;
    // Two more children than slots. The first child_slots - 1 fill the slots before the last; the
    // remaining three then take the last slot in turn, so it ends up holding the final child.
    for (int i = 0; i < ProfileEntry::child_slots + 2; ++i)
        names.push_back("child " + std::to_string(i));

    ProfileScope parent(table, "parent");
    std::vector<const ProfileEntry*> rows;
    for (const auto& n : names) {
        ProfileScope child(table, n.c_str());
        rows.push_back(child.entry);
    }
    for (int i = 0; i < ProfileEntry::child_slots - 1; ++i)
        EXPECT_EQ(parent.entry->children[i].load(), rows[i]) << i;
    EXPECT_EQ(parent.entry->children.back().load(), rows.back());
    // A row already linked is found again, wherever it sits.
    { ProfileScope again(table, names[3].c_str()); }
    // Child 3 must sit before the last slot for this to hold, which takes at least five slots.
    // Opening it again must neither move it nor push the final child out of the last slot.
    EXPECT_EQ(parent.entry->children[3].load(), rows[3]);
    EXPECT_EQ(parent.entry->children.back().load(), rows.back());
}

TEST(Profiler, DefaultScopeUsesTheProcessWideTable)
{
    EXPECT_EQ(&ProfileTable::instance(), &ProfileTable::instance());
    // A string literal, because the process-wide table still points to the name after this test
    // has ended.
    const char* name = "ProfilerTest::process-wide";
    { ProfileScope s(name); }
    const ProfileEntry* row = row_of(ProfileTable::instance(), name, 0);
    ASSERT_NE(row, nullptr);
    const uint32_t before = row->count.load(); // the table lives as long as the process
    { ProfileScope s(name); }
    EXPECT_EQ(row->count.load(), before + 1);
}

TEST(Profiler, EndingRestoresTheThreadsOwnRowNotTheSharedParent)
{
    // Two threads reach the shared row ("X", depth 1) from different outer rows. When thread A
    // ends its X after thread B began one, A must be back in its own outer row.
    ProfileTable table;
    // These promises force one order: A opens X, B opens X under its own outer row, A ends X and
    // opens Y, and B closes its regions only after that.
    std::promise<void> a_in_x, b_in_x, a_done;
    const ProfileEntry* a_outer = nullptr;
    const ProfileEntry* a_next_parent = nullptr;
    std::thread a([&] {
        ProfileScope outer(table, "A");
        a_outer = outer.entry;
        {
            ProfileScope x(table, "X");
            a_in_x.set_value();
            b_in_x.get_future().wait();
        }
        // If ending X had gone back to the parent stored in the shared row, Y could now be linked
        // under B's outer row instead of A's.
        ProfileScope next(table, "Y");
        a_next_parent = next.entry ? next.entry->parent.load() : nullptr;
        EXPECT_EQ(ProfileTable::current(), next.entry);
        a_done.set_value();
    });
    std::thread b([&] {
        a_in_x.get_future().wait();
        ProfileScope outer(table, "B");
        ProfileScope x(table, "X");
        b_in_x.set_value();
        a_done.get_future().wait();
    });
    // The joins also make it valid to read a_outer and a_next_parent, which are plain pointers
    // written by thread A.
    a.join();
    b.join();

    const ProfileEntry* y = row_of(table, "Y", 1);
    ASSERT_NE(y, nullptr);
    EXPECT_EQ(a_next_parent, a_outer);
    EXPECT_TRUE(has_child(*row_of(table, "A", 0), y));
    EXPECT_FALSE(has_child(*row_of(table, "B", 0), y));
    // Both threads used one row for ("X", depth 1), so it holds one completion from each.
    EXPECT_EQ(row_of(table, "X", 1)->count.load(), 2u);
}

TEST(Profiler, ManyThreadsShareRowsAndLoseNoCount)
{
    ProfileTable table;
    constexpr int threads = 8;
    constexpr int rounds = 2000;
    const char* outer_names[] = {"VideoDeviceController::imageready_handler", "FilterPipeline::runFilters"};
    const char* inner_names[] = {"Converter::bayer8_to_rgb32", "Converter::rgb32_to_mono8", "Converter::mono16_to_mono8"};
    std::latch go(threads);
    std::vector<std::thread> pool;
    for (int t = 0; t < threads; ++t) {
        pool.emplace_back([&, t] {
            // Holds the threads back until all eight have arrived, so that they compete for the
            // same unclaimed rows in the first rounds.
            go.arrive_and_wait();
            for (int i = 0; i < rounds; ++i) {
                // As t + i grows, the indices modulo 2 and modulo 3 pass through all six pairs in
                // six rounds: (0,0), (1,1), (0,2), (1,0), (0,1), (1,2). That is why both outer
                // rows must end up with all three inner rows as children.
                ProfileScope outer(table, outer_names[(t + i) % 2]);
                ProfileScope inner(table, inner_names[(t + i) % 3]);
                ProfileScope innermost(table, "BrightnessContastFilter::transform");
            }
            EXPECT_EQ(ProfileTable::depth(), 0);
        });
    }
    for (auto& th : pool)
        th.join();

    // The innermost name has one row at depth 2, whichever of the inner rows encloses it.
    EXPECT_EQ(claimed_rows(table), 2 + 3 + 1);
    uint64_t outer_total = 0, inner_total = 0;
    for (const char* n : outer_names) {
        const ProfileEntry* row = row_of(table, n, 0);
        ASSERT_NE(row, nullptr) << n;
        outer_total += row->count.load();
        for (const char* c : inner_names)
            EXPECT_TRUE(has_child(*row, row_of(table, c, 1))) << n << " > " << c;
    }
    for (const char* n : inner_names) {
        const ProfileEntry* row = row_of(table, n, 1);
        ASSERT_NE(row, nullptr) << n;
        inner_total += row->count.load();
    }
    // 8 threads times 2000 rounds is 16000 completions at each depth, spread over two rows here,
    // over three at depth 1 and in a single row at depth 2. A lost atomic update would make a sum
    // fall short.
    EXPECT_EQ(outer_total, uint64_t{threads} * rounds);
    EXPECT_EQ(inner_total, uint64_t{threads} * rounds);
    const ProfileEntry* innermost = row_of(table, "BrightnessContastFilter::transform", 2);
    ASSERT_NE(innermost, nullptr);
    EXPECT_EQ(innermost->count.load(), uint32_t{threads} * rounds);
}

} // namespace
