#include "codec/pack_filelist.h"

#include "core/last_error.h"
#include "core/xml_document.h"
#include "tests/codec/pack_test_util.h"

#include <gtest/gtest.h>

namespace {

class PackFilelist : public packtest::PackTest {
protected:
    void load(const std::string& text) {
        unsigned short root;
        ASSERT_EQ(doc.parse(&root, text.c_str()), 0);
    }
    std::string text_of(const char* path) {
        std::optional<std::string> t;
        doc.get_text_dup(0, path, t);
        return t.value_or("<none>");
    }
    xml doc;
};

TEST_F(PackFilelist, TypeDefaultsToOne) {
    const struct {
        const char* text;
        int type;
    } cases[] = {
        {"<filelist/>", 1},
        {"<filelist><compress>-1</compress></filelist>", 1},
        {"<filelist><compress>0</compress></filelist>", 0},
        {"<filelist><compress>3</compress></filelist>", 3},
    };
    for (const auto& c : cases) {
        load(c.text);
        EXPECT_EQ(filelist_type(doc), c.type) << c.text;
    }
}

TEST_F(PackFilelist, FolderIsListedSortedAndNamedFromItsOwnName) {
    make_file("src/photos/b.jpg", "bb");
    make_file("src/photos/a/x.jpg", "xxx");
    make_file("src/photos/C.jpg", "");
    make_file("src/note.txt", "12345");
    load(packtest::filelist_xml(1, {path("src/note.txt"), path("src/photos")}));

    uint64_t total = 0;
    ASSERT_EQ(filelist_complete(doc, total), 0);
    EXPECT_EQ(total, 10u);
    ASSERT_EQ(doc.seek(0, "filelist/file", 1), 0);
    EXPECT_EQ(text_of("filelist/file/no_of_dirfiles"), "3");
    EXPECT_EQ(text_of("filelist/file/dirsize"), "5");
    char dir[8] = {};
    EXPECT_EQ(doc.get_attr(0, "filelist/file/dir", dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "yes");

    std::vector<PackSource> sources;
    ASSERT_EQ(filelist_sources(doc, sources), 0);
    ASSERT_EQ(sources.size(), 4u);
    const char* names[] = {"note.txt", "photos/C.jpg", "photos/a/x.jpg", "photos/b.jpg"};
    const uint64_t sizes[] = {5, 0, 3, 2};
    for (size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(sources[i].name, names[i]);
        EXPECT_EQ(sources[i].size, sizes[i]);
    }
    EXPECT_EQ(sources[2].path, path("src/photos/a/x.jpg"));
}

TEST_F(PackFilelist, GivenFolderListIsKeptAndStaleDirOnFileRemoved) {
    make_file("src/f/one", "1");
    make_file("src/f/two", "22");
    make_file("src/plain", "333");
    load("<filelist><file dir=\"yes\"><fullfilename>" + path("src/plain") +
         "</fullfilename></file><file><fullfilename>" + path("src/f") +
         "</fullfilename><files><file><fullfilename>" + path("src/f/two") +
         "</fullfilename><filesize>2</filesize></file></files><no_of_dirfiles>1</no_of_dirfiles>"
         "<dirsize>2</dirsize></file></filelist>");
    uint64_t total = 0;
    ASSERT_EQ(filelist_complete(doc, total), 0);
    EXPECT_EQ(total, 5u);
    std::vector<PackSource> sources;
    ASSERT_EQ(filelist_sources(doc, sources), 0);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, "plain");
    EXPECT_EQ(sources[1].name, "f/two");
}

}  // namespace
