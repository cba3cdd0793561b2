// Selections, getters, title paths, the folder map, statistics, write checks and the
// catalog merge on a small fixture catalog fed to a logged-in client as a response.
#include "client/selections.h"
#include "client/catalog_merge.h"
#include "client/catalog_views.h"
#include "client/client_document.h"
#include "client/client_host.h"
#include "client/pack_descriptions.h"
#include "client/response_processing.h"
#include "client/session.h"
#include "client/write_checks.h"
#include "codec/document_file.h"
#include "core/last_error.h"
#include "core/xml_nodes.h"
#include "tests/client/client_test_support.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

namespace {

// These ids also build the paths in fixture_packs: a pack's path lists the ids of its enclosing
// folders from the root, so P1's path is "/F0000001-00/F0000002-00" and a pack in the root has
// "/".
constexpr const char* F1 = "F0000001-00";  // folder "Docs" in the root
constexpr const char* F2 = "F0000002-00";  // folder "Letters" in Docs
constexpr const char* P1 = "P0000001-00";  // pack "Letter" in Letters
constexpr const char* P2 = "P0000002-00";  // pack "Top" in the root

// One catalog entry as feed writes it. Every field is placed in the XML as text without
// conversion, so a size such as "5000000000" reaches the client exactly as written.
struct Pack {
    std::string id, type, path, title, size, files;
    std::string raw_info = {};  // sent as the encrypted description instead, when given
};

// Counts calls of the host's catalog_changed hook. SetUp resets it and installs count_change, and
// TearDown removes the hook again, so the count covers only the feeds of one test.
int g_catalog_changes = 0;
void count_change() {
    ++g_catalog_changes;
}

class SelectionsTest : public testsupport::VaultFixture {
protected:
    void SetUp() override {
        VaultFixture::SetUp();
        // Stops when the base setup has already failed fatally, so the key and stamp below are
        // read only from a logged-in vault.
        if (HasFatalFailure()) return;
        key = clienttest::coffer_key();
        // Every fed catalog carries this stamp, taken from the catalog the login cached, so the
        // fed catalogs match the key the client holds.
        stamp = xml_nodes::text_of(
            xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog/coffer_key_stamp"));
        g_catalog_changes = 0;
        client_host().catalog_changed = &count_change;
    }
    void TearDown() override {
        client_host().catalog_changed = nullptr;
        VaultFixture::TearDown();
    }

    // Order matters to the index-based tests: 0 Docs, 1 Letters, 2 Letter, 3 Top. The two packs of
    // 524288 bytes sum to 1048576, exactly 1 MB. Letter's files, of 100 and 5000000000 bytes, sum
    // to 5000000100, which needs 64 bits.
    std::vector<Pack> fixture_packs() {
        const std::string files =
            "<file><name>a\\b\\c.txt</name><size>100</size><datetime>2026-03-01T10:00:00Z</datetime></file>"
            "<file><name>plain.txt</name><size>5000000000</size></file>";
        return {{F1, "folder", "/", "Docs", "0", ""},
                {F2, "folder", std::string("/") + F1, "Letters", "0", ""},
                {P1, "pack", std::string("/") + F1 + "/" + F2, "Letter", "524288", files},
                {P2, "pack", "/", "Top", "524288", ""}};
    }

    // A response carrying the packs as its catalog (and the rights, when given).
    void feed(const std::vector<Pack>& packs, const std::string& rights = "") {
        // Each description is encrypted with the held key by clienttest::encrypted_info, unless
        // raw_info supplies the element's text as it stands. The ASSERTs return only from feed,
        // not from the calling test.
        xml catalog;
        ASSERT_EQ(catalog.create(nullptr, "coffer_catalog"), 0);
        ASSERT_EQ(catalog.set_text(0, "coffer_catalog/coffer_id", "Cofferette"), 0);
        ASSERT_EQ(catalog.set_text(0, "coffer_catalog/coffer_key_stamp", stamp.c_str()), 0);
        for (const Pack& p : packs) {
            const std::string fragment =
                "<pack><pack_id>" + p.id + "</pack_id><pack_type>" + p.type + "</pack_type><path>" + p.path +
                "</path><size>" + p.size +
                "</size><created_by>alice</created_by><created_on>2026-03-01T10:00:00Z"
                "</created_on><encrypted_pack_info>" +
                (p.raw_info.empty() ? clienttest::encrypted_info(p.title, key, p.files) : p.raw_info) +
                "</encrypted_pack_info></pack>";
            ASSERT_EQ(catalog.add_fragment(0, "coffer_catalog", fragment.c_str()), 0);
        }
        xml response;
        ASSERT_EQ(response.create(nullptr, "Envelope"), 0);
        ASSERT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
        // The pre-incremented counter gives every feed new file names. The rights file reuses the
        // same number under another prefix, so no attached file is ever overwritten by a later
        // feed.
        attach(response, "coffer_catalog", catalog, "catalog" + std::to_string(++files_));
        if (!rights.empty()) {
            xml r;
            ASSERT_EQ(r.parse(nullptr, rights.c_str()), 0);
            attach(response, "user_rights", r, "rights" + std::to_string(files_));
        }
        // The catalog and the rights reach the client only through this response's attachments,
        // the same path an engine answer takes.
        DataMan::process_response(response, true);
    }
    // Saves the document encrypted under the test's folder. It then adds an attachment node with
    // the type and file name under Envelope/Body, which is how the responses in these tests name
    // their files.
    void attach(xml& response, const char* type, xml& document, const std::string& name) {
        ASSERT_EQ(xml_save_to_encrypted_file(document, 0, path(name).c_str(), DOC_ENCRYPTED, nullptr), 0);
        xml::node* a = xml_nodes::add(response, xml_nodes::at(response, "Envelope/Body"), "attachment");
        ASSERT_EQ(xml_nodes::set_child_text(response, a, "type", type), 0);
        ASSERT_EQ(xml_nodes::set_child_text(response, a, "file_name", path(name)), 0);
    }
    // Rights of alice: an entry of another coffer first (read "-"), then this coffer's.
    std::string rights(const std::string& coffer_right, const std::string& pack_rights) {
        return "<rights><user_id>alice</user_id><user_rights><coffer_id>Other</coffer_id><coffer_right>-"
               "</coffer_right></user_rights><user_rights><coffer_id>Cofferette</coffer_id><coffer_right>" +
               coffer_right + "</coffer_right>" + pack_rights + "</user_rights></rights>";
    }
    std::string pack_right(const char* id, const char* right) {
        return std::string("<pack_right><pack_id>") + id + "</pack_id><right>" + right +
               "</right></pack_right>";
    }
    // Adapts any getter of the form int(std::string&). It expects 0, prints the last error when
    // the getter fails, and returns whatever the getter wrote.
    std::string text(int (*getter)(std::string&)) {
        std::string out;
        EXPECT_EQ(getter(out), 0) << get_last_error();
        return out;
    }
    // The tests expect the sum of the pack sizes here, written as text: "1048576" for the fixture,
    // "1048583" once a 7-byte pack is added, and "0" for an empty catalog.
    std::string cached_size() {
        return xml_nodes::text_of(
            xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog/coffer_size"));
    }

    std::string key, stamp;
    int files_ = 0;
};

TEST_F(SelectionsTest, RootFolderSpecials) {
    feed(fixture_packs());
    // An empty id selects the root. The root has no id or path of its own, takes the user's name
    // as its title, and has "/" as its long id.
    ASSERT_EQ(DataMan::select_cur_dir(""), 0);
    ASSERT_EQ(DataMan::open_cur_dir(), 0);
    EXPECT_EQ(text(&DataMan::get_cur_dir_id), "");
    EXPECT_EQ(text(&DataMan::get_cur_dir_title), "alice");
    EXPECT_EQ(text(&DataMan::get_cur_dir_path), "");
    EXPECT_EQ(text(&DataMan::get_cur_dir_long_id), "/");
    Timestamp t = 1;
    // The root has no creation time, so the call fails with 1 and sets ERR_NO_DATA. A real folder
    // instead returns the created_on that feed wrote.
    EXPECT_EQ(DataMan::get_cur_dir_created_on(t), 1);
    EXPECT_EQ(get_last_error(), ERR_NO_DATA);

    ASSERT_EQ(DataMan::select_cur_dir("F0000002-00"), 0);
    ASSERT_EQ(DataMan::open_cur_dir(), 0);
    EXPECT_EQ(text(&DataMan::get_cur_dir_title), "Letters");
    // A folder's path is its parent's long id, and its long id is that path plus "/" plus its own
    // id.
    EXPECT_EQ(text(&DataMan::get_cur_dir_path), "/F0000001-00");
    EXPECT_EQ(text(&DataMan::get_cur_dir_long_id), "/F0000001-00/F0000002-00");
    EXPECT_EQ(DataMan::get_cur_dir_created_on(t), 0);
    EXPECT_EQ(t, time_parse("2026-03-01T10:00:00Z"));
}

TEST_F(SelectionsTest, CurrentPackEntryAndFileGetters) {
    feed(fixture_packs());
    int count = 0;
    ASSERT_EQ(DataMan::get_pack_count(count), 0);
    // The count includes folders: two folders and two packs give 4.
    EXPECT_EQ(count, 4);
    // Index 2 in fixture order is P1, the pack "Letter".
    ASSERT_EQ(DataMan::select_cur_pack(2), 0);
    ASSERT_EQ(DataMan::open_cur_pack(), 0);
    EXPECT_EQ(text(&DataMan::get_cur_pack_id), "P0000001-00");
    EXPECT_EQ(text(&DataMan::get_cur_pack_title), "Letter");
    // The title path is the user's name followed by the title of every enclosing folder and of the
    // pack itself, joined by "/".
    EXPECT_EQ(text(&DataMan::get_cur_pack_title_path), "alice/Docs/Letters/Letter");
    int compress = 0;
    EXPECT_EQ(DataMan::get_cur_pack_compress(compress), 0);
    // The fixture's descriptions carry no compress value, and the getter reports 1 in that case.
    EXPECT_EQ(compress, 1);  // absent
    uint64_t size = 0;
    EXPECT_EQ(DataMan::get_cur_pack_files_size(size), 0);
    EXPECT_EQ(size, 5000000100u);  // beyond 32 bits
    ASSERT_EQ(DataMan::open_cur_file(0), 0);
    // The stored name is a\b\c.txt. The name getter keeps the text after the last backslash, and
    // the dir getter keeps the text before it.
    EXPECT_EQ(text(&DataMan::get_cur_file_name), "c.txt");
    EXPECT_EQ(text(&DataMan::get_cur_file_dir), "a\\b");
    ASSERT_EQ(DataMan::open_cur_file(1), 0);
    EXPECT_EQ(DataMan::get_cur_file_size(size), 0);
    EXPECT_EQ(size, 5000000000u);

    // Entries walk by index; a file name of two folders and a base name, and a bare one.
    ASSERT_EQ(DataMan::open_entry(2), 0);
    EXPECT_EQ(text(&DataMan::get_entry_title_path), "alice/Docs/Letters/Letter");
    ASSERT_EQ(DataMan::open_entry_file(0), 0);
    EXPECT_EQ(text(&DataMan::get_entry_file_name), "c.txt");
    // The folder is the last component of the dir: "a\b" gives "b". A bare name such as plain.txt
    // has an empty folder and an empty dir.
    EXPECT_EQ(text(&DataMan::get_entry_file_folder), "b");
    EXPECT_EQ(text(&DataMan::get_entry_file_dir), "a\\b");
    ASSERT_EQ(DataMan::open_entry_file(1), 0);
    EXPECT_EQ(text(&DataMan::get_entry_file_folder), "");
    EXPECT_EQ(text(&DataMan::get_entry_file_dir), "");

    // An index past the end leaves no pack selected.
    EXPECT_EQ(DataMan::select_cur_pack(9), 1);
    EXPECT_EQ(DataMan::open_cur_pack(), 1);
    std::string id;
    EXPECT_EQ(DataMan::get_cur_pack_id(id), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
}

TEST_F(SelectionsTest, CurrentPackMembersInOneWalk) {
    feed(fixture_packs());
    std::vector<DataMan::PackMember> members;
    // Fails with ERR_OPEN until a pack has been opened.
    EXPECT_EQ(DataMan::get_cur_pack_members(members), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    ASSERT_EQ(DataMan::select_cur_pack(2), 0);
    ASSERT_EQ(DataMan::open_cur_pack(), 0);
    ASSERT_EQ(DataMan::get_cur_pack_members(members), 0);
    ASSERT_EQ(members.size(), 2u);
    // The same names, sizes and times as the file slot reads, in pack order.
    for (int i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(DataMan::open_cur_file(i), 0);
        EXPECT_EQ(members[i].name, text(&DataMan::get_cur_file_full_name));
        uint64_t size = 0;
        Timestamp t = 0;
        EXPECT_EQ(DataMan::get_cur_file_size(size), 0);
        (void)DataMan::get_cur_file_datetime(t);
        EXPECT_EQ(members[i].size, size);
        EXPECT_EQ(members[i].datetime, t);
    }
    EXPECT_EQ(members[0].name, "a\\b\\c.txt");
    EXPECT_EQ(members[0].datetime, time_parse("2026-03-01T10:00:00Z"));
    EXPECT_EQ(members[1].size, 5000000000u) << "beyond 32 bits";
    EXPECT_EQ(members[1].datetime, 0u) << "no time given";
}

TEST_F(SelectionsTest, TreeMapAndStatistics) {
    feed(fixture_packs());
    xml map;
    // The map holds folders only, in catalog order, each with its long id and its title as name.
    // Packs such as Top never appear in it.
    ASSERT_EQ(DataMan::build_tree_view_map(map), 0);
    std::vector<std::string> nodes;
    for (const xml::node* n : xml_nodes::children(map.root(), "Node"))
        nodes.push_back(xml_nodes::child_text(n, "pack_long_id") + "=" + xml_nodes::child_text(n, "name"));
    EXPECT_EQ(nodes, (std::vector<std::string>{"/F0000001-00=Docs", "/F0000001-00/F0000002-00=Letters"}));
    int count = 0, percent = 0;
    double megabytes = 0;
    ASSERT_EQ(DataMan::get_catalog_statistics(count, megabytes, percent), 0);
    // Only entries of type pack count: 2, not 4. Their 1048576 bytes give 1048576 / 1048576 = 1.0
    // megabytes, and the same total is cached as coffer_size.
    EXPECT_EQ(count, 2);
    EXPECT_DOUBLE_EQ(megabytes, 1.0);
    EXPECT_EQ(percent, -1);
    EXPECT_EQ(cached_size(), "1048576");

    // A fed list replaces the whole catalog, so only this one pack remains.
    feed({{P2, "pack", "/", "Tiny", "100", ""}});
    ASSERT_EQ(DataMan::get_catalog_statistics(count, megabytes, percent), 0);
    EXPECT_EQ(count, 1);
    // 100 bytes is about 0.0001 MB as a plain quotient, yet the expected value is 0.1, so the
    // figure reported for a small catalog is not that quotient.
    EXPECT_DOUBLE_EQ(megabytes, 0.1);
}

TEST_F(SelectionsTest, WriteChecksFollowTheCurrentCoffersEntry) {
    // The coffer grants "w", while Letters (F2) alone is read-only.
    feed(fixture_packs(), rights("w", pack_right(F2, "r")));
    // A read-only folder denies writing below it, not beside it.
    EXPECT_FALSE(DataMan::has_write_right(std::string("/") + F1, F2));
    EXPECT_FALSE(DataMan::has_write_right(std::string("/") + F1 + "/" + F2, P1));
    EXPECT_TRUE(DataMan::has_write_right(std::string("/") + F1, "another"));
    EXPECT_TRUE(DataMan::has_write_right("/", P2));

    ASSERT_EQ(DataMan::select_cur_dir(""), 0);
    ASSERT_EQ(DataMan::open_cur_dir(), 0);
    // Without an argument the check uses the current folder, which is the root here. The foreign
    // coffer's "-" entry is not consulted.
    EXPECT_TRUE(DataMan::may_write_folder());  // the root; "Other"'s "-" is not ours
    EXPECT_TRUE(DataMan::may_write_folder(std::string()));
    EXPECT_TRUE(DataMan::may_write_folder(std::string(F1)));
    EXPECT_FALSE(DataMan::may_write_folder(std::string(F2)));
    // An id that is not in the catalog is denied.
    EXPECT_FALSE(DataMan::may_write_folder(std::string("X0000009-00")));
    ASSERT_EQ(DataMan::select_cur_pack(2), 0);
    ASSERT_EQ(DataMan::open_cur_pack(), 0);
    // Index 2 is Letter, inside read-only Letters, so it is denied. Index 3 is Top in the root, so
    // it is allowed.
    EXPECT_FALSE(DataMan::may_write_cur_pack());
    ASSERT_EQ(DataMan::select_cur_pack(3), 0);
    ASSERT_EQ(DataMan::open_cur_pack(), 0);
    EXPECT_TRUE(DataMan::may_write_cur_pack());

    // A coffer right of "r" denies every folder; no entry for this coffer answers the pack
    // check true, but a folder still needs the coffer right.
    feed(fixture_packs(), rights("r", ""));
    EXPECT_FALSE(DataMan::may_write_folder(std::string()));
    feed(fixture_packs(),
         "<rights><user_id>alice</user_id><user_rights><coffer_id>Other</coffer_id><coffer_right>w"
         "</coffer_right></user_rights></rights>");
    EXPECT_TRUE(DataMan::has_write_right("/", P2));
    EXPECT_FALSE(DataMan::may_write_folder(std::string()));
}

// Descriptions are decrypted when first read, once: a merge keeps the unchanged ones, read or
// not, and the new and changed ones are decrypted when read.
TEST_F(SelectionsTest, MergeKeepsDecryptedPacksAndDecryptsOnlyNewAndChangedOnesWhenRead) {
    auto packs = fixture_packs();
    // The decrypt counter is cumulative, so every check measures the difference from a baseline.
    uint64_t decrypts = DataMan::pack_decrypt_count();
    feed(packs);
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 0u) << "decrypted before anything read it";
    EXPECT_EQ(g_catalog_changes, 1);
    ASSERT_EQ(DataMan::select_cur_dir("F0000002-00"), 0);
    ASSERT_EQ(DataMan::open_cur_dir(), 0);
    ASSERT_EQ(DataMan::select_cur_pack(3), 0);
    ASSERT_EQ(DataMan::open_cur_pack(), 0);
    // Opening Letters and Top decrypts exactly those two descriptions.
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 2u);
    DataMan::prepare_all_pack_infos();
    // The first call decrypts the remaining two, for 4 in all. The second call adds none, because
    // each description is decrypted only once.
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 4u);
    DataMan::prepare_all_pack_infos();
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 4u);

