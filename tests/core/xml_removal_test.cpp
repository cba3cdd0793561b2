// Deleting and replacing subtrees, and what happens to the cursors that pointed into them.
#include "core/last_error.h"
#include "core/xml_document.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <string>

using namespace xmltest;

namespace {

constexpr const char* LIST =
    "<list a=\"1\"><item><n>0</n></item><item><n>1</n></item><item><n>2</n></item><tail>t</tail></list>";

int index_of(xml& doc, unsigned short cursor, const char* path) {
    int index = -1;
    return doc.get_index(cursor, path, &index) ? -1 : index;
}

TEST(XmlRemoval, DeleteElementRemovesNodesAndAttributes) {
    xml doc;
    parse(doc, LIST);
    EXPECT_EQ(doc.delete_element(0, "list/none"), 0);
    EXPECT_EQ(doc.delete_element(0, "list/item/none"), 0);
    EXPECT_EQ(doc.delete_element(0, "list/a"), 0);
    EXPECT_EQ(doc.delete_element(0, "list/item[1]"), 0);
    EXPECT_EQ(compact(doc), "<list><item><n/>0</><item><n/>2</><tail/>t</>");
    EXPECT_EQ(code(doc.delete_element(0, "list")), ERR_BAD_DATA);
    unsigned short c;
    ASSERT_EQ(doc.open_cursor(&c, 0, "list/tail"), 0);
    EXPECT_EQ(code(doc.delete_element(c, "tail")), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.delete_element(0, "list/item[5]")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.delete_element(0, "")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.delete_element(40, "list/item")), ERR_BAD_PARAMETER);
}

TEST(XmlRemoval, DeletionRepairsEveryCursor) {
    xml doc;
    parse(doc, LIST);
    unsigned short on_first, on_second, below_second, on_last, based_on_second, based_below_second, other;
    ASSERT_EQ(doc.open_cursor(&on_first, 0, "list"), 0);
    ASSERT_EQ(doc.first(on_first, "list/item"), 0);
    ASSERT_EQ(doc.clone_cursor(&on_second, on_first), 0);
    ASSERT_EQ(doc.next(on_second, "list/item"), 0);
    ASSERT_EQ(doc.clone_cursor(&below_second, on_second), 0);
    ASSERT_EQ(doc.first(below_second, "list/item/n"), 0);
    ASSERT_EQ(doc.open_cursor(&on_last, 0, "list"), 0);
    ASSERT_EQ(doc.seek(on_last, "list/item", 2), 0);
    ASSERT_EQ(doc.open_cursor(&based_on_second, on_second, "list/item"), 0);
    ASSERT_EQ(doc.open_cursor(&based_below_second, on_second, "list/item/n"), 0);
    ASSERT_EQ(doc.open_cursor(&other, 0, "list/tail"), 0);

    // Delete the second item through the first cursor's position-independent path.
    ASSERT_EQ(doc.delete_element(on_second, "list/item"), 0);
    EXPECT_EQ(compact(doc), "<list a=\"1\"><item><n/>0</><item><n/>2</><tail/>t</>");
    // On the deleted item: moved to the next one, same ordinal.
    EXPECT_EQ(text_at(doc, on_second, "list/item/n"), "2");
    EXPECT_EQ(index_of(doc, on_second, "list/item"), 1);
    // Below it: the same move, deeper entries dropped.
    EXPECT_EQ(text_at(doc, below_second, "list/item/n"), "2");
    EXPECT_EQ(index_of(doc, below_second, "list/item"), 1);
    EXPECT_EQ(index_of(doc, below_second, "list/item/n"), -1);
    // Based on it, or inside it: closed.
    EXPECT_FALSE(doc.is_cursor_open(based_on_second));
    EXPECT_FALSE(doc.is_cursor_open(based_below_second));
    // Elsewhere: unchanged.
    EXPECT_EQ(text_at(doc, on_first, "list/item/n"), "0");
    EXPECT_EQ(text_at(doc, on_last, "list/item/n"), "2");
    EXPECT_EQ(index_of(doc, on_last, "list/item"), 1);  // its item moved up one place
    EXPECT_EQ(text_at(doc, other, "tail"), "t");

    // Deleting the last of its name leaves the cursor on the parent.
    ASSERT_EQ(doc.delete_element(on_last, "list/item"), 0);
    EXPECT_EQ(index_of(doc, on_last, "list/item"), -1);
    EXPECT_EQ(index_of(doc, on_second, "list/item"), -1);
    EXPECT_EQ(index_of(doc, on_last, "list"), 0);
    EXPECT_EQ(text_at(doc, on_last, "list/item/n"), "0");
    // A closed slot reaches nothing.
    EXPECT_EQ(text_at(doc, based_on_second, "item/n"), "#10104");
}

TEST(XmlRemoval, DeleteElementAndNextMovesOn) {
    xml doc;
    parse(doc, LIST);
    EXPECT_EQ(code(doc.delete_element_and_next(0, "list/item")), ERR_BAD_DATA);  // not in the chain
    EXPECT_EQ(compact(doc), "<list a=\"1\"><item><n/>0</><item><n/>1</><item><n/>2</><tail/>t</>");
    ASSERT_EQ(doc.seek(0, "list/item", 1), 0);
    ASSERT_EQ(doc.delete_element_and_next(0, "list/item"), 0);
    EXPECT_EQ(text_at(doc, 0, "list/item/n"), "2");
    EXPECT_EQ(index_of(doc, 0, "list/item"), 1);
    // The last one goes too, but there is nothing to move on to.
    EXPECT_EQ(code(doc.delete_element_and_next(0, "list/item")), ERR_BAD_DATA);
    EXPECT_EQ(compact(doc), "<list a=\"1\"><item><n/>0</><tail/>t</>");
    EXPECT_EQ(index_of(doc, 0, "list/item"), -1);
    EXPECT_EQ(code(doc.delete_element_and_next(0, "list")), ERR_BAD_DATA);
}

