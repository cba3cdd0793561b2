#include "core/last_error.h"
#include "core/xml_document.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

using namespace xmltest;

namespace {

int index_of(xml& doc, unsigned short cursor, const char* path) {
    int index = -1;
    return doc.get_index(cursor, path, &index) ? -1 : index;
}

TEST(XmlStructure, AddElementGoesAfterTheLastOfItsName) {
    xml doc;
    parse(doc, "<list><item>1</item><other>o</other><item>2</item><tail>t</tail></list>");
    ASSERT_EQ(doc.add_element(0, "list/item"), 0);
    EXPECT_EQ(index_of(doc, 0, "list/item"), 2);
    ASSERT_EQ(doc.set_text(0, "list/item", "3"), 0);
    EXPECT_EQ(compact(doc), "<list><item/>1<other/>o<item/>2<item/>3<tail/>t</>");

    // None of the name yet: appended, with the parent's prefix, ordinal 0.
    xml ns;
    parse(ns, "<s:r><s:a>1</s:a></s:r>");
    ASSERT_EQ(ns.add_element(0, "r/b"), 0);
    EXPECT_EQ(index_of(ns, 0, "r/b"), 0);
    ASSERT_EQ(ns.set_text(0, "r/b/c", "x"), 0);
    EXPECT_EQ(compact(ns), "<s:r><s:a/>1<s:b><s:c/>x</></>");

    EXPECT_EQ(code(doc.add_element(0, "list")), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.add_element(0, "list/none/item")), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.add_element(0, "")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.add_element(40, "list/item")), ERR_BAD_PARAMETER);
}

TEST(XmlStructure, InsertElementGoesBeforeTheOneTheCursorStandsOn) {
    xml doc;
    parse(doc, "<list><item>1</item><item>2</item></list>");
    ASSERT_EQ(doc.seek(0, "list/item", 1), 0);
    ASSERT_EQ(doc.insert_element(0, "list/item"), 0);
    EXPECT_EQ(index_of(doc, 0, "list/item"), 1);
    ASSERT_EQ(doc.set_text(0, "list/item", "new"), 0);
    EXPECT_EQ(compact(doc), "<list><item/>1<item/>new<item/>2</>");

    // Without a position: before the first of the name.
    unsigned short c;
    ASSERT_EQ(doc.open_cursor(&c, 0, "list"), 0);
    ASSERT_EQ(doc.insert_element(c, "list/item"), 0);
    EXPECT_EQ(index_of(doc, c, "list/item"), 0);
    ASSERT_EQ(doc.set_text(c, "list/item", "0"), 0);
    EXPECT_EQ(compact(doc), "<list><item/>0<item/>1<item/>new<item/>2</>");

    // None of the name: appended.
    ASSERT_EQ(doc.insert_element(c, "list/end"), 0);
    EXPECT_EQ(index_of(doc, c, "list/end"), 0);
    EXPECT_EQ(compact(doc), "<list><item/>0<item/>1<item/>new<item/>2<end></></>");
    EXPECT_EQ(code(doc.insert_element(0, "list")), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.insert_element(0, "list/none/item")), ERR_BAD_DATA);
}

TEST(XmlStructure, AddElementNsDeclaresItsNamespaceAndOpensACursor) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "Envelope"), 0);
    unsigned short c = 0;
    ASSERT_EQ(doc.add_element_ns(&c, 0, "Envelope/Body", "ping", "m", "urn:x"), 0);
    EXPECT_NE(c, 0);
    ASSERT_EQ(doc.set_text(c, "ping/value", "1"), 0);
    ASSERT_EQ(doc.add_element_ns(&c, 0, "Envelope", "other", "o"), 0);
    EXPECT_EQ(compact(doc),
              "<Envelope><Body><m:ping xmlns:m=\"urn:x\"><m:value/>1</></>"
              "<o:other xmlns:o=\"urn:cofferette:schema:other\"></></>");

    EXPECT_EQ(code(doc.add_element_ns(&c, 0, "Envelope/Body", "ping", "m")), ERR_BAD_DATA);
    EXPECT_EQ(c, xml::NO_CURSOR);
    EXPECT_EQ(code(doc.add_element_ns(&c, 0, "Envelope", nullptr, "m")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.add_element_ns(&c, 0, "Envelope", "x", nullptr)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.add_element_ns(nullptr, 0, "Envelope", "x", "m")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.add_element_ns(&c, 0, "Envelope/Body[2]", "x", "m")), ERR_BAD_PARAMETER);

    // Without a free slot the element stays, declaration and all.
    unsigned short spare;
    while (doc.open_cursor(&spare, 0, "Envelope") == 0) {
    }
    EXPECT_EQ(code(doc.add_element_ns(&c, 0, "Envelope", "late", "l", "urn:l")), ERR_BAD_DATA);
    EXPECT_EQ(c, xml::NO_CURSOR);
    std::string text = compact(doc);
    EXPECT_NE(text.find("<l:late xmlns:l=\"urn:l\"></>"), std::string::npos) << text;
}

