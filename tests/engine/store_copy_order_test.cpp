// The containers' records of how far they have followed the store: a container that misses
// a write falls behind the others for good, a run killed anywhere in the writes of those
// records leaves a store that opens with every write reported done, and a store without
// records (made before them) opens and works as before.
#include "codec/envelope.h"
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/containers/container_faults.h"
#include "engine/containers/container_handler.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_generations.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_layout.h"
#include "tests/support/store_fixture.h"
#include "tests/support/unreadable_folder.h"

#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using container_faults::Step;

// A catalog-like store file of the main store: written and put in place by the write itself.
const std::string NAME = userstate_table_file_name();

class StoreCopyOrderTest : public testsupport::StoreFixture {
protected:
    StoreCopyOrderTest() { store_options.containers = 3; }

    std::string version(const std::string& tag) {
        // One size for every version, and other bytes for every tag.
        std::string plain(30000, '\0');
        for (size_t i = 0; i < plain.size(); ++i)
            plain[i] = static_cast<char>(i * 13 + tag[i % tag.size()] * (i % 7 + 1));
        testsupport::write_file(path(tag + ".plain"), plain);
        EXPECT_EQ(encrypt_file(path(tag + ".plain"), path(tag), nullptr, nullptr, nullptr, nullptr), 0);
        return path(tag);
    }
    std::string disk(int i) { return fs::path(container(i)).parent_path(); }
    // Container i cannot make the file's new copy (a folder stands where it would be made).
    void block(int i, const std::string& name) { fs::create_directories(container_file(i, name + "-$")); }
    void unblock(int i, const std::string& name) { fs::remove_all(container_file(i, name + "-$")); }
    // NAME written whole everywhere; then the containers `missed` miss the last write: of NAME
    // itself, or (other_file) of another store file after a write of NAME they all took.
    void write_and_miss(const std::vector<int>& missed, bool other_file) {
        ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
        const std::string missed_name = other_file ? user_key_file_name("TESTUSR1") : NAME;
        for (int i : missed) block(i, missed_name);
        if (other_file) {
            ASSERT_EQ(StoreHandler::put_store_file(version("v2"), NAME), 0);
        }
        ASSERT_EQ(StoreHandler::put_store_file(version(other_file ? "o2" : "v2"), missed_name), 0);
        for (int i : missed) unblock(i, missed_name);
    }
    StoreHandler::CopyRecord record(int i) {
        StoreHandler::CopyRecord r;
        EXPECT_EQ(StoreHandler::read_copy_record_at(container(i), r), 0);
        return r;
    }
    // A new start of the engine with container 0, the primary, away and dropped from the
    // store: the worst place for a copy that missed a write.
    int restart_without_primary() {
        StoreHandler::abandon_store_catalog();
        fs::rename(disk(0), disk(0) + ".away");
        prompt->answer({ID_IGNORE, ID_YES});
        return StoreHandler::load_store_catalog();
    }
    // The start without the primary dropped it from the other containers' catalogs: they
    // take the primary's catalog again, so all three containers are alike once more.
    void catalogs_as_primary() {
        for (int i : {1, 2})
            fs::copy_file(container_file(0, store_catalog_file_name()),
                          container_file(i, store_catalog_file_name()), fs::copy_options::overwrite_existing);
    }
    std::string read_back() {
        const std::string out = path("back");
        fs::remove(out);
        EXPECT_EQ(StoreHandler::get_store_file(out, NAME), 0) << get_last_error();
        return testsupport::read_file(out);
    }
};

// A store made before the records: none is written while every container takes every
// write, a start reads it as always, and the first missed write puts the others ahead.
TEST_F(StoreCopyOrderTest, AStoreWithoutRecordsWorksAndGainsThemOnlyWhenACopyFallsBehind) {
    ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
    StoreHandler::close_store_catalog();
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(fs::exists(container(i) + "/" + COPY_RECORD_NAME)) << i;

    block(1, NAME);
    ASSERT_EQ(StoreHandler::put_store_file(version("v2"), NAME), 0);
    unblock(1, NAME);
    // The container that missed it stays at 0 and is told which copy is newer.
    EXPECT_EQ(record(1).generation, 0u);
    EXPECT_EQ(record(1).newer, 1u);
    EXPECT_EQ(record(1).newer_folder, container(0));
    for (int i : {0, 2}) {
        EXPECT_TRUE(record(i).present) << i;
        EXPECT_EQ(record(i).generation, 1u) << i;
    }
    EXPECT_EQ(record(0).store, record(2).store);
    // Another missed write of the same container changes nothing: it is behind already.
    block(1, NAME);
    ASSERT_EQ(StoreHandler::put_store_file(version("v3"), NAME), 0);
    unblock(1, NAME);
    EXPECT_EQ(record(0).generation, 1u);

    ASSERT_EQ(restart_without_primary(), 0) << get_last_error();
    EXPECT_EQ(read_back(), testsupport::read_file(path("v3")));
    // The copy that was behind is repaired and as new as the rest now; the dropped one left.
    EXPECT_EQ(testsupport::read_file(container_file(1, NAME)), testsupport::read_file(path("v3")));
    EXPECT_EQ(record(1).generation, record(2).generation);
    ASSERT_EQ(record(2).left.size(), 1u);
    EXPECT_EQ(record(2).left[0].folder, container(0));
}

