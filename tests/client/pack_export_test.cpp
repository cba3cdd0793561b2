// Export of a pack on a real store: what a password-file pack gives the user.
#include "client/pack_export.h"
#include "client/catalog_items.h"
#include "client/pack_requests.h"
#include "client/password_file_pack.h"
#include "client/selections.h"
#include "core/last_error.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;

constexpr const char* kNote = "read only when unwrapped";

class PackExportTest : public testsupport::VaultFixture {
protected:
    // A pack of the password-file kind in the root whose member is the document with that
    // root, built as the password file dialog builds its pack. The new pack's id.
    std::string store_record(const std::string& root) {
        xml doc;
        EXPECT_EQ(doc.create(nullptr, root.c_str()), 0);
        EXPECT_EQ(xml_nodes::set_child_text(doc, doc.root(), "notes", kNote), 0);
        std::string pack_file;
        EXPECT_EQ(DataMan::build_password_file_pack("", root, doc, pack_file, nullptr), 0)
            << get_last_error();
        EXPECT_EQ(DataMan::new_pack(pack_file, std::string(), DataMan::PASSWORD_FILE_SUBTYPE), 0)
            << get_last_error();
        for (const DataMan::CatalogItem& item : DataMan::catalog_packs_in("/"))
            if (item.title == root) return item.id;
        ADD_FAILURE() << "no pack titled " << root;
        return {};
    }
};

// The record comes out readable; an encrypted document of another kind in such a pack (one
// made elsewhere) is no record, and stays as the pack holds it rather than being written
// out in the clear.
TEST_F(PackExportTest, OnlyAPasswordRecordComesOutUnwrapped) {
    const struct {
        const char* root;
        bool unwrapped;
    } cases[] = {{"password_file", true}, {"authent_database", false}, {"backups", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.root);
        const std::string id = store_record(c.root);
        ASSERT_FALSE(id.empty());
        const std::string folder = path(std::string("out/") + c.root);
        fs::create_directories(folder);
        DataMan::ExportedPack out;
        ASSERT_EQ(DataMan::export_pack(id, folder, nullptr, out), 0) << get_last_error();
        ASSERT_EQ(out.first_path, folder + "/" + DataMan::PASSWORD_FILE_MEMBER);
        const std::string text = testsupport::read_file(out.first_path);
        EXPECT_EQ(text.find(kNote) != std::string::npos, c.unwrapped) << text;
        // Plain text is the record's own document; anything else is the member's envelope.
        EXPECT_EQ(text.rfind("<?xml", 0) == 0, c.unwrapped) << text.substr(0, 40);
    }
}

}  // namespace
