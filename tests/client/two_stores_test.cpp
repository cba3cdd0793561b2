// Two stores of two users, used in turn by one process, each through a client session of
// its own: what one session held never shows in the next, and each store keeps only the
// packs put into it.
#include "client/catalog_merge.h"
#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/pack_requests.h"
#include "client/progress_job.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/compress_method.h"
#include "codec/pack_file.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/text_table.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "tests/client/client_test_support.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;

struct Store {
    std::string holder, login, password, folder;
    std::string primary;
    std::string key;  // read at the first login
};

class TwoStoresTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (HasFatalFailure()) return;
        register_text_table();
        recorder = std::make_unique<testsupport::ClientRecorder>();
        std::string base;
        ASSERT_EQ(get_system_temp_dir(base), 0);
        ASSERT_EQ(set_temp_dir(base), 0);
    }
    void TearDown() override {
        recorder.reset();
        (void)set_temp_dir("");
        TempDirTest::TearDown();
    }

    void make_store(Store& s) {
        FirstStoreSettings settings;
        settings.name = s.holder;
        settings.login_name = s.login;
        settings.password.assign(s.password);
        settings.folders.push_back(path(s.folder));
        settings.home_dir = path("tmp/Cofferette");
        ASSERT_EQ(create_first_store(settings, s.primary), 0) << get_last_error();
    }

    // As start-up does it: the engine configured on the store and started, then the login.
    void open(const Store& s) {
        ASSERT_EQ(config().create_default(FIRST_STORE_COFFER, FIRST_STORE_COFFER, s.holder.c_str(),
                                          s.primary.c_str()),
                  0);
        ASSERT_EQ(DataMan::start_engine(), 0) << get_last_error();
        config().set_credentials(FIRST_STORE_COFFER, s.login.c_str(), s.login.c_str(), s.password.c_str());
        ASSERT_EQ(DataMan::login(s.login, Secret(s.password), FIRST_STORE_COFFER), 0) << get_last_error();
        ASSERT_EQ(DataMan::open_cur_coffer(), 0);
        ASSERT_EQ(DataMan::open_cur_user(), 0);
        ASSERT_EQ(DataMan::open_catalog(), 0);
    }

    void put(const std::string& title) {
        const std::string source = path("src/" + title);
        fs::create_directories(source);
        testsupport::write_file(source + "/note.txt", title);
        const std::string pack = source + ".pck";
        PackFile file;
        ASSERT_EQ(file.open(pack, title, FIRST_STORE_COFFER, clienttest::coffer_key()), 0);
        ASSERT_EQ(file.add_file(source + "/note.txt", "note.txt", nullptr, COMPRESS_STORED), 0);
        ASSERT_EQ(file.close(COMPRESS_STORED, nullptr), 0);
        ASSERT_EQ(DataMan::new_pack(testsupport::temp_copy(pack), std::string()), 0) << get_last_error();
    }

    // The titles of the cached catalog's packs.
    std::set<std::string> titles() {
        std::set<std::string> out;
        int count = 0;
        EXPECT_EQ(DataMan::get_pack_count(count), 0);
        for (int i = 0; i < count; ++i) {
            std::string title;
            EXPECT_EQ(DataMan::open_entry(i), 0);
            EXPECT_EQ(DataMan::get_entry_title(title), 0);
            out.insert(title);
        }
        DataMan::close_entry();
        return out;
    }

    // The pack files a store's container holds.
    std::size_t pack_files(const Store& s) {
        std::size_t n = 0;
        for (const auto& e : fs::recursive_directory_iterator(s.primary))
            if (e.is_regular_file() && e.path().extension() == ".pck") ++n;
        return n;
    }

    std::unique_ptr<testsupport::ClientRecorder> recorder;
};