    // A new pack directly before a changed one: one inserted, one replaced.
    packs[2].title = "Letter, revised";
    packs.insert(packs.begin() + 2, {"N0000001-00", "pack", std::string("/") + F1, "New", "10", ""});
    decrypts = DataMan::pack_decrypt_count();
    feed(packs);
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 0u);
    // Fed again before anything read them: the changed and new packs stay as they came.
    feed(packs);
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 0u);
    DataMan::prepare_all_pack_infos();
    // The three unchanged packs keep their decrypted descriptions through both merges. Only the
    // changed Letter and the new pack are decrypted: 2.
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 2u);
    std::string title;
    EXPECT_EQ(DataMan::get_pack_title_path(P1, title), 0);
    EXPECT_EQ(title, "alice/Docs/Letters/Letter, revised");
    EXPECT_EQ(DataMan::get_pack_title_path("N0000001-00", title), 0);
    EXPECT_EQ(title, "alice/Docs/New");
    // Top and Letters were selected before the merges and are found again by id, even though the
    // insert shifted their indexes.
    EXPECT_EQ(text(&DataMan::get_cur_pack_title), "Top");  // found again by id
    EXPECT_EQ(text(&DataMan::get_cur_dir_title), "Letters");

    // The last packs and the current folder are gone: the pack is deselected, the folder
    // becomes the root.
    packs = {packs[0]};
    decrypts = DataMan::pack_decrypt_count();
    feed(packs);
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 0u);
    EXPECT_FALSE(DataMan::is_cur_pack_open());
    EXPECT_EQ(text(&DataMan::get_cur_dir_id), "");
    EXPECT_EQ(text(&DataMan::get_cur_dir_title), "alice");

    feed({});
    int count = 1;
    ASSERT_EQ(DataMan::get_pack_count(count), 0);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(cached_size(), "0");
    // Five feeds in this test, each counted once by the hook.
    EXPECT_EQ(g_catalog_changes, 5);  // one per list fed
}

