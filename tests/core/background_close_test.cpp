// Temporary files removed with their last close left to a background thread: the name goes
// at once, every descriptor is closed in the end, and a flood never runs out of them.
#include "core/background_close.h"
#include "core/last_error.h"
#include "tests/support/file_limit.h"
#include "tests/support/syscall_filter.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <cerrno>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

using testsupport::open_descriptors;

class BackgroundClose : public testsupport::TempDirTest {};

TEST_F(BackgroundClose, TheNameGoesAtOnceAndEveryDescriptorIsClosedInTheEnd) {
    background_close_drain();
    const size_t before = open_descriptors();
    // More files than may wait at once: the caller then closes its own.
    for (int i = 0; i < 600; ++i) {
        const std::string file = path("f" + std::to_string(i));
        testsupport::write_file(file, std::string(3000, 'x'));
        ASSERT_EQ(file_delete_in_background(file), 0);
        EXPECT_FALSE(fs::exists(file));
    }
    // A missing file is success, a link goes itself and not what it names.
    EXPECT_EQ(file_delete_in_background(path("never")), 0);
    testsupport::write_file(path("target"), "kept");
    fs::create_symlink(path("target"), path("link"));
    EXPECT_EQ(file_delete_in_background(path("link")), 0);
    EXPECT_FALSE(fs::is_symlink(path("link")));
    EXPECT_EQ(testsupport::read_file(path("target")), "kept");
    // A descriptor handed over on its own.
    close_in_background(::open(path("target").c_str(), O_RDONLY | O_CLOEXEC));
    background_close_drain();
    EXPECT_EQ(open_descriptors(), before);
}

// A process at its thread limit cannot start the closing thread: the caller closes its
// own descriptors, and the name still goes at once. Run in a fresh process (no closing
// thread started yet) that may start no thread at all.
TEST_F(BackgroundClose, WithoutAThreadTheCallerClosesItsOwn) {
    const bool filters = testsupport::last_error_with_file_limit(1 << 20, [] {
                             return testsupport::forbid_calls({SYS_clone3, SYS_clone}, EAGAIN) ? 0 : 1;
                         }) == 0;
    if (!filters) GTEST_SKIP() << "no seccomp filters here";
    const std::string file = path("f");
    testsupport::write_file(file, "x");
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(
        {
            if (!testsupport::forbid_calls({SYS_clone3, SYS_clone}, EAGAIN)) ::_exit(3);
            const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
            close_in_background(fd);
            const bool closed = ::fcntl(fd, F_GETFD) == -1 && errno == EBADF;
            const bool gone = file_delete_in_background(file) == 0 && !fs::exists(file);
            background_close_drain();
            ::_exit(closed && gone ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

}  // namespace
