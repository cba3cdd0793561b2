/*
 * Tests the trace log and the day file names it writes, under a fixed clock inside a temporary
 * folder. Ordinary trace lines go only to an in-memory ring of 256 lines. An error line writes the
 * ring's lines and itself to the day's .trace file and empties the ring, and ending the trace
 * deletes that file. Each line starts with an "hh:ii:ss.ccc [tag:thread id] " head, and line feeds
 * are written as CR LF. Nothing is kept until trace_init has run.
 */
#include "core/trace.h"
#include "core/day_file_name.h"
#include "core/last_error.h"
#include "core/log_file_state.h"
#include "core/time_value.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

// The time the trace sees; tests move it forward to cross into a new day.
Timestamp g_now = 0;
Timestamp test_clock() {
    return g_now;
}

// Collects entry names only, so tests compare folder contents as a set regardless of order.
std::set<std::string> names_in(const std::string& folder) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// The trace under a fixed clock, with its log folder inside the test's folder.
class TraceTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        // The base fixture runs first, because the log folder lies inside its folder.
        TempDirTest::SetUp();
        g_now = time_parse("2024-01-05T10:20:30.123");
        set_time_now_source(&test_clock);
    }
    void TearDown() override {
        TempDirTest::TearDown();
        set_time_now_source(nullptr);
    }
    std::string log_folder() const { return path("log"); }
    // The default is today's name under the fixed clock, 2024-01-05.
    std::string trace_file(const char* name = "4w6-20240105-00.trace") const { return path("log/") + name; }
    static std::string head(const char* tag) {
        // gettid gives the calling thread's id, which the trace puts after the tag.
        return "10:20:30.123 [" + std::string(tag) + ":" + std::to_string(gettid()) + "] ";
    }
};

TEST(DayFileName, DayCodeIsBase36LeastSignificantFirst) {
    // The code is read least significant digit first: 4, then 32 as "w", then 6.
    EXPECT_EQ(day_code(2024, 1, 5), "4w6");  // 8932 = 6 x 1296 + 32 x 36 + 4
    EXPECT_EQ(day_code(2000, 1, 1), "000");
    EXPECT_EQ(day_code(2099, 12, 31), "bps");  // 37199 = 28 x 1296 + 25 x 36 + 11, the largest
    // The time of day does not matter, since any moment of a day gives that day's name.
    EXPECT_EQ(day_file_name(time_parse("2024-01-05T23:59:59Z"), ".trace"), "4w6-20240105-00.trace");
    EXPECT_EQ(day_file_name(time_parse("2024-01-05"), ".log"), "4w6-20240105-00.log");
}

TEST(DayFileName, OnlyNamesOfTheDayFileFormAreRecognised) {
    struct Row {
        const char* name;
        bool day_log;
    };
    // A name matches only with a lowercase day code, eight date digits, "-00" and exactly the
    // given extension.
    const Row rows[] = {
        {"4w6-20240105-00.log", true},
        {"000-20000101-00.log", true},
        {"4w6-20240105-00.trace", false},       // another extension
        {"notes-00.log", false},                // a user's own file
        {"abc-2024010-00.log", false},          // seven date digits
        {"4W6-20240105-00.log", false},         // upper case is no day code
        {"4w6-20240105-01.log", false},         // another store
        {"4w6_20240105-00.log", false},         // no "-" after the day code
        {"4w6-20240105-00.log.backup", false},  // the backup copy
        {"", false},
    };
    for (const Row& r : rows) EXPECT_EQ(is_day_file_name(r.name, DAY_LOG_EXTENSION), r.day_log) << r.name;
    EXPECT_TRUE(is_day_file_name(day_file_name(time_parse("2099-12-31"), TRACE_EXTENSION), TRACE_EXTENSION));
}

TEST_F(TraceTest, StartMakesTodaysFileEmptyAndRemovesStaleStoreCopies) {
    testsupport::write_file(trace_file(), "old content\r\n");
    // Store copies ending in "-00.trace.store" are removed, even with nothing before the dash.
    // Names with any other ending stay.
    for (const char* name : {"a-00.trace.store", "-00.trace.store", "keep-00.trace", "keep-00.trace.store.x"})
        testsupport::write_file(path("log/") + name, "x");
    trace_init();
    EXPECT_TRUE(trace_enabled());
    EXPECT_EQ(names_in(log_folder()),
              (std::set<std::string>{"4w6-20240105-00.trace", "keep-00.trace", "keep-00.trace.store.x"}));
    // Today's file existed with content and is emptied by the start.
    EXPECT_EQ(testsupport::read_file(trace_file()), "");
    EXPECT_EQ(trace_state_name(), "4w6-20240105-00.trace");
    EXPECT_EQ(trace_state_path(), trace_file());
}