// A write that a container misses is done only when some container that took it records
// that it is ahead: else a start without the primary could take the copy that missed it.
TEST_F(StoreCopyOrderTest, AWriteIsDoneOnlyWhenAContainerRecordsItIsAhead) {
    struct Case {
        const char* name;
        std::vector<int> records_blocked;  // containers whose record cannot be written
        bool done;
    };
    const Case cases[] = {
        {"one record written", {0}, true},
        {"no record written", {0, 2}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
        for (int i : c.records_blocked) fs::create_directories(container(i) + "/" + COPY_RECORD_TEMP_NAME);
        block(1, NAME);
        EXPECT_EQ(StoreHandler::put_store_file(version("v2"), NAME) == 0, c.done);
        unblock(1, NAME);
        for (int i : c.records_blocked) fs::remove_all(container(i) + "/" + COPY_RECORD_TEMP_NAME);

        ASSERT_EQ(restart_without_primary(), 0) << get_last_error();
        EXPECT_EQ(read_back(), testsupport::read_file(path(c.done ? "v2" : "v1")));
        // Back to three alike containers without records for the next case.
        StoreHandler::close_store_catalog();
        fs::rename(disk(0) + ".away", disk(0));
        ASSERT_EQ(settings_set_string(StoreHandler::COPY_ORDER_SETTING, u""), 0);
        for (int i = 0; i < 3; ++i) fs::remove(container(i) + "/" + COPY_RECORD_NAME);
        catalogs_as_primary();
        ASSERT_EQ(configure(container(0)), 0);
        ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
        ASSERT_EQ(StoreHandler::save_store_catalog(), 0);
    }
}

// The record is no store file: no reader, copy, count or check of store files takes it, so
// a build that knows nothing of it sees the store as it is.
TEST_F(StoreCopyOrderTest, TheRecordIsNoStoreFileForAnyReader) {
    block(1, NAME);
    ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
    unblock(1, NAME);
    ASSERT_TRUE(record(0).present);
    StoreHandler::CheckOptions options;
    options.unreferenced = StoreHandler::Unreferenced::remove;
    StoreHandler::ConsistencyReport report;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &report, options), 0);
    EXPECT_TRUE(report.unreferenced.empty());
    EXPECT_TRUE(fs::exists(container(0) + "/" + COPY_RECORD_NAME));
    xml& doc = StoreHandler::store_catalog();
    ContainerHandler::forget_statistics();
    uint64_t files0 = 0, files2 = 0;
    {
        store_catalog_access::ContainerCursor c0(doc, 0, 0), c2(doc, 0, 2);
        ASSERT_EQ(ContainerHandler::get_container_statistics(doc, c0.get(), nullptr, nullptr, nullptr,
                                                             nullptr, &files0),
                  0);
        ASSERT_EQ(ContainerHandler::get_container_statistics(doc, c2.get(), nullptr, nullptr, nullptr,
                                                             nullptr, &files2),
                  0);
    }
    // The record is not counted among a container's files either.
    EXPECT_EQ(files0, files2);
}