TEST_F(SelectionsTest, TheFirstCatalogOfASessionIsCachedAsAMergeIntoAnEmptyCacheWouldCacheIt) {
    auto packs = fixture_packs();
    // The description is given as raw text instead of one made by encrypted_info. Its 7 bytes
    // raise the cached size to 1048576 + 7 = 1048583.
    packs.push_back({"P0000003-00", "pack", "/", "", "7", "", "bm90IGEgZGVzY3JpcHRpb24="});
    // Serialises the whole cached catalog compactly, so two catalogs compare as strings.
    const auto cached = [] {
        std::string text;
        EXPECT_EQ(DataMan::doc().to_string(0, "DataMan/cur_coffer/coffer_catalog", text, xml::TEXT_COMPACT),
                  0);
        return text;
    };
    // The reference: every pack new to a merge.
    feed({});
    uint64_t decrypts = DataMan::pack_decrypt_count();
    feed(packs);
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 0u);
    DataMan::prepare_all_pack_infos();
    // All five descriptions are decrypted when prepared, including the raw one.
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 5u);
    const std::string merged = cached();
    EXPECT_NE(merged.find("<title/>Letter<"), std::string::npos);
    EXPECT_EQ(cached_size(), "1048583");
    // Index 3 is Top, the pack expected to be found again after the reload.
    ASSERT_EQ(DataMan::select_cur_pack(3), 0);
    ASSERT_EQ(DataMan::open_cur_pack(), 0);

    // Without a cached catalog open, as at a login, the catalog is read into place; the
    // catalog left behind goes once the new one is in.
    DataMan::close_bookmark(DataMan::BM_CATALOG);
    decrypts = DataMan::pack_decrypt_count();
    feed(packs);
    // Only the reselected current pack is decrypted at once. The other four follow in
    // prepare_all_pack_infos.
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 1u);  // the current pack, found again
    DataMan::prepare_all_pack_infos();
    EXPECT_EQ(DataMan::pack_decrypt_count() - decrypts, 5u);
    EXPECT_EQ(cached(), merged);
    EXPECT_EQ(
        xml_nodes::children(xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer"), "coffer_catalog").size(),
        1u);
    EXPECT_EQ(text(&DataMan::get_cur_pack_title), "Top");  // found again by id
    // The empty feed, the merge and the reload: three changes.
    EXPECT_EQ(g_catalog_changes, 3);

    // A file that does not load as a catalog leaves what is there.
    DataMan::close_bookmark(DataMan::BM_CATALOG);
    xml other;
    // The root element is store_catalog, so the file attached as coffer_catalog does not load as
    // one. The cached text and the change count must stay as they were.
    ASSERT_EQ(other.create(nullptr, "store_catalog"), 0);
    xml response;
    ASSERT_EQ(response.create(nullptr, "Envelope"), 0);
    attach(response, "coffer_catalog", other, "not-a-catalog");
    DataMan::process_response(response, true);
    EXPECT_EQ(cached(), merged);
    EXPECT_EQ(g_catalog_changes, 3);
}

