// Files replaced through a temporary file beside them: the old file survives every
// failure, nothing is left beside it, and long names work.
#include "core/replacing_file.h"

#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_document.h"
#include "platform/temp_base.h"
#include "tests/support/file_limit.h"
#include "tests/support/syscall_filter.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <vector>

namespace {

using testsupport::read_file;
using testsupport::write_file;

class ReplacingFileTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_TRUE(std::filesystem::create_directory(path("box")));
    }
    std::vector<std::string> box_entries() { return entries(path("box")); }
    static std::vector<std::string> entries(const std::string& folder) {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename());
        return names;
    }
    // Where a file is replaced: the private base (exchanged names) and a container folder
    // (a rename over the old file), each with and without an old file "doc" there.
    struct Place {
        std::string folder, target;
        bool old_file;
    };
    // Runs check in each place, the old file written first where there is one; stops at a
    // skip.
    void in_each_place(const std::function<void(const Place&)>& check) {
        std::string base;
        ASSERT_EQ(get_system_temp_dir(base), 0);
        const struct {
            const char* what;
            std::string folder;
            bool old_file;
        } cases[] = {
            {"private base, old file", base, true},
            {"private base, no old file", base, false},
            {"container folder, old file", path("box"), true},
            {"container folder, no old file", path("box"), false},
        };
        for (const auto& c : cases) {
            SCOPED_TRACE(c.what);
            const Place place{c.folder, c.folder + "/doc", c.old_file};
            std::filesystem::remove(place.target);
            if (c.old_file) write_file(place.target, "old content");
            check(place);
            if (IsSkipped()) return;
        }
    }
    unsigned mode_of(const std::string& file) {
        struct stat st {};
        EXPECT_EQ(::stat(file.c_str(), &st), 0) << file;
        return st.st_mode & 07777;
    }
};

int write_through_class(const std::string& target, const std::string& data) {
    ReplacingFile out;
    if (out.create(target) || out.write(data.data(), data.size())) return 1;
    return out.commit();
}

int save_document(const std::string& target, const std::string& text) {
    xml doc;
    if (doc.create(nullptr, "r") || doc.set_text(0, "r/t", text.c_str())) return 1;
    return doc.save(0, target.c_str(), 0);
}

struct Entry {
    const char* what;
    std::function<int(const std::string&, const std::string&)> write;
    std::string (*expected)(const std::string&);
};

bool forbid_fchmod() {
    return testsupport::forbid_calls({SYS_fchmod}, EPERM);
}

std::string same(const std::string& data) {
    return data;
}
std::string as_document(const std::string& text) {
    return "<r><t/>" + text + "</>";
}

const Entry kEntries[] = {
    {"ReplacingFile", write_through_class, same},
    {"file_write_all", [](const std::string& t, const std::string& d) { return file_write_all(t, d); }, same},
    {"xml::save", save_document, as_document},
};

TEST_F(ReplacingFileTest, EveryEntryWritesAndReplacesNamesOf250Bytes) {
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.what);
        const std::string target = path("box/" + std::string(250, e.what[0]));
        ASSERT_EQ(e.write(target, "first"), 0) << get_last_error();
        EXPECT_EQ(read_file(target), e.expected("first"));
        ASSERT_EQ(e.write(target, "second"), 0) << get_last_error();
        EXPECT_EQ(read_file(target), e.expected("second"));
        ASSERT_EQ(std::filesystem::remove(target), true);
        EXPECT_TRUE(box_entries().empty());  // no temporary file stays behind
    }
}

TEST_F(ReplacingFileTest, AFailedWriteKeepsTheOldFileWhole) {
    const std::string big(100000, 'x');
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(e.what);
        const std::string target = path("box/doc");
        write_file(target, "old content");
        const int code = testsupport::last_error_with_file_limit(4096, [&] { return e.write(target, big); });
        EXPECT_EQ(code, ERR_WRITE);
        EXPECT_EQ(read_file(target), "old content");
        EXPECT_EQ(box_entries(), std::vector<std::string>{"doc"});
    }
}

