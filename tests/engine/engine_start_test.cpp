// Engine start and stop: the order of the steps, the undoing of a failed start with the
// failing module named in the kept trace file, and the checks of the engine's folders.
#include "engine/engine_start.h"
#include "client/engine_call.h"
#include "codec/document_file.h"
#include "codec/envelope.h"
#include "codec/password_code.h"
#include "core/day_file_name.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/config.h"
#include "engine/engine_errors.h"
#include "engine/engine_folders.h"
#include "engine/log/log_module.h"
#include "engine/store/coffer_commands.h"
#include "engine/store/coffers.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/store_fixture.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::read_file;

// Names of the wrapped steps in the order engine_start or engine_stop called them.
std::vector<std::string> g_events;
// A step whose name matches returns 1 without running the real step. The real module never starts,
// so its end must not be called.
std::string g_failing;  // the step that fails, by name
// The real steps, captured in SetUp before the recording wrappers are installed. The wrappers
// forward to them.
EngineSteps g_real;

int step(const char* name, int (*real)()) {
    g_events.push_back(name);
    if (g_failing == name) return 1;
    return real();
}
// End steps never fail here: each is recorded and always forwarded.
void end_step(const char* name, void (*real)()) {
    g_events.push_back(name);
    real();
}

EngineSteps recording_steps() {
    EngineSteps s;
    s.check_folders = [] { return step("check_folders", g_real.check_folders); };
    s.load_store_catalog = [] { return step("load_store_catalog", g_real.load_store_catalog); };
    s.close_store_catalog = [] { return step("close_store_catalog", g_real.close_store_catalog); };
    s.log_init = [] { return step("log_init", g_real.log_init); };
    // Records whether the trace file is kept, so undo after a failed start can be told from a
    // clean stop.
    s.log_end = [](bool keep) {
        g_events.push_back(keep ? "log_end(keep trace)" : "log_end");
        g_real.log_end(keep);
    };
    s.store_init = [] { return step("store_init", g_real.store_init); };
    s.store_end = [] { end_step("store_end", g_real.store_end); };
    s.authent_init = [] { return step("authent_init", g_real.authent_init); };
    s.authent_end = [] { end_step("authent_end", g_real.authent_end); };
    s.control_init = [] { return step("control_init", g_real.control_init); };
    s.control_end = [] { end_step("control_end", g_real.control_end); };
    return s;
}

// A real store whose catalog the engine's start loads itself.
class EngineStartTest : public testsupport::StoreFixture {
protected:
    // The fixture leaves the catalog unloaded because engine_start's load_store_catalog step loads
    // it.
    EngineStartTest() { store_options.load_catalog = false; }

    void SetUp() override {
        testsupport::StoreFixture::SetUp();
        if (HasFatalFailure()) return;
        home_ = home_dir();
        g_events.clear();
        g_failing.clear();
        g_real = engine_default_steps();
        const EngineSteps steps = recording_steps();
        set_engine_steps(&steps);
    }
    void TearDown() override {
        set_engine_steps(nullptr);
        // Ends a log module still running after a failed check, so the next test starts without
        // it.
        if (LogModule::initialised()) LogModule::end();
        testsupport::StoreFixture::TearDown();
    }

    // Concatenates every file with the trace extension in the engine's Log folder.
    std::string trace_file_text() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(home_ + "/Log"))
            if (entry.path().extension() == TRACE_EXTENSION) text += read_file(entry.path());
        return text;
    }

    std::string home_;
};

TEST_F(EngineStartTest, StartsInOrderAndStopsInReverse) {
    ASSERT_EQ(engine_start(), 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"check_folders", "load_store_catalog", "log_init",
                                                  "store_init", "authent_init", "control_init"}));
    EXPECT_TRUE(LogModule::initialised());
    bool started = false;
    // Searches the in-memory trace ring for the start line carrying the engine's tag.
    for (const std::string& line : trace_ring_lines())
        started |= line.find("[CofferixServer:") != std::string::npos &&
                   line.find("s t a r t  Cofferette") != std::string::npos;
    EXPECT_TRUE(started);

    g_events.clear();
    EXPECT_EQ(engine_stop(), 0);
    EXPECT_EQ(g_events, (std::vector<std::string>{"control_end", "authent_end", "store_end", "log_end",
                                                  "close_store_catalog"}));
    EXPECT_FALSE(LogModule::initialised());
    EXPECT_FALSE(trace_enabled());
    // Nothing kept on disk: a trace file is written only when a failed start keeps it.
    EXPECT_EQ(trace_file_text(), "");  // a clean stop leaves no trace file
}

