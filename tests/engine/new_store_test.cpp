// A new store from an init document: the files at their places, each an envelope that
// openssl opens under the default key, the checks of the document, and the clean-up that
// removes exactly what the setup made.
#include "engine/store/new_store.h"
#include "codec/default_key.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_table.h"
#include "core/xml_document.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/scripted_prompt.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using store_catalog_access::text;

// SetUp registers the text table and creates a ScriptedPrompt; the tests read through shown() what
// the setup displayed. TearDown drops the prompt before TempDirTest clears the root.
class NewStoreTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        register_text_table();
        prompt = std::make_unique<testsupport::ScriptedPrompt>();
    }
    void TearDown() override {
        prompt.reset();
        TempDirTest::TearDown();
    }
    // The home lies under a tmp folder, so the "around the home" case can name path("tmp") as a
    // container.
    std::string home() const { return path("tmp/Cofferette"); }
    std::string container(int i) const {
        // Each container sits in its own disk folder that does not exist before the setup, so a
        // test can check whether the setup made the disk folder and whether a failure removed it.
        return path("disk" + std::to_string(i) + "/" + CONTAINER_FOLDER_NAME);
    }
    std::vector<std::string> containers(int n) const {
        std::vector<std::string> out;
        for (int i = 0; i < n; ++i) out.push_back(container(i));
        return out;
    }
    // Every file below folder, relative to it, sorted.
    static std::vector<std::string> listing(const std::string& folder) {
        std::vector<std::string> out;
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file()) out.push_back(fs::relative(e.path(), folder).string());
        std::sort(out.begin(), out.end());
        return out;
    }
    // The plain text of an envelope, decrypted by openssl under the default key.
    std::string openssl_open(const std::string& file) {
        const std::string envelope = testsupport::read_file(file);
        const size_t header_end = envelope.find("</>");
        EXPECT_NE(header_end, std::string::npos);
        xml header;
        // The +3 keeps the "</>" that closes the header.
        EXPECT_EQ(header.parse(nullptr, envelope.substr(0, header_end + 3).c_str()), 0);
        const size_t size = std::stoul(text(header, "crypt/size"));
        char key[65];
        default_key_material(key);
        const std::string plain = testsupport::run_openssl(
            root(), std::string("enc -d -aes-256-ecb -nopad -K ") + key, envelope.substr(header_end + 3));
        return plain.substr(0, size);
    }
    // The document in a store file, as openssl opens it.
    void open_document(const std::string& file, xml& doc) {
        const std::string plain = openssl_open(file);
        ASSERT_EQ(doc.parse(nullptr, plain.c_str()), 0) << file;
    }

    std::unique_ptr<testsupport::ScriptedPrompt> prompt;
};

