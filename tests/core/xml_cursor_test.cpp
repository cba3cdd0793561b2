/*
 * Tests the cursor API of xml. Cursors are numbered slots below CURSOR_COUNT, slot 0 is open on
 * the document, and each cursor keeps a chain of entries, one per path step it stands on.
 * open_cursor and clone_cursor take free slots, while first, next, seek and find move along paths
 * relative to the cursor's base. Results go through code() to compare with ERR_ values, and a
 * failed open or clone writes NO_CURSOR to its out value.
 */
#include "core/last_error.h"
#include "core/xml_document.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace xmltest;

namespace {

constexpr const char* LIST =
    "<list>"
    "<item><id>5</id><name>first</name></item>"
    "<other>o</other>"
    "<item><id>7</id><name>second</name></item>"
    "<item><id>7</id><name>third</name></item>"
    "<tail>t</tail>"
    "</list>";

TEST(XmlCursor, SlotsRunOutAtFortyAndAreReusedRoundRobin) {
    xml doc;
    parse(doc, LIST);
    unsigned short c = 0;
    // Slot 0 is already taken, so this fills every other slot, and each open takes the next index
    // in order.
    for (unsigned i = 1; i < xml::CURSOR_COUNT; ++i) {
        ASSERT_EQ(doc.open_cursor(&c, 0, "list/item"), 0);
        EXPECT_EQ(c, i);
    }
    // With every slot in use, both opening and cloning fail with ERR_BAD_DATA, and the out value
    // becomes NO_CURSOR.
    EXPECT_EQ(code(doc.open_cursor(&c, 0, "list/item")), ERR_BAD_DATA);
    EXPECT_EQ(c, xml::NO_CURSOR);
    EXPECT_EQ(code(doc.clone_cursor(&c, 3)), ERR_BAD_DATA);

    // With 7 the only free slot, the next open takes it and reads "t" from its new base.
    EXPECT_EQ(doc.close_cursor(7), 0);
    EXPECT_FALSE(doc.is_cursor_open(7));
    ASSERT_EQ(doc.open_cursor(&c, 0, "list/tail"), 0);
    EXPECT_EQ(c, 7);
    EXPECT_EQ(text_at(doc, 7, "x"), "t");

    // Closing slot 0 or the out-of-range 40 still returns 0, but slot 0 stays open and 40 is never
    // a slot.
    EXPECT_EQ(doc.close_cursor(0), 0);
    EXPECT_EQ(doc.close_cursor(40), 0);
    EXPECT_TRUE(doc.is_cursor_open(0));
    EXPECT_FALSE(doc.is_cursor_open(40));

    doc.clear();
    for (unsigned i = 0; i < xml::CURSOR_COUNT; ++i) EXPECT_FALSE(doc.is_cursor_open(i)) << i;
}

// A slot of 40, a null out pointer, an empty or null path and an index in the path are parameter
// errors. Paths that match nothing or do not start at the base element are data errors.
TEST(XmlCursor, OpenCursorErrors) {
    xml doc;
    parse(doc, LIST);
    unsigned short c = 0;
    struct Case {
        unsigned short cursor;
        const char* path;
        bool null_out;
        int error;
    } cases[] = {
        {40, "list/item", false, ERR_BAD_PARAMETER},
        {0, "list/item", true, ERR_BAD_PARAMETER},
        {0, "", false, ERR_BAD_PARAMETER},
        {0, nullptr, false, ERR_BAD_PARAMETER},
        {0, "list/none", false, ERR_BAD_DATA},
        {0, "other/item", false, ERR_BAD_DATA},
        {5, "list/item", false, ERR_BAD_DATA},  // a free slot has no base to start from
        {0, "list/item[9]", false, ERR_BAD_PARAMETER},
    };
    for (const Case& k : cases) {
        // c is reset to 1 before each call, so the later check shows that the failing call wrote
        // NO_CURSOR.
        c = 1;
        EXPECT_EQ(code(doc.open_cursor(k.null_out ? nullptr : &c, k.cursor, k.path)), k.error)
            << (k.path ? k.path : "(null)");
        if (!k.null_out) {
            EXPECT_EQ(c, xml::NO_CURSOR);
        }
    }
}

// Paths from an opened cursor begin with its base element's name, "Body", not with the document
// root.
TEST(XmlCursor, OpenedCursorTakesPathsFromItsBase) {
    xml doc;
    parse(doc, "<Envelope><Header/><Body><command>login</command></Body></Envelope>");
    unsigned short body;
    ASSERT_EQ(doc.open_cursor(&body, 0, "Envelope/Body"), 0);
    EXPECT_EQ(text_at(doc, body, "Body/command"), "login");
    EXPECT_EQ(text_at(doc, body, "Envelope/Body/command"), "#10104");

    char name[5];
    // get_base_name writes at most size bytes counting the terminator, so size 3 gives "Bo". Slot
    // body+1 was never opened, which is a data error, whereas 40 is a parameter error.
    EXPECT_EQ(doc.get_base_name(body, name, sizeof name), 0);
    EXPECT_STREQ(name, "Body");
    EXPECT_EQ(doc.get_base_name(body, name, 3), 0);
    EXPECT_STREQ(name, "Bo");
    EXPECT_EQ(code(doc.get_base_name(body, nullptr, 3)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.get_base_name(40, name, 3)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.get_base_name(body + 1, name, 3)), ERR_BAD_DATA);
}

// first lands on the first item, and next moves to the following item, skipping the other element
// between them; a fourth move fails. Indexes count from 0 among same-named elements, so the third
// item is 2.
TEST(XmlCursor, FirstNextAndIndexWalkRepeatedElements) {
    xml doc;
    parse(doc, LIST);
    EXPECT_EQ(doc.first(0, "list/item"), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "first");
    EXPECT_EQ(doc.next(0, "list/item"), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "second");
    EXPECT_EQ(doc.next(0, "list/item"), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "third");
    EXPECT_EQ(code(doc.next(0, "list/item")), ERR_BAD_DATA);
    int index = -1;
    EXPECT_EQ(doc.get_index(0, "list/item", &index), 0);
    EXPECT_EQ(index, 2);
    // The cursor stays on the last item after the failed move.
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "third");

