/*
 * Tests how a file list held as an XML document is filled in and turned into pack sources, using
 * real files made under the fixture's scratch folder. The XML is parsed into one shared document.
 * `filelist_type` reads the compression type. `filelist_complete` checks each entry on disk, lists
 * folders and sums sizes into a total. `filelist_sources` then flattens the entries into
 * `PackSource` items, sorted, with names taken relative to each entry's parent.
 * `filelist_list_folder` is also tested alone, on a tree holding links, hidden files, a pipe and a
 * non-ASCII name.
 */
#include "codec/pack_filelist.h"

#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "tests/codec/pack_test_util.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>

namespace {

class PackFilelist : public packtest::PackTest {
protected:
    // Parses text into `doc`. A parse failure stops only this helper, so the test goes on with
    // whatever `doc` then holds.
    void load(const std::string& text) {
        unsigned short root;
        ASSERT_EQ(doc.parse(&root, text.c_str()), 0);
    }
    // Looks up the text at a slash-separated path in `doc`, so a check can compare against a plain
    // string whether or not the element exists.
    std::string text_of(const char* path) {
        std::optional<std::string> t;
        (void)doc.get_text_dup(0, path, t);  // absent: "<none>"
        return t.value_or("<none>");
    }
    // Shared by every `load` in a test. A later `load` replaces the earlier content, which the
    // second half of the empty-listing test relies on.
    xml doc;
};

TEST_F(PackFilelist, TypeDefaultsToOne) {
    // A missing or negative compress value gives type 1, while 0 and 3 are taken as they stand.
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

    // Total 10 is note.txt's 5 plus the folder's 2 + 3 + 0.
    uint64_t total = 0;
    ASSERT_EQ(filelist_complete(doc, total), 0);
    EXPECT_EQ(total, 10u);
    // The look that told the file from a folder gave its size, which its entry keeps.
    EXPECT_EQ(text_of("filelist/file/filesize"), "5");
    // Moves to the second `file` entry, the folder, so the path lookups below read its fields and
    // not note.txt's.
    ASSERT_EQ(doc.seek(0, "filelist/file", 1), 0);
    EXPECT_EQ(text_of("filelist/file/no_of_dirfiles"), "3");
    EXPECT_EQ(text_of("filelist/file/dirsize"), "5");
    char dir[8] = {};
    EXPECT_EQ(doc.get_attr(0, "filelist/file/dir", dir, sizeof dir), 0);
    EXPECT_STREQ(dir, "yes");

    std::vector<PackSource> sources;
    ASSERT_EQ(filelist_sources(doc, sources), 0);
    ASSERT_EQ(sources.size(), 4u);
    // Ordering is by bytes, so uppercase "C.jpg" (0x43) comes before "a/x.jpg" and "b.jpg". Folder
    // members keep the folder's own name as prefix, while the top-level file is named bare.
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
    // "plain" carries `dir="yes"` but is a file. "f" carries a listing that names only "two", so
    // "one" must stay out.
    load("<filelist><file dir=\"yes\"><fullfilename>" + path("src/plain") +
         "</fullfilename></file><file><fullfilename>" + path("src/f") +
         "</fullfilename><files><file><fullfilename>" + path("src/f/two") +
         "</fullfilename><filesize>2</filesize></file></files><no_of_dirfiles>1</no_of_dirfiles>"
         "<dirsize>2</dirsize></file></filelist>");
    uint64_t total = 0;
    ASSERT_EQ(filelist_complete(doc, total), 0);
    // 3 for plain plus 2 for the single listed member of f.
    EXPECT_EQ(total, 5u);
    std::vector<PackSource> sources;
    ASSERT_EQ(filelist_sources(doc, sources), 0);
    ASSERT_EQ(sources.size(), 2u);
    EXPECT_EQ(sources[0].name, "plain");
    EXPECT_EQ(sources[1].name, "f/two");
}

// A listing given with the folder is what goes in, even when it or its files are empty: the
// tree is not listed again (which would take in what the caller left out).
TEST_F(PackFilelist, AGivenListingOfEmptyFilesIsNotListedAgain) {
    make_file("src/f/empty", "");
    make_file("src/f/left-out", "not for the pack");
    load("<filelist><file><fullfilename>" + path("src/f") + "</fullfilename><files><file><fullfilename>" +
         path("src/f/empty") + "</fullfilename><filesize>0</filesize></file></files></file></filelist>");
    uint64_t total = 0;
    ASSERT_EQ(filelist_complete(doc, total), 0);
    EXPECT_EQ(total, 0u);
    std::vector<PackSource> sources;
    ASSERT_EQ(filelist_sources(doc, sources), 0);
    ASSERT_EQ(sources.size(), 1u);
    EXPECT_EQ(sources[0].name, "f/empty");
    // The counts come from the given listing: one file of 0 bytes.
    EXPECT_EQ(text_of("filelist/file/no_of_dirfiles"), "1");
    EXPECT_EQ(text_of("filelist/file/dirsize"), "0");

    // An empty listing stays empty.
    load("<filelist><file><fullfilename>" + path("src/f") + "</fullfilename><files/></file></filelist>");
    ASSERT_EQ(filelist_complete(doc, total), 0);
    ASSERT_EQ(filelist_sources(doc, sources), 0);
    EXPECT_TRUE(sources.empty());
}

// A folder's listing names every file of its tree once, in tree order: hidden files and
// links to files in, folders (empty ones too), links to folders, dangling links and pipes
// out. A folder that is not there fails and leaves no list.
TEST_F(PackFilelist, AFoldersListingHoldsExactlyItsReadableFiles) {
    make_file("t/.hidden", "h");
    make_file("t/b/.cfg", "cc");
    make_file("t/b/z.txt", "zzz");
    make_file("t/\xc3\xa1rv\xc3\xadz/t\xc5\xb1r\xc5\x91.txt", "4444");
    make_file("outside/seen.txt", "55555");
    std::filesystem::create_directories(path("t/empty"));
    std::filesystem::create_symlink(path("outside/seen.txt"), path("t/link-to-file"));
    std::filesystem::create_directory_symlink(path("outside"), path("t/link-to-folder"));
    std::filesystem::create_symlink(path("t/nowhere"), path("t/dangling"));
    ASSERT_EQ(::mkfifo(path("t/b/pipe").c_str(), 0600), 0);

    load("<filelist><file dir=\"yes\"/></filelist>");
    xml::node* entry = xml_nodes::child(doc.root(), "file");
    uint64_t count = 0, size = 0;
    ASSERT_EQ(filelist_list_folder(doc, entry, path("t"), count, size), 0);
    // Expected in tree order, with link-to-file given the size of its target (5). The empty
    // folder, the folder link, the dangling link and the pipe are absent.
    const std::vector<std::pair<std::string, std::string>> expected = {
        {".hidden", "1"},
        {"b/.cfg", "2"},
        {"b/z.txt", "3"},
        {"link-to-file", "5"},
        {"\xc3\xa1rv\xc3\xadz/t\xc5\xb1r\xc5\x91.txt", "4"},
    };
    std::vector<std::pair<std::string, std::string>> listed;
    for (const xml::node* f : xml_nodes::children(xml_nodes::child(entry, "files"), "file"))
        listed.emplace_back(xml_nodes::child_text(f, "fullfilename").substr(path("t/").size()),
                            xml_nodes::child_text(f, "filesize"));
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(count, 5u);
    // 1 + 2 + 3 + 5 + 4 = 15.
    EXPECT_EQ(size, 15u);
    EXPECT_EQ(xml_nodes::child_text(entry, "no_of_dirfiles"), "5");
    EXPECT_EQ(xml_nodes::child_text(entry, "dirsize"), "15");

    // Listed again, the list is replaced, not doubled.
    ASSERT_EQ(filelist_list_folder(doc, entry, path("t"), count, size), 0);
    EXPECT_EQ(xml_nodes::children(entry, "files").size(), 1u);
    EXPECT_EQ(count, 5u);

    // Cleared so that the count below sees only the failure's own message.
    messages().clear();
    EXPECT_NE(filelist_list_folder(doc, entry, path("gone"), count, size), 0);
    EXPECT_EQ(get_last_error(), ERR_NOT_EXIST);
    EXPECT_EQ(messages().size(), 1u);
}

}  // namespace
