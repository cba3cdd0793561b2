// Lookups and rights over an authentication database held in memory.
#include "codec/document_file.h"
#include "core/time_value.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/password_checks.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// The lookups and rights below all run against this database. Two coffers share the user login
// name "anna". The third coffer's id and login names use path-like characters, to check that names
// are matched only by value. U1 is administrator and key manager of C1. U6 has the same pack
// rights but no admin right. U2 has coffer right r. U3 has an entry only for C2. U4 and U5 have an
// unknown and a multi-letter coffer right. U7 and U9 have no entry.
constexpr const char* DATABASE = R"(<authent_database>
<coffers>
  <coffer><coffer_id>C1</coffer_id><coffer_login_name>Cofferette</coffer_login_name>
    <client><name>Holder</name></client>
    <user><user_id>U1</user_id><user_login_name>anna</user_login_name></user>
    <user><user_id>U2</user_id><user_login_name>bela</user_login_name></user>
  </coffer>
  <coffer><coffer_id>C2</coffer_id><coffer_login_name>Other</coffer_login_name>
    <user><user_id>U3</user_id><user_login_name>anna</user_login_name></user>
  </coffer>
  <coffer><coffer_id>x']|//*[</coffer_id><coffer_login_name>*</coffer_login_name>
    <user><user_id>U4</user_id><user_login_name>*</user_login_name></user>
  </coffer>
</coffers>
<users/>
<rights>
  <user_rights><user_id>U1</user_id><coffer_id>C1</coffer_id><admin_right>yes</admin_right>
    <key_manager_right>TRUE</key_manager_right><coffer_right>w</coffer_right>
    <pack_right><pack_id>F1</pack_id><right>r</right></pack_right>
    <pack_right><pack_id>F2</pack_id><right>-</right></pack_right>
    <pack_right><pack_id>P9</pack_id><right>w</right></pack_right>
    <pack_right><pack_id>F3</pack_id><right>x</right></pack_right>
    <pack_right><pack_id>F4</pack_id><right/></pack_right>
  </user_rights>
  <user_rights><user_id>U6</user_id><coffer_id>C1</coffer_id><admin_right>no</admin_right>
    <coffer_right>w</coffer_right>
    <pack_right><pack_id>F1</pack_id><right>r</right></pack_right>
    <pack_right><pack_id>F2</pack_id><right>-</right></pack_right>
    <pack_right><pack_id>P9</pack_id><right>w</right></pack_right>
    <pack_right><pack_id>F3</pack_id><right>x</right></pack_right>
    <pack_right><pack_id>F4</pack_id><right/></pack_right>
  </user_rights>
  <user_rights><user_id>U2</user_id><coffer_id>C1</coffer_id><admin_right>no</admin_right>
    <coffer_right>r</coffer_right><pack_right><pack_id>P9</pack_id><right>w</right></pack_right>
  </user_rights>
  <user_rights><user_id>U3</user_id><coffer_id>C2</coffer_id></user_rights>
  <user_rights><user_id>U4</user_id><coffer_id>C1</coffer_id><coffer_right>q</coffer_right></user_rights>
  <user_rights><user_id>U5</user_id><coffer_id>C1</coffer_id><coffer_right>wrong</coffer_right></user_rights>
</rights>
</authent_database>)";

class AuthentRightsTest : public testsupport::TempDirTest {
protected:
    // The database is parsed into the module's shared in-memory document, and TearDown clears it,
    // so no test sees another test's database.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(AuthentModule::database().parse(nullptr, DATABASE), 0);
    }
    void TearDown() override {
        AuthentModule::database().clear();
        TempDirTest::TearDown();
    }
};

