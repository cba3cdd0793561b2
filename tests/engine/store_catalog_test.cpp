// The store catalog's load with the container dialogue, its save and export, the statistics
// refresh, and the lock that keeps a second engine off the store.
#include "codec/document_file.h"
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "engine/store/new_store.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>

namespace {

namespace fs = std::filesystem;
using namespace store_catalog_access;

class StoreCatalogTest : public testsupport::StoreFixture {
protected:
    StoreCatalogTest() { store_options.containers = 3; }
    xml& catalog() { return StoreHandler::store_catalog(); }
    // The catalog as saved in container i.
    void saved_catalog(int i, xml& out) {
        ASSERT_EQ(
            xml_load_from_encrypted_file(out, nullptr, container_file(i, store_catalog_file_name()).c_str(),
                                         "store_catalog", nullptr),
            0);
    }
    // Starts the store while `answer` takes the message boxes, and stops it again: what the
    // start returned.
    static int start_and_stop(int (*answer)(const std::string&, const std::string&, unsigned)) {
        const auto scripted = ui_hooks().message_box;
        ui_hooks().message_box = answer;
        const int loaded = StoreHandler::load_store_catalog();
        ui_hooks().message_box = scripted;
        StoreHandler::close_store_catalog();
        return loaded;
    }
    // A container folder pulled out during a start: neither it nor anything beside it was made.
    static void expect_not_made_again(const std::string& folder) {
        EXPECT_FALSE(fs::exists(folder));
        EXPECT_TRUE(fs::is_empty(fs::path(folder).parent_path()));
    }
};

TEST_F(StoreCatalogTest, LoadFillsTheFiguresAndSavesEverywhere) {
    ASSERT_TRUE(StoreHandler::is_loaded());
    EXPECT_EQ(container_count(catalog(), 0), 3);
    EXPECT_EQ(primary_container(catalog(), 0), 0);
    const int64_t size = number(catalog(), "store_catalog/store[0]/store_size");
    EXPECT_GT(size, 0);
    EXPECT_LE(size, 10000);
    EXPECT_GT(number(catalog(), "store_catalog/store[0]/free_space"), 0);
    EXPECT_EQ(number(catalog(), container_path(0, 1) + "/no_of_files"), 4);
    // The primary holds the store's lock file beside the same files, which is not counted.
    ASSERT_TRUE(fs::exists(container(0) + "/" + std::string(STORE_LOCK_FILE)));
    EXPECT_EQ(number(catalog(), container_path(0, 0) + "/no_of_files"), 4);
    EXPECT_GT(number(catalog(), container_path(0, 2) + "/drive_total_size"), 0);
    // The load's save reached every container.
    for (int i = 0; i < 3; ++i) {
        xml saved;
        saved_catalog(i, saved);
        EXPECT_EQ(text(saved, "store_catalog/store/free_space"),
                  text(catalog(), "store_catalog/store[0]/free_space"));
    }
    // The settings mirror of the counter.
    std::u16string pack_id;
    ASSERT_EQ(settings_get_string("PackId", pack_id, nullptr, true), 0);
    EXPECT_EQ(utf16_to_utf8(pack_id), "1");
    EXPECT_TRUE(prompt->shown().empty());
}

TEST_F(StoreCatalogTest, ALostContainerIsDroppedOnlyWhenTheUserSaysSo) {
    register_text_table();
    tr_set_language(LANG_ENGLISH);
    StoreHandler::close_store_catalog();
    fs::remove_all(container(1));

    // Abort, and Ignore followed by No, both end the load; Retry asks again.
    prompt->answer({ID_ABORT});
    EXPECT_EQ(StoreHandler::load_store_catalog(), 1);
    prompt->answer({ID_RETRY, ID_IGNORE, ID_NO});
    EXPECT_EQ(StoreHandler::load_store_catalog(), 1);
    EXPECT_EQ(prompt->shown().size(), 4u);
    EXPECT_NE(prompt->shown()[0].text.find(container(1)), std::string::npos);
    EXPECT_FALSE(StoreHandler::is_loaded());

    prompt->clear();
    prompt->answer({ID_IGNORE, ID_YES});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    EXPECT_EQ(prompt->shown().size(), 2u);
    EXPECT_EQ(prompt->shown()[1].flags & 0xF, static_cast<unsigned>(MB_YESNO));
    // Questions about the container, not errors: titled so.
    for (const testsupport::PromptRecord& asked : prompt->shown())
        EXPECT_EQ(asked.caption, "Container not available") << asked.text;
    ASSERT_EQ(container_count(catalog(), 0), 2);
    EXPECT_EQ(text(catalog(), container_path(0, 1) + "/path"), container(2));
    // For good: the saved catalog no longer names it, and the next load asks nothing.
    StoreHandler::close_store_catalog();
    prompt->clear();
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    EXPECT_TRUE(prompt->shown().empty());
    EXPECT_EQ(container_count(catalog(), 0), 2);
}

// The primary's disk pulled out while the start asks about another container: the store opens
// from a copy, and the primary's folder is not made again on the mount point's disk, neither
// for the store's open mark nor for any store file, so the disk can be put back as it was.
std::string g_pulled_out;
int pull_out_and_drop(const std::string&, const std::string&, unsigned flags) {
    if (!g_pulled_out.empty()) fs::remove_all(std::exchange(g_pulled_out, {}));
    return (flags & 0xF) == MB_YESNO ? ID_YES : ID_IGNORE;
}

TEST_F(StoreCatalogTest, APrimaryFolderThatVanishesDuringTheStartIsNotMadeAgain) {
    StoreHandler::close_store_catalog();
    fs::remove_all(container(2));
    g_pulled_out = container(0);
    EXPECT_EQ(start_and_stop(&pull_out_and_drop), 0);
    EXPECT_TRUE(g_pulled_out.empty());
    expect_not_made_again(container(0));
}

// The same, but the other container's disk is plugged in and the question answered with
// Retry: no container is dropped and the primary stays the primary up to the open mark,
// which finds its folder gone and ends the start instead of making it again.
std::string g_plugged_away;
int pull_out_and_plug_in(const std::string&, const std::string&, unsigned) {
    if (g_pulled_out.empty()) return ID_ABORT;
    fs::remove_all(std::exchange(g_pulled_out, {}));
    const std::string away = std::exchange(g_plugged_away, {});
    fs::rename(away, away.substr(0, away.size() - 5));
    return ID_RETRY;
}

TEST_F(StoreCatalogTest, APrimaryFolderThatVanishesWhileAnotherComesBackIsNotMadeAgain) {
    StoreHandler::close_store_catalog();
    g_plugged_away = container(2) + ".away";
    fs::rename(container(2), g_plugged_away);
    g_pulled_out = container(0);
    EXPECT_EQ(start_and_stop(&pull_out_and_plug_in), 1);
    EXPECT_TRUE(g_pulled_out.empty());
    expect_not_made_again(container(0));
    EXPECT_TRUE(fs::exists(container_file(2, store_catalog_file_name())));
}

// A store catalog that names a user's folder as a container (damaged, or forged by whoever
// can write one copy): without the store's copy in it, the folder is unavailable like a
// missing one, and nothing is written into it, neither by the start nor by the check.
TEST_F(StoreCatalogTest, AFolderWithoutTheStoresCopyIsNoContainer) {
    StoreHandler::close_store_catalog();
    const std::string user = path("user-documents");
    const std::string look_alike = store_file_path(user, pack_file_name("zzzz0001-00"));
    fs::create_directories(fs::path(look_alike).parent_path());
    testsupport::write_file(look_alike, "the user's own file");
    testsupport::write_file(user + "/letter.txt", "a letter");
    xml forged;
    saved_catalog(0, forged);
    ASSERT_EQ(forged.add_element(0, "store_catalog/store[0]/container"), 0);
    ASSERT_EQ(forged.set_text(0, "store_catalog/store[0]/container[3]/path", user.c_str()), 0);
    for (int i = 0; i < 3; ++i)
        ASSERT_EQ(xml_save_to_encrypted_file(forged, 0, container_file(i, store_catalog_file_name()).c_str(),
                                             2, nullptr),
                  0);
    const auto listing = [&] {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(user))
            out[entry.path().string()] =
                entry.is_regular_file() ? testsupport::read_file(entry.path().string()) : "";
        return out;
    };
    const auto before = listing();

