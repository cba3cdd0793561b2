// The exchange files end to end: engine_call writes the request file, a registered engine
// entry answers through Message, and the response comes back into the client's document.
#include "client/engine_call.h"
#include "core/background_close.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
#include "engine/message.h"
#include "engine/request_file.h"
#include "tests/support/file_limit.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::read_file;
using testsupport::write_file;

std::string g_request_bytes;  // what the engine side saw in the request file
std::string g_raw_response;   // what the engine side writes instead of a real response

std::string text_at(xml& doc, const char* path) {
    char buffer[256];
    return doc.get_text(0, path, buffer, sizeof buffer) ? "<missing>" : buffer;
}

// Parses the request and answers with its command and code 0.
int echo_entry(const Message::Files& files) {
    xml request;
    if (Message::get_request(files, request)) return fail(ERR_BAD_DATA);
    xml response;
    EXPECT_EQ(response.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(response.set_text(0, "Envelope/Header/response/command",
                                text_at(request, "Envelope/Header/request/command").c_str()),
              0);
    EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
    return Message::send_response(files, response);
}

// Keeps the raw request bytes and writes g_raw_response as the response file.
int raw_entry(const Message::Files& files) {
    char header[241];
    std::size_t length = 0;
    std::string body(static_cast<std::size_t>(Message::request_bytes_left(files)), '\0');
    std::size_t got = 0;
    if (Message::read_header(files, header, sizeof header, &length) ||
        Message::read(files, body.data(), body.size(), &got))
        return 1;
    body.resize(got);
    g_request_bytes = std::string(header, length) + body;
    return Message::write(files, g_raw_response.data(), g_raw_response.size());
}

int failing_entry(const Message::Files&) {
    return fail(ERR_BAD_DATA);
}

int g_entry_runs = 0;
int counting_entry(const Message::Files& files) {
    ++g_entry_runs;
    return echo_entry(files);
}

std::vector<int> g_bar;
void record_bar(int percent) {
    g_bar.push_back(percent);
}

class EngineCallTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        trace_init();
        g_bar.clear();
        g_request_bytes.clear();
        g_raw_response.clear();
    }
    void TearDown() override {
        set_message_entry(nullptr);
        ui_hooks().status_progress = nullptr;
        EXPECT_TRUE(std::filesystem::is_empty(path("tmp"))) << "an exchange file was left behind";
        TempDirTest::TearDown();
    }

    static void make_request(xml& doc, const char* command) {
        EXPECT_EQ(doc.create(nullptr, "Envelope"), 0);
        EXPECT_EQ(doc.set_text(0, "Envelope/Header/request/command", command), 0);
    }
};

std::string framed(const std::string& envelope) {
    return request_file::request_header(envelope.size()) + envelope;
}

TEST_F(EngineCallTest, RequestFileIsHeaderAndPrettyEnvelope) {
    set_message_entry(&raw_entry);
    xml request;
    make_request(request, "ping");
    std::string envelope;
    EXPECT_EQ(request.to_string(0, nullptr, envelope, xml::TEXT_PRETTY), 0);
    g_raw_response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nEnvelope-Length: 0\r\n\r\n";
    xml response;
    EXPECT_EQ(engine_call(request, response, nullptr), 1);  // an empty envelope answers nothing

    EXPECT_EQ(g_request_bytes, "POST * HTTP/1.1\r\nEnvelope-Length: " + std::to_string(envelope.size()) +
                                   "\r\nContent-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" +
                                   envelope);
    EXPECT_EQ(envelope.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n", 0), 0u);
}

TEST_F(EngineCallTest, EchoRoundTripAndProgressEvents) {
    set_message_entry(&echo_entry);
    ui_hooks().status_progress = &record_bar;
    xml request;
    make_request(request, "hello");
    EXPECT_EQ(request.set_text(0, "Envelope/Body/attachment/size", "1000"), 0);
    std::string envelope;
    EXPECT_EQ(request.to_string(0, nullptr, envelope, xml::TEXT_PRETTY), 0);
    xml response;
    testsupport::ProgressRecorder recorder;
    recorder.cancel_always();  // a cancel answer must not change the exchange
    EXPECT_EQ(engine_call(request, response, testsupport::ProgressRecorder::callback()), 0);
    EXPECT_EQ(text_at(response, "Envelope/Header/response/command"), "hello");
    EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "0");

    std::string answer;
    EXPECT_EQ(response.to_string(0, nullptr, answer, xml::TEXT_PRETTY), 0);
    const int64_t sent = static_cast<int64_t>(envelope.size()) + 1000 + 256;
    const int64_t received = static_cast<int64_t>(answer.size());
    const std::vector<testsupport::ProgressRecord> expected = {
        {11, std::nullopt, sent},     {27, std::nullopt, sent},     {13, std::nullopt, -1},
        {15, std::nullopt, received}, {27, std::nullopt, received}, {17, std::nullopt, -1}};
    EXPECT_EQ(recorder.records(), expected);
    EXPECT_EQ(g_bar, (std::vector<int>{0, 10, 20, 30, 50, 60, 70, 80, 90, 100, 0}));
}

