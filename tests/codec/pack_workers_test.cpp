// Packs built with members compressed on several workers: the pack, the events and their
// answers, failures and cancels must be exactly those of one thread working in order, and
// nothing may be left behind.
#include "codec/codec_workers.h"
#include "codec/envelope.h"
#include "codec/memory_budget.h"
#include "codec/pack_file.h"
#include "codec/pack_header.h"
#include "codec/pack_member.h"
#include "codec/ppmd.h"
#include "core/last_error.h"
#include "core/xml_document.h"
#include "tests/codec/pack_test_util.h"
#include "tests/support/progress_recorder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sched.h>
#include <sys/stat.h>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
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

// The events a refusal test answers false in turn, as (event, occurrence): every occurrence of
// a counting event and the first of every other kind; of the positions inside a pass beyond
// the first 64 KiB only the last before another event. every > 1 keeps the first of every kind
// and each every-th of the others, so the default run stays short under the sanitizers while
// every kind is still refused.
std::vector<std::pair<uint32_t, int>> refusal_points(const std::vector<ProgressRecord>& events,
                                                     const std::set<uint32_t>& counting, int every) {
    std::vector<std::pair<uint32_t, int>> points;
    std::map<uint32_t, int> seen;
    size_t candidates = 0;
    for (size_t k = 0; k < events.size(); ++k) {
        const uint32_t event = events[k].event;
        const int occurrence = seen[event]++;
        const bool counts = counting.count(event) != 0;
        const bool last_position = k + 1 < events.size() && events[k + 1].event != PROGRESS_PASS_POSITION;
        if (!counts && occurrence > 0) continue;
        if (event == PROGRESS_PASS_POSITION && events[k].value > 65536 && !last_position) continue;
        if (candidates++ % every != 0 && occurrence > 0) continue;
        points.emplace_back(event, occurrence);
    }
    return points;
}

// The default run refuses the first of every kind and every fourth of the rest.
constexpr int kSampleEvery = 4;