    prompt->answer({ID_IGNORE, ID_YES});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    ASSERT_EQ(prompt->shown().size(), 2u);
    EXPECT_NE(prompt->shown()[0].text.find(user), std::string::npos);
    EXPECT_EQ(container_count(catalog(), 0), 3);
    StoreHandler::CheckOptions remove;
    remove.unreferenced = StoreHandler::Unreferenced::remove;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, nullptr, remove), 0);
    StoreHandler::close_store_catalog();
    EXPECT_EQ(listing(), before);
}

TEST_F(StoreCatalogTest, TheStoreOpensFromACopyWhenThePrimaryIsGone) {
    testsupport::write_file(path("f"), "");
    ASSERT_EQ(StoreHandler::put_store_file(path("f"), "empty000-00.pck"), 0);
    StoreHandler::close_store_catalog();
    fs::remove_all(container(0));
    // The user points the program at a copy; the lost primary is dropped when asked.
    ASSERT_EQ(configure(container(1)), 0);
    prompt->answer({ID_IGNORE, ID_YES});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    ASSERT_EQ(prompt->shown().size(), 2u);
    EXPECT_NE(prompt->shown()[0].text.find(container(0)), std::string::npos);
    EXPECT_EQ(container_count(catalog(), 0), 2);
    EXPECT_EQ(text(catalog(), container_path(0, primary_container(catalog(), 0)) + "/path"), container(1));
    EXPECT_TRUE(StoreHandler::store_file_exists("empty000-00.pck"));

    // Without the user's help (or a copy named as primary) there is no store.
    StoreHandler::close_store_catalog();
    ASSERT_EQ(configure(container(0)), 0);
    prompt->clear();
    EXPECT_EQ(StoreHandler::load_store_catalog(), 1);
    ASSERT_EQ(prompt->shown().size(), 1u);
    EXPECT_EQ(
        prompt->shown()[0].text,
        "There's no available container in the Cofferette store. The application can't operate without one.");
}

