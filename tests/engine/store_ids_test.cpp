// Identifiers, the store choice and the free-space accounting, checked against a small
// independent Python model (store_model.py) and against pinned values.
#include "engine/store/store_ids.h"
#include "codec/document_file.h"
#include "codec/envelope.h"
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/settings_store.h"
#include "core/utf.h"
#include "engine/store/store_accounting.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/command_runner.h"
#include "tests/support/store_fixture.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <random>
#include <sstream>

namespace {

namespace fs = std::filesystem;
using namespace store_catalog_access;

constexpr int64_t MiB = 1048576;
constexpr int64_t GiB = 1024 * MiB;

// Runs the model on the cases, one answer line per case.
std::vector<std::string> model_answers(const std::string& folder, const std::vector<std::string>& cases) {
    std::string input;
    for (const std::string& c : cases) input += c + "\n";
    testsupport::write_file(folder + "/cases", input);
    const std::string script = (fs::path(testsupport::tests_dir() + "/engine") / "store_model.py").string();
    const auto run = testsupport::run_command("python3 '" + script + "' < '" + folder + "/cases'");
    EXPECT_EQ(run.exit_code, 0) << run.output;
    std::vector<std::string> lines;
    std::istringstream in(run.output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

class StoreModelTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        if (std::system("command -v python3 >/dev/null 2>&1") != 0) GTEST_SKIP() << "python3 not found";
    }
};

TEST_F(StoreModelTest, IdentifiersMatchTheModel) {
    std::vector<uint32_t> counters = {0,          1,          2,          9,         35,    36,
                                      99,         100,        1295,       1296,      46655, 46656,
                                      0x7FFFFFFF, 0x80000000, 0xFFFFFFFE, 0xFFFFFFFF};
    std::mt19937 gen(15);
    for (int i = 0; i < 200; ++i) counters.push_back(static_cast<uint32_t>(gen()));
    std::vector<std::string> cases;
    std::vector<std::string> ours;
    for (size_t i = 0; i < counters.size(); ++i) {
        const std::string store = i % 3 == 0 ? "" : store_id_from_value(static_cast<int>(i * 37 % 1296));
        cases.push_back("id " + std::to_string(counters[i]) + (store.empty() ? "" : " " + store));
        ours.push_back(make_identifier(counters[i], store));
    }
    EXPECT_EQ(model_answers(root(), cases), ours);
}

TEST_F(StoreModelTest, AccountingMatchesTheModel) {
    const int64_t sizes[] = {0,       1,           MiB - 1,     MiB,     MiB + 1,
                             2 * MiB, 5 * MiB + 3, 4 * GiB - 1, 4 * GiB, 5 * GiB + 17};
    const int64_t unders[] = {-MiB, -MiB + 1, -1, 0, 1, MiB - 1, MiB};
    const int64_t frees[] = {0, 1, 2, 5, 5000, 10000};
    std::vector<std::string> cases;
    std::vector<std::string> ours;
    auto pair = [](const StoreSpace& s) {
        return std::to_string(s.free_mb) + " " + std::to_string(s.undersize);
    };
    for (int64_t f : frees) {
        for (int64_t u : unders) {
            const StoreSpace space{f, u};
            for (int64_t s : sizes) {
                cases.push_back("room " + std::to_string(f) + " " + std::to_string(u) + " " +
                                std::to_string(s));
                ours.push_back(store_has_room(space, s) ? "yes" : "no");
                cases.push_back("delete " + std::to_string(f) + " " + std::to_string(u) + " " +
                                std::to_string(s));
                ours.push_back(pair(account_store_delete(space, s)));
                for (int64_t old : {int64_t{0}, MiB / 2, 3 * MiB, 6 * GiB}) {
                    cases.push_back("write " + std::to_string(f) + " " + std::to_string(u) + " " +
                                    std::to_string(s) + " " + std::to_string(old));
                    ours.push_back(pair(account_store_write(space, s, old)));
                }
            }
        }
    }
    const std::vector<std::string> model = model_answers(root(), cases);
    ASSERT_EQ(model.size(), ours.size());
    for (size_t i = 0; i < ours.size(); ++i) EXPECT_EQ(ours[i], model[i]) << cases[i];
}

TEST(StoreIds, PinnedIdentifiersAndStoreIds) {
    // The scramble constant is fixed forever: ids made today must come out the same later.
    EXPECT_EQ(make_identifier(1), "abd48834");
    EXPECT_EQ(make_identifier(2), "xxu32662");
    EXPECT_EQ(make_identifier(100), "dmu61151");
    EXPECT_EQ(make_identifier(1, "0k"), "abd48834-0k");
    EXPECT_EQ(make_identifier(7).size(), 8u);
    EXPECT_EQ(make_identifier(7).find('-'), std::string::npos);

    EXPECT_EQ(store_id_from_value(0), "00");
    EXPECT_EQ(store_id_from_value(20), "0k");
    EXPECT_EQ(store_id_from_value(36), "10");
    EXPECT_EQ(store_id_from_value(1295), "zz");
    EXPECT_EQ(store_id_from_value(1296), "");
    EXPECT_EQ(store_id_value("0k"), 20);
    EXPECT_EQ(store_id_value("zz"), 1295);
    EXPECT_EQ(store_id_value("0K"), -1);
    EXPECT_EQ(store_id_value("0"), -1);
}

// The accounting seen through real writes.
class StoreSpaceTest : public testsupport::StoreFixture {
protected:
    xml& catalog() { return StoreHandler::store_catalog(); }
    void set_space(int64_t free, int64_t under) {
        ASSERT_EQ(set_number(catalog(), "store_catalog/store[0]/free_space", free), 0);
        ASSERT_EQ(set_number(catalog(), "store_catalog/store[0]/undersize", under), 0);
    }
    std::pair<int64_t, int64_t> space() {
        return {number(catalog(), "store_catalog/store[0]/free_space"),
                number(catalog(), "store_catalog/store[0]/undersize")};
    }
    std::string file_of(size_t size) {
        const std::string p = path("f" + std::to_string(size));
        testsupport::write_file(p, std::string(size, 's'));
        return p;
    }
};

TEST_F(StoreSpaceTest, FullStoreBoundaries) {
    set_space(1, 0);
    EXPECT_EQ(StoreHandler::put_store_file(file_of(1048577), "toobig00-00.pck"), 1);
    EXPECT_EQ(get_last_error(), ERR_DISK_FULL);
    EXPECT_FALSE(fs::exists(container_file(0, "toobig00-00.pck")));
    EXPECT_FALSE(fs::exists(container_file(0, temp_store_file_name("toobig00-00.pck"))));
    EXPECT_EQ(space(), (std::pair<int64_t, int64_t>{1, 0}));
    EXPECT_EQ(StoreHandler::put_store_file(file_of(1048576), "justfit0-00.pck"), 0);
    EXPECT_EQ(space(), (std::pair<int64_t, int64_t>{1, 1048576}));

    // An empty file is written and changes nothing, even with the undersize at -1 MB.
    set_space(0, -MiB);
    EXPECT_EQ(StoreHandler::put_store_file(file_of(0), "empty000-00.pck"), 0);
    ASSERT_EQ(StoreHandler::commit_pending(), 0);
    EXPECT_TRUE(fs::exists(container_file(0, "empty000-00.pck")));
    EXPECT_EQ(space(), (std::pair<int64_t, int64_t>{0, -MiB}));
}

TEST_F(StoreSpaceTest, ReplacingWithASmallerFileGivesSpaceBack) {
    set_space(100, 0);
    ASSERT_EQ(StoreHandler::put_store_file(file_of(3 * MiB + 10), "replaced-00.pck"), 0);
    EXPECT_EQ(space(), (std::pair<int64_t, int64_t>{97, 10}));
    ASSERT_EQ(StoreHandler::put_store_file(file_of(MiB / 2), "replaced-00.pck"), 0);
    // 10 + MiB/2 - (3 MiB + 10) = -2.5 MiB: 3 MB back, half a MB still owed.
    EXPECT_EQ(space(), (std::pair<int64_t, int64_t>{100, MiB / 2}));
    EXPECT_EQ(StoreHandler::delete_store_file("replaced-00.pck"), 0);
    EXPECT_EQ(space(), (std::pair<int64_t, int64_t>{100, 0}));
}

class StoreIdTest : public testsupport::StoreFixture {
protected:
    xml& catalog() { return StoreHandler::store_catalog(); }
    void add_store(const std::string& id, int64_t free) {
        const int n = store_count(catalog());
        ASSERT_EQ(catalog().add_element(0, "store_catalog/store"), 0);
        ASSERT_EQ(set_text(catalog(), store_path(n) + "/store_id", id), 0);
        ASSERT_EQ(set_number(catalog(), store_path(n) + "/free_space", free), 0);
    }
    void set_main_free(int64_t free) {
        ASSERT_EQ(set_number(catalog(), store_path(0) + "/free_space", free), 0);
    }
    std::string suffix() {
        std::string id;
        StoreHandler::new_pack_id(id);
        EXPECT_EQ(id.size(), 11u) << id;
        return id.substr(9);
    }
    uint32_t counter() { return static_cast<uint32_t>(number(catalog(), "store_catalog/pack_id_counter")); }
};

TEST_F(StoreIdTest, TheStoreWithTheMostSpaceTakesNewPacks) {
    set_main_free(500);
    EXPECT_EQ(suffix(), "00");  // no other store
    add_store("01", 20);
    add_store("02", 20);
    EXPECT_EQ(suffix(), "01");  // first of equals
    ASSERT_EQ(set_number(catalog(), store_path(1) + "/free_space", 10), 0);
    ASSERT_EQ(set_number(catalog(), store_path(2) + "/free_space", 12), 0);
    EXPECT_EQ(suffix(), "00");  // both low, "00" has more
    set_main_free(5);
    EXPECT_EQ(suffix(), "02");  // "00" has less than the winner
    add_store("0k", 30);
    EXPECT_EQ(suffix(), "0k");
    // No store with space: "00", whose write then reports a full store.
    for (int i = 0; i < 4; ++i) ASSERT_EQ(set_number(catalog(), store_path(i) + "/free_space", 0), 0);
    const std::string id = [] {
        std::string out;
        StoreHandler::new_pack_id(out);
        return out;
    }();
    EXPECT_EQ(id.substr(9), "00");
    testsupport::write_file(path("f"), "x");
    EXPECT_EQ(StoreHandler::put_store_file(path("f"), pack_file_name(id)), 1);
    EXPECT_EQ(get_last_error(), ERR_DISK_FULL);
}

TEST_F(StoreIdTest, TheCounterMovesOnAndPackIdFollowsWithTheNextCatalogWrite) {
    auto pack_id_setting = [] {
        std::u16string value;
        EXPECT_EQ(settings_get_string("PackId", value, nullptr, true), 0);
        return utf16_to_utf8(value);
    };
    const uint32_t first = counter();
    const std::string before = pack_id_setting();
    std::string id;
    StoreHandler::new_user_id(id);
    EXPECT_EQ(id, make_identifier(first));
    EXPECT_EQ(counter(), first + 1);
    for (int i = 0; i < 150; ++i) StoreHandler::new_pack_id(id);
    // Not once per identifier: the settings file is flushed at every write.
    EXPECT_EQ(pack_id_setting(), before);
    // A pack file is no catalog; the next catalog write takes the counter along.
    testsupport::write_file(path("f"), "");
    ASSERT_EQ(StoreHandler::put_store_file(path("f"), pack_file_name(id)), 0);
    EXPECT_EQ(pack_id_setting(), before);
    ASSERT_EQ(StoreHandler::put_store_file(path("f"), "somecatalog-00.dat"), 0);
    EXPECT_EQ(pack_id_setting(), std::to_string(first + 151));
}

TEST_F(StoreIdTest, IdsAreNeverHandedOutTwice) {
    // Closing saves the counter, so a restart goes on from where it was.
    std::string a, b;
    StoreHandler::new_pack_id(a);
    StoreHandler::close_store_catalog();
    ASSERT_EQ(settings_set_string("PackId", u"", nullptr, true), 0);  // the setting lost
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    StoreHandler::new_pack_id(b);
    EXPECT_NE(a, b);

    // An id whose store file exists, or that an open catalog holds, is skipped.
    const uint32_t c = counter();
    testsupport::write_file(path("f"), "");
    ASSERT_EQ(StoreHandler::put_store_file(path("f"), pack_file_name(make_identifier(c, MAIN_STORE_ID))), 0);
    StoreHandler::set_id_in_use_check([](const std::string& id) { return id == make_identifier(3, "00"); });
    ASSERT_EQ(set_number(catalog(), "store_catalog/pack_id_counter", c), 0);
    std::string next;
    StoreHandler::new_pack_id(next);
    EXPECT_EQ(next, make_identifier(c + 1, "00"));
    ASSERT_EQ(set_number(catalog(), "store_catalog/pack_id_counter", 3), 0);
    StoreHandler::new_pack_id(next);
    EXPECT_EQ(next, make_identifier(4, "00"));
}

// A pack file is its id's claim wherever its store holds it: a copy that only another
// container still has (the primary lost it, a check has not run yet) keeps its id from a new
// pack, whose write would otherwise replace that copy with another coffer's pack.
class StoreIdMirrorTest : public StoreIdTest {
protected:
    StoreIdMirrorTest() { store_options.containers = 2; }
    // A pack file of the id the counter hands out next, which only the second container holds.
    void put_into_the_second_only(const std::string& id, const std::string& bytes) {
        testsupport::write_file(path("f"), bytes);
        ASSERT_EQ(StoreHandler::put_store_file(path("f"), pack_file_name(id)), 0);
        ASSERT_EQ(StoreHandler::commit_pending(), 0);
        fs::remove(container_file(0, pack_file_name(id)));
    }
};

TEST_F(StoreIdMirrorTest, AnIdWhosePackFileOnlyAnotherContainerHoldsIsSkipped) {
    const uint32_t c = counter();
    const std::string held = make_identifier(c, "00");
    put_into_the_second_only(held, "another coffer's pack");
    ASSERT_EQ(set_number(catalog(), "store_catalog/pack_id_counter", c), 0);
    std::string next;
    StoreHandler::new_pack_id(next);
    EXPECT_EQ(next, make_identifier(c + 1, "00"));
    EXPECT_EQ(testsupport::read_file(container_file(1, pack_file_name(held))), "another coffer's pack");
}

// So does a pack file that a check took out of the store (here only the second container
// held it): set aside, it may be the only copy of a put whose catalog write never came, and
// moving it back must not replace a new pack given the same id.
TEST_F(StoreIdMirrorTest, AnIdWhosePackFileWasSetAsideIsSkipped) {
    const uint32_t c = counter();
    const std::string orphan = make_identifier(c, "00");
    put_into_the_second_only(orphan, "a put whose catalog write never came");
    StoreHandler::CheckOptions remove;
    remove.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport report;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &report, remove), 0);
    ASSERT_EQ(report.set_aside, std::vector<std::string>{store_file_path(
                                    container(1) + "/" + UNREFERENCED_FOLDER_NAME, pack_file_name(orphan))});
    ASSERT_EQ(set_number(catalog(), "store_catalog/pack_id_counter", c), 0);
    std::string next;
    StoreHandler::new_pack_id(next);
    EXPECT_EQ(next, make_identifier(c + 1, "00"));
}