// Damaged or foreign records are refused, not half read.
TEST(CopyRecordText, ReadsWhatItWritesAndRefusesTheRest) {
    StoreHandler::CopyRecord r{true, "0123456789abcdef", 42, {{7, "/media/disk/CofferetteContainer"}}};
    StoreHandler::CopyRecord back;
    ASSERT_EQ(StoreHandler::parse_copy_record(StoreHandler::format_copy_record(r), back), 0);
    EXPECT_EQ(back.store, r.store);
    EXPECT_EQ(back.generation, 42u);
    ASSERT_EQ(back.left.size(), 1u);
    EXPECT_EQ(back.left[0].folder, r.left[0].folder);
    EXPECT_EQ(back.left[0].generation, 7u);
    // A copy behind names the newer copy it missed writes of.
    r.newer = 43;
    r.newer_counter = 1000;
    r.newer_folder = "/media/other/CofferetteContainer";
    ASSERT_EQ(StoreHandler::parse_copy_record(StoreHandler::format_copy_record(r), back), 0);
    EXPECT_EQ(back.newer, 43u);
    EXPECT_EQ(back.newer_counter, 1000u);
    EXPECT_EQ(back.newer_folder, r.newer_folder);
    EXPECT_EQ(back.passwords, 0u);
    // It names the password change it missed too; one it holds is not named.
    for (const uint64_t passwords : {43u, 42u}) {
        SCOPED_TRACE(passwords);
        r.passwords = passwords;
        const std::string text = StoreHandler::format_copy_record(r);
        EXPECT_EQ(text.find("\npasswords ") != std::string::npos, passwords > r.generation) << text;
        ASSERT_EQ(StoreHandler::parse_copy_record(text, back), 0);
        EXPECT_EQ(back.passwords, passwords > r.generation ? passwords : 0u);
    }
    const char* bad[] = {
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\npasswords 2\npasswords 3\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\npasswords x\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\npasswords\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\npasswords 1000000000000000000\n", "",
        "cofferette copy record 1\n", "cofferette copy record 1\nstore xyz\ngeneration 1\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration -1\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\nleft 3\n",
        "cofferette copy record 2\nstore 0123456789abcdef\ngeneration 1\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\nother 1\n",
        // A line said twice: which one counts would be a guess.
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\ngeneration 5\n",
        "cofferette copy record 1\nstore 0123456789abcdef\nstore fedcba9876543210\ngeneration 1\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\nnewer 2 5 /a\nnewer 3 5 /b\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\nnewer 2 /a\n",
        // Past the bound: a raise from it could grow a digit or wrap.
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1000000000000000000\n",
        "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 1\n"
        "left 9999999999999999999 /gone\n"};
    for (const char* text : bad) {
        SCOPED_TRACE(text);
        set_last_error(0);
        EXPECT_EQ(StoreHandler::parse_copy_record(text, back), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        EXPECT_FALSE(back.present);
    }
    const std::string at_bound = "cofferette copy record 1\nstore 0123456789abcdef\ngeneration " +
                                 std::to_string(StoreHandler::MAX_COPY_GENERATION) + "\n";
    ASSERT_EQ(StoreHandler::parse_copy_record(at_bound, back), 0);
    EXPECT_EQ(back.generation, StoreHandler::MAX_COPY_GENERATION);
}

// A record that names a huge generation: one past the bound is damaged, so no raise starts
// from it; one at the bound cannot be passed, so the write that needs a raise is not done.
// Either way every record written stays readable and within the bound.
TEST_F(StoreCopyOrderTest, ARaiseNeverPassesTheBoundOfTheGeneration) {
    struct Case {
        const char* name;
        std::string left;  // the generation of a left container the crafted record names
        bool done;
    };
    const Case cases[] = {
        {"beyond the bound", "9999999999999999999", true},
        {"at the bound", std::to_string(StoreHandler::MAX_COPY_GENERATION), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
        StoreHandler::close_store_catalog();
        testsupport::write_file(container(2) + "/" + COPY_RECORD_NAME,
                                "cofferette copy record 1\nstore 0123456789abcdef\ngeneration 0\nleft " +
                                    c.left + " " + path("gone") + "\n");
        ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
        block(1, NAME);
        EXPECT_EQ(StoreHandler::put_store_file(version("v2"), NAME) == 0, c.done);
        unblock(1, NAME);
        for (int i = 0; i < 3; ++i) {
            StoreHandler::CopyRecord r;
            ASSERT_EQ(StoreHandler::read_copy_record_at(container(i), r), 0) << i;
            EXPECT_LE(r.generation, StoreHandler::MAX_COPY_GENERATION) << i;
            for (const StoreHandler::CopyRecord::Left& l : r.left)
                EXPECT_LE(l.generation, StoreHandler::MAX_COPY_GENERATION) << i;
        }
        if (c.done) {
            ASSERT_EQ(restart_without_primary(), 0) << get_last_error();
            EXPECT_EQ(read_back(), testsupport::read_file(path("v2")));
            fs::rename(disk(0) + ".away", disk(0));
        }
        StoreHandler::close_store_catalog();
        ASSERT_EQ(settings_set_string(StoreHandler::COPY_ORDER_SETTING, u""), 0);
        for (int i = 0; i < 3; ++i) fs::remove(container(i) + "/" + COPY_RECORD_NAME);
        catalogs_as_primary();
        ASSERT_EQ(configure(container(0)), 0);
        ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
        ASSERT_EQ(StoreHandler::save_store_catalog(), 0);
    }
}

// The setting that remembers the newest generation has the same bound.
TEST_F(StoreCopyOrderTest, TheRememberedGenerationHasTheSameBound) {
    const std::pair<std::string, uint64_t> cases[] = {
        {std::to_string(StoreHandler::MAX_COPY_GENERATION), StoreHandler::MAX_COPY_GENERATION},
        {"1000000000000000000", 0},
        {"9999999999999999999", 0},
    };
    for (const auto& [number, remembered] : cases) {
        SCOPED_TRACE(number);
        xml setting;
        ASSERT_EQ(setting.create(nullptr, "store_generation"), 0);
        ASSERT_EQ(xml_nodes::set_child_text(setting, setting.root(), "store", "0123456789abcdef"), 0);
        ASSERT_EQ(xml_nodes::set_child_text(setting, setting.root(), "generation", number), 0);
        ASSERT_EQ(xml_nodes::set_child_text(setting, setting.root(), "container", container(0)), 0);
        ASSERT_EQ(settings_save_xml(StoreHandler::COPY_ORDER_SETTING, setting), 0);
        EXPECT_EQ(StoreHandler::remembered_copy().generation, remembered);
    }
}

// A damaged record gives its copy no age. Where the setting remembers that copy's folder as
// the holder of the newest generation, it is taken at that generation: the start neither
// calls the store stale nor repairs the newest copy from an older one, and the record is
// written again. A copy beside it that missed a write is repaired from it.
class StoreDamagedRecordTest : public StoreCopyOrderTest,
                               public testing::WithParamInterface<std::vector<int>> {};

TEST_P(StoreDamagedRecordTest, ADamagedRecordOfTheNewestCopyNeitherMakesItOldestNorTheStoreStale) {
    const std::vector<int> away = GetParam();  // containers away and dropped at the start
    ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
    block(1, NAME);
    ASSERT_EQ(StoreHandler::put_store_file(version("v2"), NAME), 0);
    unblock(1, NAME);
    ASSERT_EQ(StoreHandler::remembered_copy().folder, container(0));
    StoreHandler::abandon_store_catalog();
    testsupport::write_file(container(0) + "/" + COPY_RECORD_NAME, "cofferette copy record 1\nst");
    for (int i : away) fs::rename(disk(i), disk(i) + ".away");
    prompt->clear();
    for (size_t k = 0; k < away.size(); ++k) prompt->answer({ID_IGNORE, ID_YES});  // drop it, sure
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    for (const testsupport::PromptRecord& shown : prompt->shown())
        EXPECT_EQ(shown.text.find("newest copy"), std::string::npos) << shown.text;
    EXPECT_EQ(read_back(), testsupport::read_file(path("v2")));
    if (away.size() == 1) {
        EXPECT_EQ(testsupport::read_file(container_file(1, NAME)), read_back());
    }
    EXPECT_GE(record(0).generation, 1u);
    // Not read-only: the store takes writes.
    EXPECT_EQ(StoreHandler::put_store_file(version("v3"), NAME), 0) << get_last_error();
}

INSTANTIATE_TEST_SUITE_P(Away, StoreDamagedRecordTest,
                         testing::Values(std::vector<int>{2}, std::vector<int>{1, 2}),
                         [](const testing::TestParamInfo<std::vector<int>>& info) {
                             return info.param.size() == 1 ? std::string("BesideAnOlderCopy")
                                                           : std::string("Alone");
                         });

// A container dropped at a start while no other container can record that it left: every
// write fails until one can, and the first that can records the leaving before it is done.
TEST_F(StoreCopyOrderTest, ADropNoContainerCanRecordFailsEveryWriteUntilOneCan) {
    ASSERT_EQ(StoreHandler::put_store_file(version("a1"), NAME), 0);
    container_faults::fail_file(container_faults::WRITE, COPY_RECORD_TEMP_NAME, EIO);
    ASSERT_EQ(restart_without_primary(), 0) << get_last_error();
    EXPECT_NE(StoreHandler::put_store_file(version("b2"), NAME), 0);
    EXPECT_EQ(get_last_error(), TEXT_COPY_ORDER_NOT_RECORDED);
    EXPECT_TRUE(read_back() == testsupport::read_file(path("a1")));
    container_faults::reset();
    ASSERT_EQ(StoreHandler::put_store_file(version("c3"), NAME), 0) << get_last_error();
    for (int i : {1, 2}) {
        ASSERT_EQ(record(i).left.size(), 1u) << i;
        EXPECT_EQ(record(i).left[0].folder, container(0));
    }
    EXPECT_TRUE(StoreHandler::copy_left_store(StoreHandler::store_catalog(), 0, container(0)));
}

// A folder dropped at a start whose leaving no record holds, made a container again in the
// same session (a new disk in the old place): it is a container, not one that left, for the
// writes after it and for the next start.
TEST_F(StoreCopyOrderTest, ADropUnrecordedThenAddedAgainIsNoContainerThatLeft) {
    ASSERT_EQ(StoreHandler::put_store_file(version("a1"), NAME), 0);
    container_faults::fail_file(container_faults::WRITE, COPY_RECORD_TEMP_NAME, EIO);
    ASSERT_EQ(restart_without_primary(), 0) << get_last_error();
    container_faults::reset();
    fs::create_directories(disk(0));
    xml added;
    ASSERT_EQ(added.parse(nullptr, ("<container type=\"directory\"><path>" + container(0) +
                                    "</path><name>again</name></container>")
                                       .c_str()),
              0);
    ASSERT_EQ(StoreHandler::new_container(MAIN_STORE_ID, added), 0) << get_last_error();
    ASSERT_EQ(StoreHandler::put_store_file(version("b2"), NAME), 0) << get_last_error();
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        for (const StoreHandler::CopyRecord::Left& l : record(i).left) EXPECT_NE(l.folder, container(0));
    }
    EXPECT_FALSE(StoreHandler::copy_left_store(StoreHandler::store_catalog(), 0, container(0)));
}

// A copy whose flush fails misses the write as one that cannot be opened does: with no
// record writable, the write fails before any copy is put in place.
TEST_F(StoreCopyOrderTest, ACopyThatFailsItsFlushIsOrderedBeforeAnyCopyIsInPlace) {
    ASSERT_EQ(StoreHandler::put_store_file(version("a1"), NAME), 0);
    container_faults::fail_file(container_faults::FSYNC, container_file(1, NAME) + "-$", EIO);
    container_faults::fail_file(container_faults::WRITE, COPY_RECORD_TEMP_NAME, EIO);
    EXPECT_NE(StoreHandler::put_store_file(version("b2"), NAME), 0);
    EXPECT_EQ(get_last_error(), TEXT_COPY_ORDER_NOT_RECORDED);
    container_faults::reset();
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(testsupport::read_file(container_file(i, NAME)) == testsupport::read_file(path("a1")))
            << i;
}

// A record that cannot be written fails the write that needed it. Container 1 fails every
// open while the others cannot write or flush their records: no write is done then, neither
// the catalog that would commit a new pack and a pack replaced under its name, nor a file
// written in place; every old copy stays whole, and the packs wait for the next commit.
// Once the records can be written again the commit is done, and a start without the primary
// gives back what it reported done.
struct RecordFault {
    Step step;
    int error;
    const char* name;
};

class StoreUnrecordedOrderTest : public StoreCopyOrderTest, public testing::WithParamInterface<RecordFault> {
protected:
    // Whether the file holds the bytes of the version of that tag.
    bool holds(const std::string& file, const std::string& tag) {
        return fs::exists(file) && testsupport::read_file(file) == testsupport::read_file(path(tag));
    }
};

TEST_P(StoreUnrecordedOrderTest, AWriteWhoseOrderNoContainerRecordsIsNotDone) {
    const RecordFault fault = GetParam();
    // A catalog-like file stands for the coffer's catalog, whose write commits the packs
    // written before it. Each version has a tag of its own initial (its bytes).
    const std::string catalog = "runlist-00.dat", one = "one00001-00.pck", two = "two00002-00.pck";
    ASSERT_EQ(StoreHandler::put_store_file(version("Aone"), one), 0);
    ASSERT_EQ(StoreHandler::put_store_file(version("Dcat"), catalog), 0);
    ASSERT_EQ(StoreHandler::put_store_file(version("Gstate"), NAME), 0);
    {
        const testsupport::UnreadableFolder failing(container(1));
        ASSERT_TRUE(failing.ok());
        container_faults::fail_file(fault.step, COPY_RECORD_TEMP_NAME, fault.error);
        // Pack writes are reported by the commit that puts them in place.
        (void)StoreHandler::put_store_file(version("Ctwo"), two);
        (void)StoreHandler::put_store_file(version("Bnew"), one);
        EXPECT_NE(StoreHandler::put_store_file(version("Ecat"), catalog), 0);
        EXPECT_EQ(get_last_error(), TEXT_COPY_ORDER_NOT_RECORDED);
        EXPECT_NE(StoreHandler::put_store_file(version("Hstate"), NAME), 0);
        container_faults::reset();
    }
    for (int i : {0, 2}) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(holds(container_file(i, catalog), "Dcat"));
        EXPECT_TRUE(holds(container_file(i, one), "Aone"));
        EXPECT_TRUE(holds(container_file(i, NAME), "Gstate"));
        EXPECT_FALSE(fs::exists(container_file(i, two)));
    }
    // Container 1 missed the writes above: it stays behind the others that take this one.
    ASSERT_EQ(StoreHandler::put_store_file(version("Fcat"), catalog), 0) << get_last_error();

    ASSERT_EQ(restart_without_primary(), 0) << get_last_error();
    for (const auto& [name, tag] :
         {std::pair{catalog, "Fcat"}, std::pair{one, "Bnew"}, std::pair{two, "Ctwo"}}) {
        const std::string back = path("back");
        fs::remove(back);
        ASSERT_EQ(StoreHandler::get_store_file(back, name), 0) << name;
        EXPECT_TRUE(holds(back, tag)) << name;
    }
}

