#include "platform/temp_base.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cerrno>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

using TempBase = testsupport::TempDirTest;

namespace {
bool fs_exists(const std::string& p) {
    struct stat st;
    return lstat(p.c_str(), &st) == 0;
}

// Puts a variable of the environment back as it was.
class SavedVariable {
public:
    explicit SavedVariable(const char* name) : name_(name) {
        const char* value = std::getenv(name);
        if (value) value_ = value;
        had_ = value != nullptr;
    }
    ~SavedVariable() {
        if (had_)
            setenv(name_, value_.c_str(), 1);
        else
            unsetenv(name_);
    }
    SavedVariable(const SavedVariable&) = delete;
    SavedVariable& operator=(const SavedVariable&) = delete;

private:
    const char* name_;
    std::string value_;
    bool had_ = false;
};
}  // namespace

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

// The base in the shared folder and the runtime folder, as a user's session has them.
class SharedTempBase : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        unsetenv("COFFERETTE_TMP_DIR");
        unsetenv("XDG_RUNTIME_DIR");
        ASSERT_EQ(mkdir(path("shared").c_str(), 01777), 0);
        ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
        setenv("TMPDIR", path("shared").c_str(), 1);
        usual_ = path("shared") + "/cofferette-" + std::to_string(getuid());
    }
    void TearDown() override {
        unsetenv("TMPDIR");
        unsetenv("XDG_RUNTIME_DIR");
        TempDirTest::TearDown();
    }
    static unsigned mode_of(const std::string& p) {
        struct stat st;
        return lstat(p.c_str(), &st) == 0 ? st.st_mode & 07777 : 0;
    }
    std::string usual_;
};

TEST_F(SharedTempBase, ThePrivateRuntimeFolderComesFirst) {
    ASSERT_EQ(mkdir(path("run").c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", path("run").c_str(), 1);
    std::string out;
    ASSERT_EQ(temp_base_dir(out), 0);
    EXPECT_EQ(out, path("run") + "/cofferette");
    EXPECT_EQ(mode_of(out), 0700u);
    EXPECT_EQ(temp_base_path(), out);
    EXPECT_FALSE(fs_exists(usual_));

    // A runtime folder that is not what the system promises is passed over.
    ASSERT_EQ(chmod(path("run").c_str(), 0755), 0);
    ASSERT_EQ(temp_base_dir(out), 0);
    EXPECT_EQ(out, usual_);
    EXPECT_EQ(mode_of(out), 0700u);
    // Both are bases an earlier run may have left folders in.
    ASSERT_EQ(chmod(path("run").c_str(), 0700), 0);
    ASSERT_EQ(temp_base_dir(out), 0);
    EXPECT_EQ(temp_base_all(), (std::vector<std::string>{path("run") + "/cofferette", usual_}));
}

// Another user (or a link, or an open folder) in the usual place: a fresh private name is
// made once and found again by every later start; what stood there is left as it was.
TEST_F(SharedTempBase, ATakenUsualNameFallsBackToAFreshPrivateFolderFoundAgain) {
    ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0755), 0);
    const struct {
        const char* what;
        std::function<void(const std::string&)> take;
        TempBaseFault fault;
    } cases[] = {
        {"a link to a folder of ours",
         [&](const std::string& p) { ASSERT_EQ(symlink(path("elsewhere").c_str(), p.c_str()), 0); },
         TempBaseFault::link},
        {"a file", [](const std::string& p) { testsupport::write_file(p, "x"); }, TempBaseFault::not_folder},
        {"a folder others may write in",
         [](const std::string& p) {
             ASSERT_EQ(mkdir(p.c_str(), 0777), 0);
             ASSERT_EQ(chmod(p.c_str(), 0777), 0);
         },
         TempBaseFault::open_to_others},
        {"a folder of another user",
         [](const std::string& p) {
             ASSERT_EQ(mkdir(p.c_str(), 0700), 0);
             if (getuid() == 0) {
                 ASSERT_EQ(chown(p.c_str(), 65534, 65534), 0);
             }
         },
         TempBaseFault::foreign},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault == TempBaseFault::foreign && getuid() != 0) continue;  // only root can give one away
        c.take(usual_);
        std::string first, again;
        ASSERT_EQ(temp_base_dir(first), 0);
        ASSERT_EQ(first.rfind(usual_ + "-", 0), 0u) << first;
        EXPECT_EQ(first.size(), usual_.size() + 7);
        EXPECT_EQ(mode_of(first), 0700u);
        ASSERT_EQ(temp_base_dir(again), 0);
        EXPECT_EQ(again, first);
        EXPECT_EQ(temp_base_path(), first);
        EXPECT_EQ(temp_base_all(), std::vector<std::string>{first});
        EXPECT_EQ(mode_of(path("elsewhere")), 0755u) << "nothing is done through the link";
        // A fresh name taken by someone else as well is passed over too.
        std::string other = usual_ + "-zzzzzz";
        ASSERT_EQ(mkdir(other.c_str(), 0777), 0);
        ASSERT_EQ(chmod(other.c_str(), 0777), 0);
        ASSERT_EQ(temp_base_dir(again), 0);
        EXPECT_EQ(again, first);
        rmdir(other.c_str());
        rmdir(first.c_str());
        if (unlink(usual_.c_str()) != 0) rmdir(usual_.c_str());
    }
}

