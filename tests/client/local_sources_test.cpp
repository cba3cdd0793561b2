// The one rule for what a user hands over to be packed, which paste, drop, "Create pack"
// and `vault put` share: names the pack could not give back as they are, and the walk of
// a folder's tree that follows no link inside it.
#include "client/local_sources.h"

#include "codec/pack_member.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using DataMan::LeftOutReason;

TEST(PackNameRule, RefusesWhatCouldNotComeBackAndTakesPlainNames) {
    const std::string longest(255, 'n');
    const struct {
        std::string name;
        std::optional<LeftOutReason> problem;
    } cases[] = {
        {"report.txt", std::nullopt},
        {".hidden", std::nullopt},
        {"név szóközzel.txt", std::nullopt},
        {"\xe6\x97\xa5\xe6\x9c\xac\xe8\xaa\x9e \xf0\x9f\x93\x84.doc", std::nullopt},  // CJK and an emoji
        {"a:b;c=d[1]", std::nullopt},
        {longest, std::nullopt},
        {"back\\slash.txt", LeftOutReason::NAME_BACKSLASH},
        {"\\", LeftOutReason::NAME_BACKSLASH},
        {"line\nbreak", LeftOutReason::NAME_CONTROL},
        {"tab\there", LeftOutReason::NAME_CONTROL},
        {"cr\r", LeftOutReason::NAME_CONTROL},
        {"esc\x1b[31m", LeftOutReason::NAME_CONTROL},
        {"bell\x07", LeftOutReason::NAME_CONTROL},
        {"del\x7f", LeftOutReason::NAME_CONTROL},
        {std::string("nul\0x", 5), LeftOutReason::NAME_CONTROL},
        {"", LeftOutReason::NAME_NOT_PLAIN},
        {".", LeftOutReason::NAME_NOT_PLAIN},
        {"..", LeftOutReason::NAME_NOT_PLAIN},
        {"a/b", LeftOutReason::NAME_NOT_PLAIN},
        {"/", LeftOutReason::NAME_NOT_PLAIN},
        {longest + "n", LeftOutReason::NAME_NOT_PLAIN},
        {"latin1-\xe9t\xe9", LeftOutReason::NAME_NOT_PLAIN},  // not UTF-8
        {"cut-\xc3", LeftOutReason::NAME_NOT_PLAIN},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(DataMan::control_characters_escaped(c.name));
        EXPECT_EQ(DataMan::pack_name_problem(c.name), c.problem);
    }
}

TEST(PackNameRule, MessagesShowControlCharactersAsEscapes) {
    // The reason comes from the text table, whichever test ran before.
    register_text_table();
    tr_set_language(LANG_ENGLISH);
    EXPECT_EQ(DataMan::control_characters_escaped("a\tb\nc\x1b[0m\x7f\xc2\x9b\xc3\xa9\\d"),
              "a\\tb\\nc\\x1b[0m\\x7f\\u009b\xc3\xa9\\d");
    const std::string line = DataMan::left_out_line({"/in/line\nbreak", LeftOutReason::NAME_CONTROL, 0});
    EXPECT_EQ(line.find('\n'), std::string::npos) << line;
    EXPECT_EQ(line.rfind("/in/line\\nbreak: ", 0), 0u) << line;
    EXPECT_NE(line.find("control character"), std::string::npos) << line;
}

class LocalSourcesTest : public testsupport::TempDirTest {
protected:
    void make(const std::string& name, const std::string& bytes = "data") {
        fs::create_directories(fs::path(path(name)).parent_path());
        testsupport::write_file(path(name), bytes);
    }
};

