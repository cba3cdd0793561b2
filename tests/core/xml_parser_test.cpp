// The reader: what it accepts, as this system writes documents, and what it refuses.
#include "core/xml_document.h"

#include "core/last_error.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

std::string compact_of(xml& doc) {
    std::string out;
    EXPECT_EQ(doc.to_string(0, nullptr, out, xml::TEXT_COMPACT), 0);
    return out;
}

std::string nested(unsigned depth) {
    std::string open, close;
    for (unsigned i = 0; i < depth; ++i) {
        open += "<e>";
        close += "</e>";
    }
    return open + "x" + close;
}

TEST(XmlParser, MalformedInputIsASyntaxError) {
    const std::string long_name(2048, 'n');
    const std::string cases[] = {
        "",
        "just text",
        "< a/>",
        "<1a/>",
        "<a x=1/>",       // value without quotes
        "<a x =\"1\"/>",  // blank before '='
        "<a x= \"1\"/>",  // blank after '='
        "<a x=\"1/>",     // value never closed
        "<a x>text</a>",  // attribute without '='
        "<a x=\"1\"",     // start tag never ended
        "<a",
        "<a/ x>",   // '/' must be followed by '>'
        "<a>",      // end of text right after '>'
        "<a>text",  // no '<' after the text
        "<a><b>",
        "<a><b/>",            // end of text after a child
        "<a><b>1</b>",        // a is never closed
        "<a><!-- open",       // comment never closed
        "<a><>x</></a>",      // an empty name
        "<a><p:>x</p:></a>",  // an empty local name
        "<a p:>x=\"1\"/>",    // '>' inside an attribute name
        "<a :/x=\"1\"/>",
        "<" + long_name + "/>",
        "<a " + long_name + "=\"1\"/>",
        "<a p:" + long_name + "=\"1\"/>",
        nested(xml::MAX_DEPTH + 1),
        nested(200000),  // far deeper than any stack would take
    };
    for (const std::string& input : cases) {
        xml doc;
        set_last_error(0);
        EXPECT_EQ(doc.parse(nullptr, input.c_str()), 1) << input.substr(0, 40);
        EXPECT_EQ(get_last_error(), ERR_SYNTAX) << input.substr(0, 40);
        EXPECT_EQ(doc.root(), nullptr);
    }
}

// Only the last prefix of a name is kept, and the name is written back as prefix:name (or
// the name alone); a document must not read in if that written form would read back as a
// comment, or, for the top element, would not start with a letter.
TEST(XmlParser, NamesAreReadOnlyWhenTheirWrittenFormReadsBack) {
    const char* refused[] = {
        "<x:-:a/>hello",            // the top would be written '<-:a/>'
        "<a::1/>t",                 // ... '<1/>'
        "<r><:!--x>t</:!--x></r>",  // a child written '<!--x>' opens a comment
        "<r><y:!--:z/>t</r>",
    };
    for (const char* input : refused) {
        xml doc;
        set_last_error(0);
        EXPECT_EQ(doc.parse(nullptr, input), 1) << input;
        EXPECT_EQ(get_last_error(), ERR_SYNTAX) << input;
    }
    const char* accepted[] = {
        "<a:b:c>t</a:b:c>",
        "<r><a::b/>t<p:q:!--/>u<x:-:y/>v</r>",
        "<r><!--comment--><c/>w</r>",
    };
    for (const char* input : accepted) {
        xml doc;
        ASSERT_EQ(doc.parse(nullptr, input), 0) << input;
        std::string text = compact_of(doc);
        xml again;
        ASSERT_EQ(again.parse(nullptr, text.c_str()), 0) << text;
        EXPECT_EQ(compact_of(again), text) << input;
    }
}

TEST(XmlParser, LimitsThemselvesAreAccepted) {
    xml doc;
    std::string name(xml::MAX_NAME, 'n');
    ASSERT_EQ(doc.parse(nullptr, ("<" + name + " " + name + "='v'/>").c_str()), 0);
    EXPECT_EQ(std::string(doc.root()->name), name);
    ASSERT_EQ(doc.parse(nullptr, nested(xml::MAX_DEPTH).c_str()), 0);
}

