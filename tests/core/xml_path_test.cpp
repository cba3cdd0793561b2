// Paths without filters, and the plain text getter and setter.
#include "core/xml_document.h"
#include "xml_test_util.h"

#include "core/last_error.h"

#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <string>

namespace {

std::string compact_of(xml& doc) {
    std::string out;
    EXPECT_EQ(doc.to_string(0, nullptr, out, xml::TEXT_COMPACT), 0);
    return out;
}

TEST(XmlPath, StepsNameNodesFromTheBase) {
    xml doc;
    ASSERT_EQ(
        doc.parse(nullptr, "<p:Envelope n=\"9\"><Body>1</Body><Body>2</Body><q:Head/><x>e</x></p:Envelope>"),
        0);
    const xml::node* top = doc.root();
    const xml::node* first_body = top->first_child->next;
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope"), top);
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "anything"), top);  // no '/': the base itself
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope/Body"), first_body);
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope/Body/"), first_body);  // trailing '/' ignored
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope/Head"),
              first_body->next->next);                                            // prefix not compared
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope/n"), top->first_child);  // an attribute by its name
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope//x"),
              nullptr);  // an empty step matches only an empty name
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope/x//"), nullptr);
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Other/Body"), nullptr);
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "p:Envelope/Body"), nullptr);
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope/body"), nullptr);  // case-sensitive
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "Envelope/Body/deeper"), nullptr);
    EXPECT_EQ(xml_test_access::resolve(doc, 3, "Envelope/Body"), nullptr);  // cursor not open
    EXPECT_EQ(xml_test_access::resolve(doc, 40, "Envelope"), nullptr);
}

TEST(XmlPath, SetTextCreatesMissingElementsWithTheParentsPrefix) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "Envelope", "soap", "urn:e"), 0);
    ASSERT_EQ(doc.set_text(0, "Envelope/Body", nullptr), 0);
    ASSERT_EQ(doc.set_text(0, "Envelope/Header/request/command", "login"), 0);
    EXPECT_EQ(compact_of(doc),
              "<soap:Envelope xmlns:soap=\"urn:e\"><soap:Body/><soap:Header><soap:request>"
              "<soap:command/>login</></></>");
    ASSERT_EQ(doc.set_text(0, "Envelope/Header/request/command", "logout & <bye>"), 0);
    char text[64];
    ASSERT_EQ(doc.get_text(0, "Envelope/Header/request/command", text, sizeof text), 0);
    EXPECT_STREQ(text, "logout & <bye>");
}

// A comment read among children is a nameless node: no step matches it, and a path past
// it reaches or makes the element that follows.
TEST(XmlPath, CommentsAreNeverMatched) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<r><!--c--><c>1</c><!----></r>"), 0);
    const xml::node* comment = doc.root()->first_child;
    ASSERT_TRUE(xml::is_comment(comment));
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "r/c"), comment->next);
    EXPECT_EQ(xml_test_access::resolve(doc, 0, "r//c"), nullptr);  // an empty step does not find the comment
    ASSERT_EQ(doc.set_text(0, "r/d", "2"), 0);
    char text[8];
    ASSERT_EQ(doc.get_text(0, "r/c", text, sizeof text), 0);
    EXPECT_STREQ(text, "1");
    EXPECT_EQ(compact_of(doc), "<r><c/>1<d/>2</>");
}

TEST(XmlPath, SetTextRefusals) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<r a=\"1\"><t>x</t></r>"), 0);
    struct Case {
        unsigned short cursor;
        const char* path;
        int code;
    } cases[] = {
        {40, "r/t", ERR_BAD_PARAMETER},  {0, "", ERR_BAD_PARAMETER},
        {0, nullptr, ERR_BAD_PARAMETER}, {0, "r/t[k=none]", ERR_BAD_PARAMETER},
        {0, "r/a", ERR_BAD_DATA},      // an attribute
        {0, "r/t/sub", ERR_BAD_DATA},  // nothing is created under a text element
        {0, "r//x", ERR_BAD_DATA},     // no element without a name
        {0, "x/t", ERR_BAD_DATA},      // first step is not the base
        {2, "r/t", ERR_BAD_DATA},      // cursor not open
    };
    for (const Case& c : cases) {
        EXPECT_EQ(doc.set_text(c.cursor, c.path, "v"), 1) << (c.path ? c.path : "null");
        EXPECT_EQ(get_last_error(), c.code) << (c.path ? c.path : "null");
    }
    EXPECT_EQ(compact_of(doc), "<r a=\"1\"><t/>x</>");
}

