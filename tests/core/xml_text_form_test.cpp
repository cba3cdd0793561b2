// Byte-exact text forms: the pretty form with declaration, CR LF and two-blank indent, and
// the compact form with '<n/>text' and '</>'.
#include "core/xml_document.h"

#include "core/last_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Writes the whole tree from cursor 0 in the compact form, or only the element at path when one is
// given.
std::string compact_of(xml& doc, const char* path = nullptr) {
    std::string out;
    EXPECT_EQ(doc.to_string(0, path, out, xml::TEXT_COMPACT), 0);
    return out;
}

std::string pretty_of(xml& doc) {
    std::string out;
    EXPECT_EQ(doc.to_string(0, nullptr, out, xml::TEXT_PRETTY), 0);
    return out;
}

// Every pretty output starts with this declaration and its CR LF, even when nothing else is
// written.
const char* const DECL = "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\r\n";

// The compact form keeps two kinds of empty element apart: '<c/>' read as a text element stays
// '<c/>', while '<d></d>' is written '<d></>'. The pretty form writes both as an open and close
// tag pair.
TEST(XmlTextForm, ReadsAndWritesBothForms) {
    struct Case {
        const char* input;
        const char* compact;
        const char* pretty;  // without the declaration
    } cases[] = {
        {"<a><b>x</b><c/></a>", "<a><b/>x<c/></>", "<a>\r\n  <b>x</b>\r\n  <c></c>\r\n</a>\r\n"},
        {"<a b=\"1\"><c>x</c><d></d></a>", "<a b=\"1\"><c/>x<d></></>",
         "<a b=\"1\">\r\n  <c>x</c>\r\n  <d></d>\r\n</a>\r\n"},
        // Attributes in either quote; '/>' makes a text element even with attributes.
        {"<a x='1' y=\"2\"/>", "<a x=\"1\" y=\"2\"/>", "<a x=\"1\" y=\"2\"></a>\r\n"},
        // The five entities both ways; other references are kept as text.
        {"<a v=\"&quot;&apos;&lt;&gt;&amp;\">'\"&lt;&gt;&amp;&#65;</a>",
         "<a v=\"&quot;&apos;&lt;&gt;&amp;\"/>&apos;&quot;&lt;&gt;&amp;&amp;#65;",
         "<a v=\"&quot;&apos;&lt;&gt;&amp;\">&apos;&quot;&lt;&gt;&amp;&amp;#65;</a>\r\n"},
        // Prefixes on elements and attributes.
        {"<s:E xmlns:s=\"u\"><s:B><m:x m:k=\"v\">1</m:x></s:B></s:E>",
         "<s:E xmlns:s=\"u\"><s:B><m:x m:k=\"v\"/>1</></>",
         "<s:E xmlns:s=\"u\">\r\n  <s:B>\r\n    <m:x m:k=\"v\">1</m:x>\r\n  </s:B>\r\n</s:E>\r\n"},
        // Declaration and comments are skipped; a comment among children is not written.
        {"<?xml version=\"1.0\"?><!-- a > b --><a><!-- c --><b>1</b><!----></a>", "<a><b/>1</>",
         "<a>\r\n  <b>1</b>\r\n</a>\r\n"},
        // Text before and between children is dropped; the closing name is not compared.
        {"<a>hello<b/>between<c></c>after</a>", "<a><b/>between<c></></>",
         "<a>\r\n  <b>between</b>\r\n  <c></c>\r\n</a>\r\n"},
        {"<a></b>", "<a></>", "<a></a>\r\n"},
        {"<a>\r\n  <b>  </b>\r\n</a>", "<a><b/>  </>", "<a>\r\n  <b>  </b>\r\n</a>\r\n"},
    };
    for (const Case& c : cases) {
        xml doc;
        ASSERT_EQ(doc.parse(nullptr, c.input), 0) << c.input;
        EXPECT_EQ(compact_of(doc), c.compact) << c.input;
        EXPECT_EQ(pretty_of(doc), std::string(DECL) + c.pretty) << c.input;
    }
}