    // A path below the current element also reaches it through the chain.
    EXPECT_EQ(doc.first(0, "list/item/name"), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "third");
    EXPECT_EQ(doc.get_index(0, "list/item", &index), 0);
    EXPECT_EQ(index, 2);
    EXPECT_EQ(doc.get_index(0, "list", &index), 0);
    EXPECT_EQ(index, 0);
}

// seek to index 2 puts the cursor on the third b. first and next on "a/b/c" then walk only that
// b's children, giving "3" then "4".
TEST(XmlCursor, FirstKeepsTheAncestorsTheCursorStandsOn) {
    xml doc;
    parse(doc, "<a><b><c>1</c></b><b><c>2</c></b><b><c>3</c><c>4</c></b></a>");
    ASSERT_EQ(doc.seek(0, "a/b", 2), 0);
    ASSERT_EQ(doc.first(0, "a/b/c"), 0);
    EXPECT_EQ(text_at(doc, 0, "a/b/c"), "3");
    ASSERT_EQ(doc.next(0, "a/b/c"), 0);
    EXPECT_EQ(text_at(doc, 0, "a/b/c"), "4");
    int index = -1;
    EXPECT_EQ(doc.get_index(0, "a/b", &index), 0);
    EXPECT_EQ(index, 2);
    // Moving an ancestor drops the deeper entries.
    ASSERT_EQ(doc.first(0, "a/b"), 0);
    // After the ancestor moves, the c entry is gone, and the failed get_index still writes 0.
    EXPECT_EQ(code(doc.get_index(0, "a/b/c", &index)), ERR_BAD_DATA);
    EXPECT_EQ(index, 0);
}

// first cannot move the root itself and fails when a step before the last is missing or empty. An
// unclosed bracket is a parameter error. next with no earlier first, and get_index with no
// position, are data errors.
TEST(XmlCursor, MoveErrors) {
    xml doc;
    parse(doc, "<list><item>1</item><empty></empty></list>");
    struct Case {
        const char* op;
        unsigned short cursor;
        const char* path;
        int error;
    } cases[] = {
        {"first", 40, "list/item", ERR_BAD_PARAMETER},
        {"first", 0, "", ERR_BAD_PARAMETER},
        {"first", 0, "list", ERR_BAD_DATA},
        {"first", 0, "list/none/x", ERR_BAD_DATA},
        {"first", 0, "list/empty/x", ERR_BAD_DATA},
        {"first", 0, "list/none", ERR_BAD_DATA},
        {"first", 0, "list/item[", ERR_BAD_PARAMETER},
        {"next", 40, "list/item", ERR_BAD_PARAMETER},
        {"next", 0, nullptr, ERR_BAD_PARAMETER},
        {"next", 0, "list/item", ERR_BAD_DATA},
        {"next", 0, "list", ERR_BAD_DATA},
        {"seek", 0, "list/none", ERR_BAD_DATA},
        {"index", 0, "list/item", ERR_BAD_DATA},
        {"index", 0, "", ERR_BAD_PARAMETER},
    };
    for (const Case& k : cases) {
        int index = 0;
        int result = std::string(k.op) == "first"  ? doc.first(k.cursor, k.path)
                     : std::string(k.op) == "next" ? doc.next(k.cursor, k.path)
                     : std::string(k.op) == "seek" ? doc.seek(k.cursor, k.path, 1)
                                                   : doc.get_index(k.cursor, k.path, &index);
        EXPECT_EQ(code(result), k.error) << k.op << " " << (k.path ? k.path : "(null)");
    }
    EXPECT_EQ(code(doc.get_index(0, "list", nullptr)), ERR_BAD_PARAMETER);
}