TEST_F(EngineCallTest, ClientReadsResponseHeaderInAnyCase) {
    set_message_entry(&raw_entry);
    const std::string envelope = "<Envelope><Body><return><code>0</code></return></Body></Envelope>";
    g_raw_response =
        "http/1.1 200 ok\r\ncontent-length: 1\r\nENVELOPE-length:" + std::to_string(envelope.size()) +
        "\r\n\r\n" + envelope + "trailing bytes that are not the envelope";
    xml request, response;
    make_request(request, "x");
    EXPECT_EQ(engine_call(request, response, nullptr), 0);
    EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "0");
}

TEST_F(EngineCallTest, MissingAnswerIsAFailureForTheClient) {
    struct Case {
        MessageEntry entry;
        std::string raw;
        int code;
    };
    const std::string body = "<Envelope><Body/></Envelope>";
    const Case cases[] = {
        {&failing_entry, "", ERR_BAD_DATA},               // engine wrote nothing
        {&raw_entry, "", ERR_COMMUNICATION_2},            // empty file, no error set
        {&raw_entry, framed(body), ERR_COMMUNICATION_2},  // an envelope without a code
        {&raw_entry, "HTTP/1.1 200 OK\r\nEnvelope-Length: 99999\r\n\r\n<Envelope/>", ERR_BAD_HTTP_HEADER},
        {&raw_entry, "HTTP/1.1 200 OK\r\nEnvelope-Length: -5\r\n\r\n", ERR_COMMUNICATION_2},
        {&raw_entry, "HTTP/1.1 200 OK\r\nEnvelope-Length: 99999999999999999999\r\n\r\n", ERR_COMMUNICATION_2},
    };
    for (const Case& c : cases) {
        set_message_entry(c.entry);
        g_raw_response = c.raw;
        xml request, response;
        make_request(request, "x");
        set_last_error(0);
        EXPECT_EQ(engine_call(request, response, nullptr), 1) << c.raw;
        EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), std::to_string(c.code)) << c.raw;
        EXPECT_EQ(get_last_error(), c.code) << c.raw;
    }
}

TEST_F(EngineCallTest, ExchangeFilesGoEvenWhenTheTempFolderIsGone) {
    set_message_entry(&counting_entry);
    g_entry_runs = 0;
    setenv("COFFERETTE_TMP_DIR", path("missing/below").c_str(), 1);  // cannot be created
    std::string name;
    ASSERT_EQ(make_temp_file_name(name), 1);
    const int naming_error = get_last_error();
    xml request, response;
    make_request(request, "x");
    EXPECT_EQ(engine_call(request, response, nullptr), 1);
    // Without a request file the engine is not asked; the client reads why.
    EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), std::to_string(naming_error));
    EXPECT_EQ(get_last_error(), naming_error);
    EXPECT_EQ(g_entry_runs, 0);
    setenv("COFFERETTE_TMP_DIR", path("tmp").c_str(), 1);
}

