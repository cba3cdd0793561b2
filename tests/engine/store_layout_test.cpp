// The store's file names against their documented spellings: stores already on disk hold
// these bytes, so each name is written out here on purpose.
#include "engine/store/store_layout.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

TEST(StoreLayout, EveryKindHasItsDocumentedName) {
    struct Row {
        StoreFileKind kind;
        const char* id;
        std::string (*named)(std::string_view);
        const char* expected;
    };
    const Row by_id[] = {
        {StoreFileKind::coffer_catalog, "Cofferette", coffer_catalog_file_name, "Cofferette-00.cfv"},
        {StoreFileKind::user_key_file, "k3z40172", user_key_file_name, "k3z40172-00.cfy"},
        {StoreFileKind::backup_definitions, "Cofferette", backup_definitions_file_name, "Cofferette-00.bkp"},
        {StoreFileKind::pack, "k3z40172-0a", pack_file_name, "k3z40172-0a.pck"},
    };
    std::set<StoreFileKind> seen;
    for (const Row& r : by_id) {
        EXPECT_EQ(r.named(r.id), r.expected);
        EXPECT_EQ(store_file_name(r.kind, r.id), r.expected);
        seen.insert(r.kind);
    }
    struct Fixed {
        StoreFileKind kind;
        std::string (*named)();
        const char* expected;
    };
    const Fixed fixed[] = {
        {StoreFileKind::store_catalog, store_catalog_file_name, "store-catalog-00.dat"},
        {StoreFileKind::authent_database, authent_database_file_name, "authent-database-00.adb"},
        {StoreFileKind::userstate_table, userstate_table_file_name, "userstate-table-00.dat"},
    };
    for (const Fixed& f : fixed) {
        EXPECT_EQ(f.named(), f.expected);
        // The id means nothing to a kind with one file.
        EXPECT_EQ(store_file_name(f.kind, "ignored"), f.expected);
        seen.insert(f.kind);
    }
    // The table and the checks above cover the same kinds, and every name is a store file name.
    EXPECT_EQ(seen.size(), std::size(STORE_FILE_KINDS));
    for (const StoreFileKindName& row : STORE_FILE_KINDS)
        EXPECT_TRUE(store_file_name_is_valid(store_file_name(row.kind, "abcdefgh-00")));
    EXPECT_STREQ(MAIN_STORE_ID, "00");
}

TEST(StoreLayout, PackFileNames) {
    struct Row {
        const char* name;
        const char* store;
        bool pack;
        const char* id;  // the pack id the name gives for that store
    };
    const Row rows[] = {
        {"k3z40172-01.pck", "01", true, "k3z40172-01"},
        {"k3z40172-01.pck", "00", true, ""},  // a pack of another store
        {"zzzz0001-00.pck", "00", true, "zzzz0001-00"},
        {"-00.pck", "00", true, ""},  // no id before the store
        {".pck", "00", false, ""},
        {"k3z40172-01.pck-$", "01", false, ""},  // still being written
        {"k3z4017201.pck", "01", true, ""},      // no "-" before the store id
        {"Cofferette-00.cfv", "00", false, ""},
        {"store-catalog-00.dat", "00", false, ""},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(is_pack_file_name(r.name), r.pack) << r.name;
        EXPECT_EQ(pack_id_of_file(r.name, r.store), r.id) << r.name << " in " << r.store;
    }
}

TEST(StoreLayout, NamesBesideTheStoreFiles) {
    EXPECT_EQ(temp_store_file_name("store-catalog-00.dat"), "store-catalog-00.dat-$");
    EXPECT_TRUE(is_temp_store_file_name(temp_store_file_name("k3z40172-01.pck")));
    EXPECT_FALSE(is_temp_store_file_name("k3z40172-01.pck"));
    EXPECT_STREQ(CONTAINER_FOLDER_NAME, "CofferetteContainer");
    EXPECT_STREQ(CHECK_FILE_NAME, "container.check");
    EXPECT_STREQ(STORE_OPEN_MARKER, "store.open$");
    EXPECT_EQ(STORE_LOCK_FILE, "container.(lock)");
    // The markers beside the store files are never taken for finished store files.
    EXPECT_FALSE(store_file_name_is_valid(STORE_OPEN_MARKER));
}

}  // namespace
