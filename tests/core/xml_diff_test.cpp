/*
 * Tests diff marking. The set_*_diff calls compare a value with a reference document at the same
 * path and give the copy's element a __different__="yes" attribute when the value differs. The
 * mark is dropped when the value matches. Marks are queried and cleared within a cursor's subtree,
 * and an attribute's mark sits in a sibling attribute named after it.
 */
#include "core/last_error.h"
#include "core/xml_document.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace xmltest;

namespace {

// Both documents parse this, so every path starts out equal.
constexpr const char* ORIGINAL = "<user><name>ann</name><age>30</age><admin>no</admin><empty></empty></user>";

TEST(XmlDiff, SetTextDiffMarksWhatDiffersAndUnmarksWhatDoesNot) {
    xml reference;
    parse(reference, ORIGINAL);
    xml copy;
    parse(copy, ORIGINAL);

    ASSERT_EQ(copy.set_text_diff(0, reference, 0, "user/name", "bob"), 0);
    EXPECT_EQ(text_at(copy, 0, "user/name"), "bob");
    EXPECT_TRUE(copy.is_marked_different(0, "user/name"));
    // Back to the reference's value: the mark goes, the text is left as it is.
    ASSERT_EQ(copy.set_text_diff(0, reference, 0, "user/name", "ann"), 0);
    EXPECT_FALSE(copy.is_marked_different(0, "user/name"));
    EXPECT_EQ(text_at(copy, 0, "user/name"), "bob");

    // 30, false and null match the reference's "30", "no" and empty text, so no mark remains
    // anywhere.
    ASSERT_EQ(copy.set_int_diff(0, reference, 0, "user/age", 30), 0);
    ASSERT_EQ(copy.set_bool_diff(0, reference, 0, "user/admin", false), 0);
    ASSERT_EQ(copy.set_text_diff(0, reference, 0, "user/empty", nullptr), 0);
    EXPECT_FALSE(copy.has_different_marks(0));

    // true is written as "yes", and the UTF-16 text is written as UTF-8; each differing element
    // carries the mark.
    ASSERT_EQ(copy.set_int_diff(0, reference, 0, "user/age", 31), 0);
    ASSERT_EQ(copy.set_bool_diff(0, reference, 0, "user/admin", true), 0);
    ASSERT_EQ(copy.set_text_diff_w(0, reference, 0, "user/name", u"\u00e1"), 0);
    EXPECT_EQ(compact(copy),
              "<user><name __different__=\"yes\"/>\xc3\xa1<age __different__=\"yes\"/>31"
              "<admin __different__=\"yes\"/>yes<empty></></>");

    // Missing in the reference: marked when there is a value, left alone when empty.
    ASSERT_EQ(copy.set_text_diff(0, reference, 0, "user/mail", "a@b"), 0);
    EXPECT_TRUE(copy.is_marked_different(0, "user/mail"));
    ASSERT_EQ(copy.set_text_diff(0, reference, 0, "user/phone", ""), 0);
    // An empty value for a path missing from the reference creates no element.
    EXPECT_EQ(text_at(copy, 0, "user/phone"), "#10104");

    EXPECT_EQ(code(copy.set_text_diff(40, reference, 0, "user/name", "x")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(copy.set_text_diff(0, reference, 0, "", "x")), ERR_BAD_PARAMETER);
}

TEST(XmlDiff, MarksAreFoundAndClearedInTheCursorsSubtree) {
    xml doc;
    parse(doc,
          "<r><a>1</a><b x=\"1\" x__different__=\"yes\"></b>"
          "<c><d __different__=\"no\">2</d></c></r>");
    EXPECT_TRUE(doc.has_different_marks(0));
    // A mark on an attribute's value sits beside it.
    EXPECT_TRUE(doc.is_marked_different(0, "r/b/x"));
    // A "no" value is not a mark, and slot 40 gives false rather than an error.
    EXPECT_FALSE(doc.is_marked_different(0, "r/c/d"));
    EXPECT_FALSE(doc.is_marked_different(0, "r/none"));
    EXPECT_FALSE(doc.is_marked_different(40, "r/a"));

    unsigned short c;
    ASSERT_EQ(doc.open_cursor(&c, 0, "r/c"), 0);
    EXPECT_FALSE(doc.has_different_marks(c));
    ASSERT_EQ(doc.mark_different(c, "c/d"), 0);
    EXPECT_TRUE(doc.has_different_marks(c));
    EXPECT_TRUE(doc.is_marked_different(c, "c/d"));
    ASSERT_EQ(doc.mark_different(0, "r/a"), 0);

    // A cursor standing on a mark is repaired when the mark goes.
    unsigned short on_mark;
    // on_mark stands on the mark attribute itself, and querying marks leaves the last error alone,
    // so ERR_CANCELLED survives.
    ASSERT_EQ(doc.open_cursor(&on_mark, 0, "r"), 0);
    ASSERT_EQ(doc.first(on_mark, "r/a/__different__"), 0);
    set_last_error(ERR_CANCELLED);
    EXPECT_TRUE(doc.is_marked_different(0, "r/a"));
    EXPECT_EQ(get_last_error(), ERR_CANCELLED);

    // Clearing c's subtree leaves r/a's mark in place.
    ASSERT_EQ(doc.clear_different_marks(c), 0);
    EXPECT_FALSE(doc.has_different_marks(c));
    EXPECT_TRUE(doc.has_different_marks(0));
    ASSERT_EQ(doc.clear_different_marks(0), 0);
    EXPECT_FALSE(doc.has_different_marks(0));
    // Clearing also removes the "no" attribute on d and x's sibling mark.
    EXPECT_EQ(compact(doc), "<r><a/>1<b x=\"1\"></><c><d/>2</></>");
    int index = -1;
    // on_mark has lost its entry on the removed mark but still stands on r/a.
    EXPECT_EQ(code(doc.get_index(on_mark, "r/a/__different__", &index)), ERR_BAD_DATA);
    EXPECT_EQ(doc.get_index(on_mark, "r/a", &index), 0);

    EXPECT_EQ(code(doc.clear_different_marks(40)), ERR_BAD_PARAMETER);
    // 39 is a slot that was never opened, which makes it a data error.
    EXPECT_EQ(code(doc.clear_different_marks(39)), ERR_BAD_DATA);
    EXPECT_FALSE(doc.has_different_marks(39));
    EXPECT_EQ(code(doc.mark_different(0, "")), ERR_BAD_PARAMETER);
}

}  // namespace
