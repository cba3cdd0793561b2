#include "core/temp_names.h"
#include "core/dir_ops.h"
#include "core/file_info.h"
#include "core/last_error.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>
#include <set>
#include <thread>
#include <vector>

using testsupport::read_file;
using testsupport::write_file;

class TempNames : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        EXPECT_EQ(set_temp_dir(""), 0);
        ASSERT_EQ(get_system_temp_dir(base_), 0);
    }
    void TearDown() override {
        EXPECT_EQ(set_temp_dir(""), 0);
        TempDirTest::TearDown();
    }
    std::string base_;
};

TEST_F(TempNames, BaseIsPrivate) {
    EXPECT_EQ(base_, path("tmp"));
    struct stat st;
    ASSERT_EQ(lstat(base_.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);  // tightened on first use
}

TEST_F(TempNames, BaseThatIsALinkIsRefused) {
    ASSERT_EQ(symlink(path("tmp").c_str(), path("tmplink").c_str()), 0);
    setenv("COFFERETTE_TMP_DIR", path("tmplink").c_str(), 1);
    std::string out;
    EXPECT_EQ(get_system_temp_dir(out), 1);
    EXPECT_EQ(get_last_error(), 2);
    EXPECT_EQ(make_temp_file_name(out), 1);
    EXPECT_EQ(get_last_error(), 2);
    int fd = 7;
    EXPECT_EQ(temp_file_create(out, fd), 1);
    EXPECT_EQ(get_last_error(), 2);
    EXPECT_EQ(fd, -1);
}

TEST_F(TempNames, AFileMadeWithItsNameIsNewPrivateAndOpen) {
    ASSERT_EQ(dir_create(base_ + "/Cofferette/Temp"), 0);
    ASSERT_EQ(set_temp_dir(base_ + "/Cofferette/Temp/"), 0);
    std::string a, b;
    int fa = -1, fb = -1;
    ASSERT_EQ(temp_file_create(a, fa), 0);
    ASSERT_EQ(temp_file_create(b, fb), 0);
    EXPECT_NE(a, b);
    const std::string prefix = base_ + "/Cofferette/Temp/" + std::to_string(getpid()) + "_";
    EXPECT_EQ(a.rfind(prefix, 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 4), ".~~~");
    struct stat st {};
    ASSERT_EQ(::fstat(fa, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 0);
    // Open for writing and reading, and the name is that file's.
    ASSERT_EQ(::write(fa, "abc", 3), 3);
    EXPECT_EQ(read_file(a), "abc");
    ::close(fa);
    ::close(fb);
}

// Several threads make files at once (the backup's pack builders): each gets a file of its
// own, none fails.
TEST_F(TempNames, FilesMadeOnSeveralThreadsAtOnceAreDistinct) {
    constexpr int kThreads = 6;
    constexpr int kEach = 150;
    std::vector<std::vector<std::string>> names(kThreads);
    std::vector<int> failures(kThreads, 0);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < kEach; ++i) {
                std::string name;
                int fd = -1;
                if (temp_file_create(name, fd)) {
                    ++failures[t];
                    continue;
                }
                ::close(fd);
                names[t].push_back(name);
            }
        });
    for (std::thread& t : threads) t.join();
    std::set<std::string> all;
    for (int t = 0; t < kThreads; ++t) {
        EXPECT_EQ(failures[t], 0);
        all.insert(names[t].begin(), names[t].end());
    }
    EXPECT_EQ(all.size(), static_cast<std::size_t>(kThreads * kEach));
    std::size_t files = 0;
    for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(base_)) ++files;
    EXPECT_EQ(files, all.size());
}

// A temporary folder removed while the program runs is made again by the next create, as
// the exchange with the engine needs one whatever happened to it.
TEST_F(TempNames, AFolderRemovedMeanwhileIsMadeAgain) {
    ASSERT_EQ(dir_create(base_ + "/Cofferette/Temp"), 0);
    ASSERT_EQ(set_temp_dir(base_ + "/Cofferette/Temp/"), 0);
    ASSERT_EQ(::rmdir((base_ + "/Cofferette/Temp").c_str()), 0);
    std::string name;
    int fd = -1;
    ASSERT_EQ(temp_file_create(name, fd), 0) << get_last_error();
    EXPECT_EQ(name.rfind(base_ + "/Cofferette/Temp/", 0), 0u) << name;
    ::close(fd);
}

