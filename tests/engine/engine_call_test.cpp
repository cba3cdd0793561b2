// The exchange files end to end: engine_call writes the request file, a registered engine
// entry answers through Message, and the response comes back into the client's document.
#include "engine/engine_call.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/ui_hooks.h"
#include "engine/message.h"
#include "engine/request_file.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>
#include <utility>
#include <vector>

namespace {

using testsupport::read_file;
using testsupport::write_file;

// Filled only by raw_entry with the header and body bytes exactly as they sat in the request file.
// SetUp clears it, so each test starts empty.
std::string g_request_bytes;  // what the engine side saw in the request file
// raw_entry writes this verbatim, with no framing added, so a test can hand the client malformed,
// truncated or empty response files. An empty string leaves an empty response file.
std::string g_raw_response;   // what the engine side writes instead of a real response

// A nonzero return from get_text is taken as absence and gives the marker "<missing>". A failed
// check then prints a readable value rather than an unset buffer. Text longer than the 256-byte
// buffer cannot be returned whole.
std::string text_at(xml& doc, const char* path) {
    char buffer[256];
    return doc.get_text(0, path, buffer, sizeof buffer) ? "<missing>" : buffer;
}

// Parses the request and answers with its command and code 0.
int echo_entry() {
    xml request;
    // A request that cannot be parsed ends the entry with the result of fail(ERR_BAD_DATA), and no
    // response is written.
    if (Message::get_request(request)) return fail(ERR_BAD_DATA);
    xml response;
    // The response is a fresh envelope that copies only the request's command, plus a return code
    // of 0.
    response.create(nullptr, "Envelope");
    response.set_text(0, "Envelope/Header/response/command",
                      text_at(request, "Envelope/Header/request/command").c_str());
    response.set_text(0, "Envelope/Body/return/code", "0");
    // send_response writes the response file, and its result is the entry's result.
    return Message::send_response(response);
}

// Keeps the raw request bytes and writes g_raw_response as the response file.
int raw_entry() {
    // The header is read first, so request_bytes_left then counts only the body.
    char header[241];
    std::size_t length = 0;
    Message::read_header(header, sizeof header, &length);
    // The body buffer is sized to the bytes left in the request file after the header.
    std::string body(static_cast<std::size_t>(Message::request_bytes_left()), '\0');
    std::size_t got = 0;
    Message::read(body.data(), body.size(), &got);
    // Only the got bytes actually read are kept, so a short read cannot add trailing zeros to the
    // recorded request.
    g_request_bytes = std::string(header, length) + body.substr(0, got);
    Message::write(g_raw_response.data(), g_raw_response.size());
    // Returns 0 whatever it wrote, so the client must judge the response from the file's contents
    // alone.
    return 0;
}

// Sets the last error and writes nothing: the engine answered with no response file content at
// all.
int failing_entry() {
    return fail(ERR_BAD_DATA);
}

// Each percentage passed to the status_progress hook, in call order.
std::vector<int> g_bar;
void record_bar(int percent) {
    g_bar.push_back(percent);
}

class EngineCallTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // Error lines from get_request go to the trace file under the log folder, which
        // trace_holds searches.
        trace_init();
        g_bar.clear();
        g_request_bytes.clear();
        g_raw_response.clear();
    }
    void TearDown() override {
        // Unhooks the entry and the progress bar so a later test cannot reach this test's
        // functions.
        set_message_entry(nullptr);
        ui_hooks().status_progress = nullptr;
        // Runs after every test, so each exchange, failed or not, must remove both of its exchange
        // files from tmp.
        EXPECT_TRUE(std::filesystem::is_empty(path("tmp"))) << "an exchange file was left behind";
        TempDirTest::TearDown();
    }

    // The smallest request: an envelope holding only a command.
    static void make_request(xml& doc, const char* command) {
        doc.create(nullptr, "Envelope");
        doc.set_text(0, "Envelope/Header/request/command", command);
    }

    // Binds a crafted request file to the engine side and runs get_request on it.
    int get_request_from(const std::string& bytes, xml& request) {
        // Each call rewrites req and truncates resp, so cases that share the fixture do not see
        // each other's bytes.
        write_file(path("req"), bytes);
        const int in = open(path("req").c_str(), O_RDONLY);
        const int out = open(path("resp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // Binds the crafted files as the engine side's input and output, so get_request reads them
        // as it would a real exchange. The descriptors are closed right after.
        Message::set_files(in, out);
        const int result = Message::get_request(request);
        close(in);
        close(out);
        return result;
    }

    // Error lines go to the day's trace file in the log folder.
    bool trace_holds(const std::string& part) const {
        // Every file in the log folder is searched, since the trace file's name depends on the
        // day.
        for (const auto& entry : std::filesystem::directory_iterator(path("log")))
            if (read_file(entry.path()).find(part) != std::string::npos) return true;
        return false;
    }
};

// Prepends the well-formed request header for this envelope's length, so header checks pass and
// only the envelope is under test.
std::string framed(const std::string& envelope) {
    return request_file::request_header(envelope.size()) + envelope;
}

TEST_F(EngineCallTest, RequestFileIsHeaderAndPrettyEnvelope) {
    set_message_entry(&raw_entry);
    xml request;
    make_request(request, "ping");
    std::string envelope;
    // The last argument asks for the pretty form, which is the form engine_call writes; the
    // expected bytes are built from its size.
    request.to_string(0, nullptr, envelope, 1);
    // Both lengths are zero: an empty envelope that still lets engine_call finish.
    g_raw_response = "HTTP/1.1 200 OK\r\nContent-Length: 0\r\nEnvelope-Length: 0\r\n\r\n";
    xml response;
    EXPECT_EQ(engine_call(request, response, nullptr), 0);
    // With no attachment, both length fields equal the envelope's size.
    EXPECT_EQ(g_request_bytes, "POST * HTTP/1.1\r\nEnvelope-Length: " + std::to_string(envelope.size()) +
                                   "\r\nContent-Length: " + std::to_string(envelope.size()) + "\r\n\r\n" +
                                   envelope);
    // rfind at position 0 tests a prefix: the envelope must open with the XML declaration followed
    // by CRLF.
    EXPECT_EQ(envelope.rfind("<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n", 0), 0u);
}

TEST_F(EngineCallTest, EchoRoundTripAndProgressEvents) {
    set_message_entry(&echo_entry);
    ui_hooks().status_progress = &record_bar;
    xml request;
    make_request(request, "hello");
    // Only a size is declared; no file is attached, yet the 1000 bytes count in the sent total.
    request.set_text(0, "Envelope/Body/attachment/size", "1000");
    std::string envelope;
    request.to_string(0, nullptr, envelope, 1);
    xml response;
    testsupport::ProgressRecorder recorder;
    // Every progress event is answered with cancel, and the exchange must still complete with the
    // same records.
    recorder.cancel_always();  // a cancel answer must not change the exchange
    EXPECT_EQ(engine_call(request, response, testsupport::ProgressRecorder::callback()), 0);
    EXPECT_EQ(text_at(response, "Envelope/Header/response/command"), "hello");
    EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "0");

    std::string answer;
    response.to_string(0, nullptr, answer, 1);
    // Expected sent total: envelope size + 1000 declared attachment bytes + a fixed 256. The
    // received total is the length of the response serialised in the same pretty form.
    const int64_t sent = static_cast<int64_t>(envelope.size()) + 1000 + 256;
    const int64_t received = static_cast<int64_t>(answer.size());
    // Events without a total carry -1. All sending events come before all receiving events.
    const std::vector<testsupport::ProgressRecord> expected = {
        {11, std::nullopt, sent},     {27, std::nullopt, sent},     {13, std::nullopt, -1},
        {15, std::nullopt, received}, {27, std::nullopt, received}, {17, std::nullopt, -1}};
    EXPECT_EQ(recorder.records(), expected);
    // The bar rises from 0 to 100 in steps of ten, with no 40, and is reset to 0 at the end.
    EXPECT_EQ(g_bar, (std::vector<int>{0, 10, 20, 30, 50, 60, 70, 80, 90, 100, 0}));
}

