// The window-free steps of start-up and shut-down: the program's temporary folder and
// what may be removed from it, and the legacy "Config" value.
#include "ui/shell/startup_steps.h"
#include "codec/settings.h"
#include "core/temp_names.h"
#include "core/xml_document.h"
#include "engine/store/store_layout.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

namespace fs = std::filesystem;

namespace {

class StartupStepsTest : public testsupport::TempDirTest {
protected:
    void TearDown() override {
        (void)set_temp_dir("");
        TempDirTest::TearDown();
    }
};

TEST_F(StartupStepsTest, TemporaryFolderIsPrivateAndOnlyTheProgramsOwnNamesAreRemoved) {
    std::string folder, lock;
    ASSERT_EQ(prepare_temp_folder(folder), 0);
    EXPECT_EQ(folder, path("tmp/Cofferette/Temp"));
    ASSERT_EQ(instance_lock_path(lock), 0);
    EXPECT_EQ(lock, path("tmp/Cofferette/Cofferette"));
    std::string current;
    ASSERT_EQ(get_temp_dir(current), 0);
    EXPECT_EQ(current, folder);
    struct stat st {};
    ASSERT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(path("tmp/Cofferette").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    struct Entry {
        const char* name;
        bool folder;
        bool ours;
    };
    const Entry entries[] = {
        {"123_4.~~~", false, true},
        {".~99_1", false, true},
        {"password_file.xml", false, true},
        {"0000001A-00-view-1", true, true},
        {"0000001A-00-new_file-12", true, true},
        {"notes.txt", false, false},
        {"123_4.~~~x", false, false},
        {"0000001A-00-view-", true, false},
        {"my-folder", true, false},
        {"password_file.xml.bak", false, false},
    };
    for (const Entry& e : entries) {
        EXPECT_EQ(is_program_temp_name(e.name), e.ours) << e.name;
        if (e.folder) {
            fs::create_directories(folder + "/" + e.name + "/inner");
            testsupport::write_file(folder + "/" + e.name + "/inner/plain.txt", "plain");
        } else {
            testsupport::write_file(folder + "/" + e.name, "plain");
        }
    }
    // A link named like ours is removed as a link; what it points to stays.
    fs::create_directories(path("elsewhere"));
    testsupport::write_file(path("elsewhere/keep.txt"), "keep");
    fs::create_directory_symlink(path("elsewhere"), folder + "/0000002B-00-view-3");

    EXPECT_EQ(empty_program_temp_folder(folder), 6u);
    for (const Entry& e : entries) EXPECT_EQ(fs::exists(folder + "/" + e.name), !e.ours) << e.name;
    EXPECT_TRUE(fs::exists(path("elsewhere/keep.txt")));

    // At exit the folder goes only when nothing of anybody else is left in it.
    remove_program_temp_folder(folder);
    EXPECT_TRUE(fs::exists(folder + "/notes.txt"));
    for (const Entry& e : entries)
        if (!e.ours) fs::remove_all(folder + "/" + e.name);
    testsupport::write_file(folder + "/77_1.~~~", "plain");
    remove_program_temp_folder(folder);
    EXPECT_FALSE(fs::exists(folder));
}

TEST_F(StartupStepsTest, LegacyConfigMovesIntoPrimaryContainerOnce) {
    EXPECT_EQ(read_primary_container(), "");
    migrate_legacy_config();  // none: nothing happens
    EXPECT_EQ(read_primary_container(), "");

    xml legacy;
    ASSERT_EQ(legacy.create(nullptr, "Config"), 0);
    const std::string container = std::string("/media/disk/") + CONTAINER_FOLDER_NAME;
    ASSERT_EQ(legacy.set_text(0, "Config/main_store/container/path", container.c_str()), 0);
    ASSERT_EQ(settings_save_xml(SETTING_LEGACY_CONFIG, legacy), 0);
    migrate_legacy_config();
    EXPECT_EQ(read_primary_container(), container);
    xml after;
    EXPECT_NE(settings_load_xml(SETTING_LEGACY_CONFIG, after, "Config"), 0);

    // A value that does not load leaves the setting as it is.
    ASSERT_EQ(save_primary_container("/kept"), 0);
    ASSERT_EQ(settings_set_string(SETTING_LEGACY_CONFIG, u"not a document"), 0);
    migrate_legacy_config();
    EXPECT_EQ(read_primary_container(), "/kept");
}

}  // namespace
