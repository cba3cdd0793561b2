/*
 * Checks that progress_send goes on when no callback is given, and that a ProgressRecorder logs
 * each event it receives, with its code, value and optional text, and answers with cancel exactly
 * where it was told to.
 */
#include "codec/progress.h"
#include "tests/support/progress_recorder.h"

#include <gtest/gtest.h>

namespace {

using testsupport::ProgressRecorder;

TEST(Progress, NullCallbackGoesOnAndRecorderAnswersAsTold) {
    EXPECT_TRUE(progress_send(nullptr, PROGRESS_PASS_POSITION, 5));

    ProgressRecorder recorder;
    // Counting position events from zero, event 1 is the value 50, so that call alone returns
    // false.
    recorder.cancel_at(PROGRESS_PASS_POSITION, 1);
    ProgressCallback cb = ProgressRecorder::callback();
    EXPECT_TRUE(progress_send(cb, PROGRESS_PASS_START, 100, u"name.txt"));
    EXPECT_TRUE(progress_send(cb, PROGRESS_PASS_POSITION, 0));
    EXPECT_FALSE(progress_send(cb, PROGRESS_PASS_POSITION, 50));
    EXPECT_TRUE(progress_send(cb, PROGRESS_PASS_POSITION, 100));
    // Codes no producer sends must still be accepted.
    EXPECT_TRUE(progress_send(cb, PROGRESS_RESERVED, 0));

    EXPECT_EQ(recorder.events(), (std::vector<uint32_t>{27, 28, 28, 28, 29}));
    EXPECT_EQ(recorder.values_of(PROGRESS_PASS_POSITION), (std::vector<int64_t>{0, 50, 100}));
    EXPECT_EQ(recorder.records()[0].text, std::u16string(u"name.txt"));
    EXPECT_FALSE(recorder.records()[1].text.has_value());
    {
        // While inner lives, the shared callback reports to it, so recorder's count stays at five.
        ProgressRecorder inner;
        inner.cancel_always();
        EXPECT_FALSE(progress_send(cb, PROGRESS_BUSY, PROGRESS_BUSY_ON));
        EXPECT_EQ(inner.records().size(), 1u);
    }
    EXPECT_EQ(recorder.records().size(), 5u);
}

}  // namespace
