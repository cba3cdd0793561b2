/*
 * Tests the request framing and the failure trace. They cover the request and response headers and
 * contrast the engine's strict length parsing with the client's lenient one. They also check the
 * hex dump of an unreadable request and the masking of secret element texts before they reach the
 * trace.
 */
#include "engine/request_file.h"
#include "engine/request_dump.h"

#include <gtest/gtest.h>

using namespace request_file;

TEST(RequestFile, HeadersNameTheLengthsInOppositeOrder) {
    // The request names Envelope-Length first and the response names Content-Length first; both
    // carry the same number.
    EXPECT_EQ(request_header(123), "POST * HTTP/1.1\r\nEnvelope-Length: 123\r\nContent-Length: 123\r\n\r\n");
    EXPECT_EQ(response_header(7), "HTTP/1.1 200 OK\r\nContent-Length: 7\r\nEnvelope-Length: 7\r\n\r\n");
}

TEST(RequestFile, EngineInsistsOnExactCaseAndSaneNumbers) {
    struct Case {
        const char* header;
        bool ok;
        std::uint32_t value;
    };
    // Only the exact prefix, one space and a plain decimal within uint32 pass; 4294967295 is the
    // largest accepted, and one more is refused.
    const Case cases[] = {
        {"Content-Length: 42\r\n", true, 42},
        {"content-length: 42\r\n", false, 0},
        {"Content-Length:42\r\n", false, 0},
        {"Content-Length: -5\r\n", false, 0},
        {"Content-Length: \r\n", false, 0},
        {"Content-Length: 4294967295\r\n", true, 4294967295u},
        {"Content-Length: 4294967296\r\n", false, 0},
        {"Content-Length: 99999999999999999999999\r\n", false, 0},
    };
    for (const Case& c : cases) {
        const auto v = exact_header_value(c.header, "Content-Length: ");
        EXPECT_EQ(v.has_value(), c.ok) << c.header;
        // v is tested again after the has_value check, so a wrong result never dereferences an
        // empty optional.
        if (c.ok && v) {
            EXPECT_EQ(*v, c.value) << c.header;
        }
    }
}

TEST(RequestFile, ClientFindsLengthInAnyCase) {
    // The client ignores case and extra spaces after the colon; a missing header, a negative
    // number or one above uint32 all read as 0.
    EXPECT_EQ(loose_header_value("HTTP/1.1 200 OK\r\ncontent-length: 9\r\nenvelope-LENGTH:   17\r\n\r\n",
                                 "Envelope-Length"),
              17u);
    EXPECT_EQ(loose_header_value("HTTP/1.1 200 OK\r\n\r\n", "Envelope-Length"), 0u);
    EXPECT_EQ(loose_header_value("Envelope-Length: -3\r\n", "Envelope-Length"), 0u);
    EXPECT_EQ(loose_header_value("Envelope-Length: 123456789012\r\n", "Envelope-Length"), 0u);
}

TEST(RequestDump, ThreeCharactersAByteTwentyFiveALine) {
    std::string data(30, 'A');
    // A newline as the first byte checks the hex form: each byte takes three characters, " 0a" for
    // it and "  A" for a letter.
    data[0] = '\n';
    const std::string_view view(data);
    const std::string report = request_dump::failure_report(&view);
    // 30 bytes at 25 per line give one full line of 25 and a second of 5, wrapped in the byte
    // count and a closing parenthesis.
    std::string expected = "cannot get request (bytes read (30):\n 0a";
    for (int i = 1; i < 25; ++i) expected += "  A";
    expected += "\n";
    for (int i = 0; i < 5; ++i) expected += "  A";
    expected += ")";
    EXPECT_EQ(report, expected);
    // With no data at all, the report is the bare message with no parenthesis.
    EXPECT_EQ(request_dump::failure_report(nullptr), "cannot get request");
}

TEST(RequestDump, LargeDataStaysWithinTheReportLimit) {
    const std::string data(20000, 'x');
    const std::string_view view(data);
    const std::string report = request_dump::failure_report(&view);
    // 20000 bytes would need about 60000 dump characters; the report is cut below kReportLimit yet
    // keeps the full count and its closing parenthesis.
    EXPECT_LT(report.size(), request_dump::kReportLimit);
    EXPECT_EQ(report.back(), ')');
    EXPECT_NE(report.find("(bytes read (20000):"), std::string::npos);
}

