// The engine's day log: records with their check values (verified by an independent Python
// reading of the format), repair of damaged day files, the change of day, start-up clean-up
// and "get_log", all under a clock of the test's own.
#include "codec/document_file.h"
#include "core/day_file_name.h"
#include "core/last_error.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/trace.h"
#include "core/xml_nodes.h"
#include "engine/command_names.h"
#include "engine/engine_errors.h"
#include "engine/log/day_log_file.h"
#include "engine/log/log_module.h"
#include "engine/log/log_record.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using testsupport::read_file;
using testsupport::run_command;
using testsupport::write_file;

// The test's own clock. SetUp installs test_clock as the time source, so every time the log module
// reads is this value, and a test moves time forward by assigning to it.
Timestamp g_now = 0;
Timestamp test_clock() {
    return g_now;
}

Timestamp at(const char* text) {
    return time_parse(text);
}

// The Python reference reader sits beside this test in tests/engine. With "sum" it prints one
// check value per offset and record pair; with "check" it prints one line for each sound record in
// the files it is given.
std::string reference_script() {
    return (std::filesystem::path(testsupport::tests_dir() + "/engine") / "day_log_reference.py").string();
}

class DayLogTest : public testsupport::TempDirTest {
protected:
    // The clock is fixed before any module starts, so that day file names and record dates are the
    // same on every run.
    void SetUp() override {
        TempDirTest::SetUp();
        g_now = at("2024-01-05T10:00:00Z");
        set_time_now_source(&test_clock);
    }
    // The module ends while the test clock is still installed, because ending it removes today's
    // day file, which is found by date. Only after that is the clock hook cleared and the
    // temporary folder taken down.
    void TearDown() override {
        LogModule::end();
        set_time_now_source(nullptr);
        TempDirTest::TearDown();
    }

    // This is the day file the module writes for the day of t, in the fixture's "log" folder.
    std::string day_file(Timestamp t) const {
        return path("log") + "/" + day_file_name(t, DAY_LOG_EXTENSION);
    }

