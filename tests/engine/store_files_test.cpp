// Store files over the containers of a store: writes reach every container through the
// "-$" name, reads verify and fall back, repairs never overwrite a good copy.
#include "codec/envelope.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "engine/containers/container_faults.h"
#include "engine/containers/container_handler.h"
#include "engine/engine_errors.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using namespace store_catalog_access;

// An envelope of the given plain bytes, as every store file is.
std::string make_envelope(const std::string& folder, const std::string& name, const std::string& plain) {
    const std::string plain_path = folder + "/" + name + ".plain";
    const std::string path = folder + "/" + name;
    testsupport::write_file(plain_path, plain);
    EXPECT_EQ(encrypt_file(plain_path, path, nullptr, nullptr, nullptr, nullptr), 0);
    return path;
}

class StoreFilesTest : public testsupport::StoreFixture {
protected:
    StoreFilesTest() { store_options.containers = 3; }
    xml& catalog() { return StoreHandler::store_catalog(); }
    int64_t store_number(const char* field) { return number(catalog(), store_path(0) + "/" + field); }
    int64_t container_number(int j, const char* field) {
        return number(catalog(), container_path(0, j) + "/" + field);
    }
};

TEST_F(StoreFilesTest, WriteReachesEveryContainerInTheLayout) {
    const std::string local = make_envelope(root(), "pack", std::string(300000, 'p'));
    ASSERT_EQ(StoreHandler::put_store_file(local, "k3z40172-00.pck"), 0) << get_last_error();
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    const std::string bytes = testsupport::read_file(local);
    for (int i = 0; i < 3; ++i) {
        const std::string copy = container_file(i, "k3z40172-00.pck");
        ASSERT_TRUE(fs::exists(copy)) << copy;
        EXPECT_EQ(testsupport::read_file(copy), bytes);
        EXPECT_FALSE(fs::exists(temp_store_file_name(copy)));
    }
    EXPECT_TRUE(StoreHandler::store_file_exists("k3z40172-00.pck"));
    uint64_t size = 0;
    ASSERT_EQ(StoreHandler::get_store_file_size("k3z40172-00.pck", size), 0);
    EXPECT_EQ(size, bytes.size());
    // The containers are copies of one another (the catalog file was written last by the
    // load, so it is the same everywhere too).
    const auto diff = testsupport::run_command(
        "diff -r -x '" + std::string(STORE_LOCK_FILE) + "' -x '" + STORE_OPEN_MARKER + "' '" + container(0) +
        "' '" + container(1) + "' && diff -r -x '" + std::string(STORE_LOCK_FILE) + "' -x '" +
        STORE_OPEN_MARKER + "' '" + container(0) + "' '" + container(2) + "'");
    EXPECT_EQ(diff.exit_code, 0) << diff.output;

    const std::string back = path("back");
    ASSERT_EQ(StoreHandler::get_store_file(back, "k3z40172-00.pck"), 0);
    EXPECT_EQ(testsupport::read_file(back), bytes);
}

TEST_F(StoreFilesTest, MissingOrDamagedCopiesAreRepairedFromAGoodOne) {
    const std::string local = make_envelope(root(), "pack", "the pack's bytes, encrypted");
    const std::string name = "abcdefgh-00.pck";
    ASSERT_EQ(StoreHandler::put_store_file(local, name), 0);
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    const std::string good = testsupport::read_file(local);
    // The primary loses its copy; container 2's copy is damaged with the same size.
    fs::remove(container_file(0, name));
    std::string damaged = good;
    damaged[damaged.size() - 1] ^= 0x01;
    testsupport::write_file(container_file(2, name), damaged);

    const std::string back = path("back");
    ASSERT_EQ(StoreHandler::get_store_file(back, name), 0) << get_last_error();
    EXPECT_EQ(testsupport::read_file(back), good);
    EXPECT_EQ(container_number(0, "read_errors"), 1);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(testsupport::read_file(container_file(i, name)), good) << i;
}

