// Container dispatch and the directory container: kinds, layout, streamed writes, the write
// probe, statistics, listings that never follow links, and copying a container.
#include "engine/containers/container_handler.h"
#include "core/day_file_name.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "core/ui_hooks.h"
#include "engine/containers/container_faults.h"
#include "engine/containers/dir_container_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/file_limit.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/temp_dir_test.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/filter.h>
#include <linux/seccomp.h>
#include <stddef.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

namespace {

namespace fs = std::filesystem;

// Gives each test a document whose root is store_catalog, plus an existing Store folder; element
// adds container entries to that document and opens cursors on them.
class ContainerTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // The container paths made by element all hang from this root.
        ASSERT_EQ(doc.create(nullptr, "store_catalog"), 0);
        folder = path("Store");
        // A container's own folder is never made by a write: it may be an unplugged disk's
        // mount point.
        fs::create_directories(folder);
    }
    void TearDown() override {
        // The injected faults are process-wide, so a count left over would make the next test's
        // calls fail.
        container_faults::reset();
        TempDirTest::TearDown();
    }
    // A container element of the given kind (null: no type attribute) and folder; its cursor.
    unsigned short element(const char* kind, const std::string& at) {
        // count is the index the new element gets, so the nth call's element is container[n].
        const int n = count++;
        const std::string p = xml::format_path("store_catalog/container[%d]", n);
        // add_element appends a container; the indexed path p then reaches that new element.
        EXPECT_EQ(doc.add_element(0, "store_catalog/container"), 0);
        if (kind) {
            // A null kind leaves the type attribute out, which the handler treats like directory,
            // as the first test shows.
            EXPECT_EQ(doc.set_attr(0, (p + "/type").c_str(), kind), 0);
        }
        if (!at.empty()) {
            // An empty folder leaves the path child out, for the missing-folder cases.
            EXPECT_EQ(doc.set_text(0, (p + "/path").c_str(), at.c_str()), 0);
        }
        unsigned short c = xml::NO_CURSOR;
        // The returned cursor is what every ContainerHandler call takes to find its container.
        EXPECT_EQ(doc.open_cursor(&c, 0, p.c_str()), 0);
        return c;
    }
    // Handler calls return nonzero on failure and leave the reason in the last error; this turns a
    // call into that code, or 0 on success.
    static int code_of(int rc) { return rc ? get_last_error() : 0; }

    xml doc;
    std::string folder;
    // Number of container elements made so far; gives element its next index.
    int count = 0;
};

TEST_F(ContainerTest, DirectoryOrNoTypeWorkOtherKindsAreRefused) {
    const std::string local = path("local.bin");
    testsupport::write_file(local, "payload");
    for (const char* kind : {"directory", static_cast<const char*>(nullptr)}) {
        const unsigned short c = element(kind, folder);
        // Store files sit under folders made of their first one, two and three characters:
        // k3z40172-01.pck goes to k/k3/k3z.
        ASSERT_EQ(ContainerHandler::put_container_file(doc, c, local, "k3z40172-01.pck"), 0);
        EXPECT_TRUE(ContainerHandler::container_file_exists(doc, c, "k3z40172-01.pck"));
        EXPECT_TRUE(ContainerHandler::container_exists(doc, c));
    }
    EXPECT_EQ(testsupport::read_file(folder + "/k/k3/k3z/k3z40172-01.pck"), "payload");

    // ftp is a kind the handler refuses: each operation below must fail with its own code and
    // leave the disk untouched.
    const unsigned short ftp = element("ftp", folder);
    // Starts at 99 so the check below shows that a refused size call resets it to 0.
    uint64_t size = 99;
    std::vector<TreeEntry> files;
    // A non-null dummy, so the check below shows that a refused open sets the handle to null.
    ContainerWriteHandle* handle = reinterpret_cast<ContainerWriteHandle*>(1);
    struct Row {
        const char* what;
        int code;
        int expected;
    };
    // The rows call the handler as the array is built, in this order.
    const Row rows[] = {
        {"get", code_of(ContainerHandler::get_container_file(doc, ftp, path("out"), "k3z40172-01.pck")),
         ERR_READ},
        {"put", code_of(ContainerHandler::put_container_file(doc, ftp, local, "k3z40172-01.pck")), ERR_WRITE},
        {"open", code_of(ContainerHandler::open_container_file(doc, ftp, handle, "k3z40172-01.pck")),
         ERR_WRITE},
        {"delete", code_of(ContainerHandler::delete_container_file(doc, ftp, "k3z40172-01.pck")), ERR_DELETE},
        {"rename",
         code_of(ContainerHandler::rename_container_file(doc, ftp, "k3z40172-01.pck", "abc-01.pck")),
         ERR_RENAME},
        {"size", code_of(ContainerHandler::get_container_file_size(doc, ftp, "k3z40172-01.pck", size)),
         ERR_READ},
        {"check", code_of(ContainerHandler::check_container(doc, ftp)), ERR_WRITE},
        {"create", code_of(ContainerHandler::create_container(doc, ftp)), ERR_CREATE},
        {"remove", code_of(ContainerHandler::delete_container(doc, ftp)), ERR_DELETE},
        {"list", code_of(ContainerHandler::list_container_files(doc, ftp, files)), ERR_READ},
        {"stats",
         code_of(ContainerHandler::get_container_statistics(doc, ftp, nullptr, nullptr, nullptr, nullptr,
                                                            nullptr)),
         ERR_READ},
        {"copy", code_of(ContainerHandler::copy_container(doc, ftp, ftp)), ERR_READ},
    };
    for (const Row& r : rows) EXPECT_EQ(r.code, r.expected) << r.what;
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(size, 0u);
    // Existence checks on a refused kind answer false rather than failing.
    EXPECT_FALSE(ContainerHandler::container_exists(doc, ftp));
    EXPECT_FALSE(ContainerHandler::container_file_exists(doc, ftp, "k3z40172-01.pck"));
    // Nothing was touched.
    EXPECT_EQ(testsupport::read_file(folder + "/k/k3/k3z/k3z40172-01.pck"), "payload");
}