    // One answered request, as the control module hands it to the log.
    static void log(const std::string& command, int code = 0, const std::string& coffer = "C0000001-00",
                    const std::string& user = "U0000001", const std::string& body_extra = "",
                    const std::string& user_login_name = "anna") {
        // The request carries the command in its header, and the login fields under a body element
        // named after the command. The records below show that a login record carries the
        // response's session id and any other command carries the request's.
        xml request;
        EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", command.c_str()), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/session_id", "SESSION-OF-THE-REQUEST"), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/datetime", "2024-01-05T09:59:59Z"), 0);
        const std::string body = "Envelope/Body/" + command;
        EXPECT_EQ(request.set_text(0, (body + "/coffer_login_name").c_str(), "Cofferette"), 0);
        EXPECT_EQ(request.set_text(0, (body + "/user_login_name").c_str(), user_login_name.c_str()), 0);
        EXPECT_EQ(request.set_text(0, (body + "/local_time").c_str(), "2024-01-05T11:59:59"), 0);
        // The note is added only when given. The get_pack case of the next test passes 3000 bytes
        // here, and its record still counts as one line.
        if (!body_extra.empty()) {
            EXPECT_EQ(request.set_text(0, (body + "/note").c_str(), body_extra.c_str()), 0);
        }
        xml response;
        EXPECT_EQ(response.create(nullptr, "Envelope"), 0);
        // A nonzero code shows up in the record as an e element: ENGINE_NO_PACK is logged as 11442
        // in the expectations below.
        EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", std::to_string(code).c_str()), 0);
        EXPECT_EQ(response.set_text(0, "Envelope/Body/return/session_id", "SESSION-OF-THE-LOGIN"), 0);
        // log_request answers 0 even when nothing is written, both before a start and when the day
        // file can't be created. The tests without a start and with an unwritable day file rely on
        // this.
        EXPECT_EQ(LogModule::log_request("ControlModule", coffer, user, request, response), 0);
    }

    // The scan begins after the header, which ends in a line feed. Only whole lines that open with
    // "<log h=" are kept, so the footer line and a last line without a line feed are never
    // counted.
    static std::vector<std::string> records_of(const std::string& text) {
        std::vector<std::string> records;
        for (std::size_t start = DAY_LOG_HEADER.size(), end;
             (end = text.find('\n', start)) != std::string::npos; start = end + 1)
            if (text.compare(start, 7, "<log h=") == 0) records.push_back(text.substr(start, end - start));
        return records;
    }

    // "get_log" through the module's message step; the records of the attachment.
    std::vector<std::string> get_log(const std::string& from, const std::string& to,
                                     const std::string& coffer = "", const std::string& user = "",
                                     std::string* range = nullptr) {
        xml request;
        EXPECT_EQ(request.create(nullptr, "Envelope"), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Header/request/command", "get_log"), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Body/get_log/coffer_id", coffer.c_str()), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Body/get_log/user_id", user.c_str()), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Body/get_log/from_date", from.c_str()), 0);
        EXPECT_EQ(request.set_text(0, "Envelope/Body/get_log/to_date", to.c_str()), 0);
        xml response;
        EXPECT_EQ(response.create(nullptr, "Envelope"), 0);
        EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
        // The command is dispatched by its index in command_names, the way the control module
        // passes it on.
        EXPECT_EQ(LogModule::message(request, response, static_cast<int>(command_names::index_of("get_log"))),
                  0);
        char file[1100] = "";
        EXPECT_EQ(response.get_text(0, "Envelope/Body/attachment/file_name", file, sizeof file), 0);
        char type[16] = "";
        EXPECT_EQ(response.get_text(0, "Envelope/Body/attachment/type", type, sizeof type), 0);
        EXPECT_STREQ(type, "log");
        xml result;
        // The answer is an encrypted document file whose root is "logfile". It is removed once
        // read, so that repeated get_log calls leave no files behind.
        EXPECT_EQ(xml_load_from_encrypted_file(result, nullptr, file, "logfile", nullptr), 0);
        unlink(file);
        if (range)
            *range = xml_nodes::child_text(result.root(), "from_date") + ".." +
                     xml_nodes::child_text(result.root(), "to_date");
        std::vector<std::string> records;
        // Each log element is reduced to "command/coffer/user", the m, c and u children. That form
        // is what the tests below compare.
        for (xml::node* record : xml_nodes::children(result.root(), "log")) {
            EXPECT_EQ(xml_nodes::child(record, "s"), nullptr);  // session ids never leave
            records.push_back(xml_nodes::child_text(record, "m") + "/" + xml_nodes::child_text(record, "c") +
                              "/" + xml_nodes::child_text(record, "u"));
        }
        return records;
    }
};

TEST_F(DayLogTest, CheckValuesAgreeWithTheReferenceReading) {
    struct Case {
        std::uint64_t offset;
        const char* record;
    };
    // The offsets run from 0 up to the largest 32-bit value, and the records include an empty
    // body, non-UTF-8 bytes and escaped markup. The records contain no single quote, so each one
    // fits inside the shell's quotes.
    const Case cases[] = {
        {55, "<log h=\"0000\"><d/>2024-01-05T10:00:00Z<m/>get_pack</>"},
        {0, "<log h=\"0000\"></>"},  // empty body
        {255, "<log h=\"0000\"><t/>\xff\xfe\xfd\xfc</>"},
        {70000, "<log h=\"0000\"><t/>session &lt;x&gt; killed</>"},
        {4294967295ull, "<log h=\"0000\"><m/>login<dl/>2024-01-05T11:59:59</>"},
    };
    std::string arguments;
    std::string expected;
    for (const Case& c : cases) {
        arguments += " " + std::to_string(c.offset) + " '" + c.record + "'";
        expected += log_record_checksum(c.offset, log_record_body(c.record)) + "\n";
        std::string stamped = c.record;
        // Stamping writes the check value into the "0000" placeholder. The stamped record
        // validates at its own offset and fails one byte later, which shows that the offset is
        // part of the check value.
        ASSERT_TRUE(log_record_stamp(stamped, c.offset));
        EXPECT_TRUE(log_record_is_valid(stamped, c.offset));
        EXPECT_FALSE(log_record_is_valid(stamped, c.offset + 1));
    }
    // The reference must print exactly the check values computed here, one per line and in case
    // order.
    const auto reference = run_command("python3 '" + reference_script() + "' sum" + arguments);
    ASSERT_EQ(reference.exit_code, 0);
    EXPECT_EQ(reference.output, expected);
}

