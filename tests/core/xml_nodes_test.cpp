/*
 * Tests the xml_nodes helpers that build, look up and prune nodes of an xml document:
 * child_element, set_child_text, add_fragment, add_copy, at, text_of and delete_children_if. Each
 * case parses a fresh document with xmltest::parse, calls a helper and checks the outcome through
 * the compact text form or through text_at reads. A refusal is checked by comparing the compact
 * text taken before the call with the text after it, so a refused call is shown to change nothing.
 * The last two tests also check cursors: a filtered lookup moves cursor 0, and delete_children_if
 * closes cursors inside deleted elements and keeps the index of a kept one up to date.
 */
#include "core/xml_nodes.h"

#include "core/last_error.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(XmlNodes, ChildElementTakesChildrenWhereverItCan) {
    struct Case {
        const char* document;
        bool takes;             // false: refused and the document unchanged
        const char* kept_path;  // what was there stays (null: nothing to check)
        const char* kept;
    };
    const Case cases[] = {
        {"<r><k>0</k></r>", true, "r/k", "0"},    // made when missing
        {"<r><x/></r>", true, nullptr, nullptr},  // an empty text becomes an element
        {"<r><x></x></r>", true, nullptr, nullptr},
        {"<r><x><z>2</z></x></r>", true, "r/x/z", "2"},   // its children are kept
        {"<r><x a=\"v\"/></r>", true, nullptr, nullptr},  // and its attributes
        {"<r><x>text</x></r>", false, "r/x", "text"},     // a text is never dropped
    };
    for (const Case& c : cases) {
        xml doc;
        xmltest::parse(doc, c.document);
        const std::string before = xmltest::compact(doc);
        // child_element either finds "x" under the root or makes it, turning an empty text element
        // into an element; a text element that holds text gives null.
        xml::node* x = xml_nodes::child_element(doc, doc.root(), "x");
        if (!c.takes) {
            EXPECT_EQ(x, nullptr) << c.document;
            EXPECT_EQ(xmltest::compact(doc), before);
        } else {
            ASSERT_NE(x, nullptr) << c.document;
            // A second call must return the same node, so an existing "x" is found and never made
            // twice.
            EXPECT_EQ(xml_nodes::child_element(doc, doc.root(), "x"), x) << "found again, not made twice";
            // Adding the child "y" shows that the returned node can now hold elements.
            ASSERT_EQ(xml_nodes::set_child_text(doc, x, "y", "1"), 0) << c.document;
        }
        // The text form reads back as the same tree.
        xml again;
        // Reading the compact text back shows that the change survives the text form, not only the
        // tree in memory.
        xmltest::parse(again, xmltest::compact(doc).c_str());
        if (c.takes) {
            EXPECT_EQ(xmltest::text_at(again, 0, "r/x/y"), "1") << c.document;
        }
        if (c.kept_path) {
            EXPECT_EQ(xmltest::text_at(again, 0, c.kept_path), c.kept) << c.document;
        }
        // Only the case whose source has an attribute checks that "a" is still written on "x".
        if (std::string(c.document).find("a=") != std::string::npos) {
            EXPECT_NE(xmltest::compact(again).find("<x a=\"v\">"), std::string::npos) << c.document;
        }
    }
    xml doc;
    // A null parent gives null.
    EXPECT_EQ(xml_nodes::child_element(doc, nullptr, "x"), nullptr);
}

// A fragment goes after the element's children, entities read; one that does not parse, or
// a parent holding a text, leaves the document as it was.
TEST(XmlNodes, AddFragmentAppendsAParsedElementOrNothing) {
    const struct {
        const char* parent;
        const char* fragment;
        const char* after;  // null: refused, the document unchanged
    } cases[] = {
        {"r/p", "<i><t>A &amp; B</t></i>", "<r><p><k/>1<i><t/>A &amp; B</></><q/>text</>"},
        {"r/p", "<i><t>cut short</i>", nullptr},
        {"r/p", "", nullptr},
        {"r/q", "<i/>", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fragment);
        xml doc;
        xmltest::parse(doc, "<r><p><k>1</k></p><q>text</q></r>");
        const std::string before = xmltest::compact(doc);
        // In the first case "&amp;" is read as an entity and written back escaped, and the new "i"
        // follows "k" inside "p"; the other three are refused: a fragment cut short, an empty
        // fragment, and "q", which holds a text.
        xml::node* added = xml_nodes::add_fragment(doc, xml_nodes::at(doc, c.parent), c.fragment);
        EXPECT_EQ(added != nullptr, c.after != nullptr);
        EXPECT_EQ(xmltest::compact(doc), c.after ? c.after : before);
    }
}

TEST(XmlNodes, AddCopyAppendsADeepCopyOfAnElementOfAnyDocument) {
    xml source;
    xmltest::parse(source, "<s><i a=\"x&amp;y\"><t>A &lt; B</t><u/></i></s>");
    const std::string source_before = xmltest::compact(source);
    const struct {
        const char* parent;
        bool same_document;  // the element copied is the document's own "r/p"
        const char* after;   // null: refused, the document unchanged
    } cases[] = {
        {"r/p", false, "<r><p><k/>1<i a=\"x&amp;y\"><t/>A &lt; B<u/></></><q/>text</>"},
        {"r", true, "<r><p><k/>1</><q/>text<p><k/>1</></>"},
        {"r/q", false, nullptr},  // a text holds no elements
        {"r/none", false, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.parent);
        xml doc;
        xmltest::parse(doc, "<r><p><k>1</k></p><q>text</q></r>");
        const std::string before = xmltest::compact(doc);
        // In the same-document case "r/p" is copied into its own parent "r", so the copy lands
        // after "q".
        const xml::node* from = c.same_document ? xml_nodes::at(doc, "r/p") : xml_nodes::at(source, "s/i");
        xml::node* added = xml_nodes::add_copy(doc, xml_nodes::at(doc, c.parent), from);
        EXPECT_EQ(added != nullptr, c.after != nullptr);
        EXPECT_EQ(xmltest::compact(doc), c.after ? c.after : before);
    }
    // Copying from "source" must leave that document as it was.
    EXPECT_EQ(xmltest::compact(source), source_before);
}