TEST_F(ContainerTest, NoFolderIsBadParameterButExistenceIsFalse) {
    const unsigned short c = element("directory", "");
    testsupport::write_file(path("local"), "x");
    // With no path child, calls that need a folder fail with ERR_BAD_PARAMETER, while the
    // existence checks below only answer false.
    EXPECT_EQ(code_of(ContainerHandler::put_container_file(doc, c, path("local"), "abc-00.dat")),
              ERR_BAD_PARAMETER);
    EXPECT_EQ(code_of(ContainerHandler::check_container(doc, c)), ERR_BAD_PARAMETER);
    EXPECT_FALSE(ContainerHandler::container_exists(doc, c));
    EXPECT_FALSE(ContainerHandler::container_file_exists(doc, c, "abc-00.dat"));
    // A relative path: no layout folder may have been made under the working directory.
    EXPECT_FALSE(fs::exists("a/ab/abc"));
}

TEST_F(ContainerTest, StoreFileNames) {
    struct Row {
        const char* name;
        bool valid;
    };
    // Going by these rows, a valid name has at least three characters before an optional single
    // trailing -$. It has no leading dot, no .. pair, no slash, backslash or space, and no $
    // anywhere else. A non-ASCII letter is refused.
    const Row rows[] = {
        {"store-catalog-00.dat", true},
        {"k3z40172-01.pck", true},
        {"Cofferette-00.cfv", true},
        {"abc-00.dat-$", true},
        {"a.b", true},
        {"ab", false},
        {"", false},
        {"../x-00.pck", false},
        {".ab-00.pck", false},
        {"a..b-00.pck", false},
        {"a/b-00.pck", false},
        {"a\\b-00.pck", false},
        {"-$", false},
        {"ab-$", false},
        {"abc-$-$", false},
        {"abc def-00.pck", false},
        {"abc$-00.pck", false},
        {"é-00.pck", false},
    };
    for (const Row& r : rows) EXPECT_EQ(store_file_name_is_valid(r.name), r.valid) << r.name;
    // The string holds 11 bytes with a NUL after abc; a check that stopped at the NUL would see
    // only abc.
    EXPECT_FALSE(store_file_name_is_valid(std::string("abc\0-00.pck", 11)));
    // The folder comes from the name's first one, two and three characters.
    EXPECT_EQ(store_file_folder("store-catalog-00.dat"), "s/st/sto");
    EXPECT_EQ(store_file_folder("authent-database-00.adb"), "a/au/aut");
    EXPECT_EQ(store_file_folder("userstate-table-00.dat"), "u/us/use");
    EXPECT_EQ(store_file_path("/S", "k3z40172-01.pck"), "/S/k/k3/k3z/k3z40172-01.pck");
    // A container path of 1020 characters makes the full path too long, and that gives an empty
    // string rather than a cut path.
    EXPECT_EQ(store_file_path(std::string(1020, 'a'), "k3z40172-01.pck"), "");
}

TEST_F(ContainerTest, StreamedWriteOfZeroBytesAndTheHandle) {
    const unsigned short c = element("directory", folder);
    ContainerWriteHandle* handle = nullptr;
    // The handle records the kind and the full path it writes to.
    ASSERT_EQ(ContainerHandler::open_container_file(doc, c, handle, "abc-00.dat"), 0);
    ASSERT_NE(handle, nullptr);
    EXPECT_STREQ(handle->kind, "directory");
    EXPECT_EQ(handle->full_name, folder + "/a/ab/abc/abc-00.dat");
    // Arms failing writes from the first call; a zero-byte write must never call write, so the
    // count stays 0.
    container_faults::fail_nth(container_faults::WRITE, 1, 100);
    EXPECT_EQ(ContainerHandler::write_container_file(handle, "x", 0), 0);  // never reaches the disk
    EXPECT_EQ(container_faults::calls(container_faults::WRITE), 0u);
    container_faults::reset();
    EXPECT_EQ(ContainerHandler::write_container_file(handle, "hello", 5), 0);
    EXPECT_EQ(ContainerHandler::flush_container_file(handle), 0);
    EXPECT_EQ(ContainerHandler::close_container_file(handle), 0);
    // Closing also clears the caller's handle.
    EXPECT_EQ(handle, nullptr);
    EXPECT_EQ(testsupport::read_file(folder + "/a/ab/abc/abc-00.dat"), "hello");
}