TEST_F(DayLogTest, RecordsOfARunCheckAndCarryTheirFields) {
    ASSERT_EQ(LogModule::init(), 0);
    log("login");
    log("delete_pack", ENGINE_NO_PACK);
    // None of these commands leaves a record: of the eleven calls here, only four records are
    // found.
    for (const char* skipped : {"ping", "get_todays_statistics", "get_server_status", "get_process_list",
                                "get_active_users", "backup_init", "backup_file"})
        log(skipped);
    // A free-text record is formatted printf-style. It has no session, request date or command, as
    // the third record shows.
    ASSERT_EQ(LogModule::log_message("ControlModule", "C0000001-00", "U0000002", "session %s killed", "abc="),
              0);
    g_now = at("2024-01-05T10:00:01Z");
    // A second later the clock moves, yet day_file(g_now) is still the same day's file.
    log("get_pack", 0, "C0000001-00", "U0000001", std::string(3000, 'x'));

    const std::string text = read_file(day_file(g_now));
    ASSERT_EQ(text.substr(0, DAY_LOG_HEADER.size()), DAY_LOG_HEADER);
    const auto records = records_of(text);
    ASSERT_EQ(records.size(), 4u);
    // The first record lies at the footer's former place, offset 55.
    EXPECT_EQ(DAY_LOG_HEADER.size(), 55u);
    EXPECT_TRUE(log_record_is_valid(records[0], 55));
    // Cutting the first 14 bytes skips the opening tag `<log h="xxxx">` with its four-character
    // check value. That value depends on the offset, so it is compared only through
    // log_record_is_valid.
    EXPECT_EQ(records[0].substr(14),
              "<d/>2024-01-05T10:00:00Z<s/>SESSION-OF-THE-LOGIN<c/>C0000001-00<u/>U0000001"
              "<ds/>2024-01-05T09:59:59Z<m/>login<dl/>2024-01-05T11:59:59</>");
    // A failed command additionally carries its error code and the coffer and user login names
    // taken from the request body.
    EXPECT_EQ(records[1].substr(14),
              "<d/>2024-01-05T10:00:00Z<s/>SESSION-OF-THE-REQUEST<c/>C0000001-00<u/>U0000001<e/>11442"
              "<ds/>2024-01-05T09:59:59Z<m/>delete_pack<cl/>Cofferette<ul/>anna</>");
    EXPECT_EQ(records[2].substr(14),
              "<d/>2024-01-05T10:00:00Z<c/>C0000001-00<u/>U0000002<t/>session abc= killed</>");
    EXPECT_EQ(text.substr(text.size() - DAY_LOG_FOOTER.size()), DAY_LOG_FOOTER);

    // Standard error is merged into the output so that a failure message appears with the
    // assertion. Four line feeds mean four sound records.
    const auto reference =
        run_command("python3 '" + reference_script() + "' check '" + day_file(g_now) + "' 2>&1");
    EXPECT_EQ(reference.exit_code, 0) << reference.output;
    EXPECT_EQ(std::count(reference.output.begin(), reference.output.end(), '\n'), 4) << reference.output;
}

