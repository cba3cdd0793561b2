/*
 * Tests the sorting of elements, both by a key path below each element (sort_elements) and by a
 * key that a callback computes (sort_children_by). list_of gives each item a serial number, and
 * order_of reads those serials back in document order, so each expected string is a permutation of
 * the input positions. The cases cover each flag, stability, where the sorted run lands, cursors
 * that follow their nodes, and the error codes.
 */
#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace xmltest;

namespace {

// A list of items with the given name keys ("-" for an item without a name), framed by a
// node before and a node after the run.
std::string list_of(const std::vector<std::string>& keys) {
    // The head and tail elements let each case check that sorting moves only the run of items.
    std::string text = "<list><head>h</head>";
    int serial = 0;
    for (const std::string& k : keys) {
        // Serials are single digits only below ten, and order_of joins them without a separator,
        // so every list here stays under ten items.
        text += "<item><s>" + std::to_string(serial++) + "</s>";
        if (k != "-") text += "<name>" + k + "</name>";
        text += "</item>";
    }
    return text + "<tail>t</tail></list>";
}

// The serial numbers of the items in list order.
std::string order_of(xml& doc) {
    std::string order;
    // first returns nonzero when there is no item, which gives an empty order; otherwise cursor 0
    // stands on an item, and text_at reads that item's serial.
    if (doc.first(0, "list/item")) return order;
    do order += text_at(doc, 0, "list/item/s");
    while (doc.next(0, "list/item") == 0);
    return order;
}

// Traced: keys b, A, c compare case-blind by default, and with SORT_BYTES 'A' also falls before
// 'b', so both give 1,0,2; only with a, B does SORT_BYTES put B first. SORT_NUMERIC orders -1, +2,
// 9, 10 by value, while plain text puts "10" before "9".
TEST(XmlSort, OrdersByKeyWithEachFlag) {
    // Equal keys keep their input order even when descending: x, X, x (serials 0, 2, 4) stay in
    // that order, and "5", "05", "5.0" are equal as numbers.
    struct Case {
        std::vector<std::string> keys;
        unsigned flags;
        const char* order;
    } cases[] = {
        {{"b", "A", "c"}, 0, "102"},
        {{"b", "A", "c"}, xml::SORT_BYTES, "102"},
        {{"a", "B"}, xml::SORT_BYTES, "10"},
        {{"a", "B"}, 0, "01"},
        {{"10", "9", "-1", "+2"}, xml::SORT_NUMERIC, "2310"},
        {{"10", "9"}, 0, "01"},
        {{"b", "A", "c"}, xml::SORT_DESCENDING, "201"},
        {{"10", "9", "100"}, xml::SORT_NUMERIC | xml::SORT_DESCENDING, "201"},
        {{"b", "A", "c"}, 1, "102"},  // bit 1 means nothing
        // Without a key: last ascending, first descending.
        {{"b", "-", "a"}, 0, "201"},
        {{"b", "-", "a"}, xml::SORT_DESCENDING, "102"},
        // Equal keys keep their order, in both directions.
        {{"x", "a", "X", "A", "x"}, 0, "13024"},
        {{"x", "a", "X", "A", "x"}, xml::SORT_DESCENDING, "02413"},
        {{"5", "05", "5.0"}, xml::SORT_NUMERIC, "012"},
    };
    for (const Case& k : cases) {
        xml doc;
        parse(doc, list_of(k.keys).c_str());
        // Every case must sort successfully, so a failure stops the case before its order is read.
        ASSERT_EQ(doc.sort_elements(0, "list/item", "name", k.flags), 0);
        EXPECT_EQ(order_of(doc), k.order) << "flags " << k.flags << " first key " << k.keys[0];
        // Only the items move: head stays first and tail stays last in the compact text.
        std::string text = compact(doc);
        EXPECT_EQ(text.rfind("<list><head/>h<item>", 0), 0u) << text;
        EXPECT_NE(text.find("</><tail/>t</>"), std::string::npos) << text;
    }
}

TEST(XmlSort, RunGoesWhereTheLastItemStood) {
    xml doc;
    parse(doc, "<l><i>c</i><x>1</x><i>a</i><y>2</y><i>b</i><z>3</z></l>");
    // A nullptr key sorts by each element's own text; x and y close up, and the sorted run takes
    // the place of the last i, just before z.
    ASSERT_EQ(doc.sort_elements(0, "l/i", nullptr, 0), 0);
    EXPECT_EQ(compact(doc), "<l><x/>1<y/>2<i/>a<i/>b<i/>c<z/>3</>");
}

TEST(XmlSort, KeysMayBeSubPathsAndCursorsStayOnTheirNodes) {
    xml doc;
    parse(doc, "<l><i><k><v>2</v></k>two</i><i><k><v>1</v></k>one</i><i><k></k>none</i></l>");
    // Cursor 0 is put on the second item (key 1) and cloned, so the clone can be checked after the
    // items move.
    ASSERT_EQ(doc.seek(0, "l/i", 1), 0);
    unsigned short c;
    ASSERT_EQ(doc.clone_cursor(&c, 0), 0);
    // The third item has k but no v, so it has no key and goes last.
    ASSERT_EQ(doc.sort_elements(0, "l/i", "k/v", xml::SORT_NUMERIC), 0);
    std::string text = compact(doc);
    EXPECT_EQ(text, "<l><i><k><v/>1</></><i><k><v/>2</></><i><k></></></>");
    // The clone reads 1 at the front, so it followed its node and not its position.
    EXPECT_EQ(text_at(doc, c, "l/i/k/v"), "1");
}

// A key made for each element orders exactly as the same key stored below it does, and
// cursors stay on their nodes.
TEST(XmlSort, ChildrenByAMadeKeyOrderAsByAStoredKey) {
    const std::vector<std::vector<std::string>> key_lists = {
        {"b", "A", "c"},
        {"x", "a", "X", "A", "x"},
        {"/k3/b", "/K3", "/k3", "/k3/a", "/k30", "/"},
        {"one"},
    };
    for (const auto& keys : key_lists) {
        xml stored;
        parse(stored, list_of(keys).c_str());
        // The stored-key sort with flags 0 is the reference that each sort by a made key must
        // equal byte for byte.
        ASSERT_EQ(stored.sort_elements(0, "list/item", "name", 0), 0);
        xml made;
        parse(made, list_of(keys).c_str());
        ASSERT_EQ(made.seek(0, "list/item", 0), 0);
        unsigned short c;
        ASSERT_EQ(made.clone_cursor(&c, 0), 0);
        // sort_children_by takes a parent node (here the root) and a child name instead of a path,
        // and returns nothing to check.
        xml_nodes::sort_children_by(made, made.root(), "item",
                                    [](const xml::node* n) { return xml_nodes::child_text(n, "name"); });
        EXPECT_EQ(compact(made), compact(stored)) << keys[0];
        EXPECT_EQ(text_at(made, c, "list/item/s"), "0") << keys[0];
    }
    xml doc;
    parse(doc, "<l><i>c</i><x>1</x><i>a</i><y>2</y><i>b</i><z>3</z></l>");
    // Keyed by each i's own text, this must give the same layout as the placement test above.
    xml_nodes::sort_children_by(doc, doc.root(), "i",
                                [](const xml::node* n) { return xml_nodes::text_of(n); });
    EXPECT_EQ(compact(doc), "<l><x/>1<y/>2<i/>a<i/>b<i/>c<z/>3</>");
}

TEST(XmlSort, FewerThanTwoAndErrors) {
    xml doc;
    parse(doc, "<l><i>b</i><j>a</j></l>");
    // One matching element, or none, counts as success and leaves the document unchanged.
    EXPECT_EQ(doc.sort_elements(0, "l/i", nullptr, 0), 0);
    EXPECT_EQ(doc.sort_elements(0, "l/none", nullptr, 0), 0);
    EXPECT_EQ(compact(doc), "<l><i/>b<j/>a</>");
    // A path that names the root itself, or one whose parent is missing, is bad data; an empty
    // path or cursor 40 is a bad parameter.
    EXPECT_EQ(code(doc.sort_elements(0, "l", nullptr, 0)), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.sort_elements(0, "l/none/i", nullptr, 0)), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.sort_elements(0, "", nullptr, 0)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.sort_elements(40, "l/i", nullptr, 0)), ERR_BAD_PARAMETER);
}

}  // namespace