TEST(RequestDump, SecretsAreMasked) {
    const std::string body =
        "<Envelope><Body><login><user_password>hunter2</user_password><Key>abc</Key>"
        "<name>bob</name></login></Body></Envelope>";
    const std::string masked = request_dump::mask_secrets(body);
    EXPECT_EQ(masked.find("hunter2"), std::string::npos);
    EXPECT_EQ(masked.find(">abc<"), std::string::npos);
    // Each secret character becomes one '*', so hunter2 gives seven and the masked text keeps the
    // body's length while other elements stay readable.
    EXPECT_NE(masked.find("<user_password>*******</user_password>"), std::string::npos);
    EXPECT_NE(masked.find("<name>bob</name>"), std::string::npos);
    EXPECT_EQ(masked.size(), body.size());

    // The compact form writes a text element as "<n/>text"; an empty element stays as it is.
    const std::string compact = "<login><password/>hunter2<name/>bob<key/><user_id/>U1</>";
    // The text after <password/> is masked, but <key/> directly followed by another tag has no
    // text to hide.
    EXPECT_EQ(request_dump::mask_secrets(compact),
              "<login><password/>*******<name/>bob<key/><user_id/>U1</>");
}

// A secret hides in any shape XML allows; none of it may reach the trace, while the names
// and the texts of other elements stay readable.
TEST(RequestDump, SecretsInEveryXmlShapeAreMasked) {
    const struct {
        const char* body;
        const char* kept;
    } cases[] = {
        {"<login><password><![CDATA[S3CRET]]></password><name>bob</name></login>", "<name>bob</name>"},
        {"<login><password><!-- x -->S3CRET</password><name>bob</name></login>", "<name>bob</name>"},
        {"<login><password>a<b>S3CRET</b>c</password><name>bob</name></login>", "<name>bob</name>"},
        {"<login><password kind=\"S3CRET\"/><name>bob</name></login>", "<name>bob</name>"},
        {"<login><user key='S3CRET' name=\"bob\">x</user></login>", "name=\"bob\""},
        {"<login><user password = S3CRET>x</user></login>", "<login><user password"},
        {"<login><password/><![CDATA[S3CRET]]><name/>bob</>", "<name/>bob"},
        {"<login><password/><!--c-->S3CRET<name/>bob</>", "<name/>bob"},
        {"<login><Coffer_Key>\nS3\"CR>ET</Coffer_Key><name>bob</name>", "<name>bob</name>"},
        {"<login><password attr=\"unclosed>S3CRET</password>", "<login><password"},
        {"<login><password>S3CRET", "<login><password>"},
    };
    for (const auto& c : cases) {
        const std::string body = c.body;
        const std::string masked = request_dump::mask_secrets(body);
        // Both halves of the secret are searched, so a value split by quotes or '>' like S3"CR>ET
        // fails the check if any part leaks.
        EXPECT_EQ(masked.find("S3"), std::string::npos) << body << " -> " << masked;
        EXPECT_EQ(masked.find("ET"), std::string::npos) << body << " -> " << masked;
        // kept guards against masking too much: the neighbouring name or the start of the tag must
        // survive, even when the secret element is never closed.
        EXPECT_NE(masked.find(c.kept), std::string::npos) << body << " -> " << masked;
        EXPECT_EQ(masked.size(), body.size());
    }
}

// The reader takes '<n/>text' as the text of n (the compact form), so that text is a
// secret too when n names one.
TEST(RequestDump, SecretsAfterSelfClosingTagsAreMasked) {
    const std::string body =
        "<Envelope><Body><login><password_code/>c2VjcmV0<coffer_key_stamp />s7amp"
        "<name/>bob</></></>";
    const std::string masked = request_dump::mask_secrets(body);
    EXPECT_EQ(masked.find("c2VjcmV0"), std::string::npos);
    EXPECT_EQ(masked.find("s7amp"), std::string::npos);
    // The eight characters of the text become eight stars, and the mask stops before the next '<',
    // so the following tag stays intact.
    EXPECT_NE(masked.find("<password_code/>********<"), std::string::npos);
    EXPECT_NE(masked.find("<name/>bob<"), std::string::npos);
    EXPECT_EQ(masked.size(), body.size());
}