TEST_F(NewStoreTest, FilesAtTheirPlacesOpenWithOpenssl) {
    // Every check below compares with what openssl produces, so the test stops at once if openssl
    // is not there.
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    xml init;
    testsupport::build_init_document(init, home(), containers(3));
    ASSERT_EQ(init_store_from_document(&init), 0) << get_last_error();

    // The documented names and places, spelt out: every store on disk holds these bytes.
    const std::vector<std::string> golden = {
        "C/Co/Cof/Cofferette-00.cfv",
        "a/au/aut/authent-database-00.adb",
        "s/st/sto/store-catalog-00.dat",
        "u/us/use/userstate-table-00.dat",
    };
    // All three containers hold the same four files at the same relative places.
    for (int i = 0; i < 3; ++i) EXPECT_EQ(listing(container(i)), golden) << i;
    // diff -r exits 0 only if containers 0 and 2 hold byte-equal files.
    const auto diff = testsupport::run_command("diff -r '" + container(0) + "' '" + container(2) + "'");
    EXPECT_EQ(diff.exit_code, 0) << diff.output;
    EXPECT_TRUE(fs::is_directory(home()));

    xml catalog;
    // Each document is opened from a different container, so copies besides the first are shown to
    // decrypt as well.
    open_document(store_file_path(container(1), store_catalog_file_name()), catalog);
    EXPECT_EQ(text(catalog, "store_catalog/pack_id_counter"), "1");
    EXPECT_EQ(text(catalog, "store_catalog/store/store_id"), "00");
    EXPECT_EQ(text(catalog, "store_catalog/store/store_size"), "10000");
    EXPECT_FALSE(text(catalog, "store_catalog/store/created_on").empty());
    for (int i = 0; i < 3; ++i) {
        // container[i] reads the i-th container element. Its __id__ attribute must equal i, and
        // only container 0 is marked primary.
        const std::string c = xml::format_path("store_catalog/store/container[%d]", i);
        char id[8] = {}, type[16] = {};
        EXPECT_EQ(catalog.get_attr(0, (c + "/__id__").c_str(), id, sizeof id), 0);
        EXPECT_EQ(catalog.get_attr(0, (c + "/type").c_str(), type, sizeof type), 0);
        EXPECT_EQ(std::string(id), std::to_string(i));
        EXPECT_STREQ(type, "directory");
        EXPECT_EQ(text(catalog, c + "/path"), container(i));
        EXPECT_EQ(text(catalog, c + "/primary"), i == 0 ? "yes" : "");
    }

    xml db;
    open_document(store_file_path(container(0), authent_database_file_name()), db);
    EXPECT_EQ(text(db, "authent_database/coffers/coffer/coffer_id"), "Cofferette");
    EXPECT_FALSE(text(db, "authent_database/coffers/coffer/from_date").empty());
    EXPECT_EQ(text(db, "authent_database/coffers/coffer/user[0]/user_login_name"), "admin");
    EXPECT_EQ(text(db, "authent_database/coffers/coffer/user[1]/user_name"), "Alice Example");
    char client_type[16] = {};
    EXPECT_EQ(db.get_attr(0, "authent_database/coffers/coffer/client/client_type", client_type, 16), 0);
    EXPECT_STREQ(client_type, "person");
    // The password code is SHA-1 of "login/password" in Base64, as openssl makes it.
    const std::string digest = testsupport::run_openssl(root(), "dgst -sha1 -binary", "admin/admin-pass");
    EXPECT_EQ(text(db, "authent_database/users/user[0]/authentication/password_code"),
              testsupport::run_openssl(root(), "base64 -A", digest));
    EXPECT_EQ(text(db, "authent_database/users/user[0]/authentication/password"), "");
    EXPECT_EQ(text(db, "authent_database/users/user[1]/coffer/coffer_login_name"), "Cofferette");
    EXPECT_EQ(text(db, "authent_database/users/user[1]/coffer/client_name"), "Test Holder");
    // "admin" gets only the admin right; other members the three rights.
    EXPECT_EQ(text(db, "authent_database/rights/user_rights[0]/user_id"), "adm00001");
    EXPECT_EQ(text(db, "authent_database/rights/user_rights[0]/admin_right"), "true");
    EXPECT_EQ(text(db, "authent_database/rights/user_rights[0]/key_manager_right"), "");
    EXPECT_EQ(text(db, "authent_database/rights/user_rights[0]/coffer_right"), "");
    EXPECT_EQ(text(db, "authent_database/rights/user_rights[1]/admin_right"), "true");
    EXPECT_EQ(text(db, "authent_database/rights/user_rights[1]/key_manager_right"), "true");
    EXPECT_EQ(text(db, "authent_database/rights/user_rights[1]/coffer_right"), "w");

    xml states;
    open_document(store_file_path(container(2), userstate_table_file_name()), states);
    std::string whole;
    // In the compact text form an empty table prints as its opening tag followed by "</>", so this
    // proves the user state table is created empty.
    ASSERT_EQ(states.to_string(0, "userstate_table", whole, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(whole, "<userstate_table></>");
    xml coffer_catalog;
    open_document(store_file_path(container(0), coffer_catalog_file_name(testsupport::STORE_COFFER_ID)),
                  coffer_catalog);
    EXPECT_EQ(text(coffer_catalog, "coffer_catalog/coffer_id"), "Cofferette");
    EXPECT_EQ(text(coffer_catalog, "coffer_catalog/coffer_key_stamp"), testsupport::STORE_KEY_STAMP);
}

TEST_F(NewStoreTest, TheClearPasswordReachesNoFile) {
    xml init;
    testsupport::build_init_document(init, home(), containers(2));
    ASSERT_EQ(init_store_from_document(&init), 0);
    // grep -rl prints the name of every file under the root that holds either clear password; an
    // empty output covers the home and every container.
    const auto found = testsupport::run_command("grep -rl -e admin-pass -e alice-pass '" + root() + "'");
    EXPECT_EQ(found.output, "");
}

TEST_F(NewStoreTest, OneContainerIsThePrimary) {
    xml init;
    testsupport::build_init_document(init, home(), containers(1));
    (void)init.delete_element(0, "init/coffer_catalog");
    ASSERT_EQ(init_store_from_document(&init), 0);
    // Without a coffer catalog in the document no catalog file is written.
    const auto place = [](const std::string& name) { return store_file_folder(name) + "/" + name; };
    EXPECT_EQ(listing(container(0)),
              (std::vector<std::string>{place(authent_database_file_name()), place(store_catalog_file_name()),
                                        place(userstate_table_file_name())}));
}

TEST_F(NewStoreTest, BadDocumentsAreRefusedBeforeAnythingIsMade) {
    struct Case {
        const char* what;
        std::function<void(xml&)> change;
        int code;
    };
    const std::string blocker = path("a-file");
    testsupport::write_file(blocker, "x");
    const Case cases[] = {
        {"no program name", [](xml& d) { (void)d.delete_element(0, "init/program_name"); }, ERR_BAD_DATA},
        {"program name with a space", [](xml& d) { (void)d.set_text(0, "init/program_name", "My Vault"); },
         ERR_INVALID_DATA},
        {"accented program name", [](xml& d) { (void)d.set_text(0, "init/program_name", "Vaulté"); },
         ERR_INVALID_DATA},
        {"no home", [](xml& d) { (void)d.delete_element(0, "init/program"); }, ERR_BAD_DATA},
        {"no coffer", [](xml& d) { (void)d.delete_element(0, "init/authent_database/coffers"); },
         ERR_INVALID_DATA},
        {"coffer without login name",
         [](xml& d) { (void)d.delete_element(0, "init/authent_database/coffers/coffer/coffer_login_name"); },
         ERR_BAD_DATA},
        {"coffer id that is a path",
         [](xml& d) { (void)d.set_text(0, "init/authent_database/coffers/coffer/coffer_id", "../../x"); },
         ERR_INVALID_DATA},
        {"no user", [](xml& d) { (void)d.delete_element(0, "init/authent_database/users"); },
         ERR_INVALID_DATA},
        {"user without password",
         [](xml& d) { (void)d.delete_element(0, "init/authent_database/users/user[1]/authentication"); },
         ERR_BAD_DATA},
        {"no store 00", [](xml& d) { (void)d.set_text(0, "init/store_catalog/store/store_id", "01"); },
         ERR_BAD_DATA},
        {"no container", [](xml& d) { (void)d.delete_element(0, "init/store_catalog/store/container[0]"); },
         ERR_BAD_DATA},
        {"relative container",
         [](xml& d) { (void)d.set_text(0, "init/store_catalog/store/container[0]/path", "rel/C"); },
         ERR_BAD_DATA},
    };
    // Each case changes a freshly built document, so exactly one fault is under test.
    for (const Case& c : cases) {
        xml init;
        testsupport::build_init_document(init, home(), containers(1));
        c.change(init);
        // The error is reset before each call, so the code checked is the one this refusal set.
        set_last_error(0);
        EXPECT_EQ(init_store_from_document(&init), 1) << c.what;
        EXPECT_EQ(get_last_error(), c.code) << c.what;
        // Neither the container nor the home exists afterwards, so every document check runs
        // before anything is created.
        EXPECT_FALSE(fs::exists(container(0))) << c.what;
        EXPECT_FALSE(fs::exists(home())) << c.what;
    }
    set_last_error(0);
    // A null document is refused with ERR_BAD_PARAMETER.
    EXPECT_EQ(init_store_from_document(nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    // None of these refusals put a message before the user.
    EXPECT_TRUE(prompt->shown().empty());

    xml init;
    testsupport::build_init_document(init, home(), containers(1));
    // A name made of letters and digits passes where a space or an accented letter was refused
    // above.
    ASSERT_EQ(init.set_text(0, "init/program_name", "Vault1"), 0);
    EXPECT_EQ(init_store_from_document(&init), 0);
}

TEST_F(NewStoreTest, AnExistingContainerFolderStopsTheSetup) {
    // The second container folder exists already, while the first does not.
    fs::create_directories(container(1));
    xml init;
    testsupport::build_init_document(init, home(), containers(2));
    EXPECT_EQ(init_store_from_document(&init), 1);
    EXPECT_EQ(get_last_error(), ERR_ALREADY_EXIST);
    // The refusal shows exactly one message, naming the folder that already existed.
    ASSERT_EQ(prompt->shown().size(), 1u);
    EXPECT_EQ(prompt->shown()[0].text, "Directory " + container(1) + " already exists.");
    // Container 0 comes first in the list yet was not made, so every container's place is checked
    // before any folder is created; the existing folder is left empty.
    EXPECT_FALSE(fs::exists(container(0)));
    EXPECT_FALSE(fs::exists(home()));
    EXPECT_TRUE(fs::is_empty(container(1)));
}

// Two containers of one place look like two copies while being one: removing either would
// delete the store. The same folder under another spelling or through a link, a folder
// inside another, and the engine's home are refused before anything is made.
TEST_F(NewStoreTest, ContainersOfOnePlaceAreRefused) {
    // A real folder and a link to it let one place be named under two spellings.
    fs::create_directories(path("real"));
    fs::create_directory_symlink(path("real"), path("link"));
    const struct {
        const char* what;
        std::vector<std::string> folders;
    } cases[] = {
        {"the same folder twice", {container(0), container(0)}},
        {"a trailing slash", {container(0), container(0) + "/"}},
        {"a doubled slash", {container(0), path("disk0/") + "/" + CONTAINER_FOLDER_NAME}},
        {"one inside the other", {container(0), container(0) + "/inner"}},
        {"one around the other", {container(0) + "/inner", container(1), container(0)}},
        {"through a link",
         {path("real") + "/" + CONTAINER_FOLDER_NAME, path("link") + "/" + CONTAINER_FOLDER_NAME}},
        {"inside the home", {home() + "/" + CONTAINER_FOLDER_NAME}},
        {"around the home", {path("tmp")}},
    };
    // Each case records which folders existed before and compares afterwards, so a refusal neither
    // creates nor removes any folder it names. The single message names the last folder in the
    // list.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        prompt->clear();
        std::vector<bool> existed;
        for (const std::string& folder : c.folders) existed.push_back(fs::exists(folder));
        xml init;
        testsupport::build_init_document(init, home(), c.folders);
        set_last_error(0);
        EXPECT_EQ(init_store_from_document(&init), 1);
        EXPECT_EQ(get_last_error(), ERR_INVALID_DATA);
        ASSERT_EQ(prompt->shown().size(), 1u);
        EXPECT_NE(prompt->shown()[0].text.find(c.folders.back()), std::string::npos)
            << prompt->shown()[0].text;
        for (size_t i = 0; i < c.folders.size(); ++i)
            EXPECT_EQ(fs::exists(c.folders[i]), existed[i]) << c.folders[i];
        EXPECT_FALSE(fs::exists(home()));
        EXPECT_FALSE(fs::exists(path("disk0")));
    }
    // Nothing was created through the link, so the real folder is still empty.
    EXPECT_TRUE(fs::is_empty(path("real")));
}

TEST_F(NewStoreTest, AFailureRemovesOnlyWhatTheSetupMade) {
    // The home folder is there already (it holds the program's lock and temporary folder).
    fs::create_directories(home() + "/Temp");
    testsupport::write_file(home() + "/program.(lock)", "");
    xml init;
    // The second container lies under a regular file, so creating it fails only after container 0
    // has been made.
    testsupport::build_init_document(init, home(),
                                     {container(0), path("a-file") + "/" + CONTAINER_FOLDER_NAME});
    testsupport::write_file(path("a-file"), "in the way");
    EXPECT_EQ(init_store_from_document(&init), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    ASSERT_EQ(prompt->shown().size(), 1u);
    EXPECT_EQ(prompt->shown()[0].text,
              "Can't create directory " + path("a-file") + "/" + CONTAINER_FOLDER_NAME + ".");
    // The first container and its parent "disk0" were made here: both are gone.
    EXPECT_FALSE(fs::exists(path("disk0")));
    EXPECT_TRUE(fs::is_directory(home() + "/Temp"));
    EXPECT_TRUE(fs::exists(home() + "/program.(lock)"));
    EXPECT_EQ(testsupport::read_file(path("a-file")), "in the way");
}

TEST_F(NewStoreTest, IsAlphanumeric) {
    // The empty string counts as alphanumeric; a space, an underscore and an accented letter do
    // not.
    EXPECT_TRUE(is_alphanumeric(""));
    EXPECT_TRUE(is_alphanumeric("Vault1"));
    EXPECT_FALSE(is_alphanumeric("a b"));
    EXPECT_FALSE(is_alphanumeric("a_b"));
    EXPECT_FALSE(is_alphanumeric("é"));
}

}  // namespace