TEST_F(TempNames, NamesAreUniqueAndInTheSetFolder) {
    ASSERT_EQ(dir_create(base_ + "/Cofferette/Temp"), 0);
    ASSERT_EQ(set_temp_dir(base_ + "/Cofferette/Temp/"), 0);
    std::string a, b;
    ASSERT_EQ(make_temp_file_name(a), 0);
    write_file(a, "taken");
    ASSERT_EQ(make_temp_file_name(b), 0);
    EXPECT_NE(a, b);
    const std::string prefix = base_ + "/Cofferette/Temp/" + std::to_string(getpid()) + "_";
    EXPECT_EQ(a.rfind(prefix, 0), 0u) << a;
    EXPECT_EQ(a.substr(a.size() - 4), ".~~~");
    EXPECT_FALSE(path_exists(b));
    EXPECT_EQ(set_temp_dir(path("missing")), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
}

TEST_F(TempNames, TreeDeleteRemovesEverythingInside) {
    ASSERT_EQ(dir_create(base_ + "/run/a/b"), 0);
    write_file(base_ + "/run/a/b/f", "x");
    write_file(base_ + "/run/g", "x");
    EXPECT_EQ(temp_tree_delete(base_ + "/run"), 0);
    EXPECT_FALSE(path_exists(base_ + "/run"));
    EXPECT_EQ(temp_tree_delete(base_ + "/run"), 0);  // already gone
}

TEST_F(TempNames, TreeDeleteRefusesPathsOutsideTheBase) {
    ASSERT_EQ(dir_create(path("outside/keep")), 0);
    ASSERT_EQ(dir_create(base_ + "/x"), 0);
    for (std::string bad : {path("outside"), base_ + "/../outside", base_ + "/x/../../outside", base_,
                            base_ + "/", path("tmpx"), std::string("outside")}) {
        set_last_error(0);
        EXPECT_EQ(temp_tree_delete(bad), 1) << bad;
        EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER) << bad;
    }
    EXPECT_TRUE(dir_exists(path("outside/keep")));
}

TEST_F(TempNames, TreeDeleteNeverFollowsLinks) {
    ASSERT_EQ(dir_create(path("outside/keep")), 0);
    write_file(path("outside/file"), "precious");
    ASSERT_EQ(dir_create(base_ + "/run"), 0);
    ASSERT_EQ(symlink(path("outside").c_str(), (base_ + "/run/linkdir").c_str()), 0);
    ASSERT_EQ(symlink(path("outside/file").c_str(), (base_ + "/run/linkfile").c_str()), 0);
    ASSERT_EQ(symlink(path("outside").c_str(), (base_ + "/hop").c_str()), 0);
    // A link on the way down is not followed either.
    EXPECT_EQ(temp_tree_delete(base_ + "/hop/keep"), 1);
    EXPECT_EQ(temp_tree_delete(base_ + "/run"), 0);
    EXPECT_FALSE(path_exists(base_ + "/run"));
    EXPECT_TRUE(dir_exists(path("outside/keep")));
    EXPECT_EQ(read_file(path("outside/file")), "precious");
    EXPECT_EQ(temp_tree_delete(base_ + "/hop"), 0);  // the link itself goes
    EXPECT_TRUE(dir_exists(path("outside/keep")));
}

namespace {

// A process id that no process has now: a child that has already been reaped.
pid_t gone_pid() {
    const pid_t child = fork();
    if (child == 0) _exit(0);
    int status = 0;
    waitpid(child, &status, 0);
    return child;
}

}  // namespace