// Nothing usable: the refusal names the folder in the way, what is wrong and whose it is.
TEST_F(SharedTempBase, WhenNothingWorksTheRefusalSaysWhichFolderAndWhose) {
    ASSERT_EQ(mkdir(path("real").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("real").c_str(), path("link").c_str()), 0);
    setenv("COFFERETTE_TMP_DIR", path("link").c_str(), 1);
    std::string out;
    ASSERT_EQ(temp_base_dir(out), 1);
    TempBaseRefusal why = temp_base_refusal();
    EXPECT_EQ(why.folder, path("link"));
    EXPECT_EQ(why.fault, TempBaseFault::link);
    EXPECT_EQ(why.owner, getuid());
    EXPECT_EQ(temp_base_all(), std::vector<std::string>{}) << "the folder named is the only one looked at";

    if (getuid() == 0) {
        ASSERT_EQ(chown(path("real").c_str(), 65534, 65534), 0);
        setenv("COFFERETTE_TMP_DIR", path("real").c_str(), 1);
        ASSERT_EQ(temp_base_dir(out), 1);
        why = temp_base_refusal();
        EXPECT_EQ(why.folder, path("real"));
        EXPECT_EQ(why.fault, TempBaseFault::foreign);
        EXPECT_EQ(why.owner, 65534u);
    } else {
        // The shared folder closed to us: no fresh name can be made either; the usual
        // folder's owner is the one named.
        unsetenv("COFFERETTE_TMP_DIR");
        ASSERT_EQ(mkdir(usual_.c_str(), 0777), 0);
        ASSERT_EQ(chmod(usual_.c_str(), 0777), 0);
        ASSERT_EQ(chmod(path("shared").c_str(), 0555), 0);
        ASSERT_EQ(temp_base_dir(out), 1);
        why = temp_base_refusal();
        EXPECT_EQ(why.folder, usual_);
        EXPECT_EQ(why.fault, TempBaseFault::open_to_others);
        ASSERT_EQ(chmod(path("shared").c_str(), 01777), 0);
    }
}

// The viewers' work base lies on disk in the user's cache folder (the runtime folder goes
// with the session), a folder of the user's alone; the folder named for the base holds it
// when there is one.
TEST_F(SharedTempBase, TheWorkBaseIsAPrivateFolderOnDisk) {
    const SavedVariable home("HOME"), cache_home("XDG_CACHE_HOME");
    ASSERT_EQ(mkdir(path("run").c_str(), 0700), 0);
    setenv("XDG_RUNTIME_DIR", path("run").c_str(), 1);
    setenv("HOME", path("home").c_str(), 1);
    const struct {
        const char* cache;  // XDG_CACHE_HOME; null: unset
        std::string expected;
    } cases[] = {
        {nullptr, path("home") + "/.cache/Quillmark/Cofferette/Work"},
        {"relative/cache", path("home") + "/.cache/Quillmark/Cofferette/Work"},
        {"", path("home") + "/.cache/Quillmark/Cofferette/Work"},
    };
    std::string out;
    for (const auto& c : cases) {
        if (c.cache)
            setenv("XDG_CACHE_HOME", c.cache, 1);
        else
            unsetenv("XDG_CACHE_HOME");
        EXPECT_EQ(work_base_path(), c.expected) << (c.cache ? c.cache : "unset");
    }
    const std::string cache = path("cache");
    setenv("XDG_CACHE_HOME", cache.c_str(), 1);
    const std::string work = cache + "/Quillmark/Cofferette/Work";
    ASSERT_EQ(work_base_dir(out), 0);
    EXPECT_EQ(out, work);
    EXPECT_EQ(mode_of(work), 0700u);
    EXPECT_EQ(mode_of(cache + "/Quillmark"), 0700u);
    EXPECT_EQ(out.rfind(path("run"), 0), std::string::npos);

    ASSERT_EQ(chmod(work.c_str(), 0755), 0);  // ours but open: closed again
    ASSERT_EQ(work_base_dir(out), 0);
    EXPECT_EQ(mode_of(work), 0700u);

    // A link in its place is refused, and nothing is made through it.
    ASSERT_EQ(rmdir(work.c_str()), 0);
    ASSERT_EQ(mkdir(path("elsewhere").c_str(), 0755), 0);
    ASSERT_EQ(symlink(path("elsewhere").c_str(), work.c_str()), 0);
    EXPECT_EQ(work_base_dir(out), 1);
    EXPECT_EQ(out, "");
    EXPECT_EQ(mode_of(path("elsewhere")), 0755u);
    ASSERT_EQ(unlink(work.c_str()), 0);
    if (getuid() == 0) {
        ASSERT_EQ(mkdir(work.c_str(), 0700), 0);
        ASSERT_EQ(chown(work.c_str(), 65534, 65534), 0);
        EXPECT_EQ(work_base_dir(out), 1) << "another user's folder";
        ASSERT_EQ(rmdir(work.c_str()), 0);
    }

    // Without a home folder there is nowhere on disk to put it.
    unsetenv("XDG_CACHE_HOME");
    setenv("HOME", "relative", 1);
    EXPECT_EQ(work_base_path(), "");
    EXPECT_EQ(work_base_dir(out), 1);

    // The folder named for the base holds the work base too.
    setenv("COFFERETTE_TMP_DIR", path("named").c_str(), 1);
    EXPECT_EQ(work_base_path(), path("named") + "/Work");
}

