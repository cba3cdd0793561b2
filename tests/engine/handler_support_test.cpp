/*
 * Tests the request helpers that the engine's command handlers share. request_attachment is
 * checked to take an attachment's file name only when it lies directly in the engine's temporary
 * folder; any other name makes it answer 1 with ENGINE_ATTACHMENT_MISSING and an empty name. An
 * end-to-end case then sends such names through several commands and checks that the catalog, the
 * outside files and the containers stay as they were. The last test reads the requester's ids and
 * body fields, checking their byte bounds and the command each field is read under.
 */
#include "engine/handler_support.h"

#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/engine_errors.h"
#include "tests/engine/pack_test_support.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

// TempDirTest gives each test its own root, and path() names files there; the cases treat those
// files as lying outside the engine's temporary folder.
class HandlerSupportTest : public testsupport::TempDirTest {};

// A request naming one attachment "pack" with that file name.
void request_naming(xml& request, const std::string& file) {
    // Clearing first lets one document be rebuilt for every case. If no Body element comes back,
    // attachment stays null and the ASSERT_NE below stops the helper; ASSERT_* returns only from
    // this helper, so the calling test goes on with whatever was built.
    request.clear();
    ASSERT_EQ(request.create(nullptr, "Envelope"), 0);
    xml::node* body = xml_nodes::child_element(request, request.root(), "Body");
    xml::node* attachment = body ? xml_nodes::add(request, body, "attachment") : nullptr;
    ASSERT_NE(attachment, nullptr);
    ASSERT_EQ(xml_nodes::set_child_text(request, attachment, "type", "pack"), 0);
    ASSERT_EQ(xml_nodes::set_child_text(request, attachment, "file_name", file), 0);
}

// Only a name written as the temporary folder, one slash and a plain file name is taken. Dot
// segments and a doubled slash are refused even where they would lead back into the folder, so the
// name is judged as written. The link case shows that a file in the folder which is a link to
// elsewhere is refused as well.
TEST_F(HandlerSupportTest, TheLookupTakesOnlyFilesDirectlyInTheTemporaryFolder) {
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);
    const std::string outside = path("outside.txt");
    write_file(outside, "the user's own file");
    write_file(temp + "/own.~~~", "attached");
    fs::create_directory(temp + "/sub");
    write_file(temp + "/sub/deeper.~~~", "x");
    fs::create_symlink(outside, temp + "/link.~~~");
    struct Case {
        std::string name;
        bool taken;
    };
    // The missing file is still taken: this lookup only rules on where the name points, and leaves
    // a file that does not exist to the handler.
    const Case cases[] = {
        {temp + "/own.~~~", true},
        {temp + "/gone.~~~", true},  // missing: the handler answers for it
        {outside, false},
        {"/etc/passwd", false},
        {"../outside.txt", false},
        {"own.~~~", false},
        {temp + "/../outside.txt", false},
        {temp + "/./own.~~~", false},
        {temp + "//own.~~~", false},
        {temp + "/sub/deeper.~~~", false},
        {temp + "/sub", false},
        {temp + "/link.~~~", false},
        {temp, false},
    };
    // A fresh request is used for every case, so no earlier case's attachment can leak into this
    // one.
    for (const Case& c : cases) {
        xml request;
        request_naming(request, c.name);
        // Taken cases expect the last error to stay 0, which holds only if an earlier refusal's
        // ENGINE_ATTACHMENT_MISSING is cleared here.
        set_last_error(0);
        // The "stale" start value shows that a refusal empties the name instead of leaving the old
        // value in place.
        std::string file = "stale";
        const int result = handler_support::request_attachment(request, "pack", file);
        EXPECT_EQ(result, c.taken ? 0 : 1) << c.name;
        EXPECT_EQ(file, c.taken ? c.name : std::string()) << c.name;
        EXPECT_EQ(get_last_error(), c.taken ? 0 : ENGINE_ATTACHMENT_MISSING) << c.name;
    }
    // Another type, or none at all, is no attachment and no refusal.
    xml request;
    // The request names only a "pack" attachment. Asking for "pack_info" gives 0 and an empty
    // name, so an absent attachment is not a refusal here; reading the outside file back shows
    // that it was left untouched.
    request_naming(request, outside);
    std::string file = "stale";
    EXPECT_EQ(handler_support::request_attachment(request, "pack_info", file), 0);
    EXPECT_EQ(file, "");
    EXPECT_EQ(read_file(outside), "the user's own file");
}

class CraftedAttachmentTest : public pack_test::PackEngineTest {};

