/*
 * Tests the pack member helpers: the 4-byte big-endian length field written before each member,
 * the check that a member's span fits in that field, the rule for which member names may be
 * unpacked, and finishing a member over a longer abandoned attempt. The member file test lays out
 * a member by hand: pack_begin_member, then the payload, then pack_finish_member, then
 * pack_write_end_mark, in that order.
 */
#include "codec/pack_member.h"

#include "core/file_handle.h"
#include "core/last_error.h"
#include "tests/codec/pack_test_util.h"

#include <gtest/gtest.h>

namespace {

using packtest::PackTest;

TEST(PackMember, LengthFieldIsBigEndianAndRefusesWhatDoesNotFit) {
    uint8_t field[4];
    // 0x01020304 comes out as bytes 01 02 03 04, most significant first.
    pack_length_encode(0x01020304u, field);
    EXPECT_EQ(field[0], 1);
    EXPECT_EQ(field[3], 4);
    EXPECT_EQ(pack_length_decode(field), 0x01020304u);

    uint32_t length = 7;
    // A member starting at 100 has its field at 100..104, so an end of 104 + 0xFFFFFFFF leaves
    // exactly 0xFFFFFFFF payload bytes, the most the field holds.
    EXPECT_EQ(pack_member_length(100, 104 + 0xFFFFFFFFull, length), 0);
    EXPECT_EQ(length, 0xFFFFFFFFu);
    // One byte more would wrap to 0 and end the pack early: refused instead.
    EXPECT_EQ(pack_member_length(100, 105 + 0xFFFFFFFFull, length), 1);
    EXPECT_EQ(get_last_error(), ERR_COMPRESS_OTHER);
    // An end of 102 falls inside the member's own length field, so the data is refused as bad
    // rather than as too large.
    EXPECT_EQ(pack_member_length(100, 102, length), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
}

TEST(PackMember, NamesThatCouldLeaveTheFolderAreUnsafe) {
    struct Case {
        const char* name;
        bool safe;
    } cases[] = {
        {"a.txt", true},
        {"photos/2019/x.jpg", true},
        {"ünïcødé/名前.txt", true},
        {"with space.txt", true},
        {"", false},
        {"../x", false},
        {"a/../../x", false},
        {"/etc/passwd", false},
        {"a//b", false},
        {"a/", false},
        {"./a", false},
        {"a\\..\\x", false},
        {"a\nb", false},
        {"..", false},
        {"a\tb", false},
        {"a\x7f", false},
        {"a\\", false},  // an empty part once '\\' separates folders
        // ':' is an ordinary character here; '\\' from elsewhere separates folders.
        {"10:30 notes.txt", true},
        {"d\\x.txt", true},
    };
    for (const Case& c : cases) EXPECT_EQ(pack_member_name_is_safe(c.name), c.safe) << c.name;
    // The NUL sits inside a 3-byte string, not at its end.
    EXPECT_FALSE(pack_member_name_is_safe(std::string("a\0b", 3)));
    EXPECT_FALSE(pack_member_name_is_safe(std::string(256, 'x')));
    EXPECT_FALSE(pack_member_name_is_safe(std::string(PACK_NAME_MAX + 1, 'x')));
}

}  // namespace

namespace {

class PackMemberFile : public packtest::PackTest {};

TEST_F(PackMemberFile, FinishingAShorterMemberCutsTheStaleTailOfALongerAttempt) {
    FileHandle fd;
    ASSERT_EQ(file_create(fd, path("plain")), 0);
    ASSERT_EQ(file_write(fd, "HEAD", 4), 0);
    uint64_t start = 0;
    // The member starts after the 4 bytes of "HEAD", and its length field takes offsets 4..8, so
    // the payload begins at 8.
    ASSERT_EQ(pack_begin_member(fd, start), 0);
    EXPECT_EQ(start, 4u);
    // A compressed attempt of 20 bytes, abandoned for a stored copy of 6 written over it.
    ASSERT_EQ(file_write(fd, "cccccccccccccccccccc", 20), 0);
    ASSERT_EQ(file_seek(fd, 8, FILE_SEEK_BEGIN), 0);
    ASSERT_EQ(file_write(fd, "stored", 6), 0);
    // Writes 6 into the field at start and cuts the file at 4 + 4 + 6 = 14, dropping the 10 stale
    // 'c' bytes.
    ASSERT_EQ(pack_finish_member(fd, start, 6), 0);
    ASSERT_EQ(pack_write_end_mark(fd), 0);
    file_close(fd);
    // 4 header bytes, the field holding 6, the 6 stored bytes and a zero end mark make 18 bytes.
    EXPECT_EQ(testsupport::read_file(path("plain")), std::string("HEAD\0\0\0\x06stored\0\0\0\0", 18));
}

}  // namespace