TEST_F(ContainerTest, WriteRetriesThenAsksThenFails) {
    // Supplies the answers to the user prompts and records each prompt shown.
    testsupport::ScriptedPrompt prompt;
    const unsigned short c = element("directory", folder);
    ContainerWriteHandle* handle = nullptr;
    ASSERT_EQ(ContainerHandler::open_container_file(doc, c, handle, "abc-00.dat"), 0);
    // Seven failed tries are absorbed.
    container_faults::fail_nth(container_faults::WRITE, 1, 7);
    EXPECT_EQ(ContainerHandler::write_container_file(handle, "abc", 3), 0);
    EXPECT_TRUE(prompt.shown().empty());
    // Eight ask the user: Retry goes on, Cancel fails with ERR_WRITE.
    container_faults::fail_nth(container_faults::WRITE, 1, 8);
    prompt.answer({ID_RETRY});
    EXPECT_EQ(ContainerHandler::write_container_file(handle, "def", 3), 0);
    EXPECT_EQ(prompt.shown().size(), 1u);
    // The low four bits of the flags hold the button set.
    EXPECT_EQ(prompt.shown()[0].flags & 0xF, static_cast<unsigned>(MB_RETRYCANCEL));
    container_faults::fail_nth(container_faults::WRITE, 1, 100);
    prompt.answer({ID_CANCEL});
    // After Cancel the ghi bytes never reach the file, so it ends as abcdef.
    EXPECT_EQ(code_of(ContainerHandler::write_container_file(handle, "ghi", 3)), ERR_WRITE);
    container_faults::reset();
    // A handle whose write failed still closes normally.
    EXPECT_EQ(ContainerHandler::close_container_file(handle), 0);
    EXPECT_EQ(testsupport::read_file(folder + "/a/ab/abc/abc-00.dat"), "abcdef");
}

// A failed step names the store file in the trace: the messages further up know only the code.
TEST_F(ContainerTest, FailuresNameTheStoreFileInTheTrace) {
    const unsigned short c = element("directory", folder);
    const unsigned short unplugged = element("directory", path("unplugged"));
    testsupport::write_file(path("f"), "data");
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("f"), "abc-00.dat"), 0);
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("f"), "tmp-00.dat"), 0);
    // Each case runs one failing step and names the line the trace must then hold, with the full
    // container path of the store file.
    struct Case {
        const char* what;
        std::function<int()> step;
        int code;
        std::string line;
    };
    const std::string file = folder + "/a/ab/abc/abc-00.dat";
    const Case cases[] = {
        {"open",
         [&] {
             ContainerWriteHandle* handle = nullptr;
             // The container folder does not exist, and open never creates it, so the open fails
             // with ERR_CREATE.
             return ContainerHandler::open_container_file(doc, unplugged, handle, "abc-00.dat");
         },
         ERR_CREATE, "Create error (ContainerFullFileName=" + path("unplugged") + "/a/ab/abc/abc-00.dat)"},
        {"close",
         [&] {
             ContainerWriteHandle* handle = nullptr;
             if (ContainerHandler::open_container_file(doc, c, handle, "abc-00.dat")) return -1;
             // An fsync fault is enough to make close fail, so closing syncs the file.
             container_faults::fail_nth(container_faults::FSYNC, 1);
             return ContainerHandler::close_container_file(handle);
         },
         ERR_WRITE, "Write error (ContainerFullFileName=" + file + ")"},
        {"delete",
         [&] {
             // Nine unlink failures in a row make the delete fail.
             container_faults::fail_nth(container_faults::UNLINK, 1, 9);
             return ContainerHandler::delete_container_file(doc, c, "abc-00.dat");
         },
         ERR_DELETE, "Delete error (ContainerFullFileName=" + file + ")"},
        {"replace",
         [&] {
             container_faults::fail_nth(container_faults::RENAME, 1);
             return ContainerHandler::replace_container_file(doc, c, "tmp-00.dat", "abc-00.dat");
         },
         ERR_RENAME, "Rename error (ContainerFullFileName=" + file + ")"},
    };
    for (const Case& k : cases) {
        // Each case starts the trace again and reads today's trace file under path("log").
        trace_init();
        EXPECT_EQ(code_of(k.step()), k.code) << k.what;
        // Faults are cleared before the trace is read, so later steps run normally.
        container_faults::reset();
        const std::string trace =
            testsupport::read_file(path("log") + "/" + day_file_name(time_now(), ".trace"));
        EXPECT_NE(trace.find(k.line), std::string::npos) << k.what << "\n" << trace;
        trace_end();
    }
}

TEST_F(ContainerTest, AMissingContainerFolderIsNotMade) {
    const unsigned short c = element("directory", path("unplugged"));
    testsupport::write_file(path("f"), "data");
    // The container folder may be an unplugged disk's mount point, so neither put nor open creates
    // it.
    EXPECT_EQ(code_of(ContainerHandler::put_container_file(doc, c, path("f"), "abc-00.dat")), ERR_CREATE);
    ContainerWriteHandle* handle = nullptr;
    EXPECT_EQ(code_of(ContainerHandler::open_container_file(doc, c, handle, "abc-00.dat")), ERR_CREATE);
    EXPECT_FALSE(fs::exists(path("unplugged")));
    // Only create_container makes the folder, and it fails once the folder exists.
    EXPECT_EQ(ContainerHandler::create_container(doc, c), 0);
    EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("f"), "abc-00.dat"), 0);
    EXPECT_EQ(code_of(ContainerHandler::create_container(doc, c)), ERR_CREATE);  // exists already
}

