#include "core/last_error.h"
#include "core/xml_document.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

using namespace xmltest;

namespace {

constexpr const char* LIST =
    "<list>"
    "<item><id>5</id><name>first</name></item>"
    "<item><id>7</id><name>second</name></item>"
    "<item>x</item>"
    "<item><id>7</id><name>fourth</name></item>"
    "</list>";

int index_of(xml& doc, unsigned short cursor, const char* path) {
    int index = -1;
    EXPECT_EQ(doc.get_index(cursor, path, &index), 0) << path;
    return index;
}

TEST(XmlFilters, SelectAndLeaveTheCursorOnTheSelection) {
    struct Case {
        const char* path;
        const char* text;
        int index;  // of the item the cursor stands on afterwards; -1: none
    } cases[] = {
        {"list/item[1]/name", "second", 1},
        {"list/item[0]/name", "first", 0},
        {"list/item[3]/name", "fourth", 3},
        {"list/item[id=7]/name", "second", 1},
        {"list/item[id=5]/name", "first", -1},  // matched where a search lands: no move
        {"list/item[=x]", "x", 2},
        {"list/item[name=fourth]/id", "7", 3},
        {"list/item[2x]", "x", 2},  // the leading digits count
    };
    for (const Case& k : cases) {
        xml doc;
        parse(doc, LIST);
        EXPECT_EQ(text_at(doc, 0, k.path), k.text) << k.path;
        int index = -1;
        (void)doc.get_index(0, "list/item", &index);  // its code is checked just below
        EXPECT_EQ(index, k.index < 0 ? 0 : k.index) << k.path;
        EXPECT_EQ(code(doc.get_index(0, "list/item", &index)), k.index < 0 ? ERR_BAD_DATA : 0) << k.path;
    }
}

TEST(XmlFilters, PlainPathThenReachesTheSelectedElement) {
    xml doc;
    parse(doc, LIST);
    EXPECT_EQ(text_at(doc, 0, "list/item[1]/name"), "second");
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "second");
}