// A request file cut short must never reach the engine: the client reads the write's own
// failure, not a complaint about the half-written request.
TEST_F(EngineCallTest, FullDiskGivesTheWriteErrorAndTheEngineNeverRuns) {
    set_message_entry(&counting_entry);
    struct Case {
        long limit;
        const char* what;
    };
    const Case cases[] = {
        {30, "header cut short"},
        {4096, "envelope cut short"},
    };
    for (const Case& c : cases) {
        const int code = testsupport::last_error_with_file_limit(c.limit, [] {
            g_entry_runs = 0;
            xml request, response;
            make_request(request, "x");
            if (request.set_text(0, "Envelope/Body/x/data", std::string(20000, 'd').c_str())) return 1;
            if (engine_call(request, response, nullptr) == 0) set_last_error(-3);
            // The child reports the code the client reads, or -2 when the engine saw the request or
            // the response disagrees with the last error.
            const std::string text = text_at(response, "Envelope/Body/return/code");
            if (g_entry_runs != 0 || text != std::to_string(get_last_error())) set_last_error(-2);
            return 1;
        });
        EXPECT_EQ(code, ERR_WRITE) << c.what;
    }
    // Nothing is left of either file; a normal exchange still works afterwards.
    EXPECT_TRUE(std::filesystem::is_empty(path("tmp")));
    xml request, response;
    make_request(request, "x");
    EXPECT_EQ(engine_call(request, response, nullptr), 0);
    EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "0");
    EXPECT_EQ(g_entry_runs, 1);
}

// The exchange files of the process: open descriptors on files of the temporary folder.
std::vector<int> exchange_descriptors(const std::string& folder) {
    std::vector<int> found;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code error;
        const std::string target = std::filesystem::read_symlink(entry.path(), error).string();
        if (!error && target.rfind(folder + "/", 0) == 0) found.push_back(std::stoi(entry.path().filename()));
    }
    return found;
}

// One pair of files serves exchange after exchange: no file is made per request, and each
// envelope is written over the last one: a shorter request after a longer one reaches the
// engine without the longer one's tail, a shorter answer comes back without it, and an
// exchange the engine does not answer never reads an earlier answer. A pair grown past its
// bound is emptied after the exchange that grew it.
TEST_F(EngineCallTest, ExchangesReuseTheirFilesAndReadOnlyTheirOwnEnvelopes) {
    const std::string answer = "<Envelope><Body><return><code>0</code></return></Body></Envelope>";
    const std::string long_answer = "<Envelope><Body><return><code>0</code><note>" +
                                    std::string(100000, 'n') + "</note></return></Body></Envelope>";
    const std::string huge_answer = "<Envelope><Body><return><code>0</code><note>" +
                                    std::string(1200000, 'h') + "</note></return></Body></Envelope>";
    const struct {
        std::size_t data;
        const std::string* response;  // none: the engine writes no answer
        std::size_t note;             // the answer's note, in bytes
        bool emptied;                 // the pair holds nothing afterwards
    } cases[] = {{50000, &long_answer, 100000, false}, {10, &answer, 0, false}, {0, &answer, 0, false},
                 {3000, &long_answer, 100000, false},  {0, nullptr, 0, false},  {0, &answer, 0, false},
                 {20, &huge_answer, 1200000, true},    {10, &answer, 0, false}};
    std::size_t descriptors = 0;
    for (const auto& c : cases) {
        set_message_entry(c.response ? &raw_entry : &failing_entry);
        g_raw_response = c.response ? framed(*c.response) : std::string();
        xml request, response;
        make_request(request, "x");
        if (c.data) {
            EXPECT_EQ(request.set_text(0, "Envelope/Body/x/data", std::string(c.data, 'd').c_str()), 0);
        }
        std::string envelope;
        EXPECT_EQ(request.to_string(0, nullptr, envelope, xml::TEXT_PRETTY), 0);
        g_request_bytes.clear();
        if (c.response) {
            EXPECT_EQ(engine_call(request, response, nullptr), 0);
            EXPECT_EQ(g_request_bytes, framed(envelope)) << c.data;
            EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "0");
            const xml_nodes::node* note = xml_nodes::at(response, "Envelope/Body/return/note");
            EXPECT_EQ(xml_nodes::text_of(note).size(), c.note) << c.data;
        } else {
            EXPECT_EQ(engine_call(request, response, nullptr), 1);
            EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), std::to_string(ERR_BAD_DATA));
        }
        // An earlier test's pair, given up at the first exchange, is closed in the background.
        background_close_drain();
        if (descriptors == 0) descriptors = testsupport::open_descriptors();
        EXPECT_EQ(testsupport::open_descriptors(), descriptors) << c.data;
        const std::vector<int> files = exchange_descriptors(path("tmp"));
        EXPECT_EQ(files.size(), 2u);
        if (!c.emptied) continue;
        for (int fd : files) {
            struct stat st {};
            EXPECT_EQ(fstat(fd, &st), 0);
            EXPECT_EQ(st.st_size, 0) << "a large envelope outlived its call";
        }
    }
}

