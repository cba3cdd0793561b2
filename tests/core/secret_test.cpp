#include "core/secret.h"

#include <gtest/gtest.h>

#include <unistd.h>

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

// Lines read into a secret: line ends dropped, long lines whole up to the limit and cut
// past it, the end of the input told apart from an empty line.
TEST(SecretLine, ReadsLinesUpToTheLimit) {
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const std::string long_line(300, 'x');
    const std::string input = "pass\r\n\n" + long_line + "\n" + std::string(50, 'y') + "\nlast";
    ASSERT_EQ(::write(fds[1], input.data(), input.size()), static_cast<ssize_t>(input.size()));
    ::close(fds[1]);
    Secret line;
    ASSERT_TRUE(read_secret_line(fds[0], line, 1000));
    EXPECT_EQ(line.view(), "pass");
    ASSERT_TRUE(read_secret_line(fds[0], line, 1000));
    EXPECT_EQ(line.view(), "");
    ASSERT_TRUE(read_secret_line(fds[0], line, 1000));
    EXPECT_EQ(line.view(), long_line);
    ASSERT_TRUE(read_secret_line(fds[0], line, 10));
    EXPECT_EQ(line.view(), std::string(10, 'y'));
    ASSERT_TRUE(read_secret_line(fds[0], line, 1000));
    EXPECT_EQ(line.view(), "last");
    EXPECT_FALSE(read_secret_line(fds[0], line, 1000));
    EXPECT_TRUE(line.empty());
    ::close(fds[0]);
}