// Crafted names reach no file outside the engine's temporary folder, whichever module reads
// them: the request is refused with ENGINE_ATTACHMENT_MISSING and nothing changes.
TEST_F(CraftedAttachmentTest, NamesOutsideTheTemporaryFolderAreRefusedAndTouchNothing) {
    pack_test::Session s = admin();
    const std::string id = next_id();
    // next_id is read before new_pack so that id names this pack, which the loop below expects to
    // keep its info "KEPT".
    ASSERT_EQ(new_pack(s, "/", make_pack("kept.pck", "kept"), info_file("i", "KEPT")), 0);
    const std::string pack = make_pack("outside.pck", "outside bytes");
    const std::string pack_bytes = read_file(pack);
    const std::string info = info_file("outside.info", "OUTSIDE");
    std::string temp;
    ASSERT_EQ(get_temp_dir(temp), 0);
    // A link placed inside the temporary folder that leads to the outside pack.
    fs::create_symlink(pack, temp + "/link.~~~");
    // This name starts with the temporary folder but leaves it through "..".
    const std::string via_dots = temp + "/../outside.pck";
    const std::string defs = path("outside.bkp");
    write_file(defs, "definitions");
    using testsupport::temp_copy;

    // attachments pairs each attachment type with a file name. The second attachment of a case
    // goes through temp_copy, so the refusal is tied to the one name passed as it stands.
    struct Case {
        const char* name;
        const char* command;
        authent_test::Fields fields;
        std::initializer_list<std::pair<const char*, std::string>> attachments;
    };
    const Case cases[] = {
        {"a pack elsewhere", "new_pack", {{"path", "/"}}, {{"pack", pack}, {"pack_info", temp_copy(info)}}},
        {"a pack through ..",
         "new_pack",
         {{"path", "/"}},
         {{"pack", via_dots}, {"pack_info", temp_copy(info)}}},
        {"a link to a pack", "new_pack", {{"path", "/"}}, {{"pack", temp + "/link.~~~"}}},
        {"information elsewhere",
         "new_pack",
         {{"path", "/"}},
         {{"pack", temp_copy(pack)}, {"pack_info", info}}},
        {"a replacement elsewhere",
         "replace_pack",
         {{"pack_id", id}},
         {{"pack", pack}, {"pack_info", temp_copy(info)}}},
        {"a new name elsewhere", "rename_pack", {{"pack_id", id}}, {{"pack_info", info}}},
        {"a folder's name elsewhere", "new_directory", {{"path", "/"}}, {{"pack_info", "../outside.info"}}},
        {"a backup file elsewhere",
         "backup_file",
         {{"path", "/"}},
         {{"pack", pack}, {"pack_info", temp_copy(info)}}},
        {"definitions elsewhere", "put_backup_defs", {}, {{"backup_defs", defs}}},
        {"a container elsewhere", "new_container", {{"store_id", "00"}}, {{"container", defs}}},
    };
    const auto before = stored_catalog();
    for (const Case& c : cases) {
        // The catalog keeps its size and the kept pack keeps its info after every case, so no
        // refused command, including replace_pack and rename_pack, applied part of its change.
        EXPECT_EQ(send(s, c.command, c.fields, c.attachments), ENGINE_ATTACHMENT_MISSING) << c.name;
        EXPECT_EQ(stored_catalog().size(), before.size()) << c.name;
        EXPECT_EQ(stored_catalog().at(id).info, "KEPT") << c.name;
    }
    // The outside files still hold their bytes, so no command moved, rewrote or removed them.
    EXPECT_EQ(read_file(pack), pack_bytes);
    EXPECT_EQ(read_file(info), "OUTSIDE");
    EXPECT_EQ(read_file(defs), "definitions");
    // The named file is absent from all three containers, so the definitions case wrote nothing
    // into them.
    for (int c = 0; c < 3; ++c) EXPECT_FALSE(fs::exists(container_file(c, "Cofferette-00.bkp"))) << c;
    EXPECT_STORE_AGREES();
}

// The requester and the body fields every module reads: ids cut at 16 bytes, fields at
// their bound, both on whole characters; a field of another command or none reads empty.
TEST(RequestFields, AreCutOnWholeCharactersAndReadOnlyUnderTheirCommand) {
    xml request;
    // coffer_id holds 15 ASCII bytes followed by a two-byte character, so a cut at 16 bytes would
    // fall inside that character. path holds two three-byte characters.
    ASSERT_EQ(request.parse(nullptr,
                            "<Envelope><Header><request><coffer_id>abcdefghijklmno\u00e9</coffer_id>"
                            "<user_id>usr00001</user_id></request></Header><Body><login>"
                            "<user_login_name>alice</user_login_name><path>\u20ac\u20ac</path></login>"
                            "<logout><user_login_name>bob</user_login_name></logout></Body></Envelope>"),
              0);
    // The 16-byte cut drops the whole two-byte character and keeps the first 15 bytes.
    EXPECT_EQ(handler_support::requester_coffer(request), "abcdefghijklmno");
    EXPECT_EQ(handler_support::requester_user(request), "usr00001");
    EXPECT_EQ(handler_support::body_field(request, "login", "user_login_name", 16), "alice");
    EXPECT_EQ(handler_support::body_field(request, "logout", "user_login_name", 16), "bob");
    // A bound of 5 holds one three-byte character but not a second one, which would need 6 bytes.
    EXPECT_EQ(handler_support::body_field(request, "login", "path", 5), "\u20ac");
    EXPECT_EQ(handler_support::body_field(request, "login", "path"), "\u20ac\u20ac");
    // user_login_name exists under login and logout, but read under new_pack it is empty, because
    // a field is looked up only under the command named.
    EXPECT_EQ(handler_support::body_field(request, "new_pack", "user_login_name", 16), "");
    EXPECT_EQ(handler_support::body_field(request, "login", "password_code", 28), "");
    xml empty;
    ASSERT_EQ(empty.create(nullptr, "Envelope"), 0);
    // An envelope without Header gives an empty coffer id.
    EXPECT_EQ(handler_support::requester_coffer(empty), "");
}

}  // namespace
