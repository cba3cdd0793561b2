/*
 * Checks list_tree's sorted recursive listing (with folders optional), that it does not follow
 * links into folders and keeps only files and folders, and its errors; also checks the
 * find_open/find_next/find_rewind/find_close cursor with name patterns and a folder filter.
 */
#include "core/dir_iter.h"
#include "core/dir_ops.h"
#include "core/last_error.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

using testsupport::write_file;

class DirIter : public testsupport::TempDirTest {
protected:
    std::vector<std::string> names(const std::vector<TreeEntry>& entries) {
        std::vector<std::string> out;
        // Cuts the root folder and its separator, path("t").size() + 1 characters, so 'root/t/a/x'
        // becomes 'a/x'.
        for (const TreeEntry& e : entries) out.push_back(e.path().substr(path("t").size() + 1));
        return out;
    }
};

TEST_F(DirIter, ListTreeOrder) {
    ASSERT_EQ(dir_create(path("t/a")), 0);
    write_file(path("t/b"), "");
    write_file(path("t/a/x"), "");
    write_file(path("t/C"), "");
    std::vector<TreeEntry> entries;
    ASSERT_EQ(list_tree(path("t"), entries, false), 0);
    // Upper case comes first, so there is no case folding; with false, folders are left out, and
    // with true, 'a' comes before its own 'a/x'.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"C", "a/x", "b"}));
    ASSERT_EQ(list_tree(path("t"), entries, true), 0);
    EXPECT_EQ(names(entries), (std::vector<std::string>{"C", "a", "a/x", "b"}));
}

TEST_F(DirIter, ListTreeSortsByUtf16CodeUnits) {
    // U+1F600 is a surrogate pair in UTF-16 (0xD83D...), so it sorts before U+FF21, while
    // UTF-8 byte order would put it after.
    ASSERT_EQ(dir_create(path("t")), 0);
    for (const char* name : {"\xef\xbc\xa1", "\xf0\x9f\x98\x80", "\xc3\xa9", "z"})
        write_file(path("t/") + name, "");
    std::vector<TreeEntry> entries;
    ASSERT_EQ(list_tree(path("t"), entries, false), 0);
    // 'z' has the smallest code unit and comes first; the last two follow the order explained
    // above.
    EXPECT_EQ(names(entries),
              (std::vector<std::string>{"z", "\xc3\xa9", "\xf0\x9f\x98\x80", "\xef\xbc\xa1"}));
}

TEST_F(DirIter, ListTreeDoesNotEnterLinkedFolders) {
    ASSERT_EQ(dir_create(path("t/real")), 0);
    ASSERT_EQ(dir_create(path("outside")), 0);
    write_file(path("outside/secret"), "");
    ASSERT_EQ(symlink(path("outside").c_str(), path("t/link").c_str()), 0);
    // loop points back to t; entering it would walk the tree again without end.
    ASSERT_EQ(symlink(path("t").c_str(), path("t/real/loop").c_str()), 0);
    std::vector<TreeEntry> entries;
    ASSERT_EQ(list_tree(path("t"), entries, true), 0);
    // Both links are listed as entries but neither is entered, so nothing from outside and no
    // second copy of t appears.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"link", "real", "real/loop"}));
}

TEST_F(DirIter, ListTreeKeepsOnlyFilesAndFolders) {
    ASSERT_EQ(dir_create(path("t")), 0);
    write_file(path("t/file"), "x");
    write_file(path("target"), "y");
    ASSERT_EQ(symlink(path("target").c_str(), path("t/linked_file").c_str()), 0);
    ASSERT_EQ(symlink(path("gone").c_str(), path("t/dangling").c_str()), 0);
    ASSERT_EQ(mkfifo(path("t/pipe").c_str(), 0600), 0);
    std::vector<TreeEntry> entries;
    ASSERT_EQ(list_tree(path("t"), entries, true), 0);
    // A link to a file is kept as a file; the dangling link and the FIFO are dropped.
    EXPECT_EQ(names(entries), (std::vector<std::string>{"file", "linked_file"}));
}

TEST_F(DirIter, ListTreeErrors) {
    std::vector<TreeEntry> entries;
    EXPECT_EQ(list_tree(path("missing"), entries, false), 1);
    EXPECT_EQ(get_last_error(), ERR_NOT_EXIST);
    EXPECT_EQ(list_tree(path("bad/"), entries, false), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    ASSERT_EQ(dir_create(path("t/closed")), 0);
    // Mode 0 makes the subfolder unreadable; the whole listing then fails with ERR_OPEN instead of
    // skipping it.
    chmod(path("t/closed").c_str(), 0);
    if (access(path("t/closed").c_str(), R_OK) == 0) GTEST_SKIP() << "running with rights that ignore modes";
    EXPECT_EQ(list_tree(path("t"), entries, false), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    // Restores the mode so the folder can be removed after the test.
    chmod(path("t/closed").c_str(), 0700);
}

TEST_F(DirIter, FindMatchesCaseSensitivelyAndFilters) {
    ASSERT_EQ(dir_create(path("f/sub")), 0);
    write_file(path("f/A.TXT"), "");
    write_file(path("f/b.txt"), "");
    FindHandle* h = nullptr;
    // '*.txt' is case-sensitive, so only b.txt matches and A.TXT is skipped.
    ASSERT_EQ(find_open(h, path("f"), "*.txt", 0), 0);
    std::string full;
    FileStat st;
    ASSERT_EQ(find_next(h, full, st), 0);
    EXPECT_EQ(full, path("f/b.txt"));
    EXPECT_EQ(find_next(h, full, st), 1);
    EXPECT_EQ(get_last_error(), ERR_NO_DATA);
    // Rewinding restarts the same listing, giving b.txt again.
    find_rewind(h);
    EXPECT_EQ(find_next(h, full, st), 0);
    find_close(h);

    // An empty pattern with the folder attribute yields only the folder sub.
    ASSERT_EQ(find_open(h, path("f"), "", FILE_ATTR_FOLDER), 0);
    ASSERT_EQ(find_next(h, full, st), 0);
    EXPECT_EQ(st.name, "sub");
    EXPECT_EQ(find_next(h, full, st), 1);
    find_close(h);

    // A missing folder still opens; the lack of entries shows on the first find_next as
    // ERR_NO_DATA.
    ASSERT_EQ(find_open(h, path("missing"), "*", 0), 0);
    EXPECT_EQ(find_next(h, full, st), 1);
    EXPECT_EQ(get_last_error(), ERR_NO_DATA);
    find_close(h);
    EXPECT_EQ(find_next(nullptr, full, st), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}