// Every folder from the cache home down is checked, not only the last: a link on the way to
// a folder others may write in, or another user's folder, would put decrypted files where
// someone else can read or swap them. The refusal names the folder and the fault.
TEST_F(SharedTempBase, EveryFolderOnTheWayToTheWorkBaseIsChecked) {
    const SavedVariable home("HOME"), cache_home("XDG_CACHE_HOME"), named("COFFERETTE_TMP_DIR");
    unsetenv("COFFERETTE_TMP_DIR");
    ASSERT_EQ(mkdir(path("open").c_str(), 0777), 0);
    ASSERT_EQ(chmod(path("open").c_str(), 0777), 0);
    const bool root = getuid() == 0;  // only root can give a folder away
    const struct {
        const char* what;
        std::function<void(const std::string& cache)> arrange;
        std::string in_the_way;  // below the cache home; "" for the cache home itself
        TempBaseFault fault;
    } cases[] = {
        {"a link to an open folder",
         [&](const std::string& c) {
             ASSERT_EQ(symlink(path("open").c_str(), (c + "/Quillmark").c_str()), 0);
         },
         "/Quillmark", TempBaseFault::link},
        {"a link below",
         [&](const std::string& c) {
             ASSERT_EQ(mkdir((c + "/Quillmark").c_str(), 0700), 0);
             ASSERT_EQ(symlink(path("open").c_str(), (c + "/Quillmark/Cofferette").c_str()), 0);
         },
         "/Quillmark/Cofferette", TempBaseFault::link},
        {"a file on the way",
         [](const std::string& c) { ASSERT_EQ(close(creat((c + "/Quillmark").c_str(), 0600)), 0); },
         "/Quillmark", TempBaseFault::not_folder},
        {"another user's folder",
         [&](const std::string& c) {
             ASSERT_EQ(mkdir((c + "/Quillmark").c_str(), 0777), 0);
             if (root) {
                 ASSERT_EQ(chown((c + "/Quillmark").c_str(), 65534, 65534), 0);
             }
         },
         "/Quillmark", TempBaseFault::foreign},
        {"a cache home of another user",
         [&](const std::string& c) {
             if (root) {
                 ASSERT_EQ(chown(c.c_str(), 65534, 65534), 0);
             }
         },
         "", TempBaseFault::foreign},
    };
    int n = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.fault == TempBaseFault::foreign && !root) continue;
        const std::string cache = path("cache" + std::to_string(++n));
        ASSERT_EQ(mkdir(cache.c_str(), 0700), 0);
        c.arrange(cache);
        setenv("XDG_CACHE_HOME", cache.c_str(), 1);
        std::string out = "x";
        EXPECT_EQ(work_base_dir(out), 1);
        EXPECT_EQ(out, "");
        const TempBaseRefusal why = work_base_refusal();
        EXPECT_EQ(why.folder, cache + c.in_the_way);
        EXPECT_EQ(why.fault, c.fault);
    }
    // Nothing was made through a link.
    EXPECT_FALSE(fs_exists(path("open") + "/Cofferette"));
    EXPECT_FALSE(fs_exists(path("open") + "/Work"));

    // The cache home itself may be the user's link to a folder of theirs.
    ASSERT_EQ(mkdir(path("mine").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("mine").c_str(), path("linked").c_str()), 0);
    setenv("XDG_CACHE_HOME", path("linked").c_str(), 1);
    std::string out;
    ASSERT_EQ(work_base_dir(out), 0);
    EXPECT_EQ(out, path("linked") + "/Quillmark/Cofferette/Work");
    EXPECT_TRUE(fs_exists(path("mine") + "/Quillmark/Cofferette/Work"));
    EXPECT_EQ(work_base_refusal().fault, TempBaseFault::none);
}

// A TMPDIR that is not an absolute path must not put the base below the folder the
// program was started from.
TEST_F(SharedTempBase, ARelativeTmpdirCountsAsUnset) {
    for (const char* relative : {"tmp", "./here", "../up"}) {
        SCOPED_TRACE(relative);
        setenv("TMPDIR", relative, 1);
        // The usual name in /tmp, or a fresh one beside it when that is taken.
        EXPECT_EQ(temp_base_path().rfind("/tmp/cofferette-" + std::to_string(getuid()), 0), 0u)
            << temp_base_path();
    }
}