TEST_F(StoreIdTest, TheLargerOfSettingAndCatalogWinsAtLoad) {
    StoreHandler::close_store_catalog();
    ASSERT_EQ(settings_set_string("PackId", u"5000", nullptr, true), 0);
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    EXPECT_EQ(counter(), 5000u);
    ASSERT_EQ(set_number(catalog(), "store_catalog/pack_id_counter", 7000), 0);
    ASSERT_EQ(StoreHandler::sync_pack_id_counter(), 0);
    std::u16string pack_id;
    ASSERT_EQ(settings_get_string("PackId", pack_id, nullptr, true), 0);
    EXPECT_EQ(utf16_to_utf8(pack_id), "7000");
    // Nothing moved: the settings file is not written again (a write puts a new file in place).
    struct stat before {};
    struct stat after {};
    const std::string settings = settings_key_file(nullptr);
    ASSERT_EQ(::stat(settings.c_str(), &before), 0) << settings;
    ASSERT_EQ(StoreHandler::sync_pack_id_counter(), 0);
    ASSERT_EQ(::stat(settings.c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    ASSERT_EQ(set_number(catalog(), "store_catalog/pack_id_counter", 7001), 0);
    ASSERT_EQ(StoreHandler::sync_pack_id_counter(), 0);
    ASSERT_EQ(settings_get_string("PackId", pack_id, nullptr, true), 0);
    EXPECT_EQ(utf16_to_utf8(pack_id), "7001");
}

}  // namespace