// A folder's tree: its files in pack order; links inside it (to a file or a folder outside),
// pipes and refused names left out, each named; a link given directly is followed.
TEST_F(LocalSourcesTest, ATreeYieldsItsFilesAndNamesWhatItLeavesOut) {
    for (const char* name : {"t/b.txt", "t/sub/a.txt", "t/sub/é.txt", "t/A.txt", "t/back\\slash.txt",
                             "t/sub/tab\there", "outside/secret.txt"})
        make(name);
    make("t/empty.txt", "");
    fs::create_directories(path("t/empty-folder"));
    fs::create_symlink(path("outside/secret.txt"), path("t/to-secret"));
    fs::create_directory_symlink(path("outside"), path("t/sub/to-outside"));
    ASSERT_EQ(::mkfifo(path("t/pipe").c_str(), 0600), 0);

    DataMan::LocalSources got = DataMan::collect_local_sources({path("t") + "/", path("gone")});
    ASSERT_EQ(got.sources.size(), 1u);
    const DataMan::LocalSource& tree = got.sources[0];
    EXPECT_TRUE(tree.folder);
    EXPECT_EQ(tree.path, path("t"));
    EXPECT_EQ(tree.name, "t");
    std::vector<std::string> files;
    for (const DataMan::SourceFile& f : tree.files) files.push_back(f.path.substr(path("").size()));
    EXPECT_EQ(files, (std::vector<std::string>{"t/A.txt", "t/b.txt", "t/empty.txt", "t/sub/a.txt",
                                               "t/sub/\xc3\xa9.txt"}));
    EXPECT_EQ(tree.size, 16u);

    std::vector<std::pair<std::string, LeftOutReason>> left_out;
    for (const DataMan::LeftOut& l : got.left_out)
        left_out.emplace_back(l.path.substr(path("").size()), l.reason);
    EXPECT_EQ(left_out, (std::vector<std::pair<std::string, LeftOutReason>>{
                            {"t/back\\slash.txt", LeftOutReason::NAME_BACKSLASH},
                            {"t/pipe", LeftOutReason::NOT_A_FILE},
                            {"t/sub/tab\there", LeftOutReason::NAME_CONTROL},
                            {"t/sub/to-outside", LeftOutReason::LINK_IN_TREE},
                            {"t/to-secret", LeftOutReason::LINK_IN_TREE},
                            {"gone", LeftOutReason::MISSING},
                        }));
    EXPECT_EQ(got.skipped, std::vector<std::string>{path("gone")});

    // Given directly, links are followed: to a file, and to a folder (walked as any folder).
    got = DataMan::collect_local_sources(
        {path("t/to-secret"), path("t/sub/to-outside"), path("t/pipe"), path("t/back\\slash.txt")});
    ASSERT_EQ(got.sources.size(), 2u);
    EXPECT_FALSE(got.sources[0].folder);
    EXPECT_EQ(got.sources[0].name, "to-secret");
    EXPECT_EQ(got.sources[0].size, 4u);
    EXPECT_TRUE(got.sources[1].folder);
    ASSERT_EQ(got.sources[1].files.size(), 1u);
    EXPECT_EQ(got.sources[1].files[0].path, path("t/sub/to-outside/secret.txt"));
    ASSERT_EQ(got.left_out.size(), 2u);
    EXPECT_EQ(got.left_out[0].reason, LeftOutReason::NOT_A_FILE);
    EXPECT_EQ(got.left_out[1].reason, LeftOutReason::NAME_BACKSLASH);

    // A link given directly whose target went is named as such, not as a path not found.
    register_text_table();
    tr_set_language(LANG_ENGLISH);
    fs::create_symlink(path("outside/went.txt"), path("dangling"));
    got = DataMan::collect_local_sources({path("dangling")});
    EXPECT_TRUE(got.sources.empty());
    ASSERT_EQ(got.left_out.size(), 1u);
    EXPECT_EQ(got.left_out[0].reason, LeftOutReason::BROKEN_LINK);
    EXPECT_EQ(DataMan::left_out_line(got.left_out[0]),
              path("dangling") + ": a symbolic link whose target is missing");
}

// A name that fits a folder level but makes the stored path longer than a pack keeps.
TEST_F(LocalSourcesTest, AStoredNameLongerThanAPackKeepsIsLeftOut) {
    std::string deep = "t";
    while (deep.size() < PACK_NAME_MAX - 200) deep += "/" + std::string(200, 'd');
    make(deep + "/short.txt", "fits");
    make(deep + "/" + std::string(250, 'x'), "too long");
    const DataMan::LocalSources got = DataMan::collect_local_sources({path("t")});
    ASSERT_EQ(got.sources.size(), 1u);
    ASSERT_EQ(got.sources[0].files.size(), 1u);
    EXPECT_EQ(got.sources[0].files[0].path, path(deep + "/short.txt"));
    ASSERT_EQ(got.left_out.size(), 1u);
    EXPECT_EQ(got.left_out[0].reason, LeftOutReason::NAME_NOT_PLAIN);
}

}  // namespace
