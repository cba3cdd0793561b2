#include "tests/support/store_fixture.h"

#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_table.h"
#include "engine/config.h"
#include "engine/containers/container_faults.h"
#include "engine/containers/store_file_name.h"
#include "engine/store/new_store.h"
#include "engine/store/store_handler.h"

namespace testsupport {

void build_init_document(xml& doc, const std::string& home_dir, const std::vector<std::string>& containers,
                         const std::string& store_size) {
    ASSERT_EQ(doc.create(nullptr, "init"), 0);
    auto set = [&](const std::string& path, const std::string& value) {
        ASSERT_EQ(doc.set_text(0, path.c_str(), value.c_str()), 0) << path;
    };
    set("init/program_name", STORE_PROGRAM_NAME);
    set("init/program/home_dir", home_dir);
    set("init/holder/holder_name", STORE_HOLDER_NAME);
    set("init/store_catalog/pack_id_counter", "1");
    set("init/store_catalog/store/store_id", "00");
    set("init/store_catalog/store/store_size", store_size);
    for (size_t j = 0; j < containers.size(); ++j) {
        ASSERT_EQ(doc.add_element(0, "init/store_catalog/store/container"), 0);
        set(xml::format_path("init/store_catalog/store/container[%d]/path", static_cast<int>(j)),
            containers[j]);
    }
    set("init/authent_database/coffers/coffer/coffer_id", STORE_COFFER_ID);
    set("init/authent_database/coffers/coffer/coffer_login_name", STORE_PROGRAM_NAME);
    set("init/authent_database/coffers/coffer/client/name", STORE_HOLDER_NAME);
    ASSERT_EQ(doc.set_attr(0, "init/authent_database/coffers/coffer/client/client_type", "person"), 0);

    struct User {
        const char* id;
        const char* login;
        const char* name;
        const char* password;
    };
    const User users[] = {{STORE_ADMIN_ID, STORE_ADMIN_LOGIN, "Administrator", STORE_ADMIN_PASSWORD},
                          {STORE_USER_ID, STORE_USER_LOGIN, "Alice Example", STORE_USER_PASSWORD}};
    ASSERT_EQ(doc.add_element(0, "init/authent_database/users"), 0);
    for (int u = 0; u < 2; ++u) {
        ASSERT_EQ(doc.add_element(0, "init/authent_database/users/user"), 0);
        const std::string p = xml::format_path("init/authent_database/users/user[%d]", u);
        set(p + "/user_id", users[u].id);
        set(p + "/user_login_name", users[u].login);
        set(p + "/name", users[u].name);
        set(p + "/authentication/password", users[u].password);
        set(p + "/coffer/coffer_id", STORE_COFFER_ID);
    }
    set("init/coffer_catalog/coffer_id", STORE_COFFER_ID);
    set("init/coffer_catalog/coffer_key_stamp", STORE_KEY_STAMP);
}

void StoreFixture::SetUp() {
    TempDirTest::SetUp();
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
    if (HasFatalFailure()) return;
    ASSERT_EQ(make_store(init), 0) << "last error " << get_last_error();
}

void StoreFixture::TearDown() {
    StoreHandler::close_store_catalog();
    StoreHandler::set_id_in_use_check(nullptr);
    container_faults::reset();
    prompt.reset();
    (void)set_temp_dir("");
    TempDirTest::TearDown();
}

std::string StoreFixture::container(int i) const {
    return root() + "/disk" + std::to_string(i) + "/CofferetteContainer";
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
    return container(i) + "/" + store_file_folder(name) + "/" + name;
}

int StoreFixture::configure(const std::string& primary_container) {
    return config().create_default(STORE_PROGRAM_NAME, STORE_PROGRAM_NAME, STORE_HOLDER_NAME,
                                   primary_container.c_str());
}

int StoreFixture::make_store(xml& init) {
    if (init_store_from_document(&init)) return 1;
    if (configure(container(0))) return 1;
    if (!store_options.load_catalog) return 0;
    return StoreHandler::load_store_catalog();
}

}  // namespace testsupport