// Temporary files of runs that were killed hold plain content: a later start removes them,
// and only them.
TEST_F(TempNames, StaleFilesOfGoneRunsAreRemovedAtStart) {
    const std::string gone = std::to_string(gone_pid());
    const std::string alive = std::to_string(getpid());
    write_file(base_ + "/" + gone + "_17.~~~", "plain");
    write_file(base_ + "/.~" + gone + "_3", "plain");
    write_file(base_ + "/" + alive + "_18.~~~", "in use");
    write_file(base_ + "/.~" + alive + "_4", "in use");
    write_file(base_ + "/" + gone + "_17.~~~x", "not ours");
    write_file(base_ + "/" + gone + ".~~~", "not ours");
    write_file(path("outside"), "keep");
    ASSERT_EQ(symlink(path("outside").c_str(), (base_ + "/" + gone + "_19.~~~").c_str()), 0);
    ASSERT_EQ(mkdir((base_ + "/.~" + gone + "_5").c_str(), 0700), 0);

    EXPECT_EQ(temp_remove_stale(), 2u);
    EXPECT_FALSE(path_exists(base_ + "/" + gone + "_17.~~~"));
    EXPECT_FALSE(path_exists(base_ + "/.~" + gone + "_3"));
    for (const std::string& kept : {alive + "_18.~~~", ".~" + alive + "_4", gone + "_17.~~~x", gone + ".~~~",
                                    gone + "_19.~~~", ".~" + gone + "_5"})
        EXPECT_TRUE(path_exists(base_ + "/" + kept)) << kept;
    EXPECT_EQ(read_file(path("outside")), "keep");
}

// An unnamed temporary file shows in no listing, so a killed run leaves nothing of it.
TEST_F(TempNames, UnnamedFilesLeaveNoName) {
    int fd = -1;
    ASSERT_EQ(temp_file_create_unnamed(fd), 0);
    ASSERT_EQ(write(fd, "plain", 5), 5);
    EXPECT_TRUE(std::filesystem::is_empty(base_));
    struct stat st;
    ASSERT_EQ(fstat(fd, &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    close(fd);
    EXPECT_TRUE(std::filesystem::is_empty(base_));
}

// Files made beside a target are unnamed while written; once linked they carry a name that a
// later start recognises as this process's, so it removes them only after the process ends.
TEST_F(TempNames, FilesBesideATargetGetNamesOfThisProcess) {
    const int dir = open(path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    int fd = -1;
    std::string name;
    ASSERT_EQ(temp_create_beside(dir, 0600, fd, name), 0);
    ASSERT_EQ(write(fd, "member", 6), 6);
    if (!fd_paths_available()) GTEST_SKIP() << "no /proc here: the file was named at once";
    EXPECT_TRUE(name.empty());
    std::string first, second;
    ASSERT_EQ(temp_link_beside(fd, dir, first), 0);
    ASSERT_EQ(temp_link_beside(fd, dir, second), 0);
    EXPECT_NE(first, second);
    const std::string prefix = ".~" + std::to_string(getpid()) + "_";
    for (const std::string& linked : {first, second}) {
        EXPECT_EQ(linked.rfind(prefix, 0), 0u) << linked;
        EXPECT_EQ(read_file(path(linked)), "member");
    }
    close(fd);
    close(dir);
}

// The process id in the names is asked for once; a forked child that makes files (a helper
// process) names them as its own, so its files are removed once it is gone, not the parent.
TEST_F(TempNames, AForkedChildNamesItsFilesAsItsOwn) {
    const int dir = open(path("").c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    ASSERT_GE(dir, 0);
    int fd = -1;
    std::string parent_name;
    ASSERT_EQ(temp_create_named_beside(dir, 0600, fd, parent_name), 0);
    close(fd);
    EXPECT_EQ(parent_name.rfind(".~" + std::to_string(getpid()) + "_", 0), 0u) << parent_name;
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        int own = -1;
        std::string child_name;
        const bool ok = temp_create_named_beside(dir, 0600, own, child_name) == 0 &&
                        child_name.rfind(".~" + std::to_string(getpid()) + "_", 0) == 0;
        _exit(ok ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    close(dir);
}