// The failed first on a missing child leaves the chain on the second item.
TEST(XmlCursor, FailedFirstLeavesTheChain) {
    xml doc;
    parse(doc, LIST);
    ASSERT_EQ(doc.seek(0, "list/item", 1), 0);
    EXPECT_EQ(code(doc.first(0, "list/item/none")), ERR_BAD_DATA);
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "second");
    // seek stops at the first failing move and keeps what it reached.
    EXPECT_EQ(code(doc.seek(0, "list/item", 5)), ERR_BAD_DATA);
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "third");
}

// The clone starts on the same item as cursor 0, and moving the clone leaves cursor 0 where it
// was.
TEST(XmlCursor, CloneCopiesTheChain) {
    xml doc;
    parse(doc, LIST);
    ASSERT_EQ(doc.seek(0, "list/item", 1), 0);
    unsigned short copy = 0;
    ASSERT_EQ(doc.clone_cursor(&copy, 0), 0);
    EXPECT_NE(copy, 0);
    EXPECT_EQ(text_at(doc, copy, "list/item/name"), "second");
    ASSERT_EQ(doc.next(copy, "list/item"), 0);
    EXPECT_EQ(text_at(doc, copy, "list/item/name"), "third");
    EXPECT_EQ(text_at(doc, 0, "list/item/name"), "second");

    unsigned short out = 0;
    EXPECT_EQ(code(doc.clone_cursor(&out, 40)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.clone_cursor(nullptr, 0)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.clone_cursor(&out, copy + 1)), ERR_BAD_DATA);
    EXPECT_EQ(out, xml::NO_CURSOR);
}

// find moves to the first element under the path whose child at the sub-path holds the text, or
// whose own text matches when the child is null. Each call starts from the first item, so after
// landing on index 2, the "y" search lands on 1 and the "m/k" search on 0.
TEST(XmlCursor, FindByChildOwnTextAndSubPath) {
    xml doc;
    parse(doc,
          "<list><item><id>1</id><m><k>a</k></m>x</item><item>y</item>"
          "<item><id>7</id><t>Photos [2019]/x=1</t></item><item><id>7</id><t>b</t></item></list>");
    EXPECT_EQ(doc.find(0, "list/item", "id", "7"), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item/t"), "Photos [2019]/x=1");
    EXPECT_EQ(doc.find(0, "list/item", nullptr, "y"), 0);
    int index = -1;
    EXPECT_EQ(doc.get_index(0, "list/item", &index), 0);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(doc.find(0, "list/item", "m/k", "a"), 0);
    EXPECT_EQ(doc.get_index(0, "list/item", &index), 0);
    EXPECT_EQ(index, 0);
    // Outside text is compared, never parsed.
    EXPECT_EQ(doc.find(0, "list/item", "t", "Photos [2019]/x=1"), 0);
    // find2 needs both conditions: of the two items with id 7, only the last has t "b".
    EXPECT_EQ(doc.find2(0, "list/item", "id", "7", "t", "b"), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item/t"), "b");
    // An empty second child path is not a parameter error here; the call fails, and the last error
    // is ERR_NO_DATA.
    EXPECT_EQ(doc.find2(0, "list/item", "id", "7", "", "nothing") ? get_last_error() : 0, ERR_NO_DATA);

    // No match: ERR_NO_DATA, and the cursor stays on the last element tried.
    EXPECT_EQ(code(doc.find(0, "list/item", "id", "9")), ERR_NO_DATA);
    // After no match the cursor is on the fourth item, index 3; a path with no elements also gives
    // ERR_NO_DATA.
    EXPECT_EQ(doc.get_index(0, "list/item", &index), 0);
    EXPECT_EQ(index, 3);
    EXPECT_EQ(code(doc.find(0, "list/none", "id", "9")), ERR_NO_DATA);

    // Empty or null values, an empty path, slot 40 and a null child path in find2 are parameter
    // errors.
    EXPECT_EQ(code(doc.find(0, "list/item", "id", "")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.find(0, "list/item", "id", nullptr)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.find(0, "", "id", "7")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.find(40, "list/item", "id", "7")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.find2(0, "list/item", nullptr, "7", "t", "b")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.find2(0, "list/item", "id", "7", "t", "")), ERR_BAD_PARAMETER);
}

// The root's attribute named item is counted along with the three item elements, giving 4; a
// missing last step counts 0 and succeeds.
TEST(XmlCursor, CountTakesElementsAndAttributesAlike) {
    xml doc;
    parse(doc, "<list item=\"attr\"><item><id>1</id></item><x/><item/><item/></list>");
    int n = -1;
    EXPECT_EQ(doc.count(0, "list/item", &n), 0);
    EXPECT_EQ(n, 4);
    EXPECT_EQ(doc.count(0, "list/none", &n), 0);
    EXPECT_EQ(n, 0);
    // The attribute comes first in the list, so the path reaches it, not an element.
    EXPECT_EQ(doc.count(0, "list/item/id", &n), 0);
    EXPECT_EQ(n, 0);
    n = -1;
    // Counting the root is a data error that still writes 0. A missing intermediate step also
    // fails, and an index in the path is a parameter error.
    EXPECT_EQ(code(doc.count(0, "list", &n)), ERR_BAD_DATA);
    EXPECT_EQ(n, 0);
    EXPECT_EQ(code(doc.count(0, "list/none/x", &n)), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.count(0, "", &n)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.count(0, "list/item", nullptr)), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.count(0, "list/item[7]", &n)), ERR_BAD_PARAMETER);
}