// A login name is logged cut to its 16 bytes on a whole character: the record never holds
// half of one.
TEST_F(DayLogTest, LoginNamesAreCutOnAWholeCharacter) {
    struct Case {
        const char* given;
        const char* logged;
    };
    // The limit is 16 bytes. The first case is 14 letters plus a 2-byte character, exactly 16, and
    // is kept. The others reach 17 bytes: 15 letters plus 2 bytes, 14 plus 3, 13 plus 4. Each is
    // cut back to its letters, not at byte 16.
    const Case cases[] = {
        {"abcdefghijklmn\xC5\x91", "abcdefghijklmn\xC5\x91"},  // ends at the limit: kept whole
        {"abcdefghijklmno\xC3\xA9", "abcdefghijklmno"},        // two bytes across it
        {"abcdefghijklmn\xE2\x82\xAC", "abcdefghijklmn"},      // three bytes
        {"abcdefghijklm\xF0\x9F\x98\x80", "abcdefghijklm"},    // four bytes
    };
    ASSERT_EQ(LogModule::init(), 0);
    for (const Case& c : cases) log("get_pack", 0, "C0000001-00", "U0000001", "", c.given);
    const auto records = records_of(read_file(day_file(g_now)));
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::string tail = std::string("<ul/>") + cases[i].logged + "</>";
        // Only the tail is compared, and std::min keeps substr from starting before the record if
        // the record is shorter than the tail.
        EXPECT_EQ(records[i].substr(records[i].size() - std::min(records[i].size(), tail.size())), tail)
            << cases[i].given;
    }
}

// A free-text record keeps at most 4096 bytes of its text, cut on a whole character too.
TEST_F(DayLogTest, FreeTextIsCutOnAWholeCharacter) {
    const std::string a(4094, 'a');
    struct Case {
        std::string given;
        std::string logged;
    };
    // With a holding 4094 bytes, the first case totals exactly 4096 and is kept. The others total
    // 4097 and lose the whole multi-byte character: 4095 + 2, 4094 + 3 and 4093 + 4.
    const Case cases[] = {
        {a + "\xC3\xA9", a + "\xC3\xA9"},                 // ends at the limit: kept whole
        {a + "a\xC3\xA9", a + "a"},                       // two bytes across it
        {a + "\xE2\x82\xAC", a},                          // three bytes
        {a.substr(1) + "\xF0\x9F\x98\x80", a.substr(1)},  // four bytes
    };
    ASSERT_EQ(LogModule::init(), 0);
    for (const Case& c : cases)
        ASSERT_EQ(LogModule::log_message("Test", "C0000001-00", "", "%s", c.given.c_str()), 0);
    const auto records = records_of(read_file(day_file(g_now)));
    ASSERT_EQ(records.size(), std::size(cases));
    for (std::size_t i = 0; i < records.size(); ++i) {
        const std::size_t at = records[i].find("<t/>");
        ASSERT_NE(at, std::string::npos) << records[i];
        const std::string logged = records[i].substr(at + 4);
        // The texts are long: a failure shows how the record ends.
        EXPECT_TRUE(logged == cases[i].logged + "</>")
            << "case " << i << ": " << logged.size() << " bytes ending in "
            << testing::PrintToString(logged.substr(logged.size() - std::min<std::size_t>(logged.size(), 8)));
    }
}