class PackWorkersTest : public packtest::PackTest {
protected:
    void TearDown() override {
        codec_set_worker_limit(0);
        codec_set_memory_limit(0);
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

    void check_build_refusals(int every);
};
using PackWorkersSlowTest = PackWorkersTest;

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
void PackWorkersTest::check_build_refusals(int every) {
    const std::vector<std::string> sources = make_sources();
    const BuildRun reference = build(1, sources, 1);
    ASSERT_EQ(reference.result, 0);
    const std::set<uint32_t> counting = {PROGRESS_PACK_POSITION, PROGRESS_PASS_END, PROGRESS_PASS_POSITION};
    for (const auto& [event, occurrence] : refusal_points(reference.events, counting, every)) {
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

// Under the sanitizers a sample of the counting events; the slow run refuses every one.
TEST_F(PackWorkersTest, RefusingEventsEndsAsWithOneWorker) {
    check_build_refusals(kSampleEvery);
}
TEST_F(PackWorkersSlowTest, RefusingAnyEventEndsAsWithOneWorker) {
    check_build_refusals(1);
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

// Extractions with members decoded on several workers: the files, the events and their
// answers, failures and cancels are those of one thread, and no temporary file is left.
struct ExtractRun {
    int result = 0;
    int code = 0;
    std::vector<ProgressRecord> events;
    std::map<std::string, std::string> folder;  // see contents()
    size_t messages = 0;
    std::vector<std::string> leftovers;

    bool operator==(const ExtractRun&) const = default;
};

class ExtractWorkersTest : public PackWorkersTest {
protected:
    // Every entry under root by its relative name (so a temporary file left beside a target
    // shows): a folder, with its time when asked, or a file with its time and bytes.
    static std::map<std::string, std::string> contents(const std::string& root, bool folder_times = false) {
        std::map<std::string, std::string> out;
        if (!fs::exists(root)) return {{"", "absent"}};
        for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator();
             ++it) {
            struct stat st;
            EXPECT_EQ(::lstat(it->path().c_str(), &st), 0);
            const std::string time =
                std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
            std::string& entry = out[it->path().string().substr(root.size())];
            if (S_ISDIR(st.st_mode))
                entry = "folder " + (folder_times ? time : std::string());
            else
                entry = "file " + time + " " + read_file(it->path().string());
        }
        return out;
    }

    // Extracts out.pck into x; refuse names the event (and its occurrence) answered false.
    ExtractRun extract(unsigned workers, std::optional<std::pair<uint32_t, int>> refuse = std::nullopt) {
        codec_set_worker_limit(workers);
        prepare_target();
        messages().clear();
        ProgressRecorder recorder;
        if (refuse) recorder.cancel_at(refuse->first, refuse->second);
        ExtractRun run;
        set_last_error(0);
        {
            PackFile pack;
            run.result = pack.extract(path("out.pck"), path("x"), KEY, ProgressRecorder::callback(), nullptr);
            run.code = run.result ? get_last_error() : 0;
        }
        run.events = recorder.records();
        run.folder = contents(path("x"));
        run.messages = messages().size();
        run.leftovers = temp_files();
        return run;
    }

    // The target holds older versions of two members (so the replace question is asked)
    // and a file of its own, all of one fixed time.
    void prepare_target() {
        fs::remove_all(path("x"));
        for (const auto& [name, bytes] : {std::pair<std::string, std::string>{"x/tree/sub/f2.txt", "older"},
                                          {"x/last.txt", "older"},
                                          {"x/mine.txt", "mine"}}) {
            make_file(name, bytes);
            const timespec times[2] = {{1600000000, 0}, {1600000000, 0}};
            EXPECT_EQ(::utimensat(AT_FDCWD, path(name).c_str(), times, 0), 0);
        }
    }

    void build_pack(const std::vector<std::string>& sources, int type) {
        ASSERT_EQ(build(1, sources, type).result, 0);
    }

    void check_extract_refusals(int every);
};
using ExtractWorkersSlowTest = ExtractWorkersTest;

TEST_F(ExtractWorkersTest, AnyWorkerCountRestoresTheSameFilesWithTheSameEvents) {
    const std::vector<std::string> sources = make_sources();
    for (int type : {0, 1, 2, 3}) {
        SCOPED_TRACE("type " + std::to_string(type));
        build_pack(sources, type);
        const ExtractRun one = extract(1);
        ASSERT_EQ(one.result, 0) << one.code;
        EXPECT_TRUE(packtest::trees_equal(path("tree"), path("x/tree")));
        EXPECT_EQ(read_file(path("x/last.txt")), "the last one");
        EXPECT_EQ(read_file(path("x/mine.txt")), "mine");
        // The pack keeps whole seconds.
        EXPECT_EQ(std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path("x/tree/big.txt"))),
                  std::chrono::floor<std::chrono::seconds>(fs::last_write_time(path("tree/big.txt"))));
        EXPECT_TRUE(one.leftovers.empty());
        for (unsigned workers : {2u, 8u}) {
            SCOPED_TRACE(std::to_string(workers) + " workers");
            EXPECT_TRUE(extract(workers) == one);
        }
    }
}

// Events of an extraction refused in turn: every event whose answer counts (the start and
// each member's end of the extraction, the replace question, a position inside a pass, a
// pass's end) and the first of every other kind; of the many positions inside the large
// member's decoder, the first ones and the last. The answer has the effect it has with
// one thread: what was complete before a cancel is in place, nothing else, and no
// temporary file stays beside a target or in the temporary folder.
void ExtractWorkersTest::check_extract_refusals(int every) {
    build_pack(make_sources(), 1);
    const ExtractRun reference = extract(1);
    ASSERT_EQ(reference.result, 0);
    const std::set<uint32_t> counting = {PROGRESS_EXTRACT_START, PROGRESS_EXTRACT_POSITION,
                                         PROGRESS_ASK_REPLACE, PROGRESS_PASS_END, PROGRESS_PASS_POSITION};
    for (const auto& [event, occurrence] : refusal_points(reference.events, counting, every)) {
        SCOPED_TRACE("event " + std::to_string(event) + " #" + std::to_string(occurrence));
        const ExtractRun one = extract(1, std::make_pair(event, occurrence));
        const ExtractRun many = extract(8, std::make_pair(event, occurrence));
        EXPECT_TRUE(many == one);
        EXPECT_TRUE(many.leftovers.empty());
        EXPECT_EQ(many.code, many.result ? ERR_CANCELLED : 0);
    }
}

TEST_F(ExtractWorkersTest, RefusingEventsEndsAsWithOneWorker) {
    check_extract_refusals(kSampleEvery);
}
TEST_F(ExtractWorkersSlowTest, RefusingAnyEventEndsAsWithOneWorker) {
    check_extract_refusals(1);
}

// Many members, so the workers run far ahead of the calling thread: a damaged member in the
// middle leaves the target folder exactly as it was, and a cancel after the first member
// leaves that one in place and nothing of the members decoded ahead.
TEST_F(ExtractWorkersTest, DamageAndCancelInTheMiddleOfManyMembers) {
    constexpr int kMembers = 60;
    for (int i = 0; i < kMembers; ++i)
        make_file("many/f" + std::to_string(100 + i) + ".txt", packtest::text_bytes(500 + 37 * i));
    build_pack({path("many")}, 1);

    // Member 30's last payload byte flipped, under the same pack_info.
    PackHeader header;
    ASSERT_EQ(pack_read_header(path("out.pck"), header), 0);
    ASSERT_EQ(decrypt_file(path("out.pck"), path("plain"), KEY.c_str(), nullptr), 0);
    std::string plain = read_file(path("plain"));
    size_t at = 0;
    for (int i = 0; i <= 30; ++i) at += 4 + pack_length_decode(reinterpret_cast<const uint8_t*>(&plain[at]));
    plain[at - 1] ^= 0x01;
    write_file(path("plain"), plain);
    ASSERT_EQ(
        encrypt_file(path("plain"), path("out.pck"), KEY.c_str(), header.pack_info->c_str(), "O", nullptr),
        0);
    fs::remove(path("plain"));

    for (unsigned workers : {1u, 2u, 8u}) {
        SCOPED_TRACE(std::to_string(workers) + " workers");
        codec_set_worker_limit(workers);
        prepare_target();
        const auto before = contents(path("x"), true);
        messages().clear();
        PackFile pack;
        EXPECT_EQ(pack.extract(path("out.pck"), path("x"), KEY, nullptr, nullptr), 1);
        EXPECT_EQ(get_last_error(), ERR_CHECKSUM);
        EXPECT_EQ(messages().size(), 1u);
        EXPECT_EQ(contents(path("x"), true), before);
        EXPECT_TRUE(temp_files().empty());
    }
    EXPECT_TRUE(extract(8) == extract(1));

    const ExtractRun cancelled_one = extract(1, std::make_pair(PROGRESS_EXTRACT_POSITION, 0));
    const ExtractRun cancelled = extract(8, std::make_pair(PROGRESS_EXTRACT_POSITION, 0));
    EXPECT_TRUE(cancelled == cancelled_one);
    EXPECT_EQ(cancelled.code, ERR_CANCELLED);
    EXPECT_TRUE(cancelled.folder.count("/many/f100.txt"));
    EXPECT_FALSE(cancelled.folder.count("/many/f101.txt"));
    EXPECT_EQ(cancelled.folder.size(), 7u);  // the first member, the prepared files, their folders
    EXPECT_TRUE(cancelled.leftovers.empty());
}

// Members whose models need a large share each: the workers of a build and of an
// extraction run no more of them at once than their budget holds (without it, eight
// workers would hold eight shares), each drawing only on its own budget, and the pack and
// the files are those of one worker.
TEST_F(ExtractWorkersTest, BuildAndExtractionWorkersKeepWithinTheMemoryBudget) {
    for (int i = 0; i < 12; ++i)
        make_file("shares/m" + std::to_string(i) + ".txt", packtest::text_bytes(150000 + i));
    const std::vector<std::string> sources = {path("shares")};
    const uint64_t share = PpmdCoder::run_share(150000, 20u << 20);
    const uint64_t limit = 2 * share + share / 2;
    codec_set_memory_limit(limit);
    MemoryBudget& builds = codec_build_memory_budget();
    MemoryBudget& extractions = codec_memory_budget();

    const BuildRun one = build(1, sources, 1);
    ASSERT_EQ(one.result, 0);
    builds.reset_peak();
    extractions.reset_peak();
    EXPECT_TRUE(build(8, sources, 1) == one);
    EXPECT_GE(builds.peak(), share);
    EXPECT_LE(builds.peak(), limit);
    EXPECT_EQ(extractions.peak(), 0u);

    const ExtractRun alone = extract(1);
    ASSERT_EQ(alone.result, 0);
    builds.reset_peak();
    extractions.reset_peak();
    EXPECT_TRUE(extract(8) == alone);
    EXPECT_TRUE(packtest::trees_equal(path("shares"), path("x/shares")));
    EXPECT_GE(extractions.peak(), share);
    EXPECT_LE(extractions.peak(), limit);
    EXPECT_EQ(builds.peak(), 0u);
    EXPECT_EQ(extractions.held(), 0u);
    EXPECT_EQ(builds.held(), 0u);
}

TEST(CodecWorkers, LimitComesFromTheProgramThenTheVariableThenTheCores) {
    const unsigned cores = std::max(1u, std::min(64u, usable_cpu_count()));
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

// Under a taskset or a cgroup the workers follow the CPUs the process may use, not the
// machine's count: one, then two CPUs of the mask the test starts with.
TEST(CodecWorkers, DefaultFollowsTheAffinityMask) {
    unsetenv(CODEC_WORKERS_VARIABLE);
    codec_set_worker_limit(0);
    cpu_set_t original;
    CPU_ZERO(&original);
    ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
    std::vector<int> allowed;
    for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
        if (CPU_ISSET(cpu, &original)) allowed.push_back(cpu);
    ASSERT_FALSE(allowed.empty());
    EXPECT_EQ(usable_cpu_count(), allowed.size());
    for (size_t n = 1; n <= std::min<size_t>(2, allowed.size()); ++n) {
        cpu_set_t narrow;
        CPU_ZERO(&narrow);
        for (size_t i = 0; i < n; ++i) CPU_SET(allowed[i], &narrow);
        ASSERT_EQ(sched_setaffinity(0, sizeof narrow, &narrow), 0);
        EXPECT_EQ(usable_cpu_count(), n);
        EXPECT_EQ(codec_worker_count(), n);
        setenv(CODEC_WORKERS_VARIABLE, "5", 1);
        EXPECT_EQ(codec_worker_count(), 5u) << "an explicit limit still stands";
        unsetenv(CODEC_WORKERS_VARIABLE);
    }
    ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
}

}  // namespace