TEST(XmlStructure, StripNamespaceRemovesPrefixAndDeclaration) {
    xml doc;
    parse(doc,
          "<soap:Envelope xmlns:soap=\"urn:s\" xmlns:m=\"urn:m\" soap:a=\"1\">"
          "<soap:Body><soap:x>1</soap:x><m:y>2</m:y><soap:z><soap:w>3</soap:w></soap:z></soap:Body>"
          "<soap:t>4</soap:t><m:k><soap:q>5</soap:q></m:k></soap:Envelope>");
    unsigned short c;
    ASSERT_EQ(doc.first(0, "Envelope/soap"), 0);  // a cursor on the declaration itself
    ASSERT_EQ(doc.clone_cursor(&c, 0), 0);
    ASSERT_EQ(doc.strip_namespace(0, "Envelope"), 0);
    EXPECT_EQ(compact(doc),
              "<Envelope xmlns:m=\"urn:m\" a=\"1\">"
              "<Body><x/>1<m:y/>2<z><w/>3</></><t/>4<m:k><soap:q/>5</></>");
    // The cursor that stood on the removed declaration is cut back to its parent.
    EXPECT_EQ(index_of(doc, c, "Envelope/soap"), -1);
    EXPECT_EQ(index_of(doc, c, "Envelope"), 0);
    // No prefix: nothing to do.
    EXPECT_EQ(doc.strip_namespace(0, "Envelope/Body"), 0);
    EXPECT_EQ(code(doc.strip_namespace(0, "Envelope/none")), ERR_BAD_DATA);
}

// A new element is written back under the name its path gave it, so a name the reader would
// take for something else would leave a saved document that cannot be loaded again.
TEST(XmlStructure, AddedNamesReadBack) {
    struct Case {
        const char* path;
        bool made;
    } cases[] = {
        {"r/b c", false}, {"r/b>c", false},  {"r/b:", false},    {"r/!--b", false},    {"r//", false},
        {"r/b", true},    {"r/b\tc", false}, {"r/:!--b", false}, {"r/a::!--b", false}, {"r/a:!--b", true},
    };
    for (const Case& k : cases) {
        for (bool insert : {false, true}) {
            xml doc;
            parse(doc, "<r><a>1</a></r>");
            int result = insert ? doc.insert_element(0, k.path) : doc.add_element(0, k.path);
            EXPECT_EQ(code(result), k.made ? 0 : ERR_BAD_DATA) << k.path << (insert ? " inserted" : " added");
            std::string text = compact(doc);
            xml again;
            EXPECT_EQ(again.parse(nullptr, text.c_str()), 0) << text;
            EXPECT_EQ(compact(again), text);
        }
    }
}

// Below a text element only attributes are written, so an element added there would be
// reported as made and then vanish from the saved document.
TEST(XmlStructure, NoElementIsAddedBelowATextElement) {
    constexpr const char* TEXT = "<r><t a=\"1\">x</t><e/></r>";
    for (const char* path : {"r/t/c", "r/e/c", "r/t/a"}) {
        for (bool insert : {false, true}) {
            xml doc;
            parse(doc, TEXT);
            std::string before = compact(doc);
            int result = insert ? doc.insert_element(0, path) : doc.add_element(0, path);
            bool attribute_beside_attribute = insert && std::string(path) == "r/t/a";
            if (attribute_beside_attribute) {
                EXPECT_EQ(result, 0);  // an attribute is still written
                continue;
            }
            EXPECT_EQ(code(result), ERR_BAD_DATA) << path << (insert ? " inserted" : " added");
            EXPECT_EQ(compact(doc), before) << path;
        }
    }
}

// A whole catalog brought into a document at once gets large blocks for itself, but its
// size must not become the size of every later block: each later overflow would take as
// much again (only the touched pages are resident, but at least a huge page of them).
TEST(XmlStructure, AOneOffLargeAdditionLeavesTheSizeOfLaterBlocks) {
    std::string big = "<catalog>";
    while (big.size() < (3u << 20)) big += "<pack><pack_id>k3z40172-00</pack_id><size>4096</size></pack>";
    big += "</catalog>";
    xml source;
    ASSERT_EQ(source.parse(nullptr, big.c_str()), 0);

    struct Case {
        const char* way;
        std::function<int(xml&)> add;
    };
    const Case cases[] = {
        {"copied from another document",
         [&](xml& doc) { return doc.copy_element(0, "top/catalog", source, 0, "catalog"); }},
        {"parsed from a text", [&](xml& doc) { return doc.add_fragment(0, "top", big.c_str()); }},
        {"parsed in place",
         [&](xml& doc) {
             char* block = doc.raw_block(big.size() + 1);
             std::memcpy(block, big.c_str(), big.size() + 1);
             return doc.add_fragment_in_place(0, "top", block, big.size());
         }},
    };
    for (const Case& c : cases) {
        xml doc;
        ASSERT_EQ(doc.parse(nullptr, "<top></top>"), 0);
        MemBuf& pool = xml_test_access::pool(doc);
        const size_t usual = pool.growth_size();
        ASSERT_EQ(c.add(doc), 0) << c.way;
        EXPECT_EQ(pool.growth_size(), usual) << c.way;
        // Filled past what is left of the large block, the pool takes blocks of the usual
        // size again.
        const size_t blocks = pool.block_count();
        const size_t before = pool.total_size();
        while (pool.block_count() < blocks + 2) ASSERT_NE(pool.alloc(nullptr, 64), nullptr);
        EXPECT_LE(pool.total_size() - before, 2 * usual + 4096) << c.way;
    }
}

}  // namespace
