// The growable arrays behind the code lists.
#include <gtest/gtest.h>

#include "indexer/marray.h"

namespace adec::indexer {
namespace {

TEST(MArray, ItemAtOutsideTheElementsIsNull) {
    TMyIntvec v(32);
    const int items[] = {7, 8, 9};
    ASSERT_TRUE(v.Append(items, 3));
    EXPECT_EQ(v.ItemAt(-1), nullptr);
    // The bound is the element count, not the capacity: index 3 is null although there is room for
    // 32.
    EXPECT_EQ(v.ItemAt(3), nullptr);
    ASSERT_NE(v.ItemAt(2), nullptr);
    EXPECT_EQ(*v.ItemAt(2), 9);
}

TEST(MArray, PairAppendToAFullListGrowsByTwelveAndKeepsTheInts) {
    TMyIntvec v(32);
    for (int i = 0; i < 16; ++i) ASSERT_TRUE(v.AppendPair(i, 100 + i));
    ASSERT_EQ(v.Count(), 32);
    ASSERT_EQ(v.Capacity(), 32);
    ASSERT_TRUE(v.AppendPair(16, 116));
    // Sixteen pairs fill all 32 places; the next pair needs 2 more and adds 10 spare, so 32 + 12 =
    // 44.
    EXPECT_EQ(v.Capacity(), 44);
    EXPECT_EQ(v.Count(), 34);
    for (int i = 0; i < 17; ++i) {
        EXPECT_EQ(*v.ItemAt(2 * i), i);
        EXPECT_EQ(*v.ItemAt(2 * i + 1), 100 + i);
    }
}

TEST(MArray, AppendGrowsByTheCountPlusTen) {
    TMyIntvec v(2);
    const int items[] = {15, 25, 35};
    ASSERT_TRUE(v.Append(items, 3));
    // Growth follows the number of items appended, not the shortfall: only one place was missing,
    // yet 3 + 10 are added.
    EXPECT_EQ(v.Capacity(), 2 + 13);
    EXPECT_EQ(*v.ItemAt(2), 35);
}

TEST(MArray, InitWithNoCapacityLeavesNoStorageUntilTheFirstAppend) {
    TMyIntvec v(32);
    v.Init(0, 5);
    EXPECT_EQ(v.Data(), nullptr);
    EXPECT_EQ(v.Tag(), 5);
    const int item = 42;
    ASSERT_TRUE(v.Append(&item, 1));
    // Growing from nothing follows the same rule: 0 + 1 + 10.
    EXPECT_EQ(v.Capacity(), 11);
    EXPECT_EQ(*v.ItemAt(0), 42);
}

TEST(MArray, ThePlainBaseCountsButCopiesNothing) {
    TMArray<int> v(4);
    const int items[] = {5, 6};
    ASSERT_TRUE(v.Append(items, 2));
    EXPECT_EQ(v.Count(), 2);
    // The count advances but the slots still read 0, so values survive an append only in
    // TMyIntvec.
    EXPECT_EQ(*v.ItemAt(0), 0);
    EXPECT_EQ(*v.ItemAt(1), 0);
}

TEST(MArray, ClearKeepsTheStorage) {
    TMyIntvec v(32);
    v.AppendPair(1, 2);
    const int* storage = v.Data();
    v.Clear();
    EXPECT_EQ(v.Count(), 0);
    EXPECT_EQ(v.Data(), storage);
    // The old ints may still lie in the kept storage, but access is bounded by the count, which is
    // now 0.
    EXPECT_EQ(v.ItemAt(0), nullptr);
}

}  // namespace
}  // namespace adec::indexer