const RecordFault RECORD_FAULTS[] = {
    {container_faults::WRITE, EIO, "write_eio"},
    {container_faults::WRITE, ENOSPC, "write_enospc"},
    {container_faults::FSYNC, EIO, "fsync_eio"},
    {container_faults::FSYNC, ENOSPC, "fsync_enospc"},
};

INSTANTIATE_TEST_SUITE_P(Faults, StoreUnrecordedOrderTest, testing::ValuesIn(RECORD_FAULTS),
                         [](const testing::TestParamInfo<RecordFault>& info) {
                             return std::string(info.param.name);
                         });

// A run killed at every write, flush, close and rename of the write that a container misses
// -- the records' writes among them: the next start, with the primary away and dropped,
// opens the store and gives back every version whose write was reported done.
struct KillPoint {
    Step step;
    const char* name;
};

class StoreCopyOrderKillTest : public StoreCopyOrderTest, public testing::WithParamInterface<KillPoint> {};

TEST_P(StoreCopyOrderKillTest, AKillAnywhereInTheRecordsWritesLosesNothingReportedDone) {
    const KillPoint point = GetParam();
    const std::string v1 = version("v1");
    const std::string v2 = version("v2");
    ASSERT_EQ(StoreHandler::put_store_file(v1, NAME), 0);
    for (unsigned nth = 1;; ++nth) {
        SCOPED_TRACE(std::string(point.name) + " " + std::to_string(nth));
        block(1, NAME);
        const pid_t child = ::fork();
        ASSERT_GE(child, 0);
        if (child == 0) {
            container_faults::kill_at(point.step, nth);
            const int rc = StoreHandler::put_store_file(v2, NAME);
            ::_exit(rc == 0 ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        ASSERT_TRUE(WIFEXITED(status));
        const bool done = WEXITSTATUS(status) == 0;
        ASSERT_TRUE(done || WEXITSTATUS(status) == container_faults::KILLED_STATUS) << WEXITSTATUS(status);
        unblock(1, NAME);
        ASSERT_EQ(restart_without_primary(), 0) << get_last_error();
        const std::string back = read_back();
        if (done)
            EXPECT_EQ(back, testsupport::read_file(v2));
        else
            EXPECT_TRUE(back == testsupport::read_file(v1) || back == testsupport::read_file(v2));
        // Back to the first state for the next point: all three containers with v1 alike,
        // and no records.
        StoreHandler::close_store_catalog();
        fs::rename(disk(0) + ".away", disk(0));
        ASSERT_EQ(settings_set_string(StoreHandler::COPY_ORDER_SETTING, u""), 0);
        for (int i = 0; i < 3; ++i) {
            fs::remove(container(i) + "/" + COPY_RECORD_NAME);
            fs::copy_file(v1, container_file(i, NAME), fs::copy_options::overwrite_existing);
        }
        catalogs_as_primary();
        ASSERT_EQ(configure(container(0)), 0);
        ASSERT_EQ(StoreHandler::load_store_catalog(), 0);
        ASSERT_EQ(StoreHandler::save_store_catalog(), 0);
        if (done) break;
    }
}

const KillPoint KILL_POINTS[] = {
    {container_faults::WRITE, "write"},
    {container_faults::FSYNC, "fsync"},
    {container_faults::CLOSE, "close"},
    {container_faults::RENAME, "rename"},
    {container_faults::FOLDER_FSYNC, "folder_fsync"},
};

INSTANTIATE_TEST_SUITE_P(Points, StoreCopyOrderKillTest, testing::ValuesIn(KILL_POINTS),
                         [](const testing::TestParamInfo<KillPoint>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace

namespace {

// Copies that missed a write and carry the newest copy's size and whole second, as a file
// system that keeps no finer time gives them: the check still gives them the newest copy, so
// a start without the primary reads it.
TEST_F(StoreCopyOrderTest, CopiesBehindWithTheNewestSizeAndSecondAreRepaired) {
    ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
    for (int i : {1, 2}) block(i, NAME);
    ASSERT_EQ(StoreHandler::put_store_file(version("v2"), NAME), 0);
    for (int i : {1, 2}) unblock(i, NAME);
    const auto second =
        std::chrono::floor<std::chrono::seconds>(fs::last_write_time(container_file(0, NAME)));
    for (int i = 0; i < 3; ++i) fs::last_write_time(container_file(i, NAME), second);

    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr), 0);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(testsupport::read_file(container_file(i, NAME)), testsupport::read_file(path("v2"))) << i;
    ASSERT_EQ(restart_without_primary(), 0) << get_last_error();
    EXPECT_EQ(read_back(), testsupport::read_file(path("v2")));
}

}  // namespace

namespace {

// The primary's copy of a file turns damaged (one bit, size and time kept) after a write
// that containers 1 and 2 missed (or not): a copy of theirs stands in for it only when it is
// as new, never when it is older. Nothing then overwrites the damaged copy, and the
// containers behind stay behind.
struct DamagedCase {
    const char* name;
    std::vector<int> missed;  // the containers that missed the second write of the file
    bool other_file;          // they missed a write of another file instead
    bool stands_in;           // a copy of another container is read and repairs the primary
    // Every copy carries the same whole second, as a file system that keeps no finer time
    // gives two writes of one second: the listing then tells no version from another.
    bool one_second;
    bool gone = false;  // the primary's copy is deleted instead
};

class StoreDamagedNewestTest : public StoreCopyOrderTest, public testing::WithParamInterface<DamagedCase> {};

TEST_P(StoreDamagedNewestTest, AnOlderCopyNeverStandsInForTheDamagedNewest) {
    const DamagedCase& c = GetParam();
    // What the fixture's store lacks anyway (files a whole store holds) is counted apart.
    StoreHandler::ConsistencyReport before;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &before), 0);
    write_and_miss(c.missed, c.other_file);

    const std::string newest = container_file(0, NAME);
    if (c.one_second) {
        const auto second = std::chrono::floor<std::chrono::seconds>(fs::last_write_time(newest));
        for (int i = 0; i < 3; ++i) fs::last_write_time(container_file(i, NAME), second);
    }
    const auto time = fs::last_write_time(newest);
    std::string bytes = testsupport::read_file(newest);
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x04);
    testsupport::write_file(newest, bytes);
    fs::last_write_time(newest, time);
    if (c.gone) fs::remove(newest);

    const std::string out = path("back");
    const int got = StoreHandler::get_store_file(out, NAME);
    StoreHandler::ConsistencyReport report;
    ASSERT_EQ(StoreHandler::check_store_consistency(nullptr, &report), 0);
    if (c.stands_in) {
        EXPECT_EQ(got, 0);
        EXPECT_EQ(testsupport::read_file(out), testsupport::read_file(path("v2")));
        EXPECT_EQ(testsupport::read_file(newest), testsupport::read_file(path("v2")));
        EXPECT_EQ(report.unrepairable, before.unrepairable);
        return;
    }
    EXPECT_NE(got, 0);
    EXPECT_NE(StoreHandler::get_store_file(path("again"), NAME), 0);
    EXPECT_EQ(report.unrepairable, before.unrepairable + 1);
    EXPECT_EQ(fs::exists(newest) ? testsupport::read_file(newest) : "gone", c.gone ? "gone" : bytes);
    xml& doc = StoreHandler::store_catalog();
    const int store = store_catalog_access::find_store(doc, MAIN_STORE_ID);
    for (int i : c.missed) {
        EXPECT_EQ(testsupport::read_file(container_file(i, NAME)), testsupport::read_file(path("v1"))) << i;
        EXPECT_TRUE(StoreHandler::copy_behind(doc, store, i, 0)) << i;
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreDamagedNewestTest,
                         testing::Values(DamagedCase{"OthersBehind", {1, 2}, false, false, false},
                                         DamagedCase{"OneAsNew", {1}, false, true, false},
                                         DamagedCase{"SameWrite", {1, 2}, true, true, false},
                                         DamagedCase{"OthersBehindInOneSecond", {1, 2}, false, false, true},
                                         DamagedCase{"SameWriteInOneSecond", {1, 2}, true, true, true},
                                         DamagedCase{"OthersBehindGone", {1, 2}, false, false, false, true},
                                         DamagedCase{"OneAsNewGone", {1}, false, true, false, true}),
                         [](const testing::TestParamInfo<DamagedCase>& info) { return info.param.name; });

}  // namespace