// An element made by a path is written back as its name stands, so a name that would read
// back as something else would turn a saved document into one that cannot be loaded.
TEST(XmlPath, CreatedNamesReadBack) {
    struct Case {
        const char* step;
        bool made;
    } cases[] = {
        {"b c", false},   // a blank ends the name and starts an attribute
        {"b>c", false},   // '>' ends the start tag
        {"b:", false},    // a prefix without a local name
        {"!--b", false},  // reads as a comment
        {"b\tc", false},  // so do tabs and line breaks
        {"b\nc", false},
        {"b<c", true},
        {"b=c\"", true},
        // The reader keeps only the last prefix; an empty one leaves the name to be written
        // first, so a comment may open after a ':' too.
        {":!--b", false},
        {"a::!--b", false},
        {"a:!--:b", false},
        {"a:!--b", true},
    };
    for (const Case& c : cases) {
        xml doc;
        ASSERT_EQ(doc.create(nullptr, "r"), 0);
        std::string path = std::string("r/") + c.step;
        EXPECT_EQ(doc.set_text(0, path.c_str(), "v"), c.made ? 0 : 1) << c.step;
        if (!c.made) {
            EXPECT_EQ(get_last_error(), ERR_BAD_DATA) << c.step;
        }
        std::string text = compact_of(doc);
        xml again;
        ASSERT_EQ(again.parse(nullptr, text.c_str()), 0) << text;
        EXPECT_EQ(compact_of(again), text);
    }
}

TEST(XmlPath, SetTextKeepsChildrenButHidesThem) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<r><e><c>1</c></e></r>"), 0);
    ASSERT_EQ(doc.set_text(0, "r/e", "flat"), 0);
    EXPECT_EQ(compact_of(doc), "<r><e/>flat</>");
    EXPECT_EQ(doc.set_text(0, "r/e/c", "2"), 1);
}

TEST(XmlPath, GetText) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<r><t>hello</t><e></e><attrs a=\"1\"></attrs><kids><k/></kids><s/></r>"),
              0);
    char buffer[16] = "junk";
    ASSERT_EQ(doc.get_text(0, "r/t", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "hello");
    ASSERT_EQ(doc.get_text(0, "r/t", buffer, 3), 0);
    EXPECT_STREQ(buffer, "he");  // cut to size - 1
    ASSERT_EQ(doc.get_text(0, "r/e", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");
    ASSERT_EQ(doc.get_text(0, "r/s", buffer, sizeof buffer), 0);
    EXPECT_STREQ(buffer, "");

    struct Case {
        unsigned short cursor;
        const char* path;
        int size;
        int code;
    } cases[] = {
        {0, "r/attrs", 16, ERR_BAD_DATA},    // an element with only attributes
        {0, "r/attrs/a", 16, ERR_BAD_DATA},  // an attribute
        {0, "r/kids", 16, ERR_BAD_DATA},     // an element with children
        {0, "r/none", 16, ERR_BAD_DATA},    {40, "r/t", 16, ERR_BAD_PARAMETER},
        {0, "", 16, ERR_BAD_PARAMETER},     {0, nullptr, 16, ERR_BAD_PARAMETER},
        {0, "r/t", 0, ERR_BAD_PARAMETER},   {0, "r/t[=nope]", 16, ERR_BAD_PARAMETER},
    };
    for (const Case& c : cases) {
        std::strcpy(buffer, "junk");
        EXPECT_EQ(doc.get_text(c.cursor, c.path, buffer, c.size), 1) << (c.path ? c.path : "null");
        EXPECT_EQ(get_last_error(), c.code) << (c.path ? c.path : "null");
        if (c.size > 0) {
            EXPECT_STREQ(buffer, "");
        }
    }
    EXPECT_EQ(doc.get_text(0, "r/t", nullptr, 16), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

TEST(XmlPath, RewrittenTextsReuseThePool) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    ASSERT_EQ(doc.set_text(0, "r/v", "a text of thirty-odd bytes here"), 0);
    size_t blocks = xml_test_access::pool(doc).block_count();
    for (int i = 0; i < 10000; ++i) ASSERT_EQ(doc.set_text(0, "r/v", "a text of thirty-odd bytes here"), 0);
    EXPECT_EQ(xml_test_access::pool(doc).block_count(), blocks);
}

TEST(XmlPath, FreeSubtreeReturnsNodesToThePool) {
    xml doc;
    ASSERT_EQ(doc.parse(nullptr, "<r><a x=\"1\"><b>text</b><c/></a></r>"), 0);
    xml::node* a = doc.root()->first_child;
    std::set<void*> records{a, a->first_child, a->first_child->next, a->first_child->next->next};
    doc.root()->first_child = nullptr;
    xml_test_access::free_subtree(doc, a);
    // The four records are filed by their size and are the next ones handed out.
    std::set<void*> reused;
    for (int i = 0; i < 4; ++i)
        reused.insert(xml_test_access::new_node(doc, xml::KIND_ELEMENT, "n", nullptr));
    EXPECT_EQ(reused, records);
}

}  // namespace