TEST_F(StoreFilesTest, ADamagedPrimaryCopyIsNeverServed) {
    // A small file is checked from the bytes the copy reads, a larger one by reading the copy
    // back: either way the damaged copy is never served, and what is served is known checked.
    const struct {
        const char* name;
        std::string plain;
    } cases[] = {{"abcdefgh-00.pck", "content"}, {"bcdefghi-00.pck", std::string(1536 * 1024, 'c')}};
    for (const auto& c : cases) {
        const std::string local = make_envelope(root(), "pack", c.plain);
        ASSERT_EQ(StoreHandler::put_store_file(local, c.name), 0);
        const std::string good = testsupport::read_file(local);
        std::string damaged = good;
        damaged[damaged.size() / 2] ^= 0x40;
        testsupport::write_file(container_file(0, c.name), damaged);
        const std::string back = path("back");
        ASSERT_EQ(StoreHandler::get_store_file(back, c.name), 0) << c.name;
        EXPECT_EQ(testsupport::read_file(back), good) << c.name;
        EXPECT_EQ(testsupport::read_file(container_file(0, c.name)), good) << c.name;
        struct stat st;
        ASSERT_EQ(::lstat(back.c_str(), &st), 0);
        EXPECT_TRUE(envelope_checked_already(st)) << c.name;
        fs::remove(back);
    }
}

TEST_F(StoreFilesTest, AFileCheckedInThisRunIsFetchedWithoutASecondCheckWhileUnchanged) {
    // As at the start: a container's copy is checked, then fetched. Damaged in place after
    // the check, it is checked again and never served.
    const struct {
        const char* name;
        std::string plain;
        bool damage;
    } cases[] = {{"abcdefgh-00.pck", "content", false},
                 {"bcdefghi-00.pck", std::string(1536 * 1024, 'c'), false},
                 {"cdefghij-00.pck", "content", true},
                 {"defghijk-00.pck", std::string(1536 * 1024, 'c'), true}};
    for (const auto& c : cases) {
        const std::string local = make_envelope(root(), "pack", c.plain);
        ASSERT_EQ(StoreHandler::put_store_file(local, c.name), 0);
        ASSERT_EQ(StoreHandler::commit_pending(), 0);
        const std::string good = testsupport::read_file(local);
        ASSERT_EQ(verify_encrypted_file(container_file(0, c.name)), 0) << c.name;
        if (c.damage) {
            std::string damaged = good;
            damaged[damaged.size() / 2] ^= 0x40;
            testsupport::write_file(container_file(0, c.name), damaged);
        }
        const uint64_t checks = envelope_checksums_computed();
        const std::string back = path("back");
        ASSERT_EQ(StoreHandler::get_store_file(back, c.name), 0) << c.name;
        EXPECT_EQ(testsupport::read_file(back), good) << c.name;
        if (!c.damage) {
            EXPECT_EQ(envelope_checksums_computed(), checks) << c.name;
        }
        struct stat st;
        ASSERT_EQ(::lstat(back.c_str(), &st), 0);
        EXPECT_TRUE(envelope_checked_already(st)) << c.name;
        fs::remove(back);
    }
}