// A damaged catalog in the primary: the load reads the copy of the first container the
// "StoreContainers" setting remembers, and its save gives the primary a whole catalog again.
// A remembered folder whose catalog does not name the primary (another store's) is passed
// over.
TEST_F(StoreCatalogTest, ADamagedPrimaryCatalogIsReadFromACopyAndRepaired) {
    EXPECT_EQ(StoreHandler::remembered_folders(), containers());
    StoreHandler::close_store_catalog();
    const std::string damaged = container_file(0, store_catalog_file_name());
    testsupport::write_file(damaged, "not a catalog");
    testsupport::write_file(container_file(1, store_catalog_file_name()), "not a catalog either");
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    EXPECT_TRUE(prompt->shown().empty());
    EXPECT_EQ(container_count(catalog(), 0), 3);
    EXPECT_EQ(text(catalog(), container_path(0, primary_container(catalog(), 0)) + "/path"), container(0));
    for (int i = 0; i < 3; ++i) {
        xml saved;
        saved_catalog(i, saved);
    }

    // Another store remembered in the setting never stands in for this one.
    StoreHandler::close_store_catalog();
    xml other;
    testsupport::build_init_document(other, path("other-home"),
                                     {path("other") + "/" + CONTAINER_FOLDER_NAME});
    ASSERT_EQ(init_store_from_document(&other), 0);
    xml list;
    ASSERT_EQ(list.create(nullptr, "store_containers"), 0);
    ASSERT_EQ(list.set_text(0, "store_containers/container/path",
                            (path("other") + "/" + CONTAINER_FOLDER_NAME).c_str()),
              0);
    ASSERT_EQ(settings_save_xml(StoreHandler::STORE_CONTAINERS_SETTING, list), 0);
    testsupport::write_file(damaged, "not a catalog");
    prompt->clear();
    EXPECT_EQ(StoreHandler::load_store_catalog(), 1);
    EXPECT_FALSE(StoreHandler::is_loaded());
    EXPECT_EQ(StoreHandler::remembered_folders(),
              std::vector<std::string>{path("other") + "/" + CONTAINER_FOLDER_NAME});
}

