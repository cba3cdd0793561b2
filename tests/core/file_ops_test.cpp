/*
 * Tests the file and folder operations against the real file system in a temporary folder:
 * creating and removing folders; moving, deleting and copying without overwriting or leaving
 * partial files; whole-file reads and writes; handle reads and seeks; stat results and attributes
 * compared with the system's own calls; time conversions at their limits; mount points; HTML
 * companion folders; FIFOs; and names of the longest length.
 */
#include "core/file_ops.h"
#include "core/dir_iter.h"
#include "core/dir_ops.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/html_companion.h"
#include "core/last_error.h"
#include "tests/support/file_limit.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <climits>
#include <cstdint>
#include <functional>
#include <string>

using testsupport::read_file;
using testsupport::write_file;

class FileOps : public testsupport::TempDirTest {};

// dir_create makes missing parents but refuses a folder already there with ERR_CREATE; dir_remove
// accepts a missing folder and refuses a non-empty one with ERR_DELETE.
TEST_F(FileOps, DirCreateMakesParentsAndRefusesAnExistingFolder) {
    EXPECT_EQ(dir_create(path("a/b/c")), 0);
    EXPECT_TRUE(dir_exists(path("a/b/c")));
    EXPECT_EQ(dir_create(path("a/b/c")), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    EXPECT_EQ(dir_remove(path("a/b/c")), 0);
    EXPECT_EQ(dir_remove(path("a/b/c")), 0);  // missing is success
    EXPECT_EQ(dir_remove(path("a")), 1);      // not empty
    EXPECT_EQ(get_last_error(), ERR_DELETE);
}

// file_move fails with ERR_RENAME rather than replace an existing target, leaving both files
// unchanged; an empty source path gives ERR_BAD_PARAMETER instead.
TEST_F(FileOps, MoveNeverOverwrites) {
    write_file(path("src"), "new");
    write_file(path("dst"), "old");
    EXPECT_EQ(file_move(path("src"), path("dst")), 1);
    EXPECT_EQ(get_last_error(), ERR_RENAME);
    EXPECT_EQ(read_file(path("dst")), "old");
    EXPECT_EQ(read_file(path("src")), "new");
    EXPECT_EQ(file_move(path("src"), path("moved")), 0);
    EXPECT_EQ(read_file(path("moved")), "new");
    EXPECT_FALSE(path_exists(path("src")));
    EXPECT_EQ(file_move(path("missing"), path("x")), 1);
    EXPECT_EQ(get_last_error(), ERR_RENAME);
    EXPECT_EQ(file_move("", path("x")), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

// A move between file systems is a copy; it must still be the same file to its owner's
// eyes, not one that others may read. Needs a second file system (/dev/shm).
TEST_F(FileOps, AMoveAcrossFileSystemsKeepsThePermissionBits) {
    // Equal device numbers mean /dev/shm sits on the same file system, so no copy would happen and
    // the test is skipped.
    struct stat shm {
    }, here{};
    if (::stat("/dev/shm", &shm) != 0 || ::stat(root().c_str(), &here) != 0 || shm.st_dev == here.st_dev)
        GTEST_SKIP() << "no second file system at /dev/shm";
    // With umask 022, a file created with default rights would come out 0644, unlike 0600 and
    // 0640, so a copy that does not carry the source mode fails here.
    const mode_t old_umask = ::umask(022);
    for (unsigned mode : {0600u, 0640u, 0755u}) {
        SCOPED_TRACE(mode);
        // The process id keeps parallel test runs apart in the shared /dev/shm.
        const std::string source = "/dev/shm/cofferette-move-" + std::to_string(::getpid());
        const std::string target = path("moved-" + std::to_string(mode));
        write_file(source, "private");
        ASSERT_EQ(::chmod(source.c_str(), mode), 0);
        EXPECT_EQ(file_move(source, target), 0) << get_last_error();
        ::unlink(source.c_str());
        struct stat st {};
        ASSERT_EQ(::stat(target.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 07777, mode);
        EXPECT_EQ(read_file(target), "private");
    }
    ::umask(old_umask);
}

// A missing file is success, a read-only 0444 file can still be deleted, and a folder is refused
// with ERR_DELETE.
TEST_F(FileOps, DeleteRemovesALinkNotItsTarget) {
    EXPECT_EQ(file_delete(path("missing")), 0);
    write_file(path("target"), "keep me");
    ASSERT_EQ(symlink(path("target").c_str(), path("link").c_str()), 0);
    EXPECT_EQ(file_delete(path("link")), 0);
    EXPECT_FALSE(path_exists(path("link")));
    EXPECT_EQ(read_file(path("target")), "keep me");
    write_file(path("ro"), "x");
    chmod(path("ro").c_str(), 0444);
    EXPECT_EQ(file_delete(path("ro")), 0);
    ASSERT_EQ(dir_create(path("folder")), 0);
    EXPECT_EQ(file_delete(path("folder")), 1);
    EXPECT_EQ(get_last_error(), ERR_DELETE);
}

TEST_F(FileOps, CopyReplacesTargetAndKeepsTheTime) {
    write_file(path("src"), std::string(100000, 'z'));
    ASSERT_EQ(file_set_mtime(path("src"), 132000000000000000ULL), 0);  // 2019
    write_file(path("dst"), "old");
    // The folder out does not exist yet; the copy creates it.
    EXPECT_EQ(file_copy(path("src"), path("out/dst")), 0);  // folders made on the way
    EXPECT_EQ(read_file(path("out/dst")), std::string(100000, 'z'));
    EXPECT_EQ(file_copy(path("src"), path("dst")), 0);
    EXPECT_EQ(read_file(path("dst")), std::string(100000, 'z'));
    uint64_t mtime = 0;
    EXPECT_EQ(file_get_mtime(path("dst"), mtime), 0);
    // The copy carries the source's modification time, not the time of copying.
    EXPECT_EQ(mtime, 132000000000000000ULL);
    write_file(path("empty"), "");
    // An empty source replaces the target with an empty file rather than removing it or keeping
    // the old content.
    EXPECT_EQ(file_copy(path("empty"), path("dst")), 0);
    EXPECT_TRUE(path_exists(path("dst")));
    EXPECT_EQ(read_file(path("dst")), "");
}

TEST_F(FileOps, FailedCopyKeepsTheOldTarget) {
    write_file(path("dst"), "old");
    // A missing source gives ERR_OPEN, and the target keeps its old content.
    EXPECT_EQ(file_copy(path("missing"), path("dst")), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_EQ(read_file(path("dst")), "old");
    write_file(path("src"), "new");
    // A target that cannot be replaced (a folder with content) stays as it was, and no
    // half-written file is left beside it.
    ASSERT_EQ(dir_create(path("taken/inner")), 0);
    EXPECT_EQ(file_copy(path("src"), path("taken")), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    EXPECT_TRUE(dir_exists(path("taken/inner")));
    std::vector<TreeEntry> left;
    // With false, list_tree counts files only, so the folders taken and taken/inner are left out,
    // and any leftover temporary file would make a third entry.
    ASSERT_EQ(list_tree(root(), left, false), 0);
    EXPECT_EQ(left.size(), 2u);  // dst and src only
    // A target below a file cannot be created at all.
    EXPECT_EQ(file_copy(path("src"), path("src/sub")), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
}

TEST_F(FileOps, CopyIntoAnUnwritableFolderKeepsTheOldTarget) {
    write_file(path("src"), "new");
    ASSERT_EQ(dir_create(path("locked")), 0);
    write_file(path("locked/dst"), "old");
    // 0500 keeps the folder readable and enterable but lets nothing be created in it, so the copy
    // fails and dst keeps its old content.
    chmod(path("locked").c_str(), 0500);
    if (access(path("locked").c_str(), W_OK) == 0) GTEST_SKIP() << "running with rights that ignore modes";
    EXPECT_EQ(file_copy(path("src"), path("locked/dst")), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    EXPECT_EQ(read_file(path("locked/dst")), "old");
    chmod(path("locked").c_str(), 0700);
}

TEST_F(FileOps, WriteAllAndReadAll) {
    // The missing parent sub is created on the way.
    EXPECT_EQ(file_write_all(path("sub/f"), "hello"), 0);
    std::string data;
    EXPECT_EQ(file_read_all(path("sub/f"), data), 0);
    EXPECT_EQ(data, "hello");
    // The third argument caps the read at 3 bytes.
    EXPECT_EQ(file_read_all(path("sub/f"), data, 3), 0);
    EXPECT_EQ(data, "hel");
    EXPECT_EQ(file_read_all(path("nothing"), data), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_EQ(file_read_all("", data), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    // Writing empty text leaves the file empty.
    EXPECT_EQ(file_write_all(path("sub/f"), ""), 0);
    EXPECT_EQ(read_file(path("sub/f")), "");
}

// A full disk stops the write part way; each writer says so instead of passing for done.
TEST_F(FileOps, AWriteStoppedByAFullDiskFails) {
    const std::string text(8192, 'x');
    const struct {
        const char* name;
        std::function<int(FileHandle)> write;
    } cases[] = {
        {"file_write", [&](FileHandle h) { return file_write(h, text.data(), text.size()); }},
        {"file_write_str", [&](FileHandle h) { return file_write_str(h, text.c_str()); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string target = path(c.name);
        // The 4096 given to the helper is half the 8192 bytes written, so the write stops part
        // way; the result must be ERR_WRITE, not success.
        const int code = testsupport::last_error_with_file_limit(4096, [&] {
            FileHandle h;
            if (file_create(h, target)) return 1;
            const int result = c.write(h);
            file_close(h);
            return result;
        });
        EXPECT_EQ(code, ERR_WRITE);
    }
}

TEST_F(FileOps, HandleReadPastTheEndReadsNothing) {
    write_file(path("f"), std::string(100, 'a'));
    FileHandle h;
    ASSERT_EQ(file_open(h, path("f"), FILE_OPEN_READ), 0);
    ASSERT_EQ(file_seek(h, 95, FILE_SEEK_BEGIN), 0);
    char buf[10];
    // Only 5 bytes remain at offset 95, so asking for 10 fails with ERR_READ and leaves the
    // position at 95; asking for exactly 5 then succeeds.
    EXPECT_EQ(file_read(h, buf, 10), 1);
    EXPECT_EQ(get_last_error(), ERR_READ);
    uint64_t pos = 0, size = 0;
    EXPECT_EQ(file_tell(h, pos), 0);
    EXPECT_EQ(pos, 95u);
    EXPECT_EQ(file_read(h, buf, 5), 0);
    EXPECT_EQ(file_handle_size(h, size), 0);
    EXPECT_EQ(size, 100u);
    file_close(h);
    // Closing resets the handle to INVALID_FILE_HANDLE; asking that handle for a time then fails
    // and sets the output to 0.
    EXPECT_EQ(h, INVALID_FILE_HANDLE);
    uint64_t mtime = 1;
    EXPECT_EQ(file_handle_mtime(h, mtime), 1);
    EXPECT_EQ(mtime, 0u);
    EXPECT_EQ(file_open(h, path("missing"), 0), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
}

// file_create on a symbolic link replaces the link with a new file and leaves the file it pointed
// to unchanged.
TEST_F(FileOps, CreateReplacesAFileButNotThroughALink) {
    write_file(path("victim"), "precious");
    ASSERT_EQ(symlink(path("victim").c_str(), path("made").c_str()), 0);
    FileHandle h;
    ASSERT_EQ(file_create(h, path("made")), 0);
    EXPECT_EQ(file_write_str(h, "new"), 0);
    file_close(h);
    EXPECT_EQ(read_file(path("victim")), "precious");
    EXPECT_EQ(read_file(path("made")), "new");
}

TEST_F(FileOps, FilesInTheTempBaseAreForThisUserOnly) {
    const std::string tmp = std::getenv("COFFERETTE_TMP_DIR");
    FileHandle h;
    ASSERT_EQ(file_create(h, tmp + "/deep/secret"), 0);
    file_close(h);
    struct stat st;
    ASSERT_EQ(stat((tmp + "/deep/secret").c_str(), &st), 0);
    // The file gets mode 0600, and the folder made on the way gets 0700.
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    ASSERT_EQ(stat((tmp + "/deep").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A file, a folder and a dangling link are described as stat, lstat and the birth time
// describe them.
TEST_F(FileOps, StatDescribesEveryKindOfEntryAsTheSystemDoes) {
    write_file(path("file"), "12345");
    ASSERT_EQ(mkdir(path("folder").c_str(), 0700), 0);
    ASSERT_EQ(symlink(path("gone").c_str(), path("dangling").c_str()), 0);
    const struct {
        const char* name;
        uint64_t size;
        uint32_t attributes;
    } cases[] = {
        {"file", 5, FILE_ATTR_ARCHIVE},
        {"folder", 0, FILE_ATTR_FOLDER},
        {"dangling", 0, FILE_ATTR_ARCHIVE},
    };
    for (const auto& c : cases) {
        FileStat st;
        // For the dangling link only lstat succeeds, so sys keeps the link's own data, and its
        // size and access time are not compared; for the others, stat then reports the target.
        ASSERT_EQ(file_stat(path(c.name), st), 0) << c.name;
        struct stat sys;
        ASSERT_EQ(lstat(path(c.name).c_str(), &sys), 0);
        const bool dangling = std::string(c.name) == "dangling";
        if (!dangling) {
            ASSERT_EQ(stat(path(c.name).c_str(), &sys), 0);
        }
        EXPECT_EQ(st.name, c.name);
        EXPECT_EQ(st.attributes, c.attributes) << c.name;
        if (!dangling) {
            EXPECT_EQ(st.size, c.size) << c.name;
        }
        EXPECT_EQ(st.modified, timestamp_from_timespec(sys.st_mtim.tv_sec, sys.st_mtim.tv_nsec)) << c.name;
        // Following a link reads it, which touches its own access time.
        if (!dangling) {
            EXPECT_EQ(st.accessed, timestamp_from_timespec(sys.st_atim.tv_sec, sys.st_atim.tv_nsec))
                << c.name;
        }
        struct statx sx;
        // The creation time falls back to the change time when statx gives no birth time, and
        // st.created must match whichever applies.
        uint64_t created = timestamp_from_timespec(sys.st_ctim.tv_sec, sys.st_ctim.tv_nsec);
        if (statx(AT_FDCWD, path(c.name).c_str(), 0, STATX_BTIME, &sx) == 0 && (sx.stx_mask & STATX_BTIME))
            created = timestamp_from_timespec(sx.stx_btime.tv_sec, sx.stx_btime.tv_nsec);
        EXPECT_EQ(st.created, created) << c.name;
    }
}

TEST_F(FileOps, StatAndAttributes) {
    write_file(path(".hidden"), "12345");
    FileStat st;
    EXPECT_EQ(file_stat(path(".hidden"), st), 0);
    EXPECT_EQ(st.size, 5u);
    EXPECT_EQ(st.name, ".hidden");
    // A leading dot sets FILE_ATTR_HIDDEN next to FILE_ATTR_ARCHIVE.
    EXPECT_EQ(st.attributes, FILE_ATTR_ARCHIVE | FILE_ATTR_HIDDEN);
    EXPECT_EQ(file_set_attributes(path(".hidden"), FILE_ATTR_READONLY), 0);
    uint32_t flags = 0;
    EXPECT_EQ(file_get_attributes(path(".hidden"), flags), 0);
    EXPECT_TRUE(flags & FILE_ATTR_READONLY);
    EXPECT_EQ(file_stat(path("none"), st), 1);
    // A missing file gives ERR_NO_DATA here, not the ERR_OPEN that the readers give.
    EXPECT_EQ(get_last_error(), ERR_NO_DATA);
    uint64_t total = 0, free = 0;
    // Total and free space in megabytes; free must not exceed total.
    EXPECT_EQ(disk_space_mb(root(), total, free), 0);
    EXPECT_GT(total, 0u);
    EXPECT_LE(free, total);
    EXPECT_EQ(disk_space_mb(path("none/x"), total, free), 1);
    EXPECT_EQ(get_last_error(), 1);
}

// The mount point agrees with df's, for the test folder and for a separate file system.
TEST_F(FileOps, MountPointAgreesWithDf) {
    auto df_target = [](const std::string& p) {
        std::string out;
        // df prints a header line and then the mount point; tail -1 keeps the mount line, and the
        // trailing newline and spaces are trimmed.
        FILE* pipe = popen(("df --output=target '" + p + "' | tail -1").c_str(), "r");
        if (!pipe) return out;
        char line[4096];
        while (fgets(line, sizeof line, pipe)) out += line;
        pclose(pipe);
        while (!out.empty() && (out.back() == '\n' || out.back() == ' ')) out.pop_back();
        return out;
    };
    ASSERT_EQ(dir_create(path("a")), 0);
    // /proc/self lies on a file system separate from the test folder.
    for (const std::string& p : {path("a"), std::string("/proc/self"), std::string("/")})
        EXPECT_EQ(mount_point_of(p), df_target(p)) << p;
    EXPECT_EQ(mount_point_of(path("none")), path("none"));  // unresolved: the path itself
}

TEST_F(FileOps, HtmlCompanionFolder) {
    ASSERT_EQ(dir_create(path("page_files")), 0);
    std::string p = path("page.htm");
    // page.htm with page_files beside it succeeds, and p becomes the folder's path; other.HTML has
    // no such folder, so it fails and empties p; x.txt is not a page, so p is left as it was.
    EXPECT_EQ(find_html_companion_dir(p), 0);
    EXPECT_EQ(p, path("page_files"));
    p = path("other.HTML");
    EXPECT_EQ(find_html_companion_dir(p), 1);
    EXPECT_EQ(p, "");
    p = path("x.txt");
    EXPECT_EQ(find_html_companion_dir(p), 1);
    EXPECT_EQ(p, path("x.txt"));
}

TEST(FileTimes, ConversionsHoldEveryTimeAFileSystemCanStore) {
    // Ordinary times round-trip exactly.
    const uint64_t t = timestamp_from_timespec(1700000000, 123456700);
    long long seconds = 0;
    long nanoseconds = 0;
    timestamp_to_timespec(t, seconds, nanoseconds);
    EXPECT_EQ(seconds, 1700000000);
    EXPECT_EQ(nanoseconds, 123456700);
    // tmpfs and btrfs keep 64-bit seconds: far times saturate instead of wrapping.
    EXPECT_EQ(timestamp_from_timespec(99999999999999LL, 0), static_cast<uint64_t>(INT64_MAX));
    EXPECT_EQ(timestamp_from_timespec(-99999999999999LL, 0), 0u);
    EXPECT_EQ(timestamp_from_timespec(-11644473600LL - 1, 0), 0u);  // before 1601
    // Even the largest seconds value saturates below UINT64_MAX.
    EXPECT_LT(timestamp_from_timespec(9223372036854775807LL, 999999999), UINT64_MAX);
    // Stored timestamps are outside text: any 64-bit value gives a time.
    for (uint64_t stored :
         {uint64_t{0}, uint64_t{1}, uint64_t{INT64_MAX}, uint64_t{INT64_MAX} + 1, UINT64_MAX}) {
        timestamp_to_timespec(stored, seconds, nanoseconds);
        // For every stored value, including those above INT64_MAX, nanoseconds stay between 0 and
        // 999999999.
        EXPECT_GE(nanoseconds, 0) << stored;
        EXPECT_LT(nanoseconds, 1000000000L) << stored;
    }
    timestamp_to_timespec(UINT64_MAX, seconds, nanoseconds);
    EXPECT_EQ(seconds, static_cast<long long>((UINT64_MAX - 116444736000000000ULL) / 10000000ULL));
}

TEST_F(FileOps, FifoIsRefusedWithoutWaitingForAWriter) {
    // A container folder on a removable disk may hold anything; opening a pipe by path
    // must not wait for a writer that never comes.
    ASSERT_EQ(mkfifo(path("pipe").c_str(), 0600), 0);
    write_file(path("dst"), "old");
    pid_t child = fork();
    if (child == 0) {
        // If an open waits for a writer, the alarm kills the child after 5 seconds, which the
        // parent's WIFEXITED check reports instead of the test hanging.
        alarm(5);
        std::string data;
        FileHandle h;
        // Reading, opening and copying must each refuse the FIFO; the parent then checks that the
        // copy left dst as it was.
        const bool refused = file_read_all(path("pipe"), data) == 1 && get_last_error() == ERR_OPEN &&
                             file_open(h, path("pipe"), FILE_OPEN_READ) == 1 &&
                             file_copy(path("pipe"), path("dst")) == 1;
        _exit(refused ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status)) << "killed by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(path("dst")), "old");
}

TEST_F(FileOps, NamesOfTheLongestLengthCanBeWrittenAndCopied) {
    // 85 three-byte characters: 255 bytes, the most a Linux name may hold.
    std::string name;
    for (int i = 0; i < 85; ++i) name += "\xe6\x96\x87";
    const std::string copy = std::string(255, 'c');
    EXPECT_EQ(file_write_all(path(name), "data"), 0);
    EXPECT_EQ(read_file(path(name)), "data");
    // Overwriting a file whose name has the full length works too.
    EXPECT_EQ(file_write_all(path(name), "new data"), 0);
    EXPECT_EQ(read_file(path(name)), "new data");
    EXPECT_EQ(file_copy(path(name), path(copy)), 0);
    EXPECT_EQ(read_file(path(copy)), "new data");
    std::vector<TreeEntry> left;
    ASSERT_EQ(list_tree(root(), left, false), 0);
    EXPECT_EQ(left.size(), 2u);  // nothing left beside them
}
