/*
 * Tests the path helpers, mostly through case tables. They check which full paths and single names
 * are valid, joining parts with one separator under a length limit, and splitting into folder,
 * base name and extension. They also cover shortening a path for display and whether one path lies
 * inside another, compared by whole components.
 */
#include "core/path_ops.h"
#include "core/last_error.h"

#include <gtest/gtest.h>

// The last two cases put the length limit between 1023 bytes, which pass, and 1024, which fail.
TEST(PathOps, ValidityTable) {
    struct Case {
        std::string path;
        bool valid;
    } cases[] = {
        {"/home/a b/c(1).txt", true},
        {"rel/x", true},
        {"/a/b:c", true},  // ':' is an ordinary character on Linux
        {"/a/\xc3\xa9t\xc3\xa9", true},
        {"/a/back\\slash", true},
        {"/a/", false},
        {"", false},
        {"/a//b", false},
        {"/a*b", false},
        {"/a?b", false},
        {"/a|b", false},
        {"/a\"b", false},
        {"/a\tb", false},
        {"/" + std::string(1022, 'x'), true},
        {"/" + std::string(1023, 'x'), false},
    };
    for (const Case& c : cases) EXPECT_EQ(path_is_valid(c.path), c.valid) << c.path;
}

TEST(PathOps, ComponentValidatorRefusesWhatWouldLeaveTheFolder) {
    for (const char* bad : {"", ".", "..", "a/b", "a\\b", "/abs", "a\nb"})
        EXPECT_FALSE(path_component_is_valid(bad)) << bad;
    // Built with length 3 so the NUL stays inside; as a C string it would be cut to "a".
    EXPECT_FALSE(path_component_is_valid(std::string("a\0b", 3)));
    EXPECT_FALSE(path_component_is_valid(std::string(256, 'x')));
    for (const char* good : {"A1B2C3D4-00", "report .txt", "..hidden", "\xc3\xa9t\xc3\xa9"})
        EXPECT_TRUE(path_component_is_valid(good)) << good;
}

TEST(PathOps, JoinAddsOneSeparatorAndRefusesOverlongResults) {
    std::string out;
    EXPECT_EQ(path_join(out, "/a", {"b/c"}), 0);
    EXPECT_EQ(out, "/a/b/c");
    EXPECT_EQ(path_join(out, "/a/", {"b"}), 0);
    EXPECT_EQ(out, "/a/b");
    EXPECT_EQ(path_join(out, "/a", {"", "/b", "c"}), 0);
    EXPECT_EQ(out, "/a/b/c");
    // Cleared first, so the check below sees only what path_join set.
    set_last_error(0);
    // 1001 bytes plus a separator plus 30 make 1032, over the limit: the call fails with
    // ERR_BUFFER_LENGTH and leaves out empty.
    EXPECT_EQ(path_join(out, "/" + std::string(1000, 'x'), {std::string(30, 'y')}), 1);
    EXPECT_EQ(get_last_error(), ERR_BUFFER_LENGTH);
    EXPECT_EQ(out, "");
}

TEST(PathOps, SplitTable) {
    struct Case {
        const char* path;
        const char* folder;
        const char* base;
        const char* ext;
    } cases[] = {
        {"/dir/name.tar.gz", "/dir", "name.tar", "gz"},
        {"name", "", "name", ""},
        {"/name.txt", "/", "name", "txt"},
        {"/d.x/name", "/d.x", "name", ""},
        {"a/.profile", "a", "", "profile"},
    };
    for (const Case& c : cases) {
        // Each output starts as "junk" to prove path_split overwrites it, even with an empty
        // string.
        std::string folder = "junk", base = "junk", ext = "junk";
        path_split(c.path, &folder, &base, &ext);
        EXPECT_EQ(folder, c.folder) << c.path;
        EXPECT_EQ(base, c.base) << c.path;
        EXPECT_EQ(ext, c.ext) << c.path;
    }
    EXPECT_EQ(path_file_name("/a/b/c.txt"), "c.txt");
}

TEST(PathOps, ShortenKeepsHeadAndTail) {
    // The result is 17 bytes: the first folder, "...", the last folder and the name.
    EXPECT_EQ(path_shorten("/a/b/c/d/e/file.txt", 18), "/a/.../e/file.txt");
    EXPECT_EQ(path_shorten("/a/b/c/d/file.txt", 40), "/a/b/c/d/file.txt");
    // With a limit of 5 only the first folder and the name are kept around "...".
    EXPECT_EQ(path_shorten("/a/b/c/d/file.txt", 5), "/a/.../file.txt");  // the name is always kept
    EXPECT_EQ(path_shorten("nofolders.txt", 5), "nofolders.txt");
}

TEST(PathOps, InsideComparesWholeComponents) {
    EXPECT_TRUE(path_is_inside("/tmp/base/x", "/tmp/base"));
    EXPECT_TRUE(path_is_inside("/tmp/base/./x/", "/tmp/base/"));
    // A path is not inside itself, and "base2" does not match the prefix "base".
    EXPECT_FALSE(path_is_inside("/tmp/base", "/tmp/base"));
    EXPECT_FALSE(path_is_inside("/tmp/base2/x", "/tmp/base"));
    EXPECT_FALSE(path_is_inside("/tmp/base/../etc", "/tmp/base"));
    EXPECT_FALSE(path_is_inside("tmp/base/x", "/tmp/base"));
}