TEST(XmlFilters, AMatchingPositionIsKept) {
    xml doc;
    parse(doc, LIST);
    // Already on the fourth item, whose id is 7 too: it stays there.
    ASSERT_EQ(doc.seek(0, "list/item", 3), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item[id=7]/name"), "fourth");
    EXPECT_EQ(index_of(doc, 0, "list/item"), 3);
    // An index filter ahead of the cursor moves on from where it stands.
    ASSERT_EQ(doc.seek(0, "list/item", 1), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item[3]/id"), "7");
    EXPECT_EQ(index_of(doc, 0, "list/item"), 3);
    // One behind it starts from the first.
    EXPECT_EQ(text_at(doc, 0, "list/item[1]/name"), "second");
    EXPECT_EQ(index_of(doc, 0, "list/item"), 1);
}

TEST(XmlFilters, FailuresGiveBadParameterAndLeaveTheCursorOnTheLastTried) {
    struct Case {
        const char* path;
        int index;  // where the cursor is left; -1: not moved from the second item
    } cases[] = {
        {"list/item[id=9]/name", 3},  // value nowhere: every item tried
        {"list/item[4]/name", 3},     // index beyond the last
        {"list/none[0]/name", -1},    // no such element
        {"list/item[id=7/name", -1},  // no closing bracket
        {"list[1]/item/name", -1},    // the base cannot move
    };
    for (const Case& k : cases) {
        xml doc;
        parse(doc, LIST);
        ASSERT_EQ(doc.seek(0, "list/item", 1), 0);
        EXPECT_EQ(text_at(doc, 0, k.path), "#10102") << k.path;
        EXPECT_EQ(index_of(doc, 0, "list/item"), k.index < 0 ? 1 : k.index) << k.path;
    }
}

TEST(XmlFilters, ValuesRunToTheMatchingBracket) {
    xml doc;
    parse(doc,
          "<coffer><folder><title>Photos</title><id>1</id></folder>"
          "<folder><title>Photos [2019]</title><id>2</id></folder>"
          "<folder><title>a/b=c</title><id>3</id></folder></coffer>");
    EXPECT_EQ(text_at(doc, 0, "coffer/folder[title=Photos [2019]]/id"), "2");
    EXPECT_EQ(text_at(doc, 0, "coffer/folder[title=a/b=c]/id"), "3");
    EXPECT_EQ(text_at(doc, 0, "coffer/folder[title=Photos]/id"), "1");
    EXPECT_EQ(text_at(doc, 0, "coffer/folder[title=Photos [2019]/id"), "#10102");
}

TEST(XmlFilters, SeveralStepsAreFilteredFromTheLeft) {
    xml doc;
    parse(doc,
          "<a><b><c><id>1</id><d>b0c1</d></c></b>"
          "<b><c><id>1</id><d>b1c1</d></c><c><id>2</id><d>b1c2</d></c></b></a>");
    EXPECT_EQ(text_at(doc, 0, "a/b[1]/c[id=2]/d"), "b1c2");
    EXPECT_EQ(index_of(doc, 0, "a/b"), 1);
    EXPECT_EQ(text_at(doc, 0, "a/b[0]/c[id=1]/d"), "b0c1");
    EXPECT_EQ(text_at(doc, 0, "a/b[0]/c[id=2]/d"), "#10102");
    // Sub-path child names are tests too.
    EXPECT_EQ(text_at(doc, 0, "a/b[c/d=b1c1]/c[1]/d"), "b1c2");
}

TEST(XmlFilters, EveryPathTakingOperationAppliesThem) {
    xml doc;
    parse(doc, LIST);
    EXPECT_EQ(doc.set_text(0, "list/item[2]", "y"), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item[=y]"), "y");
    int n = 0;
    EXPECT_EQ(doc.count(0, "list/item[1]/id", &n), 0);
    EXPECT_EQ(n, 1);
    unsigned short c;
    ASSERT_EQ(doc.open_cursor(&c, 0, "list/item[id=7]"), 0);
    EXPECT_EQ(text_at(doc, c, "item/name"), "second");
    EXPECT_EQ(code(doc.set_text(0, "list/item[9]", "z")), ERR_BAD_PARAMETER);
}

}  // namespace

// A cursor standing on "c" while the list changes through another cursor: its position must
// follow, or an index filter through it would pick a neighbour of the element asked for.
TEST(XmlFilters, PositionsFollowChangesMadeThroughOtherCursors) {
    struct Case {
        const char* change;
        std::function<int(xml&)> apply;
        const char* on;      // the element the cursor stands on afterwards
        int index;           // and its position
        const char* second;  // what "list/item[2]" then reaches through the cursor
    } cases[] = {
        {"delete the first", [](xml& d) { return d.delete_element(0, "list/item"); }, "c", 1, "d"},
        {"delete the last", [](xml& d) { return d.delete_element(0, "list/item[3]"); }, "c", 2, "c"},
        {"delete its own", [](xml& d) { return d.delete_element(0, "list/item[2]"); }, "d", 2, "d"},
        {"insert before the first", [](xml& d) { return d.insert_element(0, "list/item"); }, "c", 3, "b"},
        {"insert before the last", [](xml& d) { return d.insert_element(0, "list/item[3]"); }, "c", 2, "c"},
        {"sort descending",
         [](xml& d) { return d.sort_elements(0, "list/item", nullptr, xml::SORT_DESCENDING); }, "c", 1, "b"},
    };
    for (const Case& k : cases) {
        xml doc;
        parse(doc, "<list><item>a</item><item>b</item><item>c</item><item>d</item></list>");
        unsigned short walker;
        ASSERT_EQ(doc.open_cursor(&walker, 0, "list"), 0);
        ASSERT_EQ(doc.seek(walker, "list/item", 2), 0);
        ASSERT_EQ(k.apply(doc), 0) << k.change;
        EXPECT_EQ(text_at(doc, walker, "list/item"), k.on) << k.change;
        EXPECT_EQ(index_of(doc, walker, "list/item"), k.index) << k.change;
        EXPECT_EQ(text_at(doc, walker, "list/item[2]"), k.second) << k.change;
    }
}