TEST_F(EngineCallTest, ClientReadsResponseHeaderInAnyCase) {
    set_message_entry(&raw_entry);
    const std::string envelope = "<Envelope><Body><return><code>0</code></return></Body></Envelope>";
    // Names and status are in mixed case, and Content-Length is wrong. The client goes by
    // Envelope-Length, so the trailing bytes after the envelope are never parsed.
    g_raw_response =
        "http/1.1 200 ok\r\ncontent-length: 1\r\nENVELOPE-length:" + std::to_string(envelope.size()) +
        "\r\n\r\n" + envelope + "trailing bytes that are not the envelope";
    xml request, response;
    make_request(request, "x");
    // The call's result is not checked; only the parsed response matters here.
    engine_call(request, response, nullptr);
    EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "0");
}

TEST_F(EngineCallTest, MissingAnswerIsAFailureForTheClient) {
    // entry answers the call. raw is what raw_entry writes. code is the error the client must
    // report.
    struct Case {
        MessageEntry entry;
        std::string raw;
        int code;
    };
    const std::string body = "<Envelope><Body/></Envelope>";
    // An Envelope-Length longer than the file fails as a bad header. A negative or overflowing one
    // fails as bad data. An empty file fails as bad data even though no error was set.
    const Case cases[] = {
        {&failing_entry, "", ERR_BAD_DATA},        // engine wrote nothing
        {&raw_entry, "", ERR_BAD_DATA},            // empty file, no error set
        {&raw_entry, framed(body), ERR_BAD_DATA},  // an envelope without a code
        {&raw_entry, "HTTP/1.1 200 OK\r\nEnvelope-Length: 99999\r\n\r\n<Envelope/>", ERR_BAD_HTTP_HEADER},
        {&raw_entry, "HTTP/1.1 200 OK\r\nEnvelope-Length: -5\r\n\r\n", ERR_BAD_DATA},
        {&raw_entry, "HTTP/1.1 200 OK\r\nEnvelope-Length: 99999999999999999999\r\n\r\n", ERR_BAD_DATA},
    };
    for (const Case& c : cases) {
        set_message_entry(c.entry);
        g_raw_response = c.raw;
        xml request, response;
        make_request(request, "x");
        // Clears the error so that each case shows only its own call's error.
        set_last_error(0);
        // engine_call returns 0 in every case; the failure comes back as the response's return
        // code and as the last error.
        EXPECT_EQ(engine_call(request, response, nullptr), 0);
        EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), std::to_string(c.code)) << c.raw;
        EXPECT_EQ(get_last_error(), c.code) << c.raw;
    }
}