TEST_F(TraceTest, ErrorLineWritesTheLast255LinesAndItselfThenEmptiesTheRing) {
    trace_init();
    for (int i = 0; i < 300; ++i) trace("Store", "line %d", i);
    EXPECT_EQ(trace_ring_lines().size(), 256u);
    EXPECT_EQ(trace_ring_lines().front(), head("Store") + "line 44");
    set_last_error(ERR_BAD_DATA);
    // The error line takes a ring slot itself, so the 255 lines before it (45 to 299) are written
    // ahead of it. The code from set_last_error appears inside the ERROR marker.
    trace_error("Message::get_request", "bad %s", "envelope");

    std::string expected;
    for (int i = 45; i < 300; ++i) expected += head("Store") + "line " + std::to_string(i) + "\r\n";
    expected += head("Message::get_request") + "::ERROR(10104):: bad envelope\r\n";
    EXPECT_EQ(testsupport::read_file(trace_file()), expected);
    EXPECT_TRUE(trace_ring_lines().empty());

    // The next error line appends only what came since.
    trace(nullptr, "after");
    set_last_error(0);
    trace_error("T", "again");
    // The file is appended to, not rewritten.
    expected += head("") + "after\r\n" + head("T") + "::ERROR(0):: again\r\n";
    EXPECT_EQ(testsupport::read_file(trace_file()), expected);
}

TEST_F(TraceTest, LineFeedsBecomeCrLfAndNoneIsDoubled) {
    trace_init();
    trace("T", "ends with a line feed\n");
    trace("T", "two\nparts");
    // The text arrives through "%s", so its percent signs are printed as they stand.
    trace_error("T", "%s", "%s %n are not formats here");
    // A trailing line feed is replaced, not doubled, and an inner one becomes CR LF.
    EXPECT_EQ(testsupport::read_file(trace_file()), head("T") + "ends with a line feed\r\n" + head("T") +
                                                        "two\r\nparts\r\n" + head("T") +
                                                        "::ERROR(0):: %s %n are not formats here\r\n");
}

TEST_F(TraceTest, LongLinesAreCutAt16383Bytes) {
    trace_init();
    std::string long_text(20000, 'a');
    trace("T", "%s", long_text.c_str());
    ASSERT_EQ(trace_ring_lines().size(), 1u);
    // The cut counts the head, so the whole line is TRACE_LINE_MAX bytes.
    EXPECT_EQ(trace_ring_lines()[0].size(), TRACE_LINE_MAX);
    EXPECT_EQ(trace_ring_lines()[0].substr(0, head("T").size()), head("T"));
    trace_error("T", "%s", long_text.c_str());
    std::string cut = head("T") + long_text.substr(0, TRACE_LINE_MAX - head("T").size());
    // The ERROR marker counts against the limit too, so less of the text fits.
    std::string cut_error = head("T") + "::ERROR(0):: ";
    cut_error += long_text.substr(0, TRACE_LINE_MAX - cut_error.size());
    // CR LF is added after the cut, beyond the limit.
    EXPECT_EQ(testsupport::read_file(trace_file()), cut + "\r\n" + cut_error + "\r\n");
}

TEST_F(TraceTest, TracingOffKeepsAndWritesNothing) {
    // Before trace_init no line is kept and no file is created.
    trace("T", "before start");
    trace_error("T", "before start");
    EXPECT_TRUE(trace_ring_lines().empty());
    EXPECT_TRUE(names_in(log_folder()).empty());

    trace_init();
    trace("T", "kept");
    trace_error("T", "written");
    trace("T", "pending");
    // "pending" is never written: ending drops the ring and deletes the file.
    trace_end();
    EXPECT_FALSE(trace_enabled());
    EXPECT_TRUE(names_in(log_folder()).empty()) << "a normal end deletes the trace file";
    // After the end, error lines are ignored again.
    trace_error("T", "after end");
    EXPECT_TRUE(names_in(log_folder()).empty());
    EXPECT_TRUE(trace_ring_lines().empty());

    // A new start begins afresh: no lines and no file state from the last run.
    trace_init();
    EXPECT_TRUE(trace_ring_lines().empty());
    EXPECT_EQ(names_in(log_folder()), (std::set<std::string>{"4w6-20240105-00.trace"}));
}

