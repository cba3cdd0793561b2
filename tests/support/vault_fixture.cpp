/*
 * Sets up a logged-in vault for each client test and records what the client does while it runs.
 * ClientRecorder hooks the client's message-box callback and the exchange observer into vectors at
 * file scope, and every accessor hands out references to those same vectors. VaultFixture::SetUp
 * creates the session and the recorder, builds the first store, starts the engine, logs in and
 * opens the coffer, user and catalog. It then clears the recorder, so each test sees only its own
 * traffic. TearDown undoes these steps in reverse.
 */
#include "tests/support/vault_fixture.h"

#include "client/client_host.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/key_file.h"
#include "codec/password_code.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/secret.h"
#include "core/temp_names.h"
#include "core/text_table.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/store/store_layout.h"

#include <gtest/gtest.h>

namespace testsupport {
namespace {

// These vectors are shared by every ClientRecorder, so constructing a second recorder wipes what
// the first one recorded.
std::vector<ShownMessage> g_shown;
std::vector<Exchange> g_exchanges;
std::deque<int> g_answers;

// Queued answers are used front first, and once the queue is empty every box gets ID_OK. For
// example, with answers {ID_NO} and two boxes, the first box gets ID_NO and the second gets ID_OK.
int record_box(int text_id, const std::string& text, unsigned flags) {
    g_shown.push_back({text_id, text, flags});
    if (g_answers.empty()) return ID_OK;
    const int answer = g_answers.front();
    g_answers.pop_front();
    return answer;
}

void record_exchange(xml& request) {
    Exchange e;
    const xml::node* header = xml_nodes::at(request, "Envelope/Header/request");
    e.command = xml_nodes::child_text(header, "command");
    e.coffer_id = xml_nodes::child_text(header, "coffer_id");
    e.user_id = xml_nodes::child_text(header, "user_id");
    e.session_id = xml_nodes::child_text(header, "session_id");
    e.request_id = xml_nodes::child_text(header, "request_id");
    // has_ids is false when any of the three header children is absent, even if the others have
    // text.
    e.has_ids = xml_nodes::child(header, "coffer_id") && xml_nodes::child(header, "user_id") &&
                xml_nodes::child(header, "session_id");
    for (const xml::node* a : xml_nodes::children(xml_nodes::at(request, "Envelope/Body"), "attachment"))
        e.attachment_types.push_back(xml_nodes::child_text(a, "type"));
    (void)request.to_string(0, "Envelope/Body", e.body_text, 0);
    // The body element is looked up by the command's name. fields holds only its text children,
    // and a repeated name keeps its last value.
    const xml::node* body = xml_nodes::child(xml_nodes::at(request, "Envelope/Body"), e.command.c_str());
    for (const xml::node* f = body ? body->first_child : nullptr; f; f = f->next)
        if (f->name && xml::is_text_element(f)) e.fields[f->name] = xml_nodes::text_of(f);
    g_exchanges.push_back(std::move(e));
}

}  // namespace

// Clears first so nothing recorded under an earlier recorder carries over, then hooks both
// callbacks.
ClientRecorder::ClientRecorder() {
    clear();
    client_host().message_box = &record_box;
    set_exchange_observer(&record_exchange);
}

// Unhooks before clearing, so no callback can write into the vectors after they are emptied.
ClientRecorder::~ClientRecorder() {
    client_host().message_box = nullptr;
    set_exchange_observer(nullptr);
    clear();
}

std::vector<ShownMessage>& ClientRecorder::shown() {
    return g_shown;
}

std::vector<Exchange>& ClientRecorder::exchanges() {
    return g_exchanges;
}

std::deque<int>& ClientRecorder::answers() {
    return g_answers;
}

void ClientRecorder::clear() {
    g_shown.clear();
    g_exchanges.clear();
    g_answers.clear();
}

void VaultFixture::SetUp() {
    TempDirTest::SetUp();
    if (HasFatalFailure()) return;
    register_text_table();
    // The session and recorder exist before the store is made and the user logs in, so that
    // traffic is recorded too; it is cleared at the end of SetUp.
    session = std::make_unique<DataMan::Session>();
    recorder = std::make_unique<ClientRecorder>();
    std::string base;
    ASSERT_EQ(get_system_temp_dir(base), 0);
    ASSERT_EQ(set_temp_dir(base), 0);
    FirstStoreSettings settings;
    settings.name = VAULT_USER_NAME;
    settings.login_name = VAULT_LOGIN;
    settings.password.assign(VAULT_PASSWORD);
    // The container count is read here, making folders disk0 up to disk{containers-1}; with the
    // default of 1 only disk0 is made.
    for (int i = 0; i < containers; ++i) settings.folders.push_back(path("disk" + std::to_string(i)));
    settings.home_dir = path("tmp/Cofferette");
    ASSERT_EQ(create_first_store(settings, primary), 0) << "last error " << get_last_error();
    ASSERT_EQ(DataMan::start_engine(), 0) << "last error " << get_last_error();
    ASSERT_EQ(login(), 0) << "last error " << get_last_error();
    ASSERT_EQ(DataMan::open_cur_coffer(), 0);
    ASSERT_EQ(DataMan::open_cur_user(), 0);
    ASSERT_EQ(DataMan::open_catalog(), 0);
    recorder->clear();
}

void VaultFixture::TearDown() {
    // Logs out while the engine still runs, then stops it; resetting the recorder unhooks its
    // callbacks.
    DataMan::logout();
    DataMan::stop_engine();
    session.reset();
    recorder.reset();
    (void)set_temp_dir("");
    TempDirTest::TearDown();
}

std::string VaultFixture::container(int i) const {
    // For example, container(0) gives root()/disk0 followed by CONTAINER_FOLDER_NAME.
    return path("disk" + std::to_string(i)) + "/" + CONTAINER_FOLDER_NAME;
}

int VaultFixture::login(const std::string& password) {
    // The credentials go into the config before the DataMan login, which uses this same coffer,
    // login and password.
    config().set_credentials(FIRST_STORE_COFFER, VAULT_LOGIN, VAULT_LOGIN, password.c_str());
    return DataMan::login(VAULT_LOGIN, Secret(password), FIRST_STORE_COFFER);
}

void VaultFixture::give_password_made_earlier(const std::string& old_password, const std::string& password) {
    // The coffer key is unmasked from the current session and then written into a temporary key
    // file locked with the new password.
    Secret key;
    ASSERT_EQ(DataMan::unmask_coffer_key(key), 0);
    xml request, response;
    ASSERT_EQ(new_request(request, "modify_user_password"), 0);
    const std::pair<const char*, std::string> fields[] = {
        {"coffer_login_name", FIRST_STORE_COFFER},
        {"user_login_name", VAULT_LOGIN},
        {"old_password_code", make_password_code(VAULT_LOGIN, old_password)},
        {"new_password_code", make_password_code(VAULT_LOGIN, password)}};
    for (const auto& [field, value] : fields)
        ASSERT_EQ(request.set_text(0, (std::string("Envelope/Body/modify_user_password/") + field).c_str(),
                                   value.c_str()),
                  0);
    std::string key_file;
    ASSERT_EQ(make_temp_file_name(key_file), 0);
    ASSERT_EQ(write_key_file(key.c_str(), FIRST_STORE_COFFER, key_file, password.c_str()), 0);
    ASSERT_EQ(add_request_attachment(request, "coffer_key", key_file), 0);
    // EXPECT instead of ASSERT, so the request is still released and the key file removed when
    // sending fails.
    EXPECT_EQ(send_request(request, response, nullptr), 0) << get_last_error();
    (void)release_request(request, response);
    // The engine may already have deleted the attachment after answering, so the file is removed
    // only if it still exists.
    if (path_exists(key_file)) (void)file_delete(key_file);
}

std::vector<int> VaultFixture::shown_ids() const {
    std::vector<int> ids;
    for (const auto& m : recorder->shown()) ids.push_back(m.text_id);
    return ids;
}

std::vector<std::string> VaultFixture::commands() const {
    std::vector<std::string> out;
    for (const auto& x : recorder->exchanges()) out.push_back(x.command);
    return out;
}

}  // namespace testsupport