TEST(XmlNodes, SetChildTextRefusesAnElementWithChildren) {
    xml doc;
    xmltest::parse(doc, "<r><x><z>2</z></x><t>old</t></r>");
    EXPECT_EQ(xmltest::code(xml_nodes::set_child_text(doc, doc.root(), "x", "v")), ERR_BAD_DATA);
    EXPECT_EQ(xml_nodes::set_child_text(doc, doc.root(), "t", "new"), 0);
    // A missing child "n" is made, and an empty text is accepted.
    EXPECT_EQ(xml_nodes::set_child_text(doc, doc.root(), "n", ""), 0);
    EXPECT_EQ(xmltest::code(xml_nodes::set_child_text(doc, nullptr, "n", "v")), ERR_BAD_DATA);
    EXPECT_EQ(xmltest::text_at(doc, 0, "r/x/z"), "2");
    EXPECT_EQ(xmltest::text_at(doc, 0, "r/t"), "new");
    EXPECT_EQ(xmltest::text_at(doc, 0, "r/n"), "");
}

TEST(XmlNodes, LookupsAtACursorApplyFilters) {
    xml doc;
    xmltest::parse(doc, "<r><s><id>a</id><v>1</v></s><s><id>b</id><v>2</v></s></r>");
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(doc, "r/s/v")), "1");  // no filters: the first
    // Given a cursor, at applies the filter: of the two "s" records, only the one with id "b"
    // matches, so the lookup reads "2".
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(doc, 0, "r/s[id=b]/v")), "2");
    EXPECT_EQ(xml_nodes::at(doc, 0, "r/s[id=c]/v"), nullptr);
    // A null path and the out-of-range cursor xml::CURSOR_COUNT each give null.
    EXPECT_EQ(xml_nodes::at(doc, 0, nullptr), nullptr);
    EXPECT_EQ(xml_nodes::at(doc, xml::CURSOR_COUNT, "r/s"), nullptr);
    // A filter moves the cursor, as every filtered path does; later paths follow it.
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(doc, "r/s/v")), "2");
    EXPECT_EQ(doc.cursor_base(0), doc.root());
    // Cursor 1 was never opened, so it has no base.
    EXPECT_EQ(doc.cursor_base(1), nullptr);
    EXPECT_EQ(doc.cursor_base(xml::CURSOR_COUNT), nullptr);
}

TEST(XmlNodes, DeleteChildrenIfKeepsTheRestInOrderAndRepairsCursors) {
    struct Case {
        const char* drop;  // ids of the "s" records to delete
        const char* left;
    };
    const Case cases[] = {
        {"", "<r><a/>x<s><id/>1</><s><id/>2</><s><id/>3</><s><id/>4</></>"},
        {"1", "<r><a/>x<s><id/>2</><s><id/>3</><s><id/>4</></>"},
        {"4", "<r><a/>x<s><id/>1</><s><id/>2</><s><id/>3</></>"},
        {"13", "<r><a/>x<s><id/>2</><s><id/>4</></>"},
        {"1234", "<r><a/>x</>"},
    };
    for (const Case& c : cases) {
        xml doc;
        xmltest::parse(doc,
                       "<r><a>x</a><s><id>1</id></s><s><id>2</id></s><s><id>3</id></s><s><id>4</id></s></r>");
        unsigned short on_third = xml::NO_CURSOR;
        unsigned short in_third = xml::NO_CURSOR;
        ASSERT_EQ(doc.open_cursor(&on_third, 0, "r"), 0);
        // on_third stands on the third "s" record, which is at index 2.
        ASSERT_EQ(doc.find(on_third, "r/s", "id", "3"), 0);
        // in_third is opened inside that record, on its "id".
        ASSERT_EQ(doc.open_cursor(&in_third, on_third, "r/s/id"), 0);
        const std::string drop = c.drop;
        xml_nodes::delete_children_if(doc, doc.root(), [&](const xml::node* n) {
            const std::string id = xml_nodes::child_text(n, "id");
            // The "a" element has no "id" child, so its id is empty; std::string::find of an empty
            // string returns 0, not npos, so without the empty check "a" would be deleted too.
            return !id.empty() && drop.find(id) != std::string::npos;
        });
        EXPECT_EQ(xmltest::compact(doc), c.left) << c.drop;
        // A cursor inside a deleted element closes; one on a kept element counts again.
        EXPECT_EQ(doc.is_cursor_open(in_third), drop.find('3') == std::string::npos) << c.drop;
        if (drop.find('3') == std::string::npos) {
            int index = -1;
            EXPECT_EQ(doc.get_index(on_third, "r/s", &index), 0) << c.drop;
            // The index drops by one for each deleted record ahead of the third: dropping "1"
            // gives 2 - 1 - 0 = 1, and dropping nothing gives 2.
            EXPECT_EQ(index,
                      2 - (drop.find('1') != std::string::npos) - (drop.find('2') != std::string::npos))
                << c.drop;
        }
    }
}

}  // namespace