namespace {

// At a start, the newest copy of a file damaged while containers 1 and 2 missed its last
// write: the user is asked, naming the damaged copy and the newest whole one if any. No keeps
// every copy as it is and the store read-only; yes puts the older copy in its place.
struct StartCase {
    const char* name;
    bool older_damaged_too;
    bool one_second;  // every copy carries the same whole second (a file system of seconds)
};

class StoreDamagedNewestStartTest : public StoreCopyOrderTest,
                                    public testing::WithParamInterface<StartCase> {};

TEST_P(StoreDamagedNewestStartTest, TheUserDecidesBeforeAnOlderCopyReplacesIt) {
    const bool whole_left = !GetParam().older_damaged_too;
    ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
    for (int i : {1, 2}) block(i, NAME);
    ASSERT_EQ(StoreHandler::put_store_file(version("v2"), NAME), 0);
    for (int i : {1, 2}) unblock(i, NAME);
    std::map<int, std::string> damaged;
    // Damage on the disk, which keeps each copy's time as its write left it.
    for (int i : whole_left ? std::vector<int>{0} : std::vector<int>{0, 1, 2}) {
        const auto written = fs::last_write_time(container_file(i, NAME));
        std::string bytes = testsupport::read_file(container_file(i, NAME));
        bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x04);
        testsupport::write_file(container_file(i, NAME), bytes);
        fs::last_write_time(container_file(i, NAME), written);
        damaged[i] = bytes;
    }
    if (GetParam().one_second) {
        const auto second =
            std::chrono::floor<std::chrono::seconds>(fs::last_write_time(container_file(0, NAME)));
        for (int i = 0; i < 3; ++i) fs::last_write_time(container_file(i, NAME), second);
    }
    const std::string expected =
        whole_left ? tr_format_args(TEXT_NEWEST_COPY_DAMAGED, {NAME, container(0), container(1)})
                   : tr_format(TEXT_NEWEST_COPY_DAMAGED_ALONE, NAME, container(0));

