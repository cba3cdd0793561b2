#include "core/last_error.h"

#include <gtest/gtest.h>

TEST(LastError, FailSetsCodeAndSuccessLeavesIt) {
    set_last_error(0);
    EXPECT_EQ(fail(ERR_BAD_PARAMETER), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    set_last_error(ERR_SYNTAX);
    EXPECT_EQ(get_last_error(), ERR_SYNTAX);
}

TEST(LastError, LastErrorOrGivesTheLeftCodeElseTheFallback) {
    set_last_error(0);
    EXPECT_EQ(last_error_or(ERR_WRITE), ERR_WRITE);
    EXPECT_EQ(get_last_error(), 0);  // a question: nothing is set
    set_last_error(ERR_READ);
    EXPECT_EQ(last_error_or(ERR_WRITE), ERR_READ);
    EXPECT_EQ(get_last_error(), ERR_READ);
}