TEST_F(DayLogTest, DamagedDayFilesAreCutBackToTheirLastSoundRecord) {
    ASSERT_EQ(LogModule::init(), 0);
    log("login");
    log("get_pack");
    log("delete_pack");
    const std::string good = read_file(day_file(g_now));
    const auto records = records_of(good);
    ASSERT_EQ(records.size(), 3u);
    // These are the end offsets of the three records, each with its line feed. A repair may keep
    // only a prefix that ends at one of them, or the header alone.
    const std::size_t end1 = DAY_LOG_HEADER.size() + records[0].size() + 1;
    const std::size_t end2 = end1 + records[1].size() + 1;
    const std::size_t end3 = end2 + records[2].size() + 1;
    const std::string header(DAY_LOG_HEADER);

    auto flip = [&](std::size_t at) {
        std::string damaged = good;
        // Toggling the lowest bit changes one byte without changing the file's length.
        damaged[at] ^= 0x01;
        return damaged;
    };
    struct Case {
        const char* name;
        std::string text;
        std::string repaired;  // what is written back; empty: nothing is
    };
    // A sound file is written back without its footer. A bad record and everything after it are
    // dropped, and shifting the first record by one byte breaks its offset-bound check value. When
    // the declaration or root line can't be trusted, nothing is kept and the file is removed.
    const std::vector<Case> cases = {
        {"sound file", good, good.substr(0, end3)},
        {"footer missing", good.substr(0, end3), good.substr(0, end3)},
        {"cut inside the second record", good.substr(0, end1 + 20), good.substr(0, end1)},
        {"cut before the second record's line feed", good.substr(0, end2 - 1), good.substr(0, end1)},
        {"a byte of the second record's body changed", flip(end1 + 30), good.substr(0, end1)},
        {"the second record's check value changed", flip(end1 + 9), good.substr(0, end1)},
        {"first record moved by a byte", header + " " + good.substr(header.size()), header},
        {"record start damaged", header + "<lag" + good.substr(header.size() + 4), header},
        {"no records, no footer", header, header},
        {"declaration missing", good.substr(header.find('\n') + 1), ""},
        {"root line missing", good.substr(0, header.find('\n') + 1) + good.substr(header.size()), ""},
        {"declaration ends too late", "<?xml " + std::string(130, ' ') + "?>\n<logfile>\n", ""},
        {"empty file", "", ""},
        {"record without end", header + "<log h=\"0000\"><t/>" + std::string(9000, 'x'), header},
    };
    std::string checked;
    int n = 0;
    for (const Case& c : cases) {
        // The names follow the day file pattern for a day before the clock's.
        const std::string file = path("log") + "/c" + std::to_string(n++) + "-20240104-00.log";
        write_file(file, c.text);
        // repair_log_file answers 0 when a prefix is kept and 1 when the file is deleted.
        EXPECT_EQ(LogModule::repair_log_file(file), c.repaired.empty() ? 1 : 0) << c.name;
        if (c.repaired.empty()) {
            EXPECT_FALSE(std::filesystem::exists(file)) << c.name;
        } else {
            EXPECT_EQ(read_file(file), c.repaired) << c.name;
            // A repaired file takes further records where it ended, and still checks.
            ASSERT_EQ(LogModule::append_log_record(file, "<log h=\"0000\"><m/>after</>"), 0);
            checked += " '" + file + "'";
        }
    }
    const auto reference = run_command("python3 '" + reference_script() + "' check" + checked + " 2>&1");
    EXPECT_EQ(reference.exit_code, 0) << reference.output;
}

// The day file stays open between records; whatever happens to it in between, every record
// lands in the file at the path, where its check value says it lies.
TEST_F(DayLogTest, RecordsFollowTheDayFileWhateverHappensToItBetweenThem) {
    ASSERT_EQ(LogModule::init(), 0);
    const std::string file = day_file(g_now);
    struct Step {
        const char* name;
        std::function<void()> between;
        std::size_t records;  // in the file after the record that follows
    };
    // The expected counts follow the file at its path. Removing it starts over with one record.
    // The renamed copy brings its own record, so the total is 3. Truncating in place keeps the
    // records and loses only the footer, which the next record puts back.
    const std::vector<Step> steps = {
        {"nothing", [] {}, 2},
        {"taken away", [&] { std::filesystem::remove(file); }, 1},
        {"replaced by a copy with a record more",
         [&] {
             const std::string text = read_file(file);
             std::string extra = "<log h=\"0000\"><m/>outside</>";
             // The outside record is stamped for the footer's offset, because that is where a
             // record goes in a file that ends in a footer.
             const std::uint64_t at = text.size() - DAY_LOG_FOOTER.size();
             ASSERT_TRUE(log_record_stamp(extra, at));
             // The copy is written beside the file and renamed over it, so the path names a new
             // file while the module may still hold the old one open.
             write_file(file + ".new", text.substr(0, at) + extra + "\n" + std::string(DAY_LOG_FOOTER));
             std::filesystem::rename(file + ".new", file);
         },
         3},
        {"footer cut off in place",
         [&] {
             std::filesystem::resize_file(file, std::filesystem::file_size(file) - DAY_LOG_FOOTER.size());
         },
         4},
    };
    log("login");
    for (const Step& step : steps) {
        step.between();
        log("get_pack");
        const std::string text = read_file(file);
        EXPECT_EQ(records_of(text).size(), step.records) << step.name;
        EXPECT_EQ(text.substr(text.size() - DAY_LOG_FOOTER.size()), DAY_LOG_FOOTER) << step.name;
        // Each state is checked by the reference too, so every record lies where its check value
        // says it does.
        const auto reference = run_command("python3 '" + reference_script() + "' check '" + file + "' 2>&1");
        EXPECT_EQ(reference.exit_code, 0) << step.name << ": " << reference.output;
    }
}