TEST_F(ContainerTest, RenameNeverReplacesReplaceDoes) {
    const unsigned short c = element("directory", folder);
    testsupport::write_file(path("one"), "one");
    testsupport::write_file(path("two"), "two");
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("one"), "one-00.dat"), 0);
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("two"), "two-00.dat"), 0);
    // rename refuses a target that exists, and that target's content stays as it was.
    EXPECT_EQ(code_of(ContainerHandler::rename_container_file(doc, c, "one-00.dat", "two-00.dat")),
              ERR_RENAME);
    EXPECT_EQ(testsupport::read_file(folder + "/t/tw/two/two-00.dat"), "two");
    ASSERT_EQ(ContainerHandler::rename_container_file(doc, c, "one-00.dat", "new-00.dat"), 0);
    EXPECT_EQ(testsupport::read_file(folder + "/n/ne/new/new-00.dat"), "one");
    // replace overwrites the target with the renamed file's content.
    ASSERT_EQ(ContainerHandler::replace_container_file(doc, c, "new-00.dat", "two-00.dat"), 0);
    EXPECT_EQ(testsupport::read_file(folder + "/t/tw/two/two-00.dat"), "one");
    EXPECT_EQ(ContainerHandler::delete_container_file(doc, c, "two-00.dat"), 0);
    // Deleting a file that is not there, or whose folders are missing, counts as success.
    EXPECT_EQ(ContainerHandler::delete_container_file(doc, c, "two-00.dat"), 0);  // absent is success
    EXPECT_EQ(ContainerHandler::delete_container_file(doc, c, "zzz-00.dat"), 0);  // no folders either
}

TEST_F(ContainerTest, LinksInTheTreeAreNeverFollowed) {
    const unsigned short c = element("directory", folder);
    const std::string outside = path("outside");
    fs::create_directories(outside);
    testsupport::write_file(outside + "/abc-00.dat", "secret");
    fs::create_directories(folder + "/a/ab");
    // A planted link in place of a layout folder, and one in place of a file.
    fs::create_directory_symlink(outside, folder + "/a/ab/abc");
    fs::create_directories(folder + "/x/xy/xyz");
    // A link replaces a store file itself.
    fs::create_symlink(outside + "/abc-00.dat", folder + "/x/xy/xyz/xyz-00.dat");

    testsupport::write_file(path("local"), "new");
    // Writing through the linked folder and reading through either link are refused, with 1.
    EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-00.dat"), 1);
    EXPECT_EQ(ContainerHandler::get_container_file(doc, c, path("out"), "abc-00.dat"), 1);
    EXPECT_EQ(ContainerHandler::get_container_file(doc, c, path("out"), "xyz-00.dat"), 1);
    EXPECT_FALSE(ContainerHandler::container_file_exists(doc, c, "xyz-00.dat"));
    std::vector<TreeEntry> files;
    ASSERT_EQ(ContainerHandler::list_container_files(doc, c, files), 0);
    // The listing skips both links, so nothing is found.
    EXPECT_TRUE(files.empty());
    // The statistics walk the tree the same way: nothing behind a link is counted.
    uint64_t used = 9, count = 9;
    int64_t under = 9;
    ASSERT_EQ(ContainerHandler::get_container_statistics(doc, c, nullptr, nullptr, &used, &under, &count), 0);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(under, 0);
    // Deleting removes the link itself; the file outside stays.
    EXPECT_EQ(ContainerHandler::delete_container_file(doc, c, "xyz-00.dat"), 0);
    // The link itself is gone; what it pointed to is checked below.
    EXPECT_FALSE(fs::is_symlink(folder + "/x/xy/xyz/xyz-00.dat"));
    EXPECT_EQ(ContainerHandler::delete_container(doc, c), 0);
    // Removing the container takes the link folder with it, but not the files outside.
    EXPECT_FALSE(fs::exists(folder));
    EXPECT_EQ(testsupport::read_file(outside + "/abc-00.dat"), "secret");
}

using testsupport::open_descriptors;

