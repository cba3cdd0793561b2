// The first store: three containers, each with the key file and the first catalog, the
// catalog's key stamp checked with openssl against the key the user's key file holds; and
// the export of key files.
#include "client/first_store.h"
#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/store_start.h"
#include "client/write_checks.h"
#include "codec/document_file.h"
#include "codec/key_file.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "engine/containers/store_file_name.h"
#include "engine/store/store_handler.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

class FirstStoreTest : public testsupport::VaultFixture {
protected:
    FirstStoreTest() { containers = 3; }
    std::string store_file(int i, const std::string& name) {
        return container(i) + "/" + store_file_folder(name) + "/" + name;
    }
};

TEST_F(FirstStoreTest, EveryContainerHoldsTheKeyFileAndTheStampedCatalog) {
    EXPECT_EQ(primary, container(0));
    char key[33] = "";
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        const std::string key_file = store_file(i, "alice-00.cfy");
        ASSERT_TRUE(fs::exists(key_file));
        ASSERT_EQ(read_key_file("Cofferette", key_file, testsupport::VAULT_PASSWORD, key, sizeof key), 0);
        EXPECT_NE(read_key_file("Cofferette", key_file, "wrong-pass", key + 0, sizeof key), 0);
        ASSERT_EQ(read_key_file("Cofferette", key_file, testsupport::VAULT_PASSWORD, key, sizeof key), 0);
        xml catalog;
        ASSERT_EQ(xml_load_from_encrypted_file(catalog, nullptr, store_file(i, "Cofferette-00.cfv").c_str(),
                                               "coffer_catalog", nullptr),
                  0);
        const std::string stamp = xml_nodes::child_text(catalog.root(), "coffer_key_stamp");
        EXPECT_EQ(stamp,
                  testsupport::run_openssl(root(), "base64 -A",
                                           testsupport::run_openssl(root(), "dgst -sha1 -binary",
                                                                    std::string(key) + "/Cofferette")));
    }
    // The key the client was given at login is the one in the key files.
    char held[33] = "";
    ASSERT_EQ(DataMan::get_coffer_key(held, sizeof held), 0);
    EXPECT_STREQ(held, key);
    // The password is nowhere in the containers in the clear.
    for (const auto& e : fs::recursive_directory_iterator(path("disk0"))) {
        if (!e.is_regular_file()) continue;
        EXPECT_EQ(testsupport::read_file(e.path()).find(testsupport::VAULT_PASSWORD), std::string::npos)
            << e.path();
    }
}

TEST_F(FirstStoreTest, ExportedKeyFileGoesIntoAFolderOrToTheNamedFile) {
    char key[33];
    ASSERT_EQ(DataMan::get_coffer_key(key, sizeof key), 0);
    fs::create_directories(path("export"));
    ASSERT_EQ(DataMan::export_key_file("Cofferette", path("export"), key, "export-pw"), 0);
    char back[33] = "";
    EXPECT_EQ(
        read_key_file("Cofferette", path("export/Cofferette.CofferetteKey"), "export-pw", back, sizeof back),
        0);
    EXPECT_STREQ(back, key);
    ASSERT_EQ(DataMan::export_key_file("Cofferette", path("export/mine.key"), key, "export-pw"), 0);
    EXPECT_TRUE(fs::exists(path("export/mine.key")));
    // A dot in a folder name does not make the folder a file.
    fs::create_directories(path("v1.0/keys"));
    ASSERT_EQ(DataMan::export_key_file("Cofferette", path("v1.0/keys"), key, "export-pw"), 0);
    EXPECT_TRUE(fs::exists(path("v1.0/keys/Cofferette.CofferetteKey")));

    recorder->clear();
    EXPECT_EQ(DataMan::export_key_file("Cofferette", path("export"), "short", "export-pw"), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(DataMan::export_key_file("", path("export"), key, "export-pw"), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    // A login name that is no file name is refused, never made a path.
    EXPECT_EQ(DataMan::export_key_file("../up", path("export"), key, "export-pw"), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_FALSE(fs::exists(path("up.CofferetteKey")));
    ASSERT_EQ(recorder->shown().size(), 3u);
    for (const auto& m : recorder->shown()) EXPECT_EQ(m.text_id, ERR_FAILED);
}

TEST(FirstStoreArguments, RefusesWhatCannotMakeAStore) {
    FirstStoreSettings s;
    s.name = "A";
    s.login_name = "alice";
    s.password.assign("alice-pass");
    std::string primary;
    EXPECT_EQ(create_first_store(s, primary), 1);  // no folder
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    s.folders = {"/a", "/b", "/c", "/d"};
    EXPECT_EQ(create_first_store(s, primary), 1);
    EXPECT_TRUE(primary.empty());
}

TEST_F(FirstStoreTest, TheFirstUserMayWritePacksAnywhere) {
    ASSERT_EQ(DataMan::select_cur_dir(u""), 0);
    ASSERT_EQ(DataMan::open_cur_dir(), 0);
    EXPECT_TRUE(DataMan::may_write_folder(std::string()));
    EXPECT_EQ(DataMan::text_at(DataMan::BM_RIGHTS, "rights/user_rights/coffer_right"), "w");
}

// "admin" would be an administrator who may not write a pack: no such first store is made.
class FirstStoreAdminTest : public testsupport::TempDirTest {};

TEST_F(FirstStoreAdminTest, AdminAsLoginNameMakesNoStore) {
    FirstStoreSettings s;
    s.name = "A";
    s.login_name = "admin";
    s.password.assign("admin-pass");
    s.folders = {path("disk0")};
    s.home_dir = path("tmp/Cofferette");
    std::string primary;
    EXPECT_EQ(create_first_store(s, primary), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_TRUE(primary.empty());
    EXPECT_FALSE(fs::exists(path("disk0/CofferetteContainer")));
}

// Start-up finds the store by the folder the user picked or the container itself, reads
// the holder's name, and names the file that is missing or the container whose files
// cannot be read.
TEST_F(FirstStoreTest, StartUpChecksNameTheMissingFileAndReadTheHolder) {
    EXPECT_EQ(container_folder(path("disk0")), primary);
    EXPECT_EQ(container_folder(primary), primary);
    EXPECT_EQ(container_folder(path("elsewhere")), path("elsewhere"));
    std::string holder, subject;
    ASSERT_EQ(check_store_files(primary, holder, subject), 0);
    EXPECT_EQ(holder, testsupport::VAULT_USER_NAME);
    EXPECT_EQ(subject, "");

    const std::string coffer = store_file(0, "Cofferette-00.cfv");
    fs::rename(coffer, coffer + ".away");
    EXPECT_EQ(check_store_files(primary, holder, subject), 1);
    EXPECT_EQ(get_last_error(), TEXT_REQUIRED_FILE_MISSING);
    EXPECT_EQ(subject, coffer);
    fs::rename(coffer + ".away", coffer);

    testsupport::write_file(store_file(0, "authent-database-00.adb"), "not a database");
    EXPECT_EQ(check_store_files(primary, holder, subject), 1);
    EXPECT_EQ(get_last_error(), TEXT_REQUIRED_FILE_MISSING);
    EXPECT_EQ(subject, primary);
    EXPECT_EQ(check_store_files(path("elsewhere"), holder, subject), 1);
    EXPECT_EQ(subject, store_file_path(path("elsewhere"), StoreHandler::STORE_CATALOG_FILE));
}

}  // namespace