TEST_F(DayLogTest, ANewDayStartsANewFileAndBackupsFollowTheHalfHour) {
    ASSERT_EQ(LogModule::init(), 0);
    const Timestamp day1 = g_now;
    log("get_pack");
    // No backup exists at the first record of a run.
    EXPECT_FALSE(std::filesystem::exists(day_file(day1) + ".backup"));
    g_now = at("2024-01-05T10:29:59Z");
    log("get_pack");
    EXPECT_FALSE(std::filesystem::exists(day_file(day1) + ".backup"));
    // Just past 10:30 a backup is taken, and it matches the day file byte for byte at that moment.
    g_now = at("2024-01-05T10:30:01Z");
    log("rename_pack");
    EXPECT_EQ(read_file(day_file(day1) + ".backup"), read_file(day_file(day1)));
    g_now = at("2024-01-05T10:45:00Z");  // the next one half an hour after that
    log("move_pack");
    // No new backup is taken at 10:45, so the day file has grown past its backup.
    EXPECT_NE(read_file(day_file(day1) + ".backup"), read_file(day_file(day1)));

    // The first record after midnight removes the previous day's file and starts a new one. The
    // new file holds nothing but header, one record and footer.
    g_now = at("2024-01-06T00:00:01Z");
    log("get_pack");
    EXPECT_FALSE(std::filesystem::exists(day_file(day1)));
    const std::string text = read_file(day_file(g_now));
    EXPECT_EQ(records_of(text).size(), 1u);
    EXPECT_EQ(text.size(), DAY_LOG_HEADER.size() + records_of(text)[0].size() + 1 + DAY_LOG_FOOTER.size());
    // This pins the exact name that day_file_name gives for that date with the extension passed
    // in.
    EXPECT_EQ(day_file_name(at("2024-01-05T00:00:00Z"), ".log"), "4w6-20240105-00.log");

    // Ending the module removes the current day's file as well.
    LogModule::end();
    EXPECT_FALSE(std::filesystem::exists(day_file(g_now)));
}

TEST_F(DayLogTest, StartClearsEarlierDayFilesAndLeavesLinksAlone) {
    const std::string folder = path("log");
    const std::string outside = path("outside.log");
    write_file(outside, "not ours");
    write_file(folder + "/aaa-20240101-00.log", std::string(DAY_LOG_HEADER));
    write_file(folder + "/aaa-20240101-00.log.backup", std::string(DAY_LOG_HEADER) + "garbage");
    // A backup whose day file is gone is cleared just the same.
    write_file(folder + "/bbb-20240102-00.log.backup", std::string(DAY_LOG_HEADER));  // its day file is gone
    write_file(folder + "/ccc-20240103-00.log.store", "");
    write_file(folder + "/ccc-20240103-00.log", "x");
    write_file(folder + "/notes.txt", "kept");
    // The link has a day file's name but points outside the folder. It must stay, and its target
    // must stay unread and unchanged.
    ASSERT_EQ(symlink(outside.c_str(), (folder + "/lnk-20240104-00.log").c_str()), 0);

    ASSERT_EQ(LogModule::init(), 0);
    std::vector<std::string> left;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        left.push_back(entry.path().filename().string());
    std::sort(left.begin(), left.end());
    // What remains is today's trace file, the .store file, the link and the unrelated notes. The
    // ccc day file next to the .store file is cleared nonetheless.
    EXPECT_EQ(left,
              (std::vector<std::string>{day_file_name(g_now, TRACE_EXTENSION), "ccc-20240103-00.log.store",
                                        "lnk-20240104-00.log", "notes.txt"}));
    EXPECT_EQ(read_file(outside), "not ours");
}