TEST_F(AuthentRightsTest, LoginNamesResolveByValueOnly) {
    // Coffer lookup matches the login name exactly, bytes and case included; the empty name finds
    // nothing.
    EXPECT_EQ(AuthentModule::find_coffer_id("Cofferette"), "C1");
    EXPECT_EQ(AuthentModule::find_coffer_id("cofferette"), "");  // exact bytes
    EXPECT_EQ(AuthentModule::find_coffer_id(""), "");
    EXPECT_EQ(AuthentModule::find_user_id("Cofferette", "anna"), "U1");
    EXPECT_EQ(AuthentModule::find_user_id("Other", "anna"), "U3");  // the same login name, another coffer
    EXPECT_EQ(AuthentModule::find_user_id("C1", "bela"), "U2");     // a coffer id in place of the name
    EXPECT_EQ(AuthentModule::find_user_id("Other", "bela"), "");
    // Names that would be path syntax match only themselves.
    EXPECT_EQ(AuthentModule::find_coffer_id("*"), "x']|//*[");
    EXPECT_EQ(AuthentModule::find_user_id("x']|//*[", "*"), "U4");
    // Bracket, dot, slash and quote forms of a name all find nothing, since no coffer has such a
    // login name.
    for (const char* name : {"Cofferette]", "coffer[0]", "..", "coffers/coffer", "C1' or '1'='1"})
        EXPECT_EQ(AuthentModule::find_coffer_id(name), "") << name;
}

TEST_F(AuthentRightsTest, AdminAndKeyManagerFlags) {
    EXPECT_TRUE(AuthentModule::has_admin_right("U1", "C1"));
    EXPECT_TRUE(AuthentModule::has_key_manager_right("U1", "C1"));
    EXPECT_FALSE(AuthentModule::has_admin_right("U2", "C1"));
    EXPECT_FALSE(AuthentModule::has_key_manager_right("U2", "C1"));
    // U1 has an entry only for C1, so in C2 there is no admin right; empty ids find no entry
    // either.
    EXPECT_FALSE(AuthentModule::has_admin_right("U1", "C2"));  // no entry
    EXPECT_FALSE(AuthentModule::has_admin_right("", ""));
}