// "a/" plus 500 x's comes out exactly MAX_PATH long.
TEST(XmlCursor, FormatPathIsCutAtThePathLimit) {
    EXPECT_EQ(xml::format_path("list/item[%d]/%s", 3, "name"), "list/item[3]/name");
    std::string longer(500, 'x');
    EXPECT_EQ(xml::format_path("a/%s", longer.c_str()).size(), xml::MAX_PATH);
}

// A chain of 20 nested elements l0/l1/.../l19.
std::string deep_path(int steps) {
    // deep_path(3) gives "l0/l1/l2".
    std::string path = "l0";
    for (int i = 1; i < steps; ++i) path += "/l" + std::to_string(i);
    return path;
}

TEST(XmlCursor, ChainHoldsSixteenEntriesAndNeverMore) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "l0"), 0);
    // set_text creates the missing elements down to l19, twenty levels deep.
    ASSERT_EQ(doc.set_text(0, deep_path(20).c_str(), "bottom"), 0);
    // Resolving deeper than the chain still works.
    EXPECT_EQ(text_at(doc, 0, deep_path(20).c_str()), "bottom");
    // 16 entries, the base included, fit.
    ASSERT_EQ(doc.first(0, deep_path(16).c_str()), 0);
    int index = -1;
    EXPECT_EQ(doc.get_index(0, deep_path(16).c_str(), &index), 0);
    EXPECT_EQ(text_at(doc, 0, deep_path(20).c_str()), "bottom");
    // One more would write past the chain.
    EXPECT_EQ(code(doc.first(0, deep_path(17).c_str())), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.first(0, deep_path(19).c_str())), ERR_BAD_PARAMETER);
    // A path that indexes the seventeenth step does not resolve either, and the failed moves left
    // the 16-entry chain as it was.
    EXPECT_EQ(text_at(doc, 0, (deep_path(17) + "[0]/l17/l18/l19").c_str()), "#10102");
    EXPECT_EQ(doc.get_index(0, deep_path(16).c_str(), &index), 0);
    EXPECT_EQ(text_at(doc, 0, deep_path(20).c_str()), "bottom");
    // Additions that would need a 17th entry are refused before they change anything.
    std::string before = compact(doc);
    EXPECT_EQ(code(doc.add_element(0, (deep_path(16) + "/new").c_str())), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.insert_element(0, (deep_path(16) + "/new").c_str())), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.insert_element(0, deep_path(17).c_str())), ERR_BAD_PARAMETER);
    EXPECT_EQ(compact(doc), before);
    // Adding at the 16-step path itself creates a second l15 under l14, and get_index then reports
    // 1, so the cursor stands on the new element.
    ASSERT_EQ(doc.add_element(0, deep_path(16).c_str()), 0);
    EXPECT_EQ(doc.get_index(0, deep_path(16).c_str(), &index), 0);
    EXPECT_EQ(index, 1);
}

}  // namespace