TEST(XmlRemoval, CopyElementReplacesTheContent) {
    xml source;
    parse(source,
          "<src><p:entry p:kind=\"x\"><p:v>1</p:v><w><z>2</z></w></p:entry><plain>text</plain></src>");
    xml doc;
    parse(doc, "<r><target old=\"1\"><gone>g</gone></target></r>");
    ASSERT_EQ(doc.copy_element(0, "r/target", source, 0, "src/entry"), 0);
    // The name stays; kind, prefix, text and children come from the source.
    EXPECT_EQ(compact(doc), "<r><p:target p:kind=\"x\"><p:v/>1<w><z/>2</></></>");
    ASSERT_EQ(doc.copy_element(0, "r/made/here", source, 0, "src/plain"), 0);
    EXPECT_EQ(text_at(doc, 0, "r/made/here"), "text");
    // No source: nothing happens.
    EXPECT_EQ(doc.copy_element(0, "r/target", source, 0, "src/none"), 0);
    EXPECT_EQ(text_at(doc, 0, "r/target/v"), "1");
    EXPECT_EQ(code(doc.copy_element(0, "r/target", source, 0, "src/entry[3]")), ERR_BAD_PARAMETER);
    EXPECT_EQ(code(doc.copy_element(0, "r/made/here/x", source, 0, "src/plain")), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.copy_element(40, "r/target", source, 0, "src/plain")), ERR_BAD_PARAMETER);
    // The source is left as it was.
    EXPECT_EQ(compact(source), "<src><p:entry p:kind=\"x\"><p:v/>1<w><z/>2</></><plain/>text</>");
}

TEST(XmlRemoval, CopyElementRepairsCursorsIntoTheReplacedSubtree) {
    xml source;
    parse(source, "<src><e><v>new</v></e></src>");
    xml doc;
    parse(doc, "<r><t><a><b>1</b></a><a><b>2</b></a></t><u>u</u></r>");
    unsigned short deep, based_inside, based_on_target, elsewhere;
    ASSERT_EQ(doc.open_cursor(&deep, 0, "r"), 0);
    ASSERT_EQ(doc.seek(deep, "r/t/a", 1), 0);
    ASSERT_EQ(doc.first(deep, "r/t/a/b"), 0);
    ASSERT_EQ(doc.open_cursor(&based_inside, deep, "r/t/a/b"), 0);
    ASSERT_EQ(doc.open_cursor(&based_on_target, 0, "r/t"), 0);
    ASSERT_EQ(doc.first(based_on_target, "t/a"), 0);
    ASSERT_EQ(doc.open_cursor(&elsewhere, 0, "r"), 0);
    ASSERT_EQ(doc.first(elsewhere, "r/u"), 0);

    ASSERT_EQ(doc.copy_element(0, "r/t", source, 0, "src/e"), 0);
    EXPECT_FALSE(doc.is_cursor_open(based_inside));
    EXPECT_EQ(index_of(doc, deep, "r/t"), 0);
    EXPECT_EQ(index_of(doc, deep, "r/t/a"), -1);
    EXPECT_EQ(text_at(doc, deep, "r/t/v"), "new");
    EXPECT_TRUE(doc.is_cursor_open(based_on_target));
    EXPECT_EQ(text_at(doc, based_on_target, "t/v"), "new");
    EXPECT_EQ(index_of(doc, based_on_target, "t/a"), -1);
    EXPECT_EQ(index_of(doc, elsewhere, "r/u"), 0);
}

TEST(XmlRemoval, CopyElementWithinOneDocument) {
    // Onto its own ancestor, onto its own descendant and onto itself.
    xml doc;
    parse(doc, "<r><a><b><c>1</c></b></a></r>");
    ASSERT_EQ(doc.copy_element(0, "r/a", doc, 0, "r/a/b"), 0);
    EXPECT_EQ(compact(doc), "<r><a><c/>1</></>");
    parse(doc, "<r><a><b><c>1</c></b></a></r>");
    ASSERT_EQ(doc.copy_element(0, "r/a/b/c", doc, 0, "r/a"), 0);
    EXPECT_EQ(compact(doc), "<r><a><b><c><b><c/>1</></></></></>");
    parse(doc, "<r><a x=\"1\"><b>2</b></a></r>");
    ASSERT_EQ(doc.copy_element(0, "r/a", doc, 0, "r/a"), 0);
    EXPECT_EQ(compact(doc), "<r><a x=\"1\"><b/>2</></>");
}

// A whole catalog copied into a document that grows by small blocks lands in one large
// block (backed by huge pages), not in hundreds of small ones, and comes out the same.
TEST(XmlRemoval, ALargeCopyTakesFewBlocks) {
    std::string text = "<src><list>";
    while (text.size() < (3u << 20) / 2)
        text += "<pack><pack_id>a0000001-00</pack_id><path>/f0000001-00</path><size>1234</size></pack>";
    text += "</list></src>";
    xml source;
    parse(source, text.c_str());
    xml doc;
    parse(doc, "<r><k>1</k></r>");
    const size_t blocks = xml_test_access::pool(doc).block_count();
    ASSERT_EQ(doc.copy_element(0, "r/list", source, 0, "src/list"), 0);
    EXPECT_LE(xml_test_access::pool(doc).block_count(), blocks + 2);
    std::string copied, original;
    ASSERT_EQ(doc.to_string(0, "r/list", copied, xml::TEXT_COMPACT), 0);
    ASSERT_EQ(source.to_string(0, "src/list", original, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(copied, original);
}

}  // namespace