TEST_F(EngineCallTest, ExchangeFilesGoEvenWhenTheTempFolderIsGone) {
    set_message_entry(&echo_entry);
    // Two levels of the path are absent, so the temp folder named by the variable cannot be made.
    setenv("COFFERETTE_TMP_DIR", path("missing/below").c_str(), 1);  // cannot be created
    xml request, response;
    make_request(request, "x");
    EXPECT_EQ(engine_call(request, response, nullptr), 0);
    // The failure is carried in the response's code while the call itself returns 0. TearDown
    // still requires the fixture's tmp to be empty.
    EXPECT_EQ(text_at(response, "Envelope/Body/return/code"), "10104");
    // Restores the variable for later tests. The checks above are EXPECTs, not ASSERTs, so this
    // line runs even when they fail.
    setenv("COFFERETTE_TMP_DIR", path("tmp").c_str(), 1);
}

TEST_F(EngineCallTest, EngineParsesExactContentLength) {
    const std::string envelope =
        "<Envelope><Header><request><command>ping</command></request></Header></Envelope>";
    xml request;
    EXPECT_EQ(get_request_from(framed(envelope), request), 0);
    EXPECT_EQ(text_at(request, "Envelope/Header/request/command"), "ping");
    // Bytes after the announced length are not part of the envelope.
    EXPECT_EQ(get_request_from(framed(envelope) + "<junk", request), 0);
}