TEST_F(DayLogTest, AFolderThatCannotBeListedFailsTheStart) {
    std::filesystem::remove_all(path("log"));
    // A plain file stands at the folder's path. The start fails with 1 and leaves tracing off.
    write_file(path("log"), "a file, not a folder");
    EXPECT_EQ(LogModule::init(), 1);
    EXPECT_FALSE(trace_enabled());
}

TEST_F(DayLogTest, ADayFileThatCannotBeWrittenIsTriedAgainWithTheNextRecord) {
    ASSERT_EQ(LogModule::init(), 0);
    const std::string file = day_file(g_now);
    // Something that is not a file stands where the day file goes.
    std::filesystem::create_directory(file);
    set_last_error(4711);
    log("get_pack");
    // The failed write must not overwrite the error value the caller had set.
    EXPECT_EQ(get_last_error(), 4711);  // the caller's error is left as it was
    bool traced = false;
    // The failure may be found either in the in-memory trace lines or in the trace file in the log
    // folder, so both are searched.
    for (const std::string& line : trace_ring_lines())
        traced |= line.find("Can't create file") != std::string::npos;
    for (const auto& entry : std::filesystem::directory_iterator(path("log")))
        if (entry.path().extension() == TRACE_EXTENSION)
            traced |= read_file(entry.path()).find("Can't open file " + file) != std::string::npos;
    EXPECT_TRUE(traced);

    // Once the directory is gone, the next record creates the file. Only that record is in it: the
    // one that failed is not written later.
    std::filesystem::remove(file);
    log("rename_pack");
    const auto records = records_of(read_file(file));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_NE(records[0].find("<m/>rename_pack"), std::string::npos);
}

TEST_F(DayLogTest, GetLogAnswersTodaysRecordsForTheRangeAndFilter) {
    ASSERT_EQ(LogModule::init(), 0);
    log("get_pack", 0, "C1", "U1");
    log("new_pack", 0, "C1", "U2");
    log("move_pack", 0, "C2", "U1");
    const std::vector<std::string> all = {"get_pack/C1/U1", "new_pack/C1/U2", "move_pack/C2/U1"};
    std::string range;

    // Empty dates mean today at both ends. Dates in the answer are cut to the start of their day.
    EXPECT_EQ(get_log("", "", "", "", &range), all);
    EXPECT_EQ(range, "2024-01-05T00:00:00Z..2024-01-05T00:00:00Z");
    EXPECT_EQ(get_log("2024-01-02T08:00:00Z", "", "", "", &range), all);
    EXPECT_EQ(range, "2024-01-02T00:00:00Z..2024-01-05T00:00:00Z");
    // A start date after today is brought back to today, and a later time on today's date still
    // covers today.
    EXPECT_EQ(get_log("2024-01-09T00:00:00Z", "2024-01-05T12:00:00Z", "", "", &range), all);
    EXPECT_EQ(range, "2024-01-05T00:00:00Z..2024-01-05T00:00:00Z");
    // A range that ends before today finds no file and answers no records.
    EXPECT_EQ(get_log("2024-01-01T00:00:00Z", "2024-01-04T00:00:00Z"), std::vector<std::string>{});
    EXPECT_EQ(get_log("", "", "C1"), (std::vector<std::string>{"get_pack/C1/U1", "new_pack/C1/U2"}));
    EXPECT_EQ(get_log("", "", "C1", "U2"), (std::vector<std::string>{"new_pack/C1/U2"}));
    EXPECT_EQ(get_log("", "", "", "U1"), (std::vector<std::string>{"get_pack/C1/U1", "move_pack/C2/U1"}));
    // A coffer id made of quotes and brackets matches no record.
    EXPECT_EQ(get_log("", "", "C1']|//*["), std::vector<std::string>{});
}