TEST_F(ContainerTest, FoldersKeptForARequestServeItAndCloseAtItsEnd) {
    const unsigned short c = element("directory", folder);
    testsupport::write_file(path("local"), "data");
    // Descriptors open before the request; the scope must return exactly to this number.
    const size_t before = open_descriptors();
    {
        // While this scope lives, folder descriptors opened for lookups and writes are kept and
        // reused.
        ContainerHandler::FolderScope request;
        // One file's folder asked for again and again: the root and that folder stay open.
        ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-00.dat"), 0);
        const size_t kept = open_descriptors();
        uint64_t size = 0;
        for (int i = 0; i < 5; ++i) {
            EXPECT_TRUE(ContainerHandler::container_file_exists(doc, c, "abc-00.dat"));
            EXPECT_EQ(ContainerHandler::get_container_file_size(doc, c, "abc-00.dat", size), 0);
            EXPECT_EQ(size, 4u);
        }
        // Five rounds of lookups on the same file open nothing more.
        EXPECT_EQ(open_descriptors(), kept);
        // Many folders: the ones used longest ago are closed, so the count stays bounded.
        for (int i = 0; i < 40; ++i) {
            const std::string name = "q" + std::to_string(10 + i) + "-00.dat";
            ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), name), 0);
        }
        // At most 23 descriptors above the starting count, so the oldest kept folders must have
        // been closed.
        EXPECT_LT(open_descriptors(), before + 24);
        // A planted link is refused inside a request as outside one.
        fs::create_directories(path("outside"));
        fs::create_directories(folder + "/l/lm");
        fs::create_directory_symlink(path("outside"), folder + "/l/lm/lmn");
        EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "lmn-00.dat"), 1);
        EXPECT_TRUE(fs::is_empty(path("outside")));
        // The container removed and made again within the same request: the new folders are used.
        EXPECT_EQ(ContainerHandler::delete_container(doc, c), 0);
        EXPECT_FALSE(ContainerHandler::container_file_exists(doc, c, "abc-00.dat"));
        ASSERT_EQ(ContainerHandler::create_container(doc, c), 0);
        ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-00.dat"), 0);
        EXPECT_EQ(testsupport::read_file(folder + "/a/ab/abc/abc-00.dat"), "data");
    }
    // Ending the scope closes every descriptor it kept.
    EXPECT_EQ(open_descriptors(), before);
}

// A new store file's name is looked for before it is written (is the id taken? what does the
// write replace?). Within a request its missing folder is not looked for again, but the write
// makes it, the file is found there afterwards, and a link planted meanwhile is still refused.
TEST_F(ContainerTest, AFolderFoundMissingInARequestIsMadeForItsWriteAndFoundAfter) {
    const unsigned short c = element("directory", folder);
    testsupport::write_file(path("local"), "data");
    ContainerHandler::FolderScope request;
    uint64_t size = 9;
    for (const char* name : {"xyz-00.dat", "xyz-01.dat"}) {
        EXPECT_FALSE(ContainerHandler::container_file_exists(doc, c, name));
        // A missing file gives 1 with ERR_NO_DATA, not a zero size.
        EXPECT_EQ(ContainerHandler::get_container_file_size(doc, c, name, size), 1);
        EXPECT_EQ(get_last_error(), ERR_NO_DATA);
    }
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "xyz-00.dat"), 0);
    for (const char* name : {"xyz-00.dat", "xyz-01.dat"}) {
        // name[5] is the second digit of the number: '0' for xyz-00.dat, which was written, and
        // '1' for xyz-01.dat, which was not.
        EXPECT_EQ(ContainerHandler::container_file_exists(doc, c, name), name[5] == '0') << name;
    }
    EXPECT_EQ(ContainerHandler::get_container_file_size(doc, c, "xyz-00.dat", size), 0);
    EXPECT_EQ(size, 4u);
    // Written beside its name and put in place, as a backup run's packs are.
    EXPECT_FALSE(ContainerHandler::container_file_exists(doc, c, "pqr-00.dat"));
    // The false argument makes put write the file as pqr-00.dat-$, the name the replace below
    // takes as its source.
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "pqr-00.dat", false), 0);
    ASSERT_EQ(ContainerHandler::replace_container_file(doc, c, "pqr-00.dat-$", "pqr-00.dat", false), 0);
    EXPECT_TRUE(ContainerHandler::container_file_exists(doc, c, "pqr-00.dat"));

    fs::create_directories(path("outside"));
    // The lmn folder is first looked for while missing; a link is then planted in its place, and
    // the write must still refuse it.
    EXPECT_FALSE(ContainerHandler::container_file_exists(doc, c, "lmn-00.dat"));
    fs::create_directories(folder + "/l/lm");
    fs::create_directory_symlink(path("outside"), folder + "/l/lm/lmn");
    EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "lmn-00.dat"), 1);
    EXPECT_TRUE(fs::is_empty(path("outside")));
}

// Folders kept for a request that someone else removes meanwhile (a leaf, or the whole
// container folder made again empty) are made again for the request's next writes, as
// they were before any was kept.
TEST_F(ContainerTest, AKeptFolderRemovedDuringARequestIsMadeAgainForItsWrites) {
    const unsigned short c = element("directory", folder);
    testsupport::write_file(path("local"), "data");
    // No answers are scripted, so a write failure would not be retried; the empty list checked
    // below shows none happened.
    testsupport::ScriptedPrompt prompt;  // a write that fails would ask; nobody answers Retry
    ContainerHandler::FolderScope request;
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-00.dat"), 0);
    // A leaf folder the request had kept is removed behind its back; the next write must create it
    // again.
    fs::remove_all(folder + "/a");
    EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-01.dat"), 0);
    EXPECT_EQ(testsupport::read_file(folder + "/a/ab/abc/abc-01.dat"), "data");

    // The whole container folder is made again empty, so every kept folder below it is stale.
    fs::remove_all(folder);
    fs::create_directories(folder);
    EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-02.dat"), 0);
    EXPECT_EQ(testsupport::read_file(folder + "/a/ab/abc/abc-02.dat"), "data");
    EXPECT_TRUE(prompt.shown().empty());

    // A kept folder replaced by a link: the write made by path again refuses the link.
    fs::create_directories(path("outside"));
    // The kept abc folder becomes a link to outside; the write must refuse it.
    fs::remove_all(folder + "/a/ab/abc");
    fs::create_directory_symlink(path("outside"), folder + "/a/ab/abc");
    EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-03.dat"), 1);
    EXPECT_TRUE(fs::is_empty(path("outside")));
}

