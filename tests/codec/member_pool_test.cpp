// The member pool on its own: a pool holds the state of its window of members only, so a
// slot serves member after member; each member's events, result and file must still be its
// own, whatever the workers run ahead, and a member stopped, failed or left unreleased must
// not leak into a later one.
#include "codec/member_pool.h"

#include "codec/memory_budget.h"
#include "core/last_error.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>
#include <vector>

namespace {

// Member i's file holds this text.
std::string text_of(size_t i) {
    return "member " + std::to_string(i);
}

std::string read_whole(int fd) {
    std::string out(64, '\0');
    const ssize_t got = ::pread(fd, out.data(), out.size(), 0);
    out.resize(got > 0 ? static_cast<size_t>(got) : 0);
    return out;
}

// Member i sends i % 4 + 1 events valued i * 10 + k, hands over a file of its text, and fails
// with ERR_BAD_DATA when i % 97 == 5. A stopped member ends at its next event.
int task(size_t i, const ProgressSink& events, PpmdCoder&, MemberOutcome& out) {
    for (size_t k = 0; k <= i % 4; ++k)
        if (!events(PROGRESS_PASS_POSITION, nullptr, static_cast<int64_t>(i * 10 + k)))
            return fail(ERR_CANCELLED);
    if (i % 97 == 5) return fail(ERR_BAD_DATA);
    out.fd = make_unnamed_temp_file("/tmp", true);
    if (out.fd < 0) return 1;
    const std::string text = text_of(i);
    if (::write(out.fd, text.data(), text.size()) != static_cast<ssize_t>(text.size()))
        return fail(ERR_WRITE);
    out.length = text.size();
    out.completed = true;
    return 0;
}

// Many more members than the window of two workers (64): every slot is used again and again.
TEST(MemberPool, EveryMemberGetsItsOwnEventsResultAndFileAcrossTheWindow) {
    MemoryBudget budget(uint64_t(1) << 20);
    constexpr size_t kMembers = 1000;
    MemberPool pool(kMembers, 2, budget, task);
    for (size_t i = 0; i < kMembers; ++i) {
        SCOPED_TRACE("member " + std::to_string(i));
        // Every fifth member is refused at its first event, as a user's cancel of it would be.
        const bool refuse = i % 5 == 3;
        std::vector<int64_t> values;
        MemberEvent e;
        while (pool.next_event(i, e)) {
            values.push_back(e.value);
            if (refuse) {
                pool.stop(i);
                break;
            }
        }
        MemberOutcome out;
        const int result = pool.result(i, out);
        if (refuse) {
            ASSERT_EQ(values.size(), 1u);
            EXPECT_EQ(values[0], static_cast<int64_t>(i * 10));
            // Stopped at its next event, or done before the stop was seen.
            const int code = result ? get_last_error() : 0;
            EXPECT_TRUE(code == 0 || code == ERR_CANCELLED || code == ERR_BAD_DATA) << code;
        } else {
            std::vector<int64_t> expected;
            for (size_t k = 0; k <= i % 4; ++k) expected.push_back(static_cast<int64_t>(i * 10 + k));
            EXPECT_EQ(values, expected);
            if (i % 97 == 5) {
                EXPECT_EQ(result, 1);
                EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
                EXPECT_EQ(out.fd, -1);
            } else {
                ASSERT_EQ(result, 0);
                ASSERT_GE(out.fd, 0);
                EXPECT_EQ(read_whole(out.fd), text_of(i));
                EXPECT_EQ(out.length, text_of(i).size());
            }
        }
        pool.release(i);
    }
}

// A caller that stops taking members in the middle (a failure) leaves the pool with members
// decoded ahead and not released: the pool ends, its workers stopped and their files closed.
TEST(MemberPool, EndsWithMembersAheadNotReleased) {
    MemoryBudget budget(uint64_t(1) << 20);
    const int probe_before = ::dup(0);
    ASSERT_GE(probe_before, 0);
    ::close(probe_before);
    {
        MemberPool pool(500, 4, budget, task);
        for (size_t i = 0; i < 100; ++i) {
            MemberEvent e;
            while (pool.next_event(i, e)) {
            }
            MemberOutcome out;
            (void)pool.result(i, out);
            pool.release(i);
        }
    }
    // Every file the workers made is closed: the lowest free descriptor is the one before.
    const int probe_after = ::dup(0);
    EXPECT_EQ(probe_after, probe_before);
    if (probe_after >= 0) ::close(probe_after);
}

}  // namespace
