/*
 * Tests the settings store, which keeps each registry-style key as a private XML file under the
 * settings folder. Key names map to paths, and paths that try to climb out or nest a slash are
 * refused. Writing tightens folder and file modes. Values of any content and size read back
 * exactly. A write replaces the file by rename, so a process that ends before the rename leaves
 * the old value readable and later writes still work.
 */
#include "core/settings_store.h"
#include "core/last_error.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <filesystem>

namespace {

namespace fs = std::filesystem;

class SettingsStore : public testsupport::TempDirTest {
protected:
    // The tests expect settings_folder() to resolve to this folder inside the per-test temporary
    // root.
    std::string folder() const { return path("config"); }
    std::string key_file() const { return folder() + "/Settings.xml"; }
};

// lstat reports a link's own mode rather than its target's, and the mask keeps only the permission
// bits; if the call fails, the expectation fails and the zeroed stat yields 0.
mode_t mode_of(const std::string& p) {
    struct stat st {};
    EXPECT_EQ(lstat(p.c_str(), &st), 0) << p;
    return st.st_mode & 0777;
}

// A null key maps to Settings.xml. The remainder after the application prefix becomes subfolders
// plus ".xml". A ".." or "/" in that remainder gives an empty path.
TEST_F(SettingsStore, KeysMapToPrivateFilesInTheSettingsFolder) {
    EXPECT_EQ(settings_folder(), folder());
    EXPECT_EQ(settings_key_file(nullptr), key_file());
    EXPECT_EQ(settings_key_file("Software\\Quillmark\\Cofferette\\Settings\\Sub"),
              folder() + "/Settings/Sub.xml");
    EXPECT_EQ(settings_key_file("Software\\Quillmark\\Cofferette\\..\\x"), "");
    EXPECT_EQ(settings_key_file("Software\\Quillmark\\Cofferette\\a/b"), "");

    // fs::perms::all sets mode 0777, so the later 0700 check shows a write tightens an existing
    // folder, not only a new one.
    fs::permissions(folder(), fs::perms::all);  // a folder left too open gets tightened
    ASSERT_EQ(settings_store_write(nullptr, "PrimaryContainer", "/data/vault"), 0);
    ASSERT_EQ(settings_store_write("Software\\Quillmark\\Cofferette\\Settings\\Sub", "x", "1"), 0);
    EXPECT_EQ(mode_of(folder()), 0700u);
    EXPECT_EQ(mode_of(key_file()), 0600u);
    EXPECT_EQ(mode_of(folder() + "/Settings"), 0700u);
    EXPECT_EQ(mode_of(folder() + "/Settings/Sub.xml"), 0600u);

    std::string value;
    ASSERT_EQ(settings_store_read(nullptr, "PrimaryContainer", value), 0);
    EXPECT_EQ(value, "/data/vault");
    // The error is reset first, so the 1 checked below must come from the failed read.
    set_last_error(0);
    EXPECT_EQ(settings_store_read(nullptr, "Missing", value), 1);
    EXPECT_EQ(get_last_error(), 1);
    EXPECT_EQ(settings_store_write(nullptr, "bad/name", "x"), 1);
    EXPECT_EQ(settings_store_write(nullptr, "bad[0]", "x"), 1);
}

// The values cover empty text, edge spaces, XML markup characters, CR LF, non-ASCII UTF-8 and
// 300000 bytes, so the file format must escape and keep all of them.
TEST_F(SettingsStore, ValuesOfAnySizeAndContentReadBack) {
    std::string big(300000, 'v');
    const std::string values[] = {"", " padded ", "a&b<c>\"d'", "line\r\nbreak", "Ünïcödé ✓", big};
    for (const std::string& v : values) {
        ASSERT_EQ(settings_store_write(nullptr, "Value", v), 0);
        std::string back;
        ASSERT_EQ(settings_store_read(nullptr, "Value", back), 0);
        EXPECT_EQ(back, v);
    }
}

// A crash between the flushed new file and the rename leaves the old value.
TEST_F(SettingsStore, ACrashBeforeTheRenameKeepsTheOldValue) {
    ASSERT_EQ(settings_store_write(nullptr, "Language", "old"), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    // The hook is set only in the child, so the parent's later writes run without it. Exit status
    // 0 proves the hook fired, because reaching _exit(1) would mean the write returned without
    // hitting it.
    if (child == 0) {
        settings_store_set_before_rename_hook([] { _exit(0); });
        (void)settings_store_write(nullptr, "Language", "new");  // the hook ends the process first
        _exit(1);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    std::string value;
    ASSERT_EQ(settings_store_read(nullptr, "Language", value), 0);
    EXPECT_EQ(value, "old");
    // A later write must succeed even if the interrupted one left its new file behind.
    ASSERT_EQ(settings_store_write(nullptr, "Language", "newer"), 0);
    ASSERT_EQ(settings_store_read(nullptr, "Language", value), 0);
    EXPECT_EQ(value, "newer");
}

}  // namespace