// A write that fails asks the user; meanwhile the container's disk comes back at its place
// (here: the old folder moved aside, a new one in its place). Retry writes to the folder
// the container names now, not to the one kept open before the failure.
TEST_F(ContainerTest, RetryAfterAFailedWriteReachesTheContainerFolderAgain) {
    const unsigned short c = element("directory", folder);
    testsupport::write_file(path("local"), "data");
    testsupport::ScriptedPrompt prompt;
    ContainerHandler::FolderScope request;
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-00.dat"), 0);
    // The folder is moved aside and a new one put at its path, while the request still keeps the
    // old folders open.
    fs::rename(folder, path("gone"));
    fs::create_directories(folder);
    // Eight failures make the write ask, and the scripted Retry answers the prompt.
    container_faults::fail_nth(container_faults::WRITE, 1, 8);
    prompt.answer({ID_RETRY});
    EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-01.dat"), 0);
    EXPECT_EQ(prompt.shown().size(), 1u);
    EXPECT_EQ(testsupport::read_file(folder + "/a/ab/abc/abc-01.dat"), "data");
    // The retry must use the new folder at the container's path, not the one moved aside.
    EXPECT_FALSE(fs::exists(path("gone") + "/a/ab/abc/abc-01.dat"));
}

// From here on the one-call folder open fails with EPERM in this process, as sandboxes that
// cannot inspect it answer (meant for a forked child).
bool refuse_one_call_open() {
#ifdef SYS_openat2
    // Filter program: load the system call number, and answer openat2 with EPERM; every other call
    // is allowed.
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_W | BPF_ABS, offsetof(seccomp_data, nr)),
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, SYS_openat2, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ERRNO | EPERM),
        BPF_STMT(BPF_RET | BPF_K, SECCOMP_RET_ALLOW),
    };
    // The length field counts the filter's instructions.
    sock_fprog program{static_cast<unsigned short>(sizeof code / sizeof code[0]), code};
    // An unprivileged process must set no-new-privileges before it may install a seccomp filter,
    // and the filter cannot be removed afterwards.
    return ::prctl(PR_SET_NO_NEW_PRIVS, 1, 0, 0, 0) == 0 &&
           ::prctl(PR_SET_SECCOMP, SECCOMP_MODE_FILTER, &program) == 0;
#else
    // Without an openat2 call number the filter cannot name it, so it reports false and the test
    // is skipped.
    return false;
#endif
}

// Where the one-call open is refused, the folders are walked level by level: files are
// written and read in and out of a request, and a planted link is still refused.
TEST_F(ContainerTest, ASandboxThatRefusesTheOneCallOpenGetsTheWalk) {
    const unsigned short c = element("directory", folder);
    testsupport::write_file(path("local"), "data");
    fs::create_directories(path("outside"));
    fs::create_directories(folder + "/l/lm");
    fs::create_directory_symlink(path("outside"), folder + "/l/lm/lmn");
    testsupport::ScriptedPrompt prompt;  // a failed write is cancelled
    // The filter is installed inside this callback; the helper turns its result into a last-error
    // code, where -2 marks a system without seccomp filters and -3 a wrong result.
    const int code = testsupport::last_error_with_file_limit(1 << 20, [&] {
        if (!refuse_one_call_open()) {
            set_last_error(-2);
            return 1;
        }
        // The same steps run outside and inside a request, with different names, so both path
        // walks write a new folder.
        for (bool in_request : {false, true}) {
            std::optional<ContainerHandler::FolderScope> request;
            if (in_request) request.emplace();
            const std::string name = in_request ? "abd-00.dat" : "abc-00.dat";
            const std::string back = path(name + ".back");
            if (ContainerHandler::put_container_file(doc, c, path("local"), name) ||
                ContainerHandler::get_container_file(doc, c, back, name))
                return 1;
            if (testsupport::read_file(back) != "data" ||
                ContainerHandler::put_container_file(doc, c, path("local"), "lmn-00.dat") == 0) {
                set_last_error(-3);
                return 1;
            }
        }
        return 0;
    });
    if (code == -2) GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(testsupport::read_file(folder + "/a/ab/abd/abd-00.dat"), "data");
    EXPECT_TRUE(fs::is_empty(path("outside")));
}

