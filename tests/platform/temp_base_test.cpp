#include "platform/temp_base.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>

using TempBase = testsupport::TempDirTest;

TEST_F(TempBase, MadePrivateOnFirstUse) {
    const std::string base = path("fresh");
    setenv("COFFERETTE_TMP_DIR", base.c_str(), 1);
    std::string out;
    ASSERT_EQ(temp_base_dir(out), 0);
    EXPECT_EQ(out, base);
    EXPECT_EQ(temp_base_path(), base);
    struct stat st;
    ASSERT_EQ(lstat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    ASSERT_EQ(chmod(base.c_str(), 0755), 0);  // ours but too open: closed again
    ASSERT_EQ(temp_base_dir(out), 0);
    ASSERT_EQ(lstat(base.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// The bottom layer reports through errno alone; core turns it into the last error.
TEST_F(TempBase, FailuresComeWithErrno) {
    ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("real").c_str(), path("link").c_str()), 0);
    testsupport::write_file(path("file"), "x");
    const struct {
        std::string base;
        int error;
    } cases[] = {
        {path("link"), ENOTDIR},
        {path("file"), ENOTDIR},
        {path("file") + "/below", ENOTDIR},
        {path("missing") + "/below", ENOENT},
    };
    for (const auto& c : cases) {
        setenv("COFFERETTE_TMP_DIR", c.base.c_str(), 1);
        std::string out = "old";
        errno = 0;
        EXPECT_EQ(temp_base_dir(out), 1) << c.base;
        EXPECT_EQ(errno, c.error) << c.base;
        EXPECT_EQ(out, "") << c.base;
    }
}