// An exchange made while another is in flight (an event handled during a transfer) uses
// files of its own: the outer exchange, which has written its answer already, gets it back
// whole. The inner one answers 7, the outer one 0.
int g_depth = 0;
int nesting_entry(const Message::Files& files) {
    xml request;
    if (Message::get_request(files, request)) return fail(ERR_BAD_DATA);
    const bool outer = g_depth++ == 0;
    xml response;
    EXPECT_EQ(response.create(nullptr, "Envelope"), 0);
    EXPECT_EQ(response.set_text(0, "Envelope/Header/response/command",
                                text_at(request, "Envelope/Header/request/command").c_str()),
              0);
    EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", outer ? "0" : "7"), 0);
    const int sent = Message::send_response(files, response);
    if (outer) {
        xml inner, inner_response;
        EXPECT_EQ(inner.create(nullptr, "Envelope"), 0);
        EXPECT_EQ(inner.set_text(0, "Envelope/Header/request/command", "inner"), 0);
        EXPECT_EQ(engine_call(inner, inner_response, nullptr), 0);
        EXPECT_EQ(text_at(inner_response, "Envelope/Header/response/command"), "inner");
        EXPECT_EQ(text_at(inner_response, "Envelope/Body/return/code"), "7");
    }
    --g_depth;
    return sent;
}

TEST_F(EngineCallTest, AnExchangeInsideAnotherHasFilesOfItsOwn) {
    set_message_entry(&nesting_entry);
    for (int round = 0; round < 2; ++round) {
        xml request, response;
        make_request(request, "outer");
        EXPECT_EQ(engine_call(request, response, nullptr), 0);
        EXPECT_EQ(text_at(response, "Envelope/Header/response/command"), "outer");
        EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "0");
    }
    background_close_drain();
    EXPECT_EQ(exchange_descriptors(path("tmp")).size(), 2u);  // the inner pair is closed
}

// A child process makes its own pair and keeps no descriptor of its parent's: it holds the
// two files of its own exchanges and nothing more, and the parent's pair still serves it.
TEST_F(EngineCallTest, AChildHoldsOnlyItsOwnExchangeFiles) {
    set_message_entry(&echo_entry);
    const auto exchange = [] {
        xml request, response;
        make_request(request, "x");
        return engine_call(request, response, nullptr) == 0 &&
               text_at(response, "Envelope/Body/return/code") == "0";
    };
    ASSERT_TRUE(exchange());
    const std::string folder = path("tmp");
    const int held = testsupport::last_error_with_file_limit(1L << 30, [&] {
        if (!exchange() || !exchange()) return fail(-2);
        return fail(static_cast<int>(exchange_descriptors(folder).size()));
    });
    EXPECT_EQ(held, 2);
    EXPECT_TRUE(exchange());
    EXPECT_EQ(exchange_descriptors(folder).size(), 2u);
}

// A temporary folder removed while the program runs is made again for the next exchange
// files, so no exchange fails until a restart.
TEST_F(EngineCallTest, ExchangeFilesAreMadeInATemporaryFolderRemovedMeanwhile) {
    set_message_entry(&echo_entry);
    std::filesystem::create_directories(path("tmp/gone"));
    ASSERT_EQ(set_temp_dir(path("tmp/gone")), 0);
    std::filesystem::remove(path("tmp/gone"));
    xml request, response;
    make_request(request, "x");
    EXPECT_EQ(engine_call(request, response, nullptr), 0) << get_last_error();
    EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "0");
    EXPECT_TRUE(std::filesystem::is_empty(path("tmp/gone")));
    ASSERT_EQ(set_temp_dir(""), 0);
    std::filesystem::remove(path("tmp/gone"));
}

}  // namespace