TEST_F(ContainerTest, WriteProbe) {
    const unsigned short c = element("directory", folder);
    // The probe succeeds and leaves no check file behind.
    EXPECT_EQ(ContainerHandler::check_container(doc, c), 0);
    EXPECT_FALSE(fs::exists(folder + "/" + CHECK_FILE_NAME));
    // Skipped as root, which can write into read-only folders and would make the probe succeed.
    if (geteuid() != 0) {  // root writes into read-only folders
        fs::permissions(folder, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_EQ(ContainerHandler::check_container(doc, c), 1);
        fs::permissions(folder, fs::perms::owner_all);
    }
    const unsigned short missing = element("directory", path("nowhere"));
    // A missing container folder fails the probe.
    EXPECT_EQ(ContainerHandler::check_container(doc, missing), 1);
}

TEST_F(ContainerTest, StatisticsFoldWholeMegabytes) {
    struct Row {
        std::vector<size_t> sizes;
        uint64_t used_mb;
        int64_t undersize;
    };
    // Whole megabytes move into used_mb only once more than a megabyte of bytes is counted. Two
    // files of 700000 give 1400000, so 1 MB and 351424 left over. Two of 524288 give exactly
    // 1048576, which stays as undersize. 1048576 plus 1 gives 1 MB and 1 left over.
    const Row rows[] = {
        {{700000, 700000}, 1, 351424},
        {{524288, 524288}, 0, 1048576},
        {{1048576, 1}, 1, 1},
        {{}, 0, 0},
    };
    int n = 0;
    for (const Row& r : rows) {
        const std::string at = path("stats" + std::to_string(n++));
        const unsigned short c = element("directory", at);
        fs::create_directories(at);
        int k = 0;
        for (size_t size : r.sizes) {
            testsupport::write_file(path("f"), std::string(size, 'z'));
            // Names f0x-00.pck and f1x-00.pck place the files under f/f0/f0x and f/f1/f1x.
            ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("f"),
                                                           "f" + std::to_string(k++) + "x-00.pck"),
                      0);
        }
        // Preset to 9 so the checks show each figure was written.
        uint64_t total = 0, free = 0, used = 9, files = 9;
        int64_t under = 9;
        ASSERT_EQ(ContainerHandler::get_container_statistics(doc, c, &total, &free, &used, &under, &files),
                  0);
        EXPECT_EQ(used, r.used_mb) << n;
        EXPECT_EQ(under, r.undersize) << n;
        EXPECT_EQ(files, r.sizes.size()) << n;
        EXPECT_GT(total, 0u);
    }
    const unsigned short gone = element("directory", path("gone"));
    uint64_t used = 5;
    EXPECT_EQ(
        ContainerHandler::get_container_statistics(doc, gone, nullptr, nullptr, &used, nullptr, nullptr), 1);
    EXPECT_EQ(used, 0u);
}

// Later statistics use what earlier ones read of folders that did not change; without a
// settle time every folder read counts as settled at once. After every change the figures
// must equal those of a walk that reads everything again.
TEST_F(ContainerTest, StatisticsFollowEveryChangeOfTheTree) {
    const unsigned short c = element("directory", folder);
    // A settle time of 0 lets every folder read be reused by the next statistics call at once.
    DirContainerHandler::set_statistics_settle_seconds(0);
    // Clears what earlier tests left, so the first step reads everything.
    ContainerHandler::forget_statistics();
    struct Figures {
        uint64_t used = 0, files = 0;
        int64_t under = 0;
        bool operator==(const Figures&) const = default;
    };
    auto figures = [&] {
        Figures f;
        EXPECT_EQ(
            ContainerHandler::get_container_statistics(doc, c, nullptr, nullptr, &f.used, &f.under, &f.files),
            0);
        return f;
    };
    auto put = [&](const std::string& name, size_t size) {
        testsupport::write_file(path("f"), std::string(size, 'z'));
        EXPECT_EQ(ContainerHandler::put_container_file(doc, c, path("f"), name), 0) << name;
    };
    struct Step {
        const char* what;
        std::function<void()> change;
        Figures expected;
    };
    // Expected figures as {used, files, under}. Replacing aab1 with 1048576 bytes gives
    // 700000+1048576+100 = 1748676, so 1 MB and 700100 left over. The last step writes straight
    // into the tree, past the handler, and must still be counted.
    const Step steps[] = {
        {"two files", [&] { put("aaa1-00.pck", 700000), put("aab1-00.pck", 700000); }, {1, 2, 351424}},
        {"nothing changed", [] {}, {1, 2, 351424}},
        {"a file beside another", [&] { put("aaa2-00.pck", 100); }, {1, 3, 351524}},
        {"a file replaced", [&] { put("aab1-00.pck", 1048576); }, {1, 3, 700100}},
        {"a file deleted",
         [&] { EXPECT_EQ(ContainerHandler::delete_container_file(doc, c, "aaa1-00.pck"), 0); },
         {1, 2, 100}},
        {"a new folder", [&] { put("zzz9-00.pck", 5); }, {1, 3, 105}},
        {"a file added by another program",
         [&] { testsupport::write_file(folder + "/z/zz/zzz/zzz8-00.pck", "seven!!"); },
         {1, 4, 112}},
    };
    for (const Step& step : steps) {
        // A clock tick apart, as the settle time makes sure outside this test.
        usleep(20000);
        step.change();
        const Figures kept = figures();
        EXPECT_EQ(kept, step.expected) << step.what;
        // The figures read again from scratch must match the reused ones.
        ContainerHandler::forget_statistics();
        EXPECT_EQ(figures(), kept) << step.what;
    }
    // Set back to -1 so later tests do not run with a zero settle time.
    DirContainerHandler::set_statistics_settle_seconds(-1);
}