// A session made while another holds a login, a key, a catalog and a selection sees none of
// it, and leaves all of it as it was when it goes: nothing of a session lives outside it,
// even where no logout or engine stop has cleared it in between.
TEST_F(TwoStoresTest, ASessionMadeInsideAnotherSharesNothingAndLeavesItWhole) {
    Store a{"Alice Example", "alice", "alicepass1", "diskA", {}, {}};
    make_store(a);
    ASSERT_FALSE(HasFatalFailure());
    DataMan::Session outer;
    open(a);
    ASSERT_FALSE(HasFatalFailure());
    put("alice one");
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_EQ(DataMan::select_cur_pack(0), 0);
    ASSERT_EQ(DataMan::open_cur_pack(), 0);
    const std::string key = clienttest::coffer_key();
    const RequestState before = request_state();
    const uint64_t decrypts = DataMan::pack_decrypt_count();
    ASSERT_GT(decrypts, 0u);
    Progress::begin(Progress::MODE_RECEIVING);  // a job under way
    {
        DataMan::Session inner;
        EXPECT_FALSE(Progress::active());
        EXPECT_FALSE(DataMan::is_logged_in());
        EXPECT_FALSE(DataMan::engine_started());
        EXPECT_EQ(request_state().session_id, "");
        EXPECT_EQ(request_state().request_counter, 1);
        EXPECT_EQ(xml_nodes::at(DataMan::doc(), "DataMan"), nullptr);
        EXPECT_FALSE(DataMan::has_coffer_key());
        EXPECT_FALSE(DataMan::is_catalog_open());
        EXPECT_FALSE(DataMan::is_cur_coffer_open());
        EXPECT_FALSE(DataMan::is_cur_user_open());
        EXPECT_EQ(DataMan::pack_decrypt_count(), 0u);
        std::string title;
        EXPECT_NE(DataMan::get_cur_pack_title(title), 0);
    }
    // The outer session goes on as if nothing had happened: same ids, key, catalog and
    // selection, and the engine it started still answers.
    EXPECT_TRUE(DataMan::is_logged_in());
    EXPECT_TRUE(DataMan::engine_started());
    EXPECT_EQ(request_state().session_id, before.session_id);
    EXPECT_EQ(request_state().request_counter, before.request_counter);
    EXPECT_EQ(clienttest::coffer_key(), key);
    EXPECT_EQ(DataMan::pack_decrypt_count(), decrypts);
    EXPECT_TRUE(Progress::active());
    EXPECT_EQ(Progress::mode(), Progress::MODE_RECEIVING);
    Progress::end();
    std::string title;
    ASSERT_EQ(DataMan::get_cur_pack_title(title), 0);
    EXPECT_EQ(title, "alice one");
    put("alice two");
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_EQ(titles(), (std::set<std::string>{"alice one", "alice two"}));
    EXPECT_TRUE(recorder->shown().empty());
}

TEST_F(TwoStoresTest, EachSessionSeesOnlyItsOwnStoreAndNothingOfTheOneBefore) {
    Store a{"Alice Example", "alice", "alicepass1", "diskA", {}, {}};
    Store b{"Bob Example", "bob", "bobpass1", "diskB", {}, {}};
    make_store(a);
    make_store(b);
    ASSERT_FALSE(HasFatalFailure());

    struct Visit {
        Store* store;
        std::string title;
        std::set<std::string> titles;  // the catalog after the put
    };
    const Visit visits[] = {{&a, "alice one", {"alice one"}},
                            {&b, "bob one", {"bob one"}},
                            {&a, "alice two", {"alice one", "alice two"}}};
    for (const Visit& v : visits) {
        SCOPED_TRACE(v.title);
        DataMan::Session session;
        // A fresh session knows nothing of the one before: no login, ids, document or key.
        EXPECT_FALSE(DataMan::is_logged_in());
        EXPECT_FALSE(DataMan::engine_started());
        EXPECT_EQ(request_state().session_id, "");
        EXPECT_EQ(request_state().request_counter, 1);
        EXPECT_EQ(xml_nodes::at(DataMan::doc(), "DataMan"), nullptr);
        EXPECT_FALSE(DataMan::has_coffer_key());
        EXPECT_FALSE(DataMan::is_catalog_open());

        open(*v.store);
        ASSERT_FALSE(HasFatalFailure());
        std::string text;
        ASSERT_EQ(DataMan::get_cur_user_login_name(text), 0);
        EXPECT_EQ(text, v.store->login);
        ASSERT_EQ(DataMan::get_holder_name(text), 0);
        EXPECT_EQ(text, v.store->holder);
        const std::string key = clienttest::coffer_key();
        if (v.store->key.empty()) v.store->key = key;
        EXPECT_EQ(key, v.store->key);
        put(v.title);
        ASSERT_FALSE(HasFatalFailure());
        EXPECT_EQ(titles(), v.titles);
        DataMan::logout();
        DataMan::stop_engine();
    }
    EXPECT_TRUE(recorder->shown().empty());
    EXPECT_NE(a.key, b.key);
    EXPECT_EQ(pack_files(a), 2u);
    EXPECT_EQ(pack_files(b), 1u);
}

// Sessions made in turn may end in any order: the one made last stays current until it
// ends, and then the one that was current before the first.
TEST_F(TwoStoresTest, SessionsEndingOutOfOrderLeaveTheRightOneCurrent) {
    const int outer = request_state().request_counter;
    auto first = std::make_unique<DataMan::Session>();
    request_state().request_counter = outer + 1;
    auto second = std::make_unique<DataMan::Session>();
    request_state().request_counter = outer + 2;
    first.reset();
    EXPECT_EQ(request_state().request_counter, outer + 2);
    {
        DataMan::Session third;
        EXPECT_EQ(request_state().request_counter, 1);
    }
    EXPECT_EQ(request_state().request_counter, outer + 2);
    second.reset();
    EXPECT_EQ(request_state().request_counter, outer);
}

}  // namespace