TEST_F(StoreFilesTest, NoGoodCopyAnywhereFails) {
    const std::string back = path("back");
    EXPECT_EQ(StoreHandler::get_store_file(back, "nothere1-00.pck"), 1);
    EXPECT_NE(get_last_error(), 0);
    EXPECT_FALSE(fs::exists(back));

    const std::string local = make_envelope(root(), "pack", "content");
    ASSERT_EQ(StoreHandler::put_store_file(local, "abcdefgh-00.pck"), 0);
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    for (int i = 0; i < 3; ++i) testsupport::write_file(container_file(i, "abcdefgh-00.pck"), "garbage");
    EXPECT_EQ(StoreHandler::get_store_file(back, "abcdefgh-00.pck"), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_FALSE(fs::exists(back));
}

TEST_F(StoreFilesTest, DeleteRemovesEveryCopy) {
    const std::string local = make_envelope(root(), "pack", std::string(5000, 'x'));
    ASSERT_EQ(StoreHandler::put_store_file(local, "abcdefgh-00.pck"), 0);
    const int64_t undersize = store_number("undersize");
    EXPECT_EQ(StoreHandler::delete_store_file("abcdefgh-00.pck"), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(container_file(i, "abcdefgh-00.pck")));
    EXPECT_EQ(store_number("undersize"), undersize - static_cast<int64_t>(fs::file_size(local)));
    EXPECT_FALSE(StoreHandler::store_file_exists("abcdefgh-00.pck"));
    EXPECT_EQ(StoreHandler::delete_store_file("abcdefgh-00.pck"), 0);
}

// A copy that stays is a failure with its own code; the other containers' copies go all the same.
TEST_F(StoreFilesTest, ACopyThatCannotBeDeletedFailsWithItsCode) {
    const std::string local = make_envelope(root(), "pack", "content");
    ASSERT_EQ(StoreHandler::put_store_file(local, "abcdefgh-00.pck"), 0);
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    set_last_error(0);
    container_faults::fail_nth(container_faults::UNLINK, 1, 9);  // every try on the first container
    EXPECT_EQ(StoreHandler::delete_store_file("abcdefgh-00.pck"), 1);
    container_faults::reset();
    EXPECT_EQ(get_last_error(), ERR_DELETE);
    EXPECT_TRUE(fs::exists(container_file(0, "abcdefgh-00.pck")));
    for (int i = 1; i < 3; ++i) EXPECT_FALSE(fs::exists(container_file(i, "abcdefgh-00.pck")));
}

TEST_F(StoreFilesTest, ForgedNamesNeverBecomePaths) {
    const std::string local = make_envelope(root(), "pack", "content");
    for (const char* name : {"../../x-00.pck", "..a-00.pck", "a/b-00.pck", "a\\b-00.pck", "ab", ".ab-00.pck",
                             "abc-00.pck-$", "abc-zz.pck", "abcdef-0.pck", "abc-0A.pck", ""}) {
        set_last_error(0);
        EXPECT_EQ(StoreHandler::put_store_file(local, name), 1) << name;
        EXPECT_NE(get_last_error(), 0) << name;
    }
    EXPECT_FALSE(fs::exists(root() + "/x-00.pck"));
    EXPECT_FALSE(fs::exists(root() + "/disk0/x-00.pck"));
}

TEST_F(StoreFilesTest, ANinthContainerIsRefusedNotLeftStale) {
    const std::string local = make_envelope(root(), "pack", "content");
    auto add_container = [&](int i) {
        const std::string folder = path("extra" + std::to_string(i));
        fs::create_directories(folder);
        ASSERT_EQ(catalog().add_element(0, "store_catalog/store/container"), 0);
        ASSERT_EQ(set_text(catalog(), container_path(0, i) + "/path", folder), 0);
    };
    for (int i = 3; i < 8; ++i) add_container(i);
    ASSERT_EQ(StoreHandler::put_store_file(local, "abcdefgh-00.pck"), 0);  // eight: all written
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    add_container(8);
    for (int i = 3; i < 8; ++i)
        EXPECT_TRUE(fs::exists(store_file_path(path("extra" + std::to_string(i)), "abcdefgh-00.pck")));
    set_last_error(0);
    EXPECT_EQ(StoreHandler::put_store_file(local, "abcdefgh-00.pck"), 1);
    EXPECT_EQ(get_last_error(), ENGINE_INCOMPLETE_MESSAGE);
    EXPECT_FALSE(fs::exists(store_file_path(path("extra8"), "abcdefgh-00.pck")));
    // Reads still fall back over every container.
    for (int i = 0; i < 8; ++i)
        fs::remove(i < 3 ? container_file(i, "abcdefgh-00.pck")
                         : store_file_path(path("extra" + std::to_string(i)), "abcdefgh-00.pck"));
    fs::create_directories(store_file_dir_path(path("extra8"), "abcdefgh-00.pck"));
    fs::copy_file(local, store_file_path(path("extra8"), "abcdefgh-00.pck"));
    EXPECT_EQ(StoreHandler::get_store_file(path("back"), "abcdefgh-00.pck"), 0);
}

// What the engine makes in a container, by the modes the owner sees: the permission bits of
// every file and folder below the container folder (and its own), by path.
std::map<std::string, unsigned> modes_below(const std::string& container) {
    std::map<std::string, unsigned> modes;
    struct stat st;
    if (::lstat(container.c_str(), &st) == 0) modes["."] = st.st_mode & 07777;
    for (const auto& e : fs::recursive_directory_iterator(container))
        if (::lstat(e.path().c_str(), &st) == 0)
            modes[fs::relative(e.path(), container).string()] = st.st_mode & 07777;
    return modes;
}

// Under the usual umask, so a file made 0666 would show as 0644.
class StoreModesTest : public StoreFilesTest {
protected:
    StoreModesTest() : umask_(::umask(022)) {}
    ~StoreModesTest() override { ::umask(umask_); }

    // Expects every folder with one mode and every file with the other.
    void expect_modes(int container_index, unsigned folder_mode, unsigned file_mode) {
        for (const auto& [path, mode] : modes_below(container(container_index))) {
            const bool folder = fs::is_directory(container(container_index) + "/" + path);
            EXPECT_EQ(mode, folder ? folder_mode : file_mode)
                << "container " << container_index << ": " << path << " is " << std::oct << mode;
        }
    }

    mode_t umask_;
};

TEST_F(StoreModesTest, ANewStoreIsPrivateAndASharedContainerStaysShared) {
    const std::string local = make_envelope(root(), "pack", std::string(1000, 'p'));
    ASSERT_EQ(StoreHandler::put_store_file(local, "k3z40172-00.pck"), 0) << get_last_error();
    ASSERT_EQ(StoreHandler::save_store_catalog(), 0) << get_last_error();
    for (int i = 0; i < 3; ++i) expect_modes(i, 0700, 0600);

    // The owner shares container 1 with a group on purpose; a strict umask does not undo
    // that for what is made there later: a new pack in new folders, a replaced pack, the
    // rewritten store catalog.
    ::umask(077);
    const auto shared = testsupport::run_command("chmod -R g+rX '" + container(1) + "'");
    ASSERT_EQ(shared.exit_code, 0) << shared.output;
    ASSERT_EQ(StoreHandler::put_store_file(local, "a1b2c3d4-00.pck"), 0) << get_last_error();
    ASSERT_EQ(StoreHandler::put_store_file(local, "k3z40172-00.pck"), 0) << get_last_error();
    ASSERT_EQ(StoreHandler::save_store_catalog(), 0) << get_last_error();
    ASSERT_TRUE(fs::exists(container_file(1, "a1b2c3d4-00.pck")));
    expect_modes(1, 0750, 0640);
    expect_modes(0, 0700, 0600);
    expect_modes(2, 0700, 0600);
}

// A container added to the store is made private like the store's first ones.
TEST_F(StoreModesTest, ANewContainerFolderIsPrivate) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, ("<container type=\"directory\"><path>" + root() + "/disk9/" +
                                  CONTAINER_FOLDER_NAME + "</path></container>")
                                     .c_str()),
              0);
    unsigned short cursor = xml::NO_CURSOR;
    ASSERT_EQ(doc.open_cursor(&cursor, 0, "container"), 0);
    ASSERT_EQ(ContainerHandler::create_container(doc, cursor), 0) << get_last_error();
    doc.close_cursor(cursor);
    EXPECT_EQ(modes_below(root() + "/disk9/" + CONTAINER_FOLDER_NAME),
              (std::map<std::string, unsigned>{{".", 0700}}));
}

}  // namespace