TEST_F(ContainerTest, CopyContainerSkipsUnfinishedAndStrayFiles) {
    const unsigned short source = element("directory", folder);
    const unsigned short target = element("directory", path("Copy"));
    fs::create_directories(path("Copy"));
    testsupport::write_file(path("f"), "data");
    for (const char* name : {"store-catalog-00.dat", "k3z40172-01.pck", "abc-00.dat-$"})
        ASSERT_EQ(ContainerHandler::put_container_file(doc, source, path("f"), name), 0);
    // A file at the container's root and one in a folder its name does not map to; with the
    // unfinished -$ file, copy_container must skip all three.
    testsupport::write_file(folder + "/stray.txt", "not a store file");
    testsupport::write_file(folder + "/a/misplaced-00.dat", "wrong place");
    ASSERT_EQ(ContainerHandler::copy_container(doc, source, target), 0);
    std::vector<TreeEntry> copied;
    ASSERT_EQ(ContainerHandler::list_container_files(doc, target, copied), 0);
    std::vector<std::string> names;
    // The target's folder prefix is cut off, leaving layout paths such as
    // /k/k3/k3z/k3z40172-01.pck.
    for (const TreeEntry& f : copied) names.push_back(f.folder.substr(path("Copy").size()) + "/" + f.name);
    EXPECT_EQ(names,
              (std::vector<std::string>{"/k/k3/k3z/k3z40172-01.pck", "/s/st/sto/store-catalog-00.dat"}));
}

TEST_F(ContainerTest, DeleteDirectoryTreeRemovesOnlyWhatIsInside) {
    const std::string tree = path("tree");
    fs::create_directories(tree + "/a/b");
    testsupport::write_file(tree + "/a/b/f", "x");
    fs::create_directories(path("keep"));
    testsupport::write_file(path("keep/k"), "k");
    // A link inside the tree points to a folder outside it.
    fs::create_directory_symlink(path("keep"), tree + "/a/link");
    // The link is removed without following it, so the file it points to stays.
    EXPECT_EQ(delete_directory_tree(tree), 0);
    EXPECT_FALSE(fs::exists(tree));
    EXPECT_EQ(testsupport::read_file(path("keep/k")), "k");
    // A tree that is already gone counts as success.
    EXPECT_EQ(delete_directory_tree(tree), 0);  // gone already
}

}  // namespace

namespace {

// A fetch into the temporary folder (the engine's fetched copies) is made under its name at
// once: whole, with the store file's time and private bits, or not there at all; a name
// that is taken already is written beside it and put in its place.
TEST_F(ContainerTest, AFetchIntoTheTemporaryFolderIsWholeOrAbsent) {
    const unsigned short c = element("directory", folder);
    const std::string content(300000, 'p');
    testsupport::write_file(path("local"), content);
    ASSERT_EQ(ContainerHandler::put_container_file(doc, c, path("local"), "abc-00.dat"), 0);
    const std::string stored = folder + "/a/ab/abc/abc-00.dat";
    // Access and modification times; the fetched copy must carry the stored file's modification
    // time, 1600000000.
    const timespec times[2] = {{1500000000, 0}, {1600000000, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, stored.c_str(), times, 0), 0);

    struct Case {
        const char* name;
        const char* there_before;  // null: a new name
    };
    // One fetch to a new name and one to a name already taken by a file holding old.
    for (const Case& k : {Case{"1_1.~~~", nullptr}, Case{"1_2.~~~", "old"}}) {
        SCOPED_TRACE(k.name);
        const std::string out = path("tmp/") + k.name;
        if (k.there_before) testsupport::write_file(out, k.there_before);
        ASSERT_EQ(ContainerHandler::get_container_file(doc, c, out, "abc-00.dat"), 0) << get_last_error();
        EXPECT_TRUE(testsupport::read_file(out) == content);
        struct stat st {};
        ASSERT_EQ(lstat(out.c_str(), &st), 0);
        EXPECT_EQ(st.st_mtime, 1600000000);
        // A new copy is private; one put in place of a taken name keeps that file's bits.
        if (!k.there_before) {
            // Only a new copy is checked for mode 0600.
            EXPECT_EQ(st.st_mode & 0777, 0600u);
        }
    }

    // A copy that the disk stops part way is removed, and nothing else is left beside it.
    const std::string cut = path("tmp/1_3.~~~");
    // A file size limit of 100000 bytes stops the 300000-byte copy part way, which must give
    // ERR_WRITE.
    EXPECT_EQ(testsupport::last_error_with_file_limit(
                  100000, [&] { return ContainerHandler::get_container_file(doc, c, cut, "abc-00.dat"); }),
              ERR_WRITE);
    std::vector<std::string> left;
    // Only the two earlier copies may remain: no cut copy and no file written beside one.
    for (const auto& e : fs::directory_iterator(path("tmp"))) left.push_back(e.path().filename().string());
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"1_1.~~~", "1_2.~~~"}));
}

}  // namespace