TEST_F(TraceTest, NewDayReplacesYesterdaysFile) {
    trace_init();
    trace("T", "day one");
    trace_error("T", "first");
    ASSERT_FALSE(testsupport::read_file(trace_file()).empty());

    g_now = time_parse("2024-01-06T00:00:00.000");
    // A plain line does not check the date, so yesterday's file stays.
    trace("T", "day two");
    EXPECT_EQ(names_in(log_folder()), (std::set<std::string>{"4w6-20240105-00.trace"}))
        << "only error lines roll the day";
    g_now += TICKS_PER_SECOND;
    // The error line sees the new day, replaces the old file with the new day's file and writes
    // the ring there, so "day two" comes first with its own time.
    trace_error("T", "second");
    // The first character of the day code, its least significant digit, goes from 4 to 5.
    EXPECT_EQ(names_in(log_folder()), (std::set<std::string>{"5w6-20240106-00.trace"}));
    EXPECT_EQ(testsupport::read_file(trace_file("5w6-20240106-00.trace")),
              "00:00:00.000 [T:" + std::to_string(gettid()) + "] day two\r\n" +
                  "00:00:01.000 [T:" + std::to_string(gettid()) + "] ::ERROR(0):: second\r\n");
}

TEST_F(TraceTest, UnopenableFileDropsTheErrorLineAndKeepsTheRing) {
    trace_init();
    trace("T", "waiting");
    // With the folder gone the file cannot be opened.
    std::filesystem::remove_all(log_folder());
    trace_error("T", "lost");
    // The failed error line is lost, but the ring keeps its lines for the next attempt.
    EXPECT_EQ(trace_ring_lines(), std::vector<std::string>{head("T") + "waiting"});

    // Once the folder is back, the next error line creates the file.
    std::filesystem::create_directory(log_folder());
    trace_error("T", "found");
    EXPECT_EQ(testsupport::read_file(trace_file()),
              head("T") + "waiting\r\n" + head("T") + "::ERROR(0):: found\r\n");
}

TEST_F(TraceTest, WithoutALogFolderErrorLinesAreDropped) {
    // Without a provider there is no folder to write to: lines still go to the ring, but the error
    // line is neither written nor kept.
    set_log_folder_provider(nullptr);
    trace_init();
    trace("T", "kept");
    trace_error("T", "dropped");
    EXPECT_EQ(trace_ring_lines().size(), 1u);
    EXPECT_TRUE(names_in(log_folder()).empty());
}

TEST_F(TraceTest, FileStateIsSharedUntilTheTraceEnds) {
    // Dates and a name set before trace_init survive it, so the trace shares this state instead of
    // resetting it.
    log_state_set_dates(11, 22);
    log_state_name() = "4w6-20240105-00.log";
    trace_init();
    Timestamp current = 0, backup = 0;
    log_state_get_dates(current, backup);
    EXPECT_EQ(current, 11u);
    EXPECT_EQ(backup, 22u);
    EXPECT_EQ(log_state_name(), "4w6-20240105-00.log");
    // trace_end clears the shared dates and both names.
    trace_end();
    log_state_get_dates(current, backup);
    EXPECT_EQ(current + backup, 0u);
    EXPECT_EQ(log_state_name(), "");
    EXPECT_EQ(trace_state_name(), "");
}

using TraceDeathTest = TraceTest;

TEST_F(TraceDeathTest, FatalErrorLogsAndEndsTheProcess) {
    trace_init();
    trace("Config", "reading");
    set_last_error(ERR_MEMORY);
    // "%%" prints one percent sign. The death test runs the call in a child process, and the file
    // that child wrote is read back here.
    EXPECT_EXIT(fatal_error("MemBuf", "Not enough memory (%d%%)", 100),
                ::testing::ExitedWithCode(FATAL_EXIT_CODE), "");
    std::string text = testsupport::read_file(trace_file());
    // The ring's lines are written before the fatal line.
    EXPECT_NE(text.find("] reading\r\n"), std::string::npos) << text;
    EXPECT_NE(text.find(" [MemBuf:"), std::string::npos) << text;
    EXPECT_NE(text.find("] ::ERROR(10201):: Not enough memory (100%)\r\n"), std::string::npos) << text;
}

TEST_F(TraceDeathTest, FatalErrorEndsTheProcessWithTracingOff) {
    // Tracing never started, so the fatal error still exits but creates no file.
    EXPECT_EXIT(fatal_error("Config", "Invalid config..."), ::testing::ExitedWithCode(FATAL_EXIT_CODE), "");
    EXPECT_TRUE(names_in(log_folder()).empty());
}

}  // namespace