TEST_F(StoreCatalogTest, AConfiguredPrimaryThatIsNoContainerOfTheStoreIsRefused) {
    StoreHandler::close_store_catalog();
    fs::create_directories(path("elsewhere"));
    fs::copy(container(0), path("elsewhere"), fs::copy_options::recursive);
    ASSERT_EQ(configure(path("elsewhere")), 0);
    EXPECT_EQ(StoreHandler::load_store_catalog(), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
}

TEST_F(StoreCatalogTest, OnlyAStartAfterAnUncleanStopListsTheContainers) {
    const std::string marker = container(0) + "/" + STORE_OPEN_MARKER;
    EXPECT_TRUE(fs::exists(marker));
    const int64_t files = number(catalog(), container_path(0, 1) + "/no_of_files");
    StoreHandler::close_store_catalog();
    EXPECT_FALSE(fs::exists(marker));
    fs::create_directories(store_file_dir_path(container(0), "k3z40172-00.pck"));
    const std::string unfinished = container_file(0, temp_store_file_name("k3z40172-00.pck"));
    const std::string stray = container_file(1, "k3z40172-00.pck");
    testsupport::write_file(unfinished, "half a file");
    fs::create_directories(fs::path(stray).parent_path());
    testsupport::write_file(stray, "put there by hand");

    // A clean stop: the figures are the catalog's and nothing is listed.
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    EXPECT_TRUE(fs::exists(marker));
    EXPECT_TRUE(fs::exists(unfinished));
    EXPECT_EQ(number(catalog(), container_path(0, 1) + "/no_of_files"), files);

    // Killed: the mark stays, and the next start removes the unfinished files and counts again.
    testsupport::write_file(container_file(2, temp_store_file_name(store_catalog_file_name())), "");
    StoreHandler::abandon_store_catalog();
    EXPECT_TRUE(fs::exists(marker));
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    EXPECT_FALSE(fs::exists(unfinished));
    EXPECT_FALSE(fs::exists(container_file(2, temp_store_file_name(store_catalog_file_name()))));
    EXPECT_TRUE(fs::exists(container_file(2, store_catalog_file_name())));
    EXPECT_EQ(number(catalog(), container_path(0, 1) + "/no_of_files"), files + 1);
}

TEST_F(StoreCatalogTest, AnUnpluggedContainerDoesNotShrinkTheStore) {
    StoreHandler::refresh_store_statistics();
    const std::string store_size = text(catalog(), "store_catalog/store[0]/store_size");
    const std::string free = text(catalog(), "store_catalog/store[0]/free_space");
    const std::string files = text(catalog(), container_path(0, 2) + "/no_of_files");
    fs::rename(container(2), path("unplugged"));
    StoreHandler::refresh_store_statistics();
    EXPECT_EQ(text(catalog(), "store_catalog/store[0]/store_size"), store_size);
    EXPECT_EQ(text(catalog(), container_path(0, 2) + "/no_of_files"), files);
    fs::rename(path("unplugged"), container(2));
    (void)free;
}

TEST_F(StoreCatalogTest, ExportWritesAnEncryptedCopy) {
    std::string exported;
    ASSERT_EQ(StoreHandler::export_store_catalog(exported), 0);
    ASSERT_FALSE(exported.empty());
    EXPECT_EQ(testsupport::read_file(exported).rfind("<crypt>", 0), 0u);
    xml doc;
    ASSERT_EQ(xml_load_from_encrypted_file(doc, nullptr, exported.c_str(), "store_catalog", nullptr), 0);
    EXPECT_EQ(text(doc, "store_catalog/store/store_id"), "00");
    (void)file_delete(exported);
}

TEST_F(StoreCatalogTest, ASecondEngineCannotOpenTheStore) {
    // Another process (the tool) tries the same store while this one holds it.
    const auto run = testsupport::run_tool("store ls --container '" + container(0) + "'");
    EXPECT_NE(run.exit_code, 0);
    EXPECT_NE(run.output.find("10401"), std::string::npos) << run.output;
    StoreHandler::close_store_catalog();
    EXPECT_FALSE(fs::exists(container(0) + "/" + std::string(STORE_LOCK_FILE)));
    const auto after = testsupport::run_tool("store ls --container '" + container(0) + "'");
    EXPECT_EQ(after.exit_code, 0) << after.output;
}

}  // namespace