TEST_F(ReplacingFileTest, ModesOfNewAndReplacedFiles) {
    const std::string data = "data";
    struct Case {
        const char* what;
        ReplaceMode mode;
        int old_mode;  // -1: no old file
        unsigned expected;
    } cases[] = {
        {"new file, default", {}, -1, 0600},
        {"new file, caller's bits", {0640, true}, -1, 0640},
        {"replaced file keeps its bits", {}, 0644, 0644},
        {"replaced file made private", {0600, false}, 0644, 0600},
    };
    const mode_t old_umask = ::umask(022);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::string target = path("box/m");
        std::filesystem::remove(target);
        if (c.old_mode >= 0) {
            write_file(target, "old");
            ASSERT_EQ(::chmod(target.c_str(), static_cast<mode_t>(c.old_mode)), 0);
        }
        ReplacingFile out;
        ASSERT_EQ(out.create(target, c.mode), 0);
        ASSERT_EQ(out.write(data.data(), data.size()), 0);
        ASSERT_EQ(out.commit(), 0);
        EXPECT_EQ(mode_of(target), c.expected);
        EXPECT_EQ(read_file(target), data);
    }
    // Whole-file writes and copies keep a replaced file's bits too.
    write_file(path("box/shared"), "old");
    ASSERT_EQ(::chmod(path("box/shared").c_str(), 0640), 0);
    ASSERT_EQ(file_write_all(path("box/shared"), "new"), 0);
    EXPECT_EQ(mode_of(path("box/shared")), 0640u);
    ASSERT_EQ(file_copy(path("box/m"), path("box/shared")), 0);
    EXPECT_EQ(mode_of(path("box/shared")), 0640u);
    EXPECT_EQ(read_file(path("box/shared")), data);
    ::umask(old_umask);
}

// A private file replaced by a writer whose new files would be readable by others: the
// file beside it must be private from its creation, not made so afterwards, or another
// user could open it in between. With fchmod refused, only a file created private passes.
TEST_F(ReplacingFileTest, APrivateFileIsNeverReplacedThroughAWiderOne) {
    const std::string target = path("box/secret");
    write_file(target, "old");
    ASSERT_EQ(::chmod(target.c_str(), 0600), 0);
    const mode_t old_umask = ::umask(022);
    const int code = testsupport::last_error_with_file_limit(1 << 20, [&] {
        if (!forbid_fchmod()) {
            set_last_error(-2);
            return 1;
        }
        return file_write_all(target, "new secret");
    });
    ::umask(old_umask);
    if (code == -2) GTEST_SKIP() << "no seccomp filters here";
    EXPECT_EQ(code, 0);
    EXPECT_EQ(read_file(target), "new secret");
    EXPECT_EQ(mode_of(target), 0600u);
    EXPECT_EQ(box_entries(), std::vector<std::string>{"secret"});
}