TEST_F(AuthentRightsTest, PackRightIsTheCofferRightLoweredAlongThePath) {
    struct Case {
        const char* user;
        const char* path;
        const char* pack;
        char wanted;
        bool allowed;
    };
    // Read from the expectations: the coffer right is the ceiling, and each folder on the path
    // that has a pack_right lowers it (w to r, r to nothing). The pack's own right cannot raise
    // it. An unknown letter gives no right, and an empty right leaves it unchanged. For an
    // administrator, pack rights are ignored. With no entry for the coffer, both r and w are
    // allowed, as is the wanted value 0, but 'x' is not.
    const Case cases[] = {
        {"U6", "/", "P1", 'w', true},    // coffer right w
        {"U6", "/F1", "P1", 'r', true},  // a folder on the path lowers to r
        {"U6", "/F1", "P1", 'w', false},
        {"U6", "/F1/", "P1", 'w', false},    // a path that already ends with "/"
        {"U6", "F0/F1", "P1", 'w', false},   // no leading "/"
        {"U6", "/F1/F2", "P1", 'r', false},  // a deeper folder lowers to nothing
        {"U6", "/F1", "P9", 'w', false},     // w on the pack cannot raise r from above
        {"U6", "/F3", "P1", 'r', false},     // an unknown letter gives nothing
        {"U6", "/F4", "P1", 'w', true},      // no letter stored leaves the right as it is
        {"U6", "", "P1", 'w', true},
        {"U6", "/", "F2", 'r', false},  // the right on a folder itself
        // An administrator's own pack rights do not bind: the coffer right is all.
        {"U1", "/F1", "P1", 'w', true},
        {"U1", "/F1/F2", "P1", 'w', true},
        {"U1", "/", "F2", 'r', true},
        {"U2", "/", "P9", 'w', false},  // coffer right r is the ceiling
        {"U2", "/", "P9", 'r', true},
        {"U3", "/F1", "P1", 'w', true},  // another coffer's entry does not count: none here
        {"U4", "/", "P1", 'r', false},   // unknown coffer right letter: none
        {"U5", "/", "P1", 'w', true},    // only the first letter counts
        {"U9", "/F2", "P1", 'r', true},  // no entry: r and w
        {"U9", "/F2", "P1", 'w', true},
        {"U9", "/F2", "P1", 0, true},
        {"U9", "/F2", "P1", 'x', false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(AuthentModule::check_pack_right("C1", c.user, c.pack, c.path, c.wanted), c.allowed)
            << c.user << " " << c.path << " " << c.pack << " " << c.wanted;
}

// A new entry for U7 with only user and coffer ids still allows w, so a missing coffer_right
// counts as full right.
TEST_F(AuthentRightsTest, EntryWithoutCofferRightMeansFullRight) {
    xml& db = AuthentModule::database();
    xml::node* rights = xml_nodes::child(db.root(), "rights");
    xml::node* entry = xml_nodes::add(db, rights, "user_rights");
    EXPECT_EQ(xml_nodes::set_child_text(db, entry, "user_id", "U7"), 0);
    EXPECT_EQ(xml_nodes::set_child_text(db, entry, "coffer_id", "C1"), 0);
    EXPECT_TRUE(AuthentModule::check_pack_right("C1", "U7", "P1", "/", 'w'));
}

TEST_F(AuthentRightsTest, RightsDocumentIsFilledOnceAndUsed) {
    xml rights;
    // The empty document passed in is filled from U6's entry: coffer right w and all five of its
    // pack rights.
    EXPECT_FALSE(AuthentModule::check_pack_right("C1", "U6", "P1", "/F1", 'w', &rights));
    EXPECT_EQ(xml_nodes::child_text(rights.root(), "coffer_right"), "w");
    EXPECT_EQ(xml_nodes::children(rights.root(), "pack_right").size(), 5u);
    // The filled document answers from now on, whatever the database says.
    EXPECT_EQ(xml_nodes::set_child_text(rights, rights.root(), "coffer_right", "-"), 0);
    EXPECT_FALSE(AuthentModule::check_pack_right("C1", "U6", "P1", "/", 'r', &rights));

    xml none;
    // With no entry for U1 in C2, the call still succeeds and gives a bare user_rights root with
    // no children.
    ASSERT_EQ(AuthentModule::get_user_rights("C2", "U1", none), 0);
    ASSERT_NE(none.root(), nullptr);
    EXPECT_STREQ(none.root()->name, "user_rights");
    EXPECT_EQ(none.root()->first_child, nullptr);
}

// A fixed clock for new_item_id, so the expected prefix can be computed from these fields.
Timestamp item_id_clock() {
    DateTime dt;
    dt.year = 2026;
    dt.month = 12;
    dt.day = 12;
    dt.hour = 22;
    dt.minute = 40;
    dt.second = 17;
    return time_build(dt);
}

// Starts as a new process would: other tests of the same run have taken ids before.
TEST(AuthentItemIdTest, PrefixIsTheMinuteOfTheFirstCallAndTheCounterFollows) {
    (void)AuthentModule::new_item_id();
    AuthentModule::reset_item_ids();
    set_time_now_source(&item_id_clock);
    const std::string first = AuthentModule::new_item_id();
    set_time_now_source(nullptr);
    const std::string second = AuthentModule::new_item_id();
    const char* digits = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz@$";
    // The prefix value packs the clock fields in mixed radix: year taken as 26, then month, day,
    // hour and minute. This gives v = 14948560, which is below 2^30.
    const unsigned v = ((((26u * 12 + 12) * 32 + 12) * 24 + 22) * 60) + 40;
    std::string prefix;
    // Five base-64 digits, most significant first, taken 6 bits at a time from bit 24 down to bit
    // 0.
    for (int shift = 24; shift >= 0; shift -= 6) prefix += digits[(v >> shift) & 63];
    EXPECT_EQ(first, prefix + "1");
    EXPECT_EQ(second, prefix + "2");  // the prefix stays for the process
    // Ids 3 to 64 are used up, so the next call gets counter 65 = 1*64 + 1. Written least
    // significant digit first, that gives "11".
    for (int i = 3; i <= 64; ++i) (void)AuthentModule::new_item_id();
    EXPECT_EQ(AuthentModule::new_item_id(), prefix + "11");  // 65: digits least significant first
}

TEST(PasswordChecksTest, CodesAreTwentySevenBase64LettersAndOnePad) {
    struct Case {
        std::string code;
        bool valid;
    };
    // A valid code is 28 characters: 27 from the base-64 alphabet, including + and /, then one
    // "=". Wrong lengths, a missing pad, a space, a pad in the middle, the mask, the empty string
    // and an embedded NUL byte are all refused.
    const Case cases[] = {
        {"qUqP5cyxm6YcTAhz05Hph5gvu9M=", true},
        {"a+b/0123456789ABCDEFGHIJKLM=", true},
        {"qUqP5cyxm6YcTAhz05Hph5gvu9M", false},    // 27
        {"qUqP5cyxm6YcTAhz05Hph5gvu9M==", false},  // 29
        {"qUqP5cyxm6YcTAhz05Hph5gvu9MA", false},   // no pad
        {"qUqP5cyxm6YcTAhz05Hph5gv 9M=", false},
        {"qUqP5cyxm6YcTAhz05Hph5gv=9M=", false},
        {"********", false},
        {"", false},
        {std::string("qUqP5cyxm6YcTAhz05Hph5g\0u9M=", 28), false},
    };
    for (const Case& c : cases) EXPECT_EQ(authent::is_password_code(c.code), c.valid) << c.code;
}

TEST(PasswordChecksTest, ComparisonNeedsEveryByte) {
    const std::string code = "qUqP5cyxm6YcTAhz05Hph5gvu9M=";
    EXPECT_TRUE(authent::same_password_code(code, code));
    // Flipping the low bit at any one of the 28 positions must make the comparison fail, so no
    // byte is skipped.
    for (std::size_t i = 0; i < code.size(); ++i) {
        std::string other = code;
        other[i] ^= 1;
        EXPECT_FALSE(authent::same_password_code(code, other)) << i;
    }
    // A prefix of the code, or the empty string on either side, never compares equal.
    EXPECT_FALSE(authent::same_password_code(code, code.substr(0, 27)));
    EXPECT_FALSE(authent::same_password_code(code, ""));
    EXPECT_FALSE(authent::same_password_code("", code));
}

class EmptyPasswordTest : public testsupport::TempDirTest {};

TEST_F(EmptyPasswordTest, CodeOfTheEmptyPasswordIsRecognised) {
    // The code of "admin" and the empty password, made by openssl.
    const std::string empty_code = testsupport::run_openssl(
        root(), "base64 -A", testsupport::run_openssl(root(), "dgst -sha1 -binary", "admin/"));
    const std::string other_code = testsupport::run_openssl(
        root(), "base64 -A", testsupport::run_openssl(root(), "dgst -sha1 -binary", "admin/x"));
    EXPECT_TRUE(authent::is_empty_password_code(empty_code, {"admin"}));
    // The code is recognised when any login name in the list matches; the match is case-sensitive,
    // so "Admin" fails.
    EXPECT_TRUE(authent::is_empty_password_code(empty_code, {"anna", "admin"}));
    EXPECT_FALSE(authent::is_empty_password_code(empty_code, {"Admin"}));
    EXPECT_FALSE(authent::is_empty_password_code(other_code, {"admin"}));
}

}  // namespace

namespace {

class AuthentExportTest : public testsupport::TempDirTest {
protected:
    void SetUp() override {
        TempDirTest::SetUp();
        // U1 has a valid stored code and U2 an empty one, so the export test covers both.
        ASSERT_EQ(AuthentModule::database().parse(nullptr, R"(<authent_database><coffers/><users>
<user><user_id>U1</user_id><authentication><password_code>qUqP5cyxm6YcTAhz05Hph5gvu9M=</password_code></authentication></user>
<user><user_id>U2</user_id><authentication><password_code/></authentication></user>
</users><rights/></authent_database>)"),
                  0);
    }
    void TearDown() override {
        AuthentModule::database().clear();
        TempDirTest::TearDown();
    }
    // Exports the user to a file and loads that file back as a "user" document, returning the
    // password code it holds.
    std::string exported_code(const char* user_id) {
        std::string file;
        EXPECT_EQ(AuthentModule::export_user(user_id, file), 0);
        xml user;
        EXPECT_EQ(xml_load_from_encrypted_file(user, nullptr, file.c_str(), "user", nullptr), 0);
        return xml_nodes::child_text(xml_nodes::child(user.root(), "authentication"), "password_code");
    }
};

TEST_F(AuthentExportTest, UserExportMasksTheCodeAndNeverChangesTheStoredOne) {
    std::string before;
    // A compact serialisation before and after both exports shows that masking happens only in the
    // exported file.
    EXPECT_EQ(AuthentModule::database().to_string(0, nullptr, before, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(exported_code("U1"), "********");
    EXPECT_EQ(exported_code("U2"), "");  // an empty code stays empty
    std::string after;
    EXPECT_EQ(AuthentModule::database().to_string(0, nullptr, after, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(after, before);
    std::string file;
    // An unknown user or coffer id makes the export return 1.
    EXPECT_EQ(AuthentModule::export_user("U9", file), 1);
    EXPECT_EQ(AuthentModule::export_coffer("C9", file), 1);
}

}  // namespace