TEST_F(DayLogTest, GetLogWalksOnlyTheDaysWhoseFilesCanExist) {
    ASSERT_EQ(LogModule::init(), 0);
    log("get_pack");
    const Timestamp day1 = g_now;
    // A file of a day long gone, which no run of the engine leaves behind.
    const std::string stray = day_file(at("2023-12-20T00:00:00Z"));
    write_file(stray, std::string(DAY_LOG_HEADER));

    // Past midnight, before any record of the new day: the old day file is removed.
    g_now = at("2024-01-06T08:00:00Z");
    // Even from the earliest date, the answer is empty. The lookup removes yesterday's file, now
    // past midnight, and never reaches the stray day file.
    EXPECT_EQ(get_log("1601-01-01T00:00:00Z", ""), std::vector<std::string>{});
    EXPECT_FALSE(std::filesystem::exists(day_file(day1)));
    EXPECT_TRUE(std::filesystem::exists(stray));

    log("get_pack");  // the new day starts cleanly
    EXPECT_EQ(get_log("", ""), (std::vector<std::string>{"get_pack/C0000001-00/U0000001"}));
}

// An empty folder from the provider makes the module use the current folder.
std::string no_folder() {
    return {};
}

// The engine's current folder for the length of a test; the module ends before it goes
// back, so no day file is looked for in the wrong folder.
class InFolder {
public:
    // The previous folder is taken before the change, so the destructor can go back to it.
    explicit InFolder(const std::string& folder) : previous_(std::filesystem::current_path()) {
        std::filesystem::current_path(folder);
    }
    // Ending the module before going back means its day file is removed from the folder where it
    // was written.
    ~InFolder() {
        LogModule::end();
        std::filesystem::current_path(previous_);
    }

private:
    std::filesystem::path previous_;
};

TEST_F(DayLogTest, WithNoFolderConfiguredTheDayLogIsInTheCurrentFolder) {
    const std::string work = path("work");
    std::filesystem::create_directory(work);
    // This one has the full name form, so the start clears it as a day file of an earlier run.
    write_file(work + "/aaa-20240101-00.log", std::string(DAY_LOG_HEADER));  // of an earlier run
    write_file(work + "/notes.txt", "kept");
    // A user's own files that merely end like day files are not ours.
    write_file(work + "/notes-00.log", "kept");
    write_file(work + "/notes-00.log.backup", "kept too");
    write_file(work + "/abc-2024010-00.log", "kept");
    write_file(work + "/report-00.log.store", "");
    write_file(work + "/report-00.log", "kept");
    set_log_folder_provider(&no_folder);
    // InFolder is declared after the provider is set, so it ends the module before the fixture's
    // TearDown runs.
    InFolder in_work(work);

    ASSERT_EQ(LogModule::init(), 0);
    EXPECT_FALSE(std::filesystem::exists(work + "/aaa-20240101-00.log"));
    log("get_pack");
    const std::string file = work + "/" + day_file_name(g_now, DAY_LOG_EXTENSION);
    EXPECT_EQ(records_of(read_file(file)).size(), 1u);
    EXPECT_EQ(get_log("", ""), (std::vector<std::string>{"get_pack/C0000001-00/U0000001"}));
    LogModule::end();
    EXPECT_FALSE(std::filesystem::exists(file));
    EXPECT_EQ(read_file(work + "/notes.txt"), "kept");
    for (const char* name : {"notes-00.log", "abc-2024010-00.log", "report-00.log"})
        EXPECT_EQ(read_file(work + "/" + name), "kept") << name;
    EXPECT_EQ(read_file(work + "/notes-00.log.backup"), "kept too");
}

TEST_F(DayLogTest, WithoutAStartNothingIsWritten) {
    // Without init no file is created.
    log("get_pack");
    EXPECT_FALSE(std::filesystem::exists(day_file(g_now)));
}

}  // namespace