    StoreHandler::abandon_store_catalog();
    prompt->clear();
    prompt->answer({ID_NO});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    ASSERT_EQ(prompt->shown().size(), 1u);
    EXPECT_EQ(prompt->shown()[0].text, expected);
    EXPECT_TRUE(StoreHandler::store_read_only());
    EXPECT_NE(StoreHandler::put_store_file(version("v3"), user_key_file_name("TESTUSR1")), 0);
    EXPECT_EQ(get_last_error(), TEXT_STORE_READ_ONLY_DAMAGED);
    for (const auto& [i, bytes] : damaged)
        EXPECT_EQ(testsupport::read_file(container_file(i, NAME)), bytes) << i;
    for (int i : {1, 2}) {
        if (!whole_left) continue;
        EXPECT_EQ(testsupport::read_file(container_file(i, NAME)), testsupport::read_file(path("v1"))) << i;
    }

    StoreHandler::abandon_store_catalog();
    prompt->clear();
    prompt->answer({ID_YES});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    EXPECT_FALSE(StoreHandler::store_read_only());
    if (whole_left) {
        EXPECT_EQ(read_back(), testsupport::read_file(path("v1")));
    }
    EXPECT_EQ(StoreHandler::put_store_file(version("v3"), NAME), 0);
}

// A start that drops a container away and then keeps the store read-only for a damaged
// newest copy writes no record either: no catalog without that container is saved.
TEST_F(StoreCopyOrderTest, AReadOnlyStartForADamagedNewestCopyWritesNoRecord) {
    ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
    block(1, NAME);
    ASSERT_EQ(StoreHandler::put_store_file(version("v2"), NAME), 0);
    unblock(1, NAME);
    std::string bytes = testsupport::read_file(container_file(0, NAME));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x04);
    testsupport::write_file(container_file(0, NAME), bytes);
    std::map<int, std::string> records;
    for (int i : {0, 1}) {
        const std::string record = container(i) + "/" + COPY_RECORD_NAME;
        records[i] = fs::exists(record) ? testsupport::read_file(record) : "none";
    }

    StoreHandler::abandon_store_catalog();
    fs::rename(disk(2), disk(2) + ".away");
    prompt->clear();
    prompt->answer({ID_IGNORE, ID_YES, ID_NO});  // drop container 2, sure; keep the damaged copy
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    ASSERT_TRUE(StoreHandler::store_read_only());
    for (const auto& [i, was] : records) {
        const std::string record = container(i) + "/" + COPY_RECORD_NAME;
        EXPECT_EQ(fs::exists(record) ? testsupport::read_file(record) : "none", was) << i;
    }
    EXPECT_EQ(testsupport::read_file(container_file(0, NAME)), bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, StoreDamagedNewestStartTest,
                         testing::Values(StartCase{"AnOlderCopyWhole", false, false},
                                         StartCase{"NoCopyWhole", true, false},
                                         StartCase{"AnOlderCopyWholeInTheSameSecond", false, true}),
                         [](const testing::TestParamInfo<StartCase>& info) { return info.param.name; });

}  // namespace

