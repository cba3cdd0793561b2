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