TEST_F(EngineStartTest, AFailedModuleStopsWhatStartedInReverseAndIsNamed) {
    // events is the exact call order expected from the failed start. reason is the line the kept
    // trace must hold.
    struct Case {
        const char* failing;
        std::vector<std::string> events;
        const char* reason;  // in the kept trace file; null: nothing under the engine's tag
    };
    // Pattern of the cases: the failing module's own end is never called, the modules started
    // before it end in reverse, the log ends keeping its trace, and the catalog closes last.
    // Before log_init succeeds, nothing under the engine's tag reaches a trace file.
    const std::vector<Case> cases = {
        {"store_init",
         {"check_folders", "load_store_catalog", "log_init", "store_init", "log_end(keep trace)",
          "close_store_catalog"},
         "cannot init StoreModule"},
        {"authent_init",
         {"check_folders", "load_store_catalog", "log_init", "store_init", "authent_init", "store_end",
          "log_end(keep trace)", "close_store_catalog"},
         "cannot init AuthentModule"},
        {"control_init",
         {"check_folders", "load_store_catalog", "log_init", "store_init", "authent_init", "control_init",
          "authent_end", "store_end", "log_end(keep trace)", "close_store_catalog"},
         "cannot init ControlModule"},
        {"log_init", {"check_folders", "load_store_catalog", "log_init", "close_store_catalog"}, nullptr},
        {"load_store_catalog", {"check_folders", "load_store_catalog"}, nullptr},
        {"check_folders", {"check_folders"}, nullptr},
    };
    for (const Case& c : cases) {
        // Empties Log so each case reads only the trace file of its own start.
        for (const auto& entry : std::filesystem::directory_iterator(home_ + "/Log"))
            std::filesystem::remove(entry.path());
        g_events.clear();
        g_failing = c.failing;
        EXPECT_EQ(engine_start(), 1) << c.failing;
        EXPECT_EQ(g_events, c.events) << c.failing;
        EXPECT_FALSE(trace_enabled()) << c.failing;
        EXPECT_FALSE(LogModule::initialised()) << c.failing;
        const std::string trace = trace_file_text();
        if (c.reason) {
            EXPECT_NE(trace.find(std::string("[CofferixServer:")), std::string::npos) << c.failing;
            EXPECT_NE(trace.find(std::string(":: ") + c.reason), std::string::npos) << c.failing << "\n"
                                                                                    << trace;
            EXPECT_NE(trace.find("s t a r t  Cofferette"), std::string::npos) << c.failing;
        } else {
            EXPECT_EQ(trace.find("CofferixServer"), std::string::npos) << c.failing;
        }
    }
}