namespace {

// At a start, the primary's copy of a file is gone (deleted, or lost with a disk) after
// writes that containers missed. Where only older copies are left, the user is asked, naming
// the file and the newest whole copy; No keeps every copy as it is and the store read-only.
// Where a container as new holds it, or no container is behind, or only containers behind
// lack it, the start says nothing and the newest copy reaches every container.
struct GoneCase {
    const char* name;
    std::vector<int> missed;   // the containers that missed the second write
    bool other_file;           // of another file, not of this one
    std::vector<int> removed;  // the containers whose copy of the file is deleted
    bool settled;              // a check before the deletion brings every copy level again
    bool asks;
};

class StoreMissingNewestStartTest : public StoreCopyOrderTest,
                                    public testing::WithParamInterface<GoneCase> {};

TEST_P(StoreMissingNewestStartTest, AGoneNewestCopyIsReplacedByAnOlderOneOnlyWhenTheUserSaysSo) {
    const GoneCase& c = GetParam();
    const std::string other = user_key_file_name("TESTUSR1");
    write_and_miss(c.missed, c.other_file);
    if (c.settled) {
        ASSERT_EQ(StoreHandler::check_store_consistency(nullptr), 0);
    }
    for (int i : c.removed) fs::remove(container_file(i, NAME));
    std::map<int, std::string> held;
    for (int i = 0; i < 3; ++i)
        held[i] =
            fs::exists(container_file(i, NAME)) ? testsupport::read_file(container_file(i, NAME)) : "gone";

    StoreHandler::abandon_store_catalog();
    prompt->clear();
    prompt->answer({ID_NO});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    if (!c.asks) {
        EXPECT_TRUE(prompt->shown().empty());
        EXPECT_FALSE(StoreHandler::store_read_only());
        for (int i = 0; i < 3; ++i)
            EXPECT_EQ(testsupport::read_file(container_file(i, NAME)), testsupport::read_file(path("v2")))
                << i;
        return;
    }
    ASSERT_EQ(prompt->shown().size(), 1u);
    const std::string whole = c.other_file ? "v2" : "v1";
    EXPECT_EQ(prompt->shown()[0].text,
              tr_format_args(TEXT_NEWEST_COPY_MISSING, {NAME, container(0), container(1)}));
    EXPECT_TRUE(StoreHandler::store_read_only());
    EXPECT_NE(StoreHandler::put_store_file(version("v3"), other), 0);
    EXPECT_EQ(get_last_error(), TEXT_STORE_READ_ONLY_MISSING);
    EXPECT_NE(StoreHandler::check_store_consistency(nullptr), 0);
    for (int i = 0; i < 3; ++i) {
        const std::string file = container_file(i, NAME);
        EXPECT_EQ(fs::exists(file) ? testsupport::read_file(file) : "gone", held[i]) << i;
    }

    StoreHandler::abandon_store_catalog();
    prompt->clear();
    prompt->answer({ID_YES});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    EXPECT_FALSE(StoreHandler::store_read_only());
    EXPECT_EQ(read_back(), testsupport::read_file(path(whole)));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(testsupport::read_file(container_file(i, NAME)), testsupport::read_file(path(whole))) << i;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, StoreMissingNewestStartTest,
    testing::Values(GoneCase{"OthersBehind", {1, 2}, false, {0}, false, true},
                    // Which write their copies came from cannot be told without the newest.
                    GoneCase{"OthersBehindMissedAnotherFile", {1, 2}, true, {0}, false, true},
                    GoneCase{"ACopyAsNewHoldsIt", {1}, false, {0}, false, false},
                    GoneCase{"NoRecords", {}, false, {0}, false, false},
                    GoneCase{"AllAtOneGeneration", {1}, true, {0}, true, false},
                    GoneCase{"OnlyACopyBehindLacksIt", {1, 2}, false, {1}, false, false},
                    GoneCase{"NewToTheCopiesBehind", {1, 2}, false, {1, 2}, false, false}),
    [](const testing::TestParamInfo<GoneCase>& info) { return info.param.name; });

}  // namespace