TEST_F(ReplacingFileTest, AbandonedAndRefusedFilesLeaveNothingBehind) {
    const std::string target = path("box/doc");
    write_file(target, "old");
    {
        ReplacingFile out;
        ASSERT_EQ(out.create(target), 0);
        ASSERT_EQ(out.write("new", 3), 0);
        // An unnamed file shows in no listing until the commit.
        EXPECT_EQ(box_entries().size(), out.unnamed() ? 1u : 2u);
    }  // dropped without commit
    EXPECT_EQ(box_entries(), std::vector<std::string>{"doc"});

    ReplacingFile out;
    ASSERT_EQ(out.create(target), 0);
    EXPECT_TRUE(out.target_exists());
    ASSERT_EQ(out.write("new", 3), 0);
    out.discard();
    EXPECT_EQ(box_entries(), std::vector<std::string>{"doc"});

    // Without replace an existing name is refused.
    ASSERT_EQ(out.create(target), 0);
    ASSERT_EQ(out.write("new", 3), 0);
    EXPECT_EQ(out.commit(false), 1);
    EXPECT_EQ(get_last_error(), ERR_RENAME);
    EXPECT_EQ(read_file(target), "old");
    EXPECT_EQ(box_entries(), std::vector<std::string>{"doc"});
    ASSERT_EQ(out.create(path("box/fresh")), 0);
    EXPECT_FALSE(out.target_exists());
    ASSERT_EQ(out.write_at("xy", 2, 0), 0);
    ASSERT_EQ(out.write_at("Z", 1, 1), 0);
    EXPECT_EQ(out.commit(false), 0);
    EXPECT_EQ(read_file(path("box/fresh")), "xZ");

    // A folder under the name is never replaced; a name below a file cannot be made.
    ASSERT_TRUE(std::filesystem::create_directory(path("box/taken")));
    write_file(path("box/taken/inside"), "keep");
    ASSERT_EQ(out.create(path("box/taken")), 0);
    EXPECT_EQ(out.commit(), 1);
    EXPECT_EQ(get_last_error(), ERR_RENAME);
    EXPECT_EQ(read_file(path("box/taken/inside")), "keep");
    EXPECT_EQ(out.create(path("box/doc/below")), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    EXPECT_EQ(box_entries().size(), 3u);  // doc, fresh, taken
}

TEST_F(ReplacingFileTest, ALinkUnderTheNameIsReplacedNotFollowed) {
    write_file(path("outside"), "elsewhere");
    ASSERT_EQ(::symlink(path("outside").c_str(), path("box/doc").c_str()), 0);
    ReplacingFile out;
    ASSERT_EQ(out.create(path("box/doc")), 0);
    EXPECT_TRUE(out.target_exists());
    ASSERT_EQ(out.write("new", 3), 0);
    ASSERT_EQ(out.commit(), 0);
    EXPECT_FALSE(std::filesystem::is_symlink(path("box/doc")));
    EXPECT_EQ(read_file(path("box/doc")), "new");
    EXPECT_EQ(read_file(path("outside")), "elsewhere");
    EXPECT_EQ(mode_of(path("box/doc")), 0600u);
}

// In the private temporary base the old file is removed and the new one linked under its
// name (no rename over it): the result is the same, a link under the name is still
// replaced and never followed, and nothing is left beside it.
TEST_F(ReplacingFileTest, AFileOfThePrivateBaseIsReplacedWithoutARenameOverIt) {
    std::string base;
    ASSERT_EQ(get_system_temp_dir(base), 0);
    const std::string reserved = base + "/reserved.~~~";
    write_file(reserved, "");
    ASSERT_EQ(::chmod(reserved.c_str(), 0600), 0);  // as the temporary names are made
    write_file(path("outside"), "elsewhere");
    ASSERT_EQ(::symlink(path("outside").c_str(), (base + "/linked").c_str()), 0);
    for (const std::string& target : {reserved, base + "/linked", base + "/new"}) {
        SCOPED_TRACE(target);
        ASSERT_EQ(write_through_class(target, "content"), 0) << get_last_error();
        EXPECT_FALSE(std::filesystem::is_symlink(target));
        EXPECT_EQ(read_file(target), "content");
        EXPECT_EQ(mode_of(target), 0600u);
        ASSERT_EQ(write_through_class(target, "again"), 0) << get_last_error();
        EXPECT_EQ(read_file(target), "again");
    }
    EXPECT_EQ(read_file(path("outside")), "elsewhere");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(base)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"linked", "new", "reserved.~~~"}));
}