TEST(XmlParser, NodeKindsNamesAndTexts) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<a:b:c x:y=\"1\"><d>&lt;&amp;&#65;</d><e/>tail<f></f><!-- c --></a:b:c>"),
              0);
    const xml::node* top = doc.root();
    EXPECT_STREQ(top->name, "c");
    EXPECT_STREQ(top->prefix, "b");  // the text between the last two colons
    EXPECT_EQ(top->kind, xml::KIND_ELEMENT);

    const xml::node* attr = top->first_child;
    ASSERT_NE(attr, nullptr);
    EXPECT_TRUE(xml::is_attribute(attr));
    EXPECT_STREQ(attr->prefix, "x");
    EXPECT_STREQ(attr->text, "1");

    const xml::node* d = attr->next;
    EXPECT_TRUE(xml::is_text_element(d));
    EXPECT_STREQ(d->text, "<&&#65;");
    const xml::node* e = d->next;
    EXPECT_TRUE(xml::is_text_element(e));
    EXPECT_STREQ(e->text, "tail");
    const xml::node* f = e->next;
    EXPECT_EQ(f->kind, xml::KIND_ELEMENT);
    EXPECT_EQ(f->first_child, nullptr);
    EXPECT_EQ(f->text, nullptr);
    EXPECT_TRUE(xml::is_comment(f->next));
    EXPECT_EQ(f->next->next, nullptr);

    // Equal names are stored once.
    ASSERT_EQ(doc.parse(nullptr, "<a><item/><item/></a>"), 0);
    EXPECT_EQ(doc.root()->first_child->name, doc.root()->first_child->next->name);
}

// Documents written by other programs often put attributes on lines of their own.
TEST(XmlParser, WhiteSpaceEndsAnElementName) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<a\n  x=\"1\"\r\n\ty='2'><b\n/><c\t>t</c\t></a>"), 0);
    EXPECT_EQ(compact_of(doc), "<a x=\"1\" y=\"2\"><b/><c/>t</>");
}