namespace {

// Two files whose newest copies are lost, one damaged and one gone, while containers 1 and 2
// missed their last writes: one question names both, No keeps both as they are, and one yes
// puts the older copy of each in its place.
TEST_F(StoreCopyOrderTest, OneQuestionNamesEveryLostNewestCopyAndOneYesAcceptsThemAll) {
    const std::string other = user_key_file_name("TESTUSR1");
    ASSERT_EQ(StoreHandler::put_store_file(version("v1"), NAME), 0);
    ASSERT_EQ(StoreHandler::put_store_file(version("o1"), other), 0);
    for (int i : {1, 2})
        for (const std::string& name : {NAME, other}) block(i, name);
    ASSERT_EQ(StoreHandler::put_store_file(version("v2"), NAME), 0);
    ASSERT_EQ(StoreHandler::put_store_file(version("o2"), other), 0);
    for (int i : {1, 2})
        for (const std::string& name : {NAME, other}) unblock(i, name);
    std::string bytes = testsupport::read_file(container_file(0, NAME));
    bytes[bytes.size() / 2] = static_cast<char>(bytes[bytes.size() / 2] ^ 0x04);
    testsupport::write_file(container_file(0, NAME), bytes);
    fs::remove(container_file(0, other));

    StoreHandler::abandon_store_catalog();
    prompt->clear();
    prompt->answer({ID_NO});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    ASSERT_EQ(prompt->shown().size(), 1u);
    EXPECT_EQ(prompt->shown()[0].text,
              tr_format(TEXT_NEWEST_COPIES_LOST,
                        tr_format_args(TEXT_LOST_COPY_DAMAGED, {NAME, container(0), container(1)}) + "\n" +
                            tr_format_args(TEXT_LOST_COPY_MISSING, {other, container(0), container(1)})));
    EXPECT_TRUE(StoreHandler::store_read_only());
    EXPECT_EQ(testsupport::read_file(container_file(0, NAME)), bytes);
    EXPECT_FALSE(fs::exists(container_file(0, other)));

    StoreHandler::abandon_store_catalog();
    prompt->clear();
    prompt->answer({ID_YES});
    ASSERT_EQ(StoreHandler::load_store_catalog(), 0) << get_last_error();
    EXPECT_EQ(prompt->shown().size(), 1u);
    EXPECT_FALSE(StoreHandler::store_read_only());
    for (const auto& [name, whole] : {std::pair{NAME, "v1"}, std::pair{other, "o1"}}) {
        SCOPED_TRACE(name);
        ASSERT_EQ(StoreHandler::get_store_file(path("back"), name), 0) << get_last_error();
        EXPECT_TRUE(testsupport::read_file(path("back")) == testsupport::read_file(path(whole)));
        EXPECT_TRUE(testsupport::read_file(container_file(0, name)) == testsupport::read_file(path(whole)));
    }
}

}  // namespace