TEST(XmlTextForm, BothFormsReadBackToTheSameTree) {
    // The sample mixes a prefix, entities in an attribute and in text, both quote styles, a
    // self-closed element, an empty element and UTF-8 text, so each must survive both writers.
    const char* input =
        "<r xmlns:p=\"urn:x\" a=\"&amp;1\"><p:list><item id=\"1\">one &lt;1&gt;</item><item id='2'/>"
        "<item><name>x</name><empty></empty></item></p:list><t>caf\xc3\xa9</t></r>";
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, input), 0);
    std::string compact = compact_of(doc);

    xml from_compact;
    ASSERT_EQ(from_compact.parse(nullptr, compact.c_str()), 0);
    // Compact text read back and written again gives the same bytes, so the compact form is a
    // fixed point.
    EXPECT_EQ(compact_of(from_compact), compact);

    // The pretty form reads back the same, but an empty text element becomes an element
    // without children.
    xml from_pretty;
    ASSERT_EQ(from_pretty.parse(nullptr, pretty_of(doc).c_str()), 0);
    std::string expected = compact;
    // 14 is the length of '<item id="2"/>'. Pretty writes that element as an open and close pair,
    // which reads back as an element without children and is written '<item id="2"></>'.
    expected.replace(expected.find("<item id=\"2\"/>"), 14, "<item id=\"2\"></>");
    EXPECT_EQ(compact_of(from_pretty), expected);
}

TEST(XmlTextForm, ElementAtAPathAndUnopenedCursors) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<a><b><c>1</c></b></a>"), 0);
    // With a path, output starts at that element and not at the root.
    EXPECT_EQ(compact_of(doc, "a/b"), "<b><c/>1</>");

    std::string out = "stale";
    // A failing call returns 1 and sets the last error; these failures are checked only by that
    // return value and error code.
    EXPECT_EQ(doc.to_string(0, "a/zz", out, xml::TEXT_COMPACT), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    // A bracketed condition in the path is refused as a parameter, unlike a path that simply finds
    // nothing, which is bad data.
    EXPECT_EQ(doc.to_string(0, "a/b[x=1]", out, xml::TEXT_COMPACT), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(doc.to_string(40, nullptr, out, xml::TEXT_COMPACT), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);

    // Cursor 5 was never opened: writing from it succeeds with empty compact output, and the
    // pretty output is then only the declaration.
    EXPECT_EQ(doc.to_string(5, nullptr, out, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(out, "");
    EXPECT_EQ(doc.to_string(5, nullptr, out, xml::TEXT_PRETTY), 0);
    EXPECT_EQ(out, DECL);
}

TEST(XmlTextForm, ToBufferNeedsRoomForTheTerminator) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<a><b>xy</b></a>"), 0);
    const std::string text = "<a><b/>xy</>";
    char buffer[64];
    std::memset(buffer, '#', sizeof buffer);
    // The size given must count the terminator, so the exact text length is one short; the call
    // fails before writing anything, as the untouched '#' shows.
    EXPECT_EQ(doc.to_buffer(0, nullptr, buffer, text.size(), 0), 1);
    EXPECT_EQ(get_last_error(), ERR_BUFFER_LENGTH);
    EXPECT_EQ(buffer[0], '#');  // nothing written
    // With flags 0, to_buffer writes the compact form.
    EXPECT_EQ(doc.to_buffer(0, nullptr, buffer, text.size() + 1, 0), 0);
    EXPECT_EQ(std::string(buffer), text);
    EXPECT_EQ(doc.to_buffer(0, nullptr, nullptr, 10, 0), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

TEST(XmlTextForm, CreatedRootWithPrefixDeclaresItsNamespace) {
    xml doc;
    unsigned short cursor = 99;
    // create resets the given cursor to 0 and builds a new root; with both a prefix and a URI it
    // declares xmlns for that prefix.
    ASSERT_EQ(doc.create(&cursor, "Envelope", "soap", "urn:e"), 0);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(compact_of(doc), "<soap:Envelope xmlns:soap=\"urn:e\"></>");
    // With a prefix but no URI, a default namespace built from the element's name is declared.
    // Each create replaces the previous document.
    ASSERT_EQ(doc.create(nullptr, "Envelope", "soap"), 0);
    EXPECT_EQ(compact_of(doc), "<soap:Envelope xmlns:soap=\"urn:cofferette:schema:Envelope\"></>");
    ASSERT_EQ(doc.create(nullptr, "plain"), 0);
    EXPECT_EQ(pretty_of(doc), std::string(DECL) + "<plain></plain>\r\n");
}

}  // namespace
