/*
 * Checks that two 32-byte draws from random_bytes succeed and differ.
 */
#include "platform/random.h"

#include <gtest/gtest.h>

#include <string>

TEST(Random, BytesDiffer) {
    unsigned char a[32] = {}, b[32] = {};
    ASSERT_EQ(random_bytes(a, sizeof a), 0);
    ASSERT_EQ(random_bytes(b, sizeof b), 0);
    EXPECT_NE(std::string(reinterpret_cast<char*>(a), 32), std::string(reinterpret_cast<char*>(b), 32));
}
