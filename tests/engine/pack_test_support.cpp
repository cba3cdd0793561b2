/*
 * Helpers for the pack engine tests, built on the authentication fixture. SetUp lets the store
 * administrator write the coffer, and login_as gives sessions. make_pack and info_file write
 * inputs under root(), which new_pack and new_folder then send as request attachments. The
 * read-back helpers inspect what the engine wrote: the stored coffer catalog, the catalog attached
 * to the last response, raw container files and the store catalog's free space. check_store runs
 * an external Python checker over every container.
 */
#include "tests/engine/pack_test_support.h"

#include "codec/compress_method.h"
#include "codec/default_key.h"
#include "codec/document_file.h"
#include "codec/pack_file.h"
#include "core/temp_names.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/store/store_catalog_access.h"
#include "engine/store/store_handler.h"
#include "engine/store/store_ids.h"
#include "engine/store/store_layout.h"
#include "engine/store/store_module.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace pack_test {

namespace fs = std::filesystem;

void PackEngineTest::SetUp() {
    AuthentEngineTest::SetUp();
    // Stops if the base setup already failed fatally, so no rights are edited on a half-built
    // database.
    if (HasFatalFailure()) return;
    xml& db = AuthentModule::database();
    // Only user_rights rows whose user_id is the store administrator get coffer_right "w"; a
    // failed write aborts the setup.
    for (xml::node* e : xml_nodes::children(xml_nodes::child(db.root(), "rights"), "user_rights"))
        if (xml_nodes::child_text(e, "user_id") == testsupport::STORE_ADMIN_ID) {
            ASSERT_EQ(xml_nodes::set_child_text(db, e, "coffer_right", "w"), 0);
        }
}

void PackEngineTest::TearDown() {
    StoreModule::end();
    AuthentEngineTest::TearDown();
}

Session PackEngineTest::login_as(const std::string& login_name, const std::string& password) {
    Session session;
    // A failed login is only a non-fatal failure naming the login; the session is returned anyway,
    // possibly unfilled.
    EXPECT_EQ(login(login_name, code_for(login_name, password), &session), 0) << login_name;
    return session;
}

Session PackEngineTest::admin() {
    return login_as(testsupport::STORE_ADMIN_LOGIN, testsupport::STORE_ADMIN_PASSWORD);
}

Session PackEngineTest::alice() {
    return login_as(testsupport::STORE_USER_LOGIN, testsupport::STORE_USER_PASSWORD);
}

std::string PackEngineTest::make_pack(const std::string& name, const std::string& bytes,
                                      const std::string& owner) {
    // The source sits beside the pack as name + ".source" (a.pck.source for a.pck) and is added
    // under the fixed member name member.bin.
    const std::string source = path(name + ".source");
    testsupport::write_file(source, bytes);
    const std::string target = path(name);
    PackFile pack;
    // Codec steps use EXPECT, so a failure is reported but the target path is still returned.
    EXPECT_EQ(pack.open(target, name, owner, COFFER_KEY), 0);
    EXPECT_EQ(pack.add_file(source, "member.bin", nullptr, COMPRESS_STORED), 0);
    EXPECT_EQ(pack.close(COMPRESS_STORED, nullptr), 0);
    return target;
}

std::string PackEngineTest::info_file(const std::string& name, const std::string& text) {
    testsupport::write_file(path(name), text);
    return path(name);
}

int PackEngineTest::new_pack(Session& s, const std::string& where, const std::string& pack,
                             const std::string& info, const std::string& subtype) {
    using testsupport::temp_copy;
    // An empty subtype leaves pack_subtype out of the request rather than sending it empty.
    if (subtype.empty())
        return send(s, "new_pack", {{"path", where}},
                    {{"pack", temp_copy(pack)}, {"pack_info", temp_copy(info)}});
    return send(s, "new_pack", {{"path", where}, {"pack_subtype", subtype}},
                {{"pack", temp_copy(pack)}, {"pack_info", temp_copy(info)}});
}