TEST_F(EngineCallTest, EngineRefusesBadHeadersAndEnvelopes) {
    const std::string good =
        "<Envelope><Header><request><command>ping</command></request></Header></Envelope>";
    const std::string n = std::to_string(good.size());
    struct Case {
        std::string bytes;
        int code;
        bool dump;
    };
    const Case cases[] = {
        {"POST * HTTP/1.1\r\nContent-Length: " + n + "\r\n\r\n" + good, ERR_BAD_HTTP_HEADER, true},
        {"POST * HTTP/1.1\r\nenvelope-length: " + n + "\r\nContent-Length: " + n + "\r\n\r\n" + good,
         ERR_BAD_HTTP_HEADER, true},
        {"POST * HTTP/1.1\r\nEnvelope-Length: " + n + "\r\n\r\n" + good, ERR_BAD_HTTP_HEADER, true},
        {"POST * HTTP/1.1\r\nEnvelope-Length: 1\r\nContent-Length: -1\r\n\r\n" + good, ERR_BAD_HTTP_HEADER,
         true},
        {"POST * HTTP/1.1\r\nEnvelope-Length: 1\r\nContent-Length: 4294967296\r\n\r\n" + good,
         ERR_BAD_HTTP_HEADER, true},
        {"POST * HTTP/1.1\r\nEnvelope-Length: 1\r\nContent-Length: 4000000000\r\n\r\n" + good,
         ERR_BAD_HTTP_HEADER, true},
        {"POST * HTTP/1.1\r\nEnvelope-Length: " + n + "\r\nContent-Length: " + n + "\r\n" + good, ERR_READ,
         false},
        {"POST * HTTP/1.1\r\nX: " + std::string(240, 'x') + "\r\nContent-Length: " + n + "\r\n\r\n" + good,
         ERR_READ, false},
        {"", ERR_READ, false},
        {framed("<Envelope><Header><request/></Header></Envelope>"), ERR_BAD_SOAP_ENVELOPE, true},
        {framed("<Envelope><Header><request><command><a/></command></request></Header></Envelope>"),
         ERR_BAD_SOAP_ENVELOPE, true},
        {framed("<Envelope><Header"), ERR_BAD_SOAP_ENVELOPE, true},
    };
    for (const Case& c : cases) {
        // Restarts the trace before each case. The dump check of the read-failure cases depends on
        // an earlier case's dump not being found.
        trace_end();
        trace_init();
        xml request;
        // get_request returns 1 on every refusal, and the error itself comes from get_last_error.
        EXPECT_EQ(get_request_from(c.bytes, request), 1) << c.bytes;
        EXPECT_EQ(get_last_error(), c.code) << c.bytes;
        EXPECT_TRUE(trace_holds("cannot get request")) << c.bytes;
        EXPECT_EQ(trace_holds("cannot get request (bytes read ("), c.dump) << c.bytes;
    }
}

TEST_F(EngineCallTest, DumpMasksSecrets) {
    // Both text forms: the compact one gives a text element as "<n/>text".
    for (const std::string envelope :
         {"<Envelope><Body><login><password>hunter2</password></login></Body></Envelope>",
          "<Envelope><Body><login><password/>hunter2<coffer_key/>hunter2</></></>"}) {
        trace_end();
        trace_init();
        xml request;
        EXPECT_EQ(get_request_from(framed(envelope), request), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_SOAP_ENVELOPE);
        EXPECT_TRUE(trace_holds("cannot get request (bytes read (")) << envelope;
        // The secret must not appear in the spaced-out character form searched for here.
        EXPECT_FALSE(trace_holds("  h  u  n  t  e  r")) << envelope;
    }
}

TEST_F(EngineCallTest, SendResponseFillsAttachmentSizes) {
    write_file(path("att"), std::string(1234, 'z'));
    xml response;
    // The envelope uses a namespace prefix, and the added size element must carry the same prefix.
    response.create(nullptr, "Envelope", "soap", "http://www.w3.org/2003/05/soap-envelope/");
    response.set_text(0, "Envelope/Body/attachment/file_name", path("att").c_str());
    response.set_text(0, "Envelope/Body/return/code", "0");
    const int out = open(path("resp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // There is no input descriptor: send_response only writes.
    Message::set_files(-1, out);
    EXPECT_EQ(Message::send_response(response), 0);
    close(out);
    const std::string file = read_file(path("resp"));
    // header_end gives the offset just past the response header, and nothing if no header end is
    // found.
    const auto start = request_file::header_end(file);
    ASSERT_TRUE(start);
    const std::string envelope = file.substr(*start);
    // The header must be exactly the standard response header for this envelope's length.
    EXPECT_EQ(file.substr(0, *start), request_file::response_header(envelope.size()));
    // 1234 is the attached file's byte count, filled in by send_response.
    EXPECT_NE(envelope.find("<soap:size>1234</soap:size>"), std::string::npos) << envelope;
    EXPECT_NE(envelope.find("xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope/\""), std::string::npos);
}

}  // namespace
