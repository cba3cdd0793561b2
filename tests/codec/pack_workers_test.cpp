// Packs built with members compressed on several workers: the pack, the events and their
// answers, failures and cancels must be exactly those of one thread working in order, and
// nothing may be left behind.
#include "codec/codec_workers.h"
#include "codec/pack_file.h"
#include "core/last_error.h"
#include "core/xml_document.h"
#include "tests/codec/pack_test_util.h"
#include "tests/support/progress_recorder.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <thread>

namespace {

using testsupport::ProgressRecord;
using testsupport::ProgressRecorder;
using testsupport::read_file;
using testsupport::write_file;

const std::string KEY = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";
const std::string OLD_PACK = "the pack that was here before";

struct BuildRun {
    int result = 0;
    int code = 0;
    std::vector<ProgressRecord> events;
    std::string pack;  // the target's bytes afterwards
    size_t messages = 0;
    std::vector<std::string> leftovers;

    bool operator==(const BuildRun&) const = default;
};

class PackWorkersTest : public packtest::PackTest {
protected:
    void TearDown() override {
        codec_set_worker_limit(0);
        PackTest::TearDown();
    }

    // Builds into a target that already holds an older pack; refuse names the event (and its
    // occurrence) the callback answers false.
    BuildRun build(unsigned workers, const std::vector<std::string>& paths, int type,
                   std::optional<std::pair<uint32_t, int>> refuse = std::nullopt) {
        codec_set_worker_limit(workers);
        write_file(path("out.pck"), OLD_PACK);
        messages().clear();
        xml doc;
        unsigned short root;
        const std::string text = packtest::filelist_xml(type, paths);
        EXPECT_EQ(doc.parse(&root, text.c_str()), 0);
        ProgressRecorder recorder;
        if (refuse) recorder.cancel_at(refuse->first, refuse->second);
        BuildRun run;
        set_last_error(0);
        {
            PackFile pack;
            run.result = pack.create_from_filelist(doc, path("out.pck"), KEY, ProgressRecorder::callback());
            run.code = run.result ? get_last_error() : 0;
        }
        run.events = recorder.records();
        run.pack = read_file(path("out.pck"));
        run.messages = messages().size();
        run.leftovers = temp_files();
        return run;
    }

    // Text large enough for progress inside the PPMd coder, noise that is stored, small
    // files and an empty one, in a folder and beside it.
    std::vector<std::string> make_sources() {
        make_file("first.txt", packtest::text_bytes(3000));
        make_file("tree/big.txt", packtest::text_bytes((1u << 20) + 5000));
        make_file("tree/noise.bin", packtest::random_bytes(70000, 3));
        make_file("tree/sub/empty", "");
        for (int i = 0; i < 5; ++i)
            make_file("tree/sub/f" + std::to_string(i) + ".txt", packtest::text_bytes(1000 + 300 * i));
        make_file("last.txt", "the last one");
        return {path("first.txt"), path("tree"), path("last.txt")};
    }
};

TEST_F(PackWorkersTest, AnyWorkerCountGivesTheSamePackAndEvents) {
    const std::vector<std::string> sources = make_sources();
    for (int type : {0, 1, 2, 3}) {
        SCOPED_TRACE("type " + std::to_string(type));
        const BuildRun one = build(1, sources, type);
        ASSERT_EQ(one.result, 0);
        EXPECT_NE(one.pack, OLD_PACK);
        EXPECT_TRUE(one.leftovers.empty());
        for (unsigned workers : {2u, 8u}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            EXPECT_TRUE(build(workers, sources, type) == one);
        }
    }
}

// Events of a build refused in turn: every event whose answer counts (a member's end, a
// position inside a pass, the build's position) and the first of every other kind; of the
// many positions inside the large member's coder, the first ones and the last. The answer
// has the effect it has with one thread, and a failed build keeps the older pack and leaves
// no temporary file.
TEST_F(PackWorkersTest, RefusingAnyEventEndsAsWithOneWorker) {
    const std::vector<std::string> sources = make_sources();
    const BuildRun reference = build(1, sources, 1);
    ASSERT_EQ(reference.result, 0);
    std::map<uint32_t, int> seen;
    const auto& events = reference.events;
    for (size_t k = 0; k < events.size(); ++k) {
        const uint32_t event = events[k].event;
        const int occurrence = seen[event]++;
        const bool answer_counts =
            event == PROGRESS_PACK_POSITION || event == PROGRESS_PASS_END || event == PROGRESS_PASS_POSITION;
        const bool last_position = k + 1 < events.size() && events[k + 1].event != PROGRESS_PASS_POSITION;
        if (!answer_counts && occurrence > 0) continue;
        if (event == PROGRESS_PASS_POSITION && events[k].value > 65536 && !last_position) continue;
        SCOPED_TRACE("event " + std::to_string(event) + " #" + std::to_string(occurrence));
        const BuildRun one = build(1, sources, 1, std::make_pair(event, occurrence));
        const BuildRun many = build(8, sources, 1, std::make_pair(event, occurrence));
        EXPECT_TRUE(many == one);
        EXPECT_TRUE(many.leftovers.empty());
        if (many.result != 0) {
            EXPECT_EQ(many.pack, OLD_PACK);
            EXPECT_EQ(many.code, ERR_CANCELLED);
        }
    }
}

// A member whose header cannot be written (its name is too long for it) fails inside a
// worker while others run ahead: the build fails as with one thread, with its message,
// and keeps the older pack.
TEST_F(PackWorkersTest, FailureInAWorkerEndsAsWithOneWorker) {
    std::vector<std::string> sources = make_sources();
    const std::string part(240, 'n');
    make_file("tree/m/" + part + "/" + part + "/" + part + "/" + part + "/x",
              "cannot be stored under this name");
    const BuildRun one = build(1, sources, 1);
    ASSERT_EQ(one.result, 1);
    EXPECT_EQ(one.code, ERR_BUFFER_LENGTH);
    EXPECT_EQ(one.messages, 1u);
    EXPECT_EQ(one.pack, OLD_PACK);
    for (unsigned workers : {2u, 8u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        const BuildRun many = build(workers, sources, 1);
        EXPECT_TRUE(many == one);
        EXPECT_TRUE(many.leftovers.empty());
    }
}

TEST(CodecWorkers, LimitComesFromTheProgramThenTheVariableThenTheCores) {
    const unsigned cores = std::max(1u, std::min(64u, std::thread::hardware_concurrency()));
    struct Case {
        const char* variable;  // null: unset
        unsigned program;
        unsigned expected;
    };
    const Case cases[] = {
        {nullptr, 0, cores}, {"3", 0, 3}, {"0", 0, cores}, {"x3", 0, cores},
        {"", 0, cores},      {"3", 5, 5}, {nullptr, 2, 2}, {"1000", 0, 64},
    };
    for (const Case& c : cases) {
        if (c.variable)
            setenv(CODEC_WORKERS_VARIABLE, c.variable, 1);
        else
            unsetenv(CODEC_WORKERS_VARIABLE);
        codec_set_worker_limit(c.program);
        EXPECT_EQ(codec_worker_count(), c.expected)
            << (c.variable ? c.variable : "unset") << " " << c.program;
    }
    unsetenv(CODEC_WORKERS_VARIABLE);
    codec_set_worker_limit(0);
}

}  // namespace