int PackEngineTest::new_folder(Session& s, const std::string& where, const std::string& info,
                               std::string* id) {
    const int code =
        send(s, "new_directory", {{"path", where}}, {{"pack_info", testsupport::temp_copy(info)}});
    // The pack_id is read only on success; on any error the caller's id is cleared, so it never
    // keeps a stale value.
    if (id) *id = code == 0 ? text("Envelope/Body/return/pack_id") : "";
    return code;
}

std::string PackEngineTest::next_id() {
    const std::string counter =
        store_catalog_access::text(StoreHandler::store_catalog(), "store_catalog/pack_id_counter");
    // std::stoul throws on an empty or non-numeric counter; the value is narrowed to 32 bits and
    // formed into an id for store "00".
    return make_identifier(static_cast<uint32_t>(std::stoul(counter)), "00");
}

// Keyed by pack_id, so of two elements sharing an id the later one wins.
std::map<std::string, Stored> PackEngineTest::stored_catalog() {
    std::map<std::string, Stored> out;
    xml catalog;
    EXPECT_TRUE(
        load_stored(coffer_catalog_file_name(testsupport::STORE_COFFER_ID), "coffer_catalog", catalog));
    for (xml::node* p : xml_nodes::children(catalog.root(), "pack")) {
        auto t = [&](const char* name) { return xml_nodes::child_text(p, name); };
        out[t("pack_id")] = {t("pack_id"), t("pack_type"),           t("pack_subtype"), t("path"),
                             t("size"),    t("encrypted_pack_info"), t("created_on"),   t("created_by")};
    }
    return out;
}

std::vector<std::string> PackEngineTest::stored_ids() {
    std::vector<std::string> ids;
    xml catalog;
    EXPECT_TRUE(
        load_stored(coffer_catalog_file_name(testsupport::STORE_COFFER_ID), "coffer_catalog", catalog));
    for (xml::node* p : xml_nodes::children(catalog.root(), "pack"))
        ids.push_back(xml_nodes::child_text(p, "pack_id"));
    return ids;
}

std::vector<std::string> PackEngineTest::attached_ids() {
    std::vector<std::string> ids;
    const std::string file = attachment_file("coffer_catalog");
    // No coffer_catalog attachment on the last response gives an empty list, not a failure.
    if (file.empty()) return ids;
    xml catalog;
    EXPECT_EQ(xml_load_from_encrypted_file(catalog, nullptr, file.c_str(), "coffer_catalog", nullptr), 0);
    for (xml::node* p : xml_nodes::children(catalog.root(), "pack"))
        ids.push_back(xml_nodes::child_text(p, "pack_id"));
    return ids;
}

std::string PackEngineTest::container_bytes(int i, const std::string& name) {
    const std::string file = container_file(i, name);
    // An absent file reads as empty, so it compares equal to an empty file.
    return fs::exists(file) ? testsupport::read_file(file) : std::string();
}

int64_t PackEngineTest::store_free_bytes() {
    xml& doc = StoreHandler::store_catalog();
    // free_space is in megabytes, undersize in bytes; free_space 10 and undersize 1000 give 10 *
    // 1048576 - 1000 = 10484760.
    return store_catalog_access::number(doc, "store_catalog/store[0]/free_space") * 1048576 -
           store_catalog_access::number(doc, "store_catalog/store[0]/undersize");
}

std::string PackEngineTest::check_store(const std::vector<std::string>& orphans) {
    char key[65];
    default_key_material(key);
    std::string command =
        "python3 '" + (fs::path(testsupport::tests_dir() + "/engine") / "store_checker.py").string() +
        "' --key " + key + " --catalog " + coffer_catalog_file_name(testsupport::STORE_COFFER_ID);
    for (const std::string& id : orphans) command += " --orphan " + id;
    // Each container is passed as "00=<folder>", tagged with store "00"; the quotes keep a folder
    // with spaces as one argument.
    for (const std::string& c : containers()) command += " '00=" + c + "'";
    // stderr is merged in, so the checker's complaints are what EXPECT_STORE_AGREES prints when
    // the text does not start with "ok ".
    const testsupport::CommandRun run = testsupport::run_command(command + " 2>&1");
    return run.output;
}

}  // namespace pack_test
