// The window-free steps of start-up and shut-down: the program's temporary folder and
// what may be removed from it, and the legacy "Config" value.
#include "ui/shell/startup_steps.h"
#include "client/store_start.h"
#include "codec/settings.h"
#include "core/temp_names.h"
#include "core/xml_document.h"
#include "engine/store/store_layout.h"
#include "tests/support/temp_dir_test.h"
#include "ui/shell/work_folder.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <optional>

namespace fs = std::filesystem;

namespace {

class StartupStepsTest : public testsupport::TempDirTest {
protected:
    void TearDown() override {
        (void)set_temp_dir("");
        unsetenv("XDG_DATA_HOME");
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
        {"0000001A-00-view-1.extracted", false, true},
        {"notes.extracted", false, false},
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

    EXPECT_EQ(empty_program_temp_folder(folder), 7u);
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

// At exit nothing of the program stays in the runtime folder: its folder and the base it
// made go once empty; a base holding someone else's file, or named by COFFERETTE_TMP_DIR,
// stays.
TEST_F(StartupStepsTest, AtExitTheEmptyBaseInTheRuntimeFolderGoes) {
    const std::string saved_tmp = std::getenv("COFFERETTE_TMP_DIR");
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    const std::optional<std::string> saved_runtime =
        runtime ? std::optional<std::string>(runtime) : std::nullopt;
    fs::create_directories(path("run"));
    fs::permissions(path("run"), fs::perms::owner_all);
    setenv("XDG_RUNTIME_DIR", path("run").c_str(), 1);
    const std::string base = path("run/cofferette");
    struct Case {
        const char* name;
        bool named;    // COFFERETTE_TMP_DIR names the base
        bool foreign;  // another program's file is in the base
        bool base_goes;
    };
    const Case cases[] = {
        {"runtime base", false, false, true},
        {"runtime base with another file", false, true, false},
        {"named base", true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.named)
            setenv("COFFERETTE_TMP_DIR", base.c_str(), 1);
        else
            unsetenv("COFFERETTE_TMP_DIR");
        std::string folder;
        ASSERT_EQ(prepare_temp_folder(folder), 0);
        EXPECT_EQ(folder, base + "/Cofferette/Temp");
        if (c.foreign) testsupport::write_file(base + "/other.txt", "other");
        remove_program_temp_folder(folder);
        remove_program_home_folder();
        EXPECT_FALSE(fs::exists(base + "/Cofferette"));
        EXPECT_EQ(fs::exists(base), !c.base_goes);
        fs::remove_all(base);
    }
    setenv("COFFERETTE_TMP_DIR", saved_tmp.c_str(), 1);
    saved_runtime ? (void)setenv("XDG_RUNTIME_DIR", saved_runtime->c_str(), 1)
                  : (void)unsetenv("XDG_RUNTIME_DIR");
}

unsigned mode_of(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

// A work folder as a run that was killed while a viewer had its file leaves it: filled,
// recorded, and kept. The path is returned.
std::string left_work_folder(const char* pack_id, const char* use, const char* title,
                             const std::map<std::string, std::string>& files, bool recorded = true) {
    WorkFolder work;
    EXPECT_EQ(work.create(pack_id, use), 0);
    for (const auto& [rel, text] : files) {
        fs::create_directories(fs::path(work.path() + "/" + rel).parent_path());
        testsupport::write_file(work.path() + "/" + rel, text);
    }
    if (recorded) {
        EXPECT_EQ(work.record_extracted(title), 0);
    }
    work.keep();
    return work.path();
}

void set_mtime_later(const std::string& file) {
    fs::last_write_time(file, fs::last_write_time(file) + std::chrono::seconds(5));
}

TEST_F(StartupStepsTest, EditsMadeAfterAnEarlierRunEndedAreSavedBeforeTheFolderIsEmptied) {
    std::string folder;
    ASSERT_EQ(prepare_temp_folder(folder), 0);
    const std::string data = path("data");
    setenv("XDG_DATA_HOME", data.c_str(), 1);
    const std::string recovered = data + "/Quillmark/Cofferette/Recovered";

    // Saved by the viewer after the run ended: a longer file.
    const std::string view = left_work_folder("0000001A-00", "view", "My notes", {{"note.txt", "hello"}});
    EXPECT_EQ(mode_of(view + ".extracted"), 0600u) << "the record lies beside the files, private";
    testsupport::write_file(view + "/note.txt", "hello, edited");
    // A file of a pack's list rewritten with the same size (only its time tells), and a new
    // file saved beside it; the untouched file is not copied.
    const std::string tree =
        left_work_folder("0000002B-00", "filelist", "Tree", {{"a/x.txt", "x1"}, {"b/y.txt", "y"}});
    testsupport::write_file(tree + "/a/x.txt", "x2");
    set_mtime_later(tree + "/a/x.txt");
    testsupport::write_file(tree + "/b/new.txt", "new");
    // Viewed but not changed, and never viewed at all (no record: a drag or the clipboard).
    left_work_folder("0000003C-00", "view", "Same", {{"same.txt", "same"}});
    const std::string dragged = left_work_folder("0000004D-00", "drag", "", {{"d.txt", "d"}}, false);
    testsupport::write_file(dragged + "/d.txt", "changed by someone, not a viewer of ours");
    // A title that cannot name a folder: the pack id does.
    const std::string odd = left_work_folder("0000005E-00", "view", "../up", {{"o.txt", "o"}});
    testsupport::write_file(odd + "/o.txt", "o edited");

    const WorkRecovery found = recover_work_folders(folder);
    EXPECT_EQ(found.saved, (std::vector<std::string>{recovered + "/My notes", recovered + "/Tree",
                                                     recovered + "/0000005E-00"}));
    EXPECT_TRUE(found.kept.empty());
    EXPECT_EQ(testsupport::read_file(recovered + "/My notes/note.txt"), "hello, edited");
    EXPECT_EQ(testsupport::read_file(recovered + "/Tree/a/x.txt"), "x2");
    EXPECT_EQ(testsupport::read_file(recovered + "/Tree/b/new.txt"), "new");
    EXPECT_FALSE(fs::exists(recovered + "/Tree/b/y.txt"));
    EXPECT_EQ(testsupport::read_file(recovered + "/0000005E-00/o.txt"), "o edited");
    EXPECT_FALSE(fs::exists(recovered + "/Same"));
    for (const std::string& made : {recovered, recovered + "/My notes", recovered + "/Tree/a"})
        EXPECT_EQ(mode_of(made), 0700u) << made;
    for (const std::string& made : {recovered + "/My notes/note.txt", recovered + "/Tree/b/new.txt"})
        EXPECT_EQ(mode_of(made), 0600u) << made;

    // Then everything of the earlier run goes, records included.
    (void)empty_program_temp_folder(folder, found.kept_names);
    EXPECT_TRUE(fs::is_empty(folder));
}

TEST_F(StartupStepsTest, EditsThatCannotBeSavedKeepTheirWorkFolderForTheNextStart) {
    std::string folder;
    ASSERT_EQ(prepare_temp_folder(folder), 0);
    // No recovery folder can be made: a file stands where its parent would go.
    testsupport::write_file(path("blocked"), "a file");
    setenv("XDG_DATA_HOME", path("blocked").c_str(), 1);
    const std::string view = left_work_folder("0000001A-00", "view", "Notes", {{"note.txt", "hello"}});
    testsupport::write_file(view + "/note.txt", "hello, edited");
    const std::string same = left_work_folder("0000003C-00", "view", "Same", {{"same.txt", "same"}});

    WorkRecovery found = recover_work_folders(folder);
    EXPECT_TRUE(found.saved.empty());
    EXPECT_EQ(found.kept, std::vector<std::string>{view});
    (void)empty_program_temp_folder(folder, found.kept_names);
    EXPECT_EQ(testsupport::read_file(view + "/note.txt"), "hello, edited");
    EXPECT_TRUE(fs::exists(view + ".extracted"));
    EXPECT_FALSE(fs::exists(same));

    // The next start, with somewhere to put it, saves the edit.
    setenv("XDG_DATA_HOME", path("data").c_str(), 1);
    found = recover_work_folders(folder);
    ASSERT_EQ(found.saved.size(), 1u);
    EXPECT_EQ(testsupport::read_file(found.saved[0] + "/note.txt"), "hello, edited");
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
