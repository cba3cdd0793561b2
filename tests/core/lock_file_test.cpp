/*
 * Tests the lock kept as a file named after the path plus ".(lock)". Acquires within one process
 * are counted, and the file goes only with the last release. Another process is kept out while the
 * lock is held. A lock left by a killed process is taken over, an acquire waits for a holder that
 * lets go, and a link in the lock file's place is refused. Other processes are either the test
 * tool started through exec or forked children that take the lock and then run a given function.
 */
#include "core/lock_file.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>
#include <csignal>

class LockFile : public testsupport::TempDirTest {
protected:
    // Tries the lock from a separate program (a forked child would share our lock).
    int acquire_in_child(const std::string& p) {
        const std::string tool = testsupport::tool_path();
        pid_t pid = fork();
        if (pid == 0) {
            execl(tool.c_str(), tool.c_str(), "lock", "try", p.c_str(), nullptr);
            // Reached only when execl fails; 3 differs from the 0 and 1 the tool is expected to
            // give.
            _exit(3);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        // -1 when the child ended by a signal rather than by exiting.
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    // Forks a child that takes the lock and then runs hold, which ends it; returns
    // once the child holds the lock.
    pid_t hold_in_child(const std::string& p, void (*hold)(const std::string&)) {
        int ready[2];
        if (pipe(ready) != 0) return -1;
        pid_t holder = fork();
        if (holder == 0) {
            close(ready[0]);
            if (lock_acquire(p) != 0 || write(ready[1], "k", 1) != 1) _exit(1);
            hold(p);
            _exit(1);
        }
        // The parent must close its write end, or its read would never see end of file if the
        // child exits without writing and would block for good.
        close(ready[1]);
        char c;
        // The child writes its one byte only after lock_acquire succeeds, so a read of 1 byte
        // means the lock is held; an early exit gives end of file and held false.
        const bool held = read(ready[0], &c, 1) == 1;
        close(ready[0]);
        EXPECT_TRUE(held);
        return holder;
    }
};

TEST_F(LockFile, CountedInsideTheProcess) {
    const std::string p = path("app");
    ASSERT_EQ(lock_acquire(p), 0);
    ASSERT_EQ(lock_acquire(p), 0);
    EXPECT_TRUE(path_exists(p + ".(lock)"));
    // The second acquire only raised the count, so the first release keeps the file.
    EXPECT_EQ(lock_release(p), 0);
    EXPECT_TRUE(path_exists(p + ".(lock)"));
    EXPECT_EQ(lock_release(p), 0);
    EXPECT_FALSE(path_exists(p + ".(lock)"));
    // A release with nothing held fails and sets ERR_UNLOCK.
    EXPECT_EQ(lock_release(p), 1);
    EXPECT_EQ(get_last_error(), ERR_UNLOCK);
}

TEST_F(LockFile, SecondProcessIsKeptOut) {
    const std::string p = path("app");
    ASSERT_EQ(lock_acquire(p), 0);
    EXPECT_EQ(acquire_in_child(p), 1);
    ASSERT_EQ(lock_release(p), 0);
    EXPECT_EQ(acquire_in_child(p), 0);
}

TEST_F(LockFile, LockOfAnEndedProcessIsTakenOver) {
    const std::string p = path("app");
    const pid_t holder = hold_in_child(p, [](const std::string&) {
        pause();
        _exit(1);
    });
    ASSERT_GT(holder, 0);
    EXPECT_EQ(lock_acquire(p), 1);  // held by the child
    // SIGKILL gives the child no chance to release, so the lock file stays for the next acquire to
    // take over.
    kill(holder, SIGKILL);
    waitpid(holder, nullptr, 0);
    EXPECT_TRUE(path_exists(p + ".(lock)"));  // left behind
    EXPECT_EQ(lock_acquire(p), 0);
    EXPECT_EQ(lock_release(p), 0);
}

TEST_F(LockFile, RetriesUntilTheOtherProcessLetsGo) {
    const std::string p = path("app");
    const pid_t holder = hold_in_child(p, [](const std::string& held) {
        usleep(300000);  // well inside the 12 tries 100 ms apart
        _exit(lock_release(held) == 0 ? 0 : 1);
    });
    ASSERT_GT(holder, 0);
    EXPECT_EQ(lock_acquire(p), 0);
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(lock_release(p), 0);
}

TEST_F(LockFile, LinkInPlaceOfTheLockFileIsNotFollowed) {
    const std::string p = path("app");
    testsupport::write_file(path("victim"), "data");
    // Acquire must fail rather than write through the link; the victim's text is checked
    // afterwards.
    ASSERT_EQ(symlink(path("victim").c_str(), (p + ".(lock)").c_str()), 0);
    EXPECT_EQ(lock_acquire(p), 1);
    EXPECT_EQ(get_last_error(), ERR_LOCK);
    EXPECT_EQ(testsupport::read_file(path("victim")), "data");
}
