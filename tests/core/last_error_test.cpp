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

// The guard puts the code back on every way out of its scope, unless a failure inside took over.
TEST(LastError, GuardPutsTheCodeBackUnlessDismissed) {
    set_last_error(ERR_READ);
    auto cleanup = [](bool early) {
        const LastErrorGuard keep;
        EXPECT_EQ(keep.saved(), ERR_READ);
        (void)fail(ERR_DELETE);
        if (early) return 1;
        (void)fail(ERR_WRITE);
        return 0;
    };
    EXPECT_EQ(cleanup(true), 1);
    EXPECT_EQ(get_last_error(), ERR_READ);
    EXPECT_EQ(cleanup(false), 0);
    EXPECT_EQ(get_last_error(), ERR_READ);
    {
        LastErrorGuard keep;
        (void)fail(ERR_RENAME);
        keep.dismiss();
    }
    EXPECT_EQ(get_last_error(), ERR_RENAME);
}