// Changes that were not written when made (as the backups defer theirs) reach the store at
// the engine's stop, for every open coffer.
TEST_F(EngineStartTest, AStopWritesEveryModifiedCatalog) {
    ASSERT_EQ(engine_start(), 0);
    const std::vector<std::string> coffers = {testsupport::STORE_COFFER_ID, "Second"};
    for (const std::string& coffer : coffers) {
        xml request, response;
        ASSERT_EQ(request.create(nullptr, "Envelope"), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Body/login/coffer_id", coffer.c_str()), 0);
        ASSERT_EQ(request.set_text(0, "Envelope/Body/login/user_id", testsupport::STORE_ADMIN_ID), 0);
        ASSERT_EQ(response.create(nullptr, "Envelope"), 0);
        ASSERT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
        unsigned short ret = xml::NO_CURSOR;
        ASSERT_EQ(response.open_cursor(&ret, 0, "Envelope/Body/return"), 0);
        EXPECT_EQ(StoreModule::login(request, response, ret), 0) << coffer;
        // Deletes the attachment files the login produced, so they are not left behind.
        for (xml::node* a : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment"))
            (void)file_delete(xml_nodes::child_text(a, "file_name"));

        unsigned short cursor = xml::NO_CURSOR;
        ASSERT_EQ(StoreModule::open_coffer(coffer, &cursor), 0) << coffer;
        xml& doc = StoreModule::coffers();
        // Adds a pack to the catalog in memory only. set_modified marks it to be written, and the
        // write is left to engine_stop.
        xml::node* pack = xml_nodes::add(doc, xml_nodes::at(doc, cursor, "coffer/coffer_catalog"), "pack");
        ASSERT_EQ(xml_nodes::set_child_text(doc, pack, "pack_id", "a0000009-00"), 0);
        ASSERT_EQ(xml_nodes::set_child_text(doc, pack, "path", "/"), 0);
        StoreModule::set_modified(cursor, true);
        doc.close_cursor(cursor);
    }
    EXPECT_EQ(engine_stop(), 0);
    for (const std::string& coffer : coffers) {
        xml stored;
        // Reads container 0's encrypted catalog after the stop. Finding the pack there proves the
        // stop wrote it.
        ASSERT_EQ(xml_load_from_encrypted_file(stored, nullptr,
                                               container_file(0, coffer_catalog_file_name(coffer)).c_str(),
                                               "coffer_catalog", nullptr),
                  0)
            << coffer;
        EXPECT_EQ(xml_nodes::child_text(stored.root(), "coffer_id"), coffer);
        EXPECT_EQ(xml_nodes::child_text(xml_nodes::child(stored.root(), "pack"), "pack_id"), "a0000009-00")
            << coffer;
    }
}

TEST_F(EngineStartTest, EngineFoldersMustBeOursAloneWithoutLinks) {
    const std::string log = home_ + "/Log";
    const std::string control = home_ + "/Control";
    // The fixture's folders pass as created, so each case starts from a passing state.
    EXPECT_EQ(check_engine_folders(), 0);

    struct Case {
        const char* name;
        void (*damage)(const std::string& home);
        void (*repair)(const std::string& home);
    };
    const std::vector<Case> cases = {
        {"home writable by others", [](const std::string& h) { chmod(h.c_str(), 0777); },
         [](const std::string& h) { chmod(h.c_str(), 0700); }},
        {"log folder writable by the group", [](const std::string& h) { chmod((h + "/Log").c_str(), 0770); },
         [](const std::string& h) { chmod((h + "/Log").c_str(), 0700); }},
        {"control folder missing", [](const std::string& h) { rmdir((h + "/Control").c_str()); },
         [](const std::string& h) { mkdir((h + "/Control").c_str(), 0700); }},
        {"log folder a link to a folder of ours",
         [](const std::string& h) {
             rename((h + "/Log").c_str(), (h + "/RealLog").c_str());
             symlink((h + "/RealLog").c_str(), (h + "/Log").c_str());
         },
         [](const std::string& h) {
             unlink((h + "/Log").c_str());
             rename((h + "/RealLog").c_str(), (h + "/Log").c_str());
         }},
        {"control folder a file",
         [](const std::string& h) {
             rmdir((h + "/Control").c_str());
             testsupport::write_file(h + "/Control", "");
         },
         [](const std::string& h) {
             unlink((h + "/Control").c_str());
             mkdir((h + "/Control").c_str(), 0700);
         }},
    };
    // Each case damages one thing. The check fails with ERR_OPEN, engine_start stops after its
    // first step, and the repair restores a passing state before the next case.
    for (const Case& c : cases) {
        c.damage(home_);
        set_last_error(0);
        EXPECT_EQ(check_engine_folders(), 1) << c.name;
        EXPECT_EQ(get_last_error(), ERR_OPEN) << c.name;
        g_events.clear();
        EXPECT_EQ(engine_start(), 1) << c.name;
        EXPECT_EQ(g_events, std::vector<std::string>{"check_folders"}) << c.name;
        c.repair(home_);
        EXPECT_EQ(check_engine_folders(), 0) << c.name;
    }

    // Giving the folder another owner is done only when running as root, and is then undone.
    if (geteuid() == 0) {  // only root can give a folder away
        ASSERT_EQ(chown(log.c_str(), 12345, 12345), 0);
        EXPECT_EQ(check_engine_folders(), 1);
        ASSERT_EQ(chown(log.c_str(), 0, 0), 0);
    }
    // Outside the private base, or reaching out of it.
    EXPECT_EQ(check_engine_folder(path("elsewhere")), 1);
    EXPECT_EQ(check_engine_folder(home_ + "/../../elsewhere"), 1);
    EXPECT_EQ(check_engine_folder(control), 0);
}

// A store of two containers whose authentication files are damaged in both.
class DamagedAuthentFilesTest : public EngineStartTest {
protected:
    // Two containers, so the damage hits every copy of each file.
    DamagedAuthentFilesTest() { store_options.containers = 2; }

    // A login of the default account through the engine's own entry: its return code.
    int login(const char* password) {
        xml request, response;
        EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", "login"), 0);
        const std::pair<const char*, std::string> fields[] = {
            {"coffer_login_name", testsupport::STORE_PROGRAM_NAME},
            {"user_login_name", testsupport::STORE_USER_LOGIN},
            {"password_code", make_password_code(testsupport::STORE_USER_LOGIN, password)},
            {"local_time", "2026-03-01T11:00:00"}};
        for (const auto& [field, value] : fields)
            EXPECT_EQ(
                request.set_text(0, (std::string("Envelope/Body/login/") + field).c_str(), value.c_str()), 0);
        (void)engine_call(request, response, nullptr);
        for (xml::node* a : xml_nodes::children(xml_nodes::at(response, "Envelope/Body"), "attachment"))
            (void)file_delete(xml_nodes::child_text(a, "file_name"));
        return std::atoi(xml_nodes::text_of(xml_nodes::at(response, "Envelope/Body/return/code")).c_str());
    }

    std::string day_log_text() const {
        std::string text;
        for (const auto& entry : std::filesystem::directory_iterator(home_ + "/Log"))
            if (entry.path().extension() == DAY_LOG_EXTENSION) text += read_file(entry.path());
        return text;
    }

    // Applies the same damage to the named file in both containers.
    void damage_everywhere(const std::string& name, const std::function<void(const std::string&)>& damage) {
        for (int i = 0; i < 2; ++i) damage(container_file(i, name));
    }
};

TEST_F(DamagedAuthentFilesTest, AUserStateTableDamagedEverywhereStartsAgainAndIsNoted) {
    const std::string table = userstate_table_file_name();
    const std::string database = container_file(0, authent_database_file_name());
    struct Case {
        const char* name;
        std::function<void(const std::string&)> damage;
    };
    const std::vector<Case> cases = {
        {"a byte changed",
         [](const std::string& file) {
             std::string bytes = read_file(file);
             // Flips bits in the byte five from the end.
             bytes[bytes.size() - 5] ^= 0x55;
             testsupport::write_file(file, bytes);
         }},
        {"cut in half",
         [](const std::string& file) {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) / 2);
         }},
        {"empty", [](const std::string& file) { std::filesystem::resize_file(file, 0); }},
        // A whole envelope that holds another document.
        {"another document",
         [&](const std::string& file) { testsupport::write_file(file, read_file(database)); }},
    };
    // A thorough check examines every copy, not only the first good one.
    StoreHandler::CheckOptions every_copy;
    every_copy.thorough = true;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Counters to lose: a failed login before the damage. This store has no key files,
        // which the check counts as beyond repair, damage or not.
        ASSERT_EQ(engine_start(), 0);
        EXPECT_EQ(login("wrong-pass"), ENGINE_INVALID_PASSWORD);
        StoreHandler::ConsistencyReport whole;
        EXPECT_EQ(StoreHandler::check_store_consistency(nullptr, &whole, every_copy), 0);
        EXPECT_EQ(engine_stop(), 0);
        damage_everywhere(table, c.damage);

        ASSERT_EQ(engine_start(), 0);
        EXPECT_NE(day_log_text().find("userstate_table damaged in every container: rebuilt"),
                  std::string::npos)
            << day_log_text();
        EXPECT_EQ(login(testsupport::STORE_USER_PASSWORD), 0);
        StoreHandler::ConsistencyReport report;
        EXPECT_EQ(StoreHandler::check_store_consistency(nullptr, &report, every_copy), 0);
        EXPECT_EQ(report.unrepairable, whole.unrepairable);
        EXPECT_EQ(engine_stop(), 0);
        // Every container holds the new table: the one login since, no error counted.
        for (int i = 0; i < 2; ++i) {
            xml stored;
            ASSERT_EQ(xml_load_from_encrypted_file(stored, nullptr, container_file(i, table).c_str(),
                                                   "userstate_table", nullptr),
                      0)
                << i;
            const xml::node* user = xml_nodes::child(stored.root(), "user");
            EXPECT_EQ(xml_nodes::child_text(user, "user_id"), testsupport::STORE_USER_ID);
            // The rebuilt table has lost the earlier failed login: its counter is 0, and only the
            // one successful login is recorded.
            EXPECT_EQ(xml_nodes::child_text(user, "login_error_counter"), "0");
            EXPECT_EQ(xml_nodes::children(user, "login").size(), 1u);
        }
    }
}

// The database holds the passwords and rights: a damaged one stops the start and stays as
// it was, for a copy kept elsewhere to be put back.
TEST_F(DamagedAuthentFilesTest, ADamagedDatabaseIsNeverRebuilt) {
    const std::string name = authent_database_file_name();
    // Damages the database in every container, leaving no good copy to recover from.
    damage_everywhere(name, [](const std::string& file) {
        std::string bytes = read_file(file);
        bytes[bytes.size() - 5] ^= 0x55;
        testsupport::write_file(file, bytes);
    });
    const std::string before = read_file(container_file(0, name));
    // The start fails before the log module is up. Every copy must stay byte-for-byte as damaged
    // and still fail verification.
    EXPECT_EQ(engine_start(), 1);
    EXPECT_FALSE(LogModule::initialised());
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(read_file(container_file(i, name)), before) << i;
        EXPECT_NE(verify_encrypted_file(container_file(i, name)), 0) << i;
    }
}

}  // namespace
