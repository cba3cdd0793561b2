/*
 * Builds a real store for each test on top of TempDirTest's folder. SetUp installs a scripted
 * prompt, resets container faults, sets the temporary-name folder, writes the default init
 * document and makes the store. TearDown clears that engine state before the base removes the
 * folder. Container paths come from root() and store_options, so options have to be set before
 * SetUp runs, for example in a derived constructor.
 */
#include "tests/support/store_fixture.h"

#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_table.h"
#include "engine/config.h"
#include "engine/containers/container_faults.h"
#include "engine/store/init_document.h"
#include "engine/store/new_store.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"

namespace testsupport {

void build_init_document(xml& doc, const std::string& home_dir, const std::vector<std::string>& containers,
                         const std::string& store_size) {
    InitDocumentContent content;
    content.program_name = STORE_PROGRAM_NAME;
    content.home_dir = home_dir;
    content.holder_name = STORE_HOLDER_NAME;
    content.store_size = store_size;
    content.pack_id_counter = "1";
    content.containers = containers;
    content.users.push_back(
        {STORE_ADMIN_ID, STORE_ADMIN_LOGIN, "Administrator", Secret(STORE_ADMIN_PASSWORD)});
    content.users.push_back({STORE_USER_ID, STORE_USER_LOGIN, "Alice Example", Secret(STORE_USER_PASSWORD)});
    content.with_coffer_catalog = true;
    content.coffer_key_stamp = STORE_KEY_STAMP;
    // ASSERT_EQ only returns from this void function, so callers check HasFatalFailure afterwards,
    // as SetUp does.
    ASSERT_EQ(::build_init_document(doc, content), 0);
}

void StoreFixture::SetUp() {
    TempDirTest::SetUp();
    // When the base SetUp fails there is no root folder to build on.
    if (HasFatalFailure()) return;
    register_text_table();
    prompt = std::make_unique<ScriptedPrompt>();
    container_faults::reset();
    // Temporary names are made in the test's own temporary folder.
    std::string base;
    ASSERT_EQ(get_system_temp_dir(base), 0);
    ASSERT_EQ(set_temp_dir(base), 0);
    xml init;
    build_init_document(init, home_dir(), containers(), store_options.store_size);
    // A failed build of the init document leaves no document to make the store from.
    if (HasFatalFailure()) return;
    ASSERT_EQ(make_store(init), 0) << "last error " << get_last_error();
}

void StoreFixture::TearDown() {
    // The catalog is closed and the id check removed before the base TearDown deletes the test's
    // folder.
    StoreHandler::close_store_catalog();
    StoreHandler::set_id_in_use_check(nullptr);
    container_faults::reset();
    prompt.reset();
    (void)set_temp_dir("");
    TempDirTest::TearDown();
}

std::string StoreFixture::container(int i) const {
    return root() + "/disk" + std::to_string(i) + "/" + CONTAINER_FOLDER_NAME;
}

std::vector<std::string> StoreFixture::containers() const {
    std::vector<std::string> out;
    for (int i = 0; i < store_options.containers; ++i) out.push_back(container(i));
    return out;
}

std::string StoreFixture::home_dir() const {
    return root() + "/tmp/" + STORE_PROGRAM_NAME;
}

std::string StoreFixture::container_file(int i, const std::string& name) const {
    // The subfolder comes only from the file name, so one name maps to the same subfolder in every
    // container.
    return container(i) + "/" + store_file_folder(name) + "/" + name;
}

int StoreFixture::configure(const std::string& primary_container) {
    return config().create_default(STORE_PROGRAM_NAME, STORE_PROGRAM_NAME, STORE_HOLDER_NAME,
                                   primary_container.c_str());
}

int StoreFixture::make_store(xml& init) {
    // Each step returns nonzero on failure and the steps after it are skipped. With load_catalog
    // false, the store is made and configured but its catalog is not loaded.
    if (init_store_from_document(&init)) return 1;
    // Container 0 is always the primary.
    if (configure(container(0))) return 1;
    if (!store_options.load_catalog) return 0;
    return StoreHandler::load_store_catalog();
}

}  // namespace testsupport
