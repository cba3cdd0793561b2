#include "core/scratch_ring.h"

#include "core/last_error.h"

#include <gtest/gtest.h>

namespace {

TEST(ScratchRing, PiecesAreRoundedAndTheRingWraps) {
    // A whole-ring piece always starts at the ring's beginning.
    char* start = scratch_alloc(SCRATCH_RING_SIZE);
    ASSERT_NE(start, nullptr);
    EXPECT_EQ(scratch_alloc(1), start);  // would pass the end: wraps
    EXPECT_EQ(scratch_alloc(9), start + 8);
    EXPECT_EQ(scratch_alloc(8), start + 24);
    char* last = scratch_alloc(SCRATCH_RING_SIZE - 40);
    EXPECT_EQ(last, start + 32);
    EXPECT_EQ(scratch_alloc(16), start);  // 8 bytes left are not enough
}

TEST(ScratchRing, OversizedRequestIsRefused) {
    set_last_error(0);
    EXPECT_EQ(scratch_alloc(SCRATCH_RING_SIZE + 1), nullptr);
    EXPECT_EQ(get_last_error(), ERR_BUFFER_LENGTH);
}

}  // namespace
