// The engine's end of the exchange files: crafted request files in, response files out.
#include "engine/message.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "engine/request_file.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>
#include <filesystem>
#include <string>

namespace {

using testsupport::read_file;
using testsupport::write_file;

// get_text answers nonzero when the path cannot be read; the "<missing>" marker then makes an
// absent element show up in a failed expectation. At most 256 bytes including the terminator are
// read.
std::string text_at(xml& doc, const char* path) {
    char buffer[256];
    return doc.get_text(0, path, buffer, sizeof buffer) ? "<missing>" : buffer;
}

class MessageTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // trace_holds looks for error lines in the log folder, so the trace is started for every
        // test.
        trace_init();
    }

    // Binds a crafted request file to the engine side and runs get_request on it.
    int get_request_from(const std::string& bytes, xml& request) {
        // The request file is rewritten for each call and the response file is truncated. Both
        // descriptors are closed once get_request returns, whatever its result.
        write_file(path("req"), bytes);
        const int in = open(path("req").c_str(), O_RDONLY);
        const int out = open(path("resp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        const int result = Message::get_request(Message::set_files(in, out), request);
        close(in);
        close(out);
        return result;
    }

    // Error lines go to the day's trace file in the log folder.
    bool trace_holds(const std::string& part) const {
        // Every file in the log folder is searched, so the check holds whichever trace file the
        // day's lines went to. directory_iterator throws if the folder is missing.
        for (const auto& entry : std::filesystem::directory_iterator(path("log")))
            if (read_file(entry.path()).find(part) != std::string::npos) return true;
        return false;
    }
};

// request_header is given the envelope's byte count, so the announced length always matches the
// bytes that follow.
std::string framed(const std::string& envelope) {
    return request_file::request_header(envelope.size()) + envelope;
}

TEST_F(MessageTest, EngineParsesExactContentLength) {
    const std::string envelope =
        "<Envelope><Header><request><command>ping</command></request></Header></Envelope>";
    xml request;
    EXPECT_EQ(get_request_from(framed(envelope), request), 0);
    EXPECT_EQ(text_at(request, "Envelope/Header/request/command"), "ping");
    // Bytes after the announced length are not part of the envelope.
    EXPECT_EQ(get_request_from(framed(envelope) + "<junk", request), 0);
    // An envelope longer than the first read takes is read whole.
    const std::string large =
        "<Envelope><Header><request><command>ping</command></request></Header><Body><x>" +
        std::string(200000, 'x') + "</x></Body></Envelope>";
    // The 200000 filler bytes make an envelope that cannot arrive in a single small read; the
    // command is still found, so the whole envelope was put together.
    EXPECT_EQ(get_request_from(framed(large), request), 0);
    EXPECT_EQ(text_at(request, "Envelope/Header/request/command"), "ping");
}

// A binding given the request's length reads those bytes alone: what an earlier, longer
// request left in the file after them is neither read nor taken for missing bytes.
TEST_F(MessageTest, ABindingOfAKnownLengthReadsThatRequestAlone) {
    const std::string envelope =
        "<Envelope><Header><request><command>ping</command></request></Header></Envelope>";
    const std::string request_bytes = framed(envelope);
    const std::string earlier = framed(
        "<Envelope><Header><request><command>a_longer_command</command>"
        "</request></Header><Body>" +
        std::string(300, 'b') + "</Body></Envelope>");
    ASSERT_LT(request_bytes.size(), earlier.size());
    // Two bindings of the same bytes: one gives the request's exact length and one gives a single
    // byte less.
    for (const std::size_t cut : {request_bytes.size(), request_bytes.size() - 1}) {
        SCOPED_TRACE(cut);
        // The file holds the new request followed by the rest of the earlier, longer request from
        // the same offset on, as in a file rewritten in place without truncation.
        write_file(path("req"), request_bytes + earlier.substr(request_bytes.size()));
        const int in = open(path("req").c_str(), O_RDONLY);
        const int out = open(path("resp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        xml request;
        // The third argument is the length the binding may read; without it the earlier tail would
        // lie inside the reachable bytes.
        const Message::Files files = Message::set_files(in, out, cut);
        const int result = Message::get_request(files, request);
        close(in);
        close(out);
        if (cut == request_bytes.size()) {
            EXPECT_EQ(result, 0);
            EXPECT_EQ(text_at(request, "Envelope/Header/request/command"), "ping");
            // Reading exactly the bound leaves no bytes over.
            EXPECT_EQ(Message::request_bytes_left(files), 0u);
        } else {
            // One byte short of its own length: refused, never completed from the old tail.
            EXPECT_EQ(result, 1);
            // With a cut one byte short, the header announces more than the binding allows, so the
            // request is refused as a bad header instead of the missing byte being taken from the
            // old tail.
            EXPECT_EQ(get_last_error(), ERR_BAD_HTTP_HEADER);
        }
    }
}

TEST_F(MessageTest, EngineRefusesBadHeadersAndEnvelopes) {
    const std::string good =
        "<Envelope><Header><request><command>ping</command></request></Header></Envelope>";
    // n is the decimal byte count of good, written into the hand-made headers.
    const std::string n = std::to_string(good.size());
    struct Case {
        std::string bytes;
        int code;
        bool dump;
    };
    // dump tells whether the trace must hold the "bytes read" dump. A missing or lower-case
    // Envelope-Length, a missing Content-Length and out-of-range Content-Length values are header
    // errors with a dump. A header with no empty line after it, a long header line and an empty
    // file are read errors without one. Envelopes without a command, with an element inside the
    // command, or cut short are envelope errors with a dump.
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
        // The no-dump cases come after cases that wrote a dump, so their expectations hold only if
        // each restart leaves no earlier case's lines for trace_holds to find.
        trace_end();
        trace_init();
        xml request;
        EXPECT_EQ(get_request_from(c.bytes, request), 1) << c.bytes;
        EXPECT_EQ(get_last_error(), c.code) << c.bytes;
        EXPECT_TRUE(trace_holds("cannot get request")) << c.bytes;
        EXPECT_EQ(trace_holds("cannot get request (bytes read ("), c.dump) << c.bytes;
    }
}

TEST_F(MessageTest, DumpMasksSecrets) {
    // Both text forms: the compact one gives a text element as "<n/>text".
    for (const std::string envelope :
         {"<Envelope><Body><login><password>hunter2</password></login></Body></Envelope>",
          "<Envelope><Body><login><password/>hunter2<coffer_key/>hunter2</></></>"}) {
        trace_end();
        trace_init();
        xml request;
        // Neither envelope has a request command, so both are refused and their bytes are dumped
        // to the trace.
        EXPECT_EQ(get_request_from(framed(envelope), request), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_SOAP_ENVELOPE);
        EXPECT_TRUE(trace_holds("cannot get request (bytes read (")) << envelope;
        // The dump writes bytes spaced apart, so the password text is looked for in that spaced
        // form; finding none shows it was masked in both the full and the compact text forms.
        EXPECT_FALSE(trace_holds("  h  u  n  t  e  r")) << envelope;
    }
}

// The response names only the attachment's file; send_response has to measure the 1234-byte file
// and write that size into the envelope.
TEST_F(MessageTest, SendResponseFillsAttachmentSizes) {
    write_file(path("att"), std::string(1234, 'z'));
    xml response;
    EXPECT_EQ(response.create(nullptr, "Envelope", "soap", "http://www.w3.org/2003/05/soap-envelope/"), 0);
    EXPECT_EQ(response.set_text(0, "Envelope/Body/attachment/file_name", path("att").c_str()), 0);
    EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
    const int out = open(path("resp").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    // Only a response is written here, so the request side is bound to INVALID_FILE_HANDLE.
    EXPECT_EQ(Message::send_response(Message::set_files(INVALID_FILE_HANDLE, out), response), 0);
    close(out);
    const std::string file = read_file(path("resp"));
    const auto start = request_file::header_end(file);
    ASSERT_TRUE(start);
    const std::string envelope = file.substr(*start);
    // The header is checked to be exactly what response_header gives for the envelope's byte
    // count, so the announced length matches the bytes sent.
    EXPECT_EQ(file.substr(0, *start), request_file::response_header(envelope.size()));
    EXPECT_NE(envelope.find("<soap:size>1234</soap:size>"), std::string::npos) << envelope;
    // The envelope keeps the soap namespace and prefix it was created with.
    EXPECT_NE(envelope.find("xmlns:soap=\"http://www.w3.org/2003/05/soap-envelope/\""), std::string::npos);
}

}  // namespace