TEST(XmlParser, ReportsWhereTheRootEnds) {
    xml doc;
    size_t end = 0;
    unsigned short cursor = 7;
    const char* text = "junk <r><a>1</a></r>  <next/>";
    ASSERT_EQ(doc.parse(&cursor, text, &end), 0);
    EXPECT_EQ(cursor, 0);
    EXPECT_EQ(std::string(text + end), "  <next/>");
    EXPECT_EQ(doc.parse(nullptr, nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

TEST(XmlParser, FailedParseLeavesAnEmptyDocument) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<a><b>1</b></a>"), 0);
    EXPECT_EQ(doc.parse(nullptr, "<a><b>"), 1);
    EXPECT_EQ(doc.root(), nullptr);
    std::string out = "x";
    EXPECT_EQ(doc.to_string(0, nullptr, out, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(out, "");
}

TEST(XmlParser, AddFragmentAppendsUnderAPath) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<r><list a=\"1\"><x/>1</list></r>"), 0);
    ASSERT_EQ(doc.add_fragment(0, "r/list", "noise <!-- --> <item id=\"2\"><n>two</n></item> <more/>"), 0);
    ASSERT_EQ(doc.add_fragment(0, "r/made/here", "<y/>"), 0);
    EXPECT_EQ(compact_of(doc), "<r><list a=\"1\"><x/>1<item id=\"2\"><n/>two</></><made><here><y/></></></>");

    struct Case {
        unsigned short cursor;
        const char* path;
        const char* text;
        int code;
    } failures[] = {
        {0, "r/list", nullptr, ERR_BAD_PARAMETER}, {40, "r/list", "<y/>", ERR_BAD_PARAMETER},
        {0, "", "<y/>", ERR_BAD_PARAMETER},        {0, "r/list/x", "<y/>", ERR_BAD_DATA},  // a text element
        {0, "r/list/a", "<y/>", ERR_BAD_DATA},                                             // an attribute
        {0, "r/list", "<y", ERR_SYNTAX},
    };
    for (const Case& c : failures) {
        EXPECT_EQ(doc.add_fragment(c.cursor, c.path, c.text), 1) << c.path;
        EXPECT_EQ(get_last_error(), c.code) << c.path;
    }
}

// A document read in place (its texts left where they lie in the document's own block)
// reads as the copying reader reads it: both text forms, entities, attributes, comments.
TEST(XmlParser, InPlaceReadsAsTheCopyingReader) {
    const char* cases[] = {
        "<r><a>1</a><b/>two<c x=\"v\" y='w'><d/>&lt;&amp;&gt;&quot;&apos;</c><e></e><!-- c --></r>",
        "<r><p/>/k3z40172-00/a81q0007-01<q/>&amp;<s/>x&amp;y&lt;<t>&#65;&bogus;</t><u/></r>",
        "noise <?xml version=\"1.0\"?><r a=\"&amp;1\"><x/>tail</r>",
        "<r><x/>text at the end</r>",
        "<r><x>a</x><y>b</y></r>",
        "<r/>last",
    };
    for (const char* text : cases) {
        xml copied;
        ASSERT_EQ(copied.parse(nullptr, "<top></top>"), 0);
        ASSERT_EQ(copied.add_fragment(0, "top", text), 0) << text;
        xml in_place;
        ASSERT_EQ(in_place.parse(nullptr, "<top></top>"), 0);
        const size_t length = std::strlen(text);
        char* block = in_place.raw_block(length + 1);
        std::memcpy(block, text, length + 1);
        ASSERT_EQ(in_place.add_fragment_in_place(0, "top", block, length), 0) << text;
        EXPECT_EQ(compact_of(in_place), compact_of(copied)) << text;
    }
    // Only a text of the document's own raw block is read in place.
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<top></top>"), 0);
    char outside[] = "<r/>";
    EXPECT_EQ(doc.add_fragment_in_place(0, "top", outside, 4), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    char* block = doc.raw_block(8);
    std::memcpy(block, "<r><a", 6);
    EXPECT_EQ(doc.add_fragment_in_place(0, "top", block, 5), 1);
    EXPECT_EQ(get_last_error(), ERR_SYNTAX);
}

// Texts read in place are edited, deleted and copied like any other; the block goes once
// the last of them is gone, and a later document's pieces never land in it.
TEST(XmlParser, InPlaceTextsLiveAsLongAsTheirNodes) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<top></top>"), 0);
    const std::string text = "<r><a/>first<b>second</b><c/>third</r>";
    char* block = doc.raw_block(text.size() + 1);
    std::memcpy(block, text.c_str(), text.size() + 1);
    ASSERT_EQ(doc.add_fragment_in_place(0, "top", block, text.size()), 0);
    const char* first = xml::find_child(doc.root()->first_child, "a", 1)->text;
    ASSERT_TRUE(xml_test_access::pool(doc).in_raw_block(first));

    ASSERT_EQ(doc.set_text(0, "top/r/a", "a much longer first text than the one read"), 0);
    ASSERT_EQ(doc.delete_element(0, "top/r/b"), 0);
    ASSERT_EQ(doc.add_fragment(0, "top/r", "<d/>fourth"), 0);
    EXPECT_EQ(compact_of(doc),
              "<top><r><a/>a much longer first text than the one read<c/>third<d/>fourth</></>");
    EXPECT_TRUE(
        xml_test_access::pool(doc).in_raw_block(xml::find_child(doc.root()->first_child, "c", 1)->text));

    ASSERT_EQ(doc.delete_element(0, "top/r/c"), 0);
    EXPECT_FALSE(
        xml_test_access::pool(doc).in_raw_block(block));  // its last text went, and the block with it
    EXPECT_EQ(compact_of(doc), "<top><r><a/>a much longer first text than the one read<d/>fourth</></>");
}

}  // namespace