// Replacing a file of the private base fails at the link or at the exchange of names: the
// old file stays whole under its name and nothing is left beside it. A file system that
// cannot exchange names gets the file renamed over the old one instead. A folder under the
// name is never replaced.
TEST_F(ReplacingFileTest, AFailedReplaceInThePrivateBaseKeepsTheOldFile) {
    std::string base;
    ASSERT_EQ(get_system_temp_dir(base), 0);
    const std::string target = base + "/doc";
    const struct {
        const char* what;
        long call;
        int error;
        int expected;  // the commit's last error, 0 for success
    } cases[] = {
        {"no link can be made", SYS_linkat, ENOSPC, ERR_RENAME},
        {"the names cannot be exchanged", SYS_renameat2, EPERM, ERR_RENAME},
        {"the file system cannot exchange names", SYS_renameat2, EINVAL, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(target, "old content");
        const int code = testsupport::last_error_with_file_limit(1 << 20, [&] {
            if (!testsupport::forbid_calls({c.call}, c.error)) {
                set_last_error(-2);
                return 1;
            }
            return write_through_class(target, "new content");
        });
        if (code == -2) GTEST_SKIP() << "no seccomp filters here";
        EXPECT_EQ(code, c.expected);
        EXPECT_EQ(read_file(target), c.expected ? "old content" : "new content");
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(base)) names.push_back(e.path().filename());
        EXPECT_EQ(names, std::vector<std::string>{"doc"});
    }

    ASSERT_TRUE(std::filesystem::remove(target));
    ASSERT_TRUE(std::filesystem::create_directory(target));
    write_file(target + "/inside", "keep");
    EXPECT_EQ(write_through_class(target, "new content"), 1);
    EXPECT_EQ(get_last_error(), ERR_RENAME);
    EXPECT_EQ(read_file(target + "/inside"), "keep");
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(base)) names.push_back(e.path().filename());
    EXPECT_EQ(names, std::vector<std::string>{"doc"});
}

// The close after the new file got its name fails (data the file system could not write):
// the old file stays whole under its name, or, where there was none, no new one is left,
// in the private base (exchanged names) as elsewhere (a rename over the old file).
TEST_F(ReplacingFileTest, AFailedCloseKeepsTheOldFileOrLeavesNone) {
    in_each_place([&](const Place& p) {
        const int code = testsupport::last_error_with_file_limit(1 << 20, [&] {
            ReplacingFile out;
            if (out.create(p.target) || out.write("new content", 11)) return 1;
            if (!testsupport::forbid_calls({SYS_close}, EIO)) {
                set_last_error(-2);
                return 1;
            }
            return out.commit();
        });
        if (code == -2) GTEST_SKIP() << "no seccomp filters here";
        EXPECT_EQ(code, ERR_WRITE);
        EXPECT_EQ(std::filesystem::exists(p.target), p.old_file);
        if (p.old_file) {
            EXPECT_EQ(read_file(p.target), "old content");
        }
        EXPECT_EQ(entries(p.folder),
                  p.old_file ? std::vector<std::string>{"doc"} : std::vector<std::string>{});
    });
}

// Where the file system makes no unnamed files, the new file is written under a
// temporary name beside the target: it takes the target's place, in the private base as
// elsewhere, whether or not an old file is there, and nothing is left beside it.
TEST_F(ReplacingFileTest, WithoutUnnamedFilesANamedOneTakesThePlace) {
    in_each_place([&](const Place& p) {
        const int code = testsupport::last_error_with_file_limit(1 << 20, [&] {
            if (!testsupport::forbid_unnamed_files()) {
                set_last_error(-2);
                return 1;
            }
            ReplacingFile out;
            if (out.create(p.target) || out.write("new content", 11)) return 1;
            if (out.unnamed()) {
                set_last_error(-3);
                return 1;
            }
            return out.commit();
        });
        if (code == -2) GTEST_SKIP() << "no seccomp filters here";
        EXPECT_EQ(code, 0);
        EXPECT_EQ(read_file(p.target), "new content");
        EXPECT_EQ(entries(p.folder), std::vector<std::string>{"doc"});
    });
}

// Only folders at or below the private base count as private: a folder whose name merely
// starts with the base, or that leads out of it through "..", keeps the flush and the
// rename over its files.
TEST(PrivateTempBase, OnlyFoldersAtOrBelowTheBaseArePrivate) {
    const std::string base = temp_base_path();
    ASSERT_FALSE(base.empty());
    const struct {
        std::string folder;
        bool in_base;
    } cases[] = {
        {base, true},
        {base + "/", true},
        {base + "/sub/deeper", true},
        {base + "/..x/x..", true},
        {base + "x", false},
        {base + "/..", false},
        {base + "/../elsewhere", false},
        {base + "/sub/../../elsewhere", false},
        {"/elsewhere", false},
    };
    for (const auto& c : cases) EXPECT_EQ(in_private_temp_base(c.folder), c.in_base) << c.folder;
}

}  // namespace
