/*
 * Tests the pack-info record. `pack_info_build` writes a `PackInfo` as compact tagged text.
 * `pack_info_seal` and `pack_info_unseal` turn that text into keyed, hidden text and back.
 * `pack_info_parse` reads it into a `PackInfo` again. Failures return 1 and set `ERR_BAD_DATA` as
 * the last error.
 */
#include "codec/pack_info.h"

#include "core/last_error.h"
#include "core/time_value.h"

#include <gtest/gtest.h>

namespace {

// The title holds markup characters to exercise escaping. The second member has a non-ASCII name
// and a size above 32 bits, so the round trip checks both.
PackInfo sample() {
    PackInfo info;
    info.owner = "owner";
    info.title = "Tax <2019> & more";
    info.compress = 2;
    PackMember a;
    a.name = "a.txt";
    a.size = 5;
    a.modified = time_parse("2019-03-04T05:06:07Z");
    PackMember b;
    b.name = "photos/ünï.jpg";
    b.size = 5000000000ull;  // beyond 32 bits
    b.modified = time_parse("2020-12-31T23:59:59Z");
    info.members = {a, b};
    return info;
}

TEST(PackInfo, CompactTextHasTheFieldsInOrder) {
    PackInfo info = sample();
    info.members.resize(1);
    std::string text;
    ASSERT_EQ(pack_info_build(info, text), 0);
    // Each field is an empty label tag followed by its text, and "</>" closes the open `file` and
    // then `pack_info`. "<", ">" and "&" in the title come out escaped.
    EXPECT_EQ(text,
              "<pack_info><owner/>owner<title/>Tax &lt;2019&gt; &amp; more<compress/>2"
              "<file><name/>a.txt<size/>5<datetime/>2019-03-04T05:06:07Z</></>");
}

TEST(PackInfo, BuildParseAndSealRoundTrip) {
    const PackInfo info = sample();
    std::string text, sealed, opened;
    ASSERT_EQ(pack_info_build(info, text), 0);
    ASSERT_EQ(pack_info_seal(text, "0123456789abcdef0123456789ABCDEF", sealed), 0);
    // The sealed form must not show the plain field text.
    EXPECT_EQ(sealed.find("owner"), std::string::npos);
    ASSERT_EQ(pack_info_unseal(sealed, "0123456789abcdef0123456789ABCDEF", opened), 0);
    EXPECT_EQ(opened, text);
    PackInfo back;
    ASSERT_EQ(pack_info_parse(opened, back), 0);
    EXPECT_EQ(back.owner, info.owner);
    EXPECT_EQ(back.title, info.title);
    EXPECT_EQ(back.compress, 2);
    ASSERT_EQ(back.members.size(), 2u);
    for (size_t i = 0; i < 2; ++i) {
        EXPECT_EQ(back.members[i].name, info.members[i].name);
        EXPECT_EQ(back.members[i].size, info.members[i].size);
        EXPECT_EQ(back.members[i].modified, info.members[i].modified);
    }
}

TEST(PackInfo, WrongKeyAndDamageAreBadData) {
    std::string text, sealed, opened;
    ASSERT_EQ(pack_info_build(sample(), text), 0);
    ASSERT_EQ(pack_info_seal(text, "right key", sealed), 0);
    const struct {
        std::string sealed;
        std::string key;
    } cases[] = {
        {sealed, "wrong key"},
        {sealed.substr(0, sealed.size() - 4), "right key"},
        {"not base64!", "right key"},
        {"", "right key"},
    };
    for (const auto& c : cases) {
        // Reset first so a stale error code cannot make the check pass.
        set_last_error(0);
        EXPECT_EQ(pack_info_unseal(c.sealed, c.key.c_str(), opened), 1) << c.sealed;
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    }
    PackInfo out;
    for (const char* bad :
         {"<other/>", "<pack_info><file><name/>x</></>", "<pack_info><file><size/>x1</></>", "<"}) {
        set_last_error(0);
        EXPECT_EQ(pack_info_parse(bad, out), 1) << bad;
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    }
}

}  // namespace