TEST_F(SelectionsTest, ResponseTextsAreNeverFormats) {
    xml response;
    ASSERT_EQ(response.create(nullptr, "Envelope"), 0);
    ASSERT_EQ(response.set_text(0, "Envelope/Body/message/type", "16103"), 0);
    // The parameter holds printf conversion specifiers. The shown text must contain them
    // literally, so the parameter is inserted as text and never read as a format.
    ASSERT_EQ(response.set_text(0, "Envelope/Body/message/p1", "%s%n%x"), 0);
    DataMan::process_response(response, true);
    ASSERT_EQ(recorder->shown().size(), 1u);
    EXPECT_EQ(recorder->shown()[0].text_id, 16103);
    EXPECT_EQ(recorder->shown()[0].text, "Can't create key-file %s%n%x.");
    EXPECT_EQ(g_catalog_changes, 0);  // no catalog, no refresh
}

TEST_F(SelectionsTest, ClosedSlotsFailWithOpenError) {
    DataMan::logout();
    std::string out;
    int count = 0;
    using Getter = int (*)(std::string&);
    for (Getter g : {&DataMan::get_cur_dir_id, &DataMan::get_cur_pack_id, &DataMan::get_entry_title,
                     &DataMan::get_cur_file_name, &DataMan::get_cur_user_name}) {
        // Clearing the error before each getter keeps an ERR_OPEN left by the previous getter from
        // satisfying the check.
        set_last_error(0);
        EXPECT_EQ(g(out), 1);
        EXPECT_EQ(get_last_error(), ERR_OPEN);
    }
    EXPECT_EQ(DataMan::get_pack_count(count), 1);
    // After logout the catalog cannot be opened, and the write check answers false instead of
    // failing.
    EXPECT_EQ(DataMan::open_catalog(), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_FALSE(DataMan::may_write_folder());
}

}  // namespace
