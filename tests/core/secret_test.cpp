#include "core/secret.h"

#include <gtest/gtest.h>

#include <string>
#include <type_traits>

// A secret is copied only on purpose.
static_assert(!std::is_copy_constructible_v<Secret>);
static_assert(!std::is_copy_assignable_v<Secret>);
static_assert(std::is_nothrow_move_constructible_v<Secret>);

TEST(Secret, HoldsTheBytesGiven) {
    // Short texts live inside the string object, long ones on the heap: both must behave.
    for (const std::string& text :
         {std::string(), std::string("pass"), std::string(100, 'k'), std::string("with\0nul", 8)}) {
        const Secret s(text);
        EXPECT_EQ(s.view(), text);
        EXPECT_EQ(s.size(), text.size());
        EXPECT_EQ(s.empty(), text.empty());
        EXPECT_EQ(s.c_str()[s.size()], '\0');
    }
}

TEST(Secret, MoveLeavesTheSourceEmptyAndCopyIsIndependent) {
    for (const std::string& text : {std::string("short"), std::string(64, 'x')}) {
        Secret a(text);
        Secret b = a.copy();
        EXPECT_EQ(a, b);
        b.assign("other");
        EXPECT_EQ(a.view(), text);

        Secret c(std::move(a));
        EXPECT_EQ(c.view(), text);
        EXPECT_TRUE(a.empty());  // NOLINT: the moved-from state is specified here

        b = std::move(c);
        EXPECT_EQ(b.view(), text);
        EXPECT_TRUE(c.empty());  // NOLINT
    }
}

TEST(Secret, TakeEmptiesTheString) {
    for (const std::string& text : {std::string("tiny"), std::string(80, 'p')}) {
        std::string source = text;
        Secret s;
        s.take(source);
        EXPECT_EQ(s.view(), text);
        EXPECT_TRUE(source.empty());
    }
}

TEST(Secret, ResizeKeepsThePrefixAndZeroesTheRest) {
    Secret s("abc");
    s.resize(40);  // beyond the short-text buffer: a new allocation
    ASSERT_EQ(s.size(), 40u);
    EXPECT_EQ(s.view().substr(0, 3), "abc");
    EXPECT_EQ(s.view().substr(3), std::string(37, '\0'));
    s.resize(2);
    EXPECT_EQ(s.view(), "ab");
    s.clear();
    EXPECT_TRUE(s.empty());
}
