// Pack and folder requests end to end: the client's builders against the real engine on a
// real store, the catalog read back (after a new login, from the stored catalog), packs
// fetched and extracted and compared byte for byte, the refusals, and the descriptions on
// the wire checked with openssl.
#include "client/catalog_items.h"
#include "client/client_document.h"
#include "client/coffer_key_holder.h"
#include "client/engine_call.h"
#include "client/first_store.h"
#include "client/folder_requests.h"
#include "client/pack_descriptions.h"
#include "client/pack_requests.h"
#include "client/request.h"
#include "client/selections.h"
#include "client/session.h"
#include "codec/compress_method.h"
#include "codec/pack_file.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/utf.h"
#include "core/xml_nodes.h"
#include "engine/authent/authent_module.h"
#include "engine/authent/authent_records.h"
#include "engine/engine_errors.h"
#include "engine/message.h"
#include "tests/client/client_test_support.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/vault_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>

#include <filesystem>
#include <functional>
#include <map>

namespace {

using testsupport::temp_files;

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A catalog element as the client's cache holds it.
struct Entry {
    std::string type, subtype, path, size, title, owner, compress;
    std::vector<std::string> files;
};

class PackFolderRequestsTest : public testsupport::VaultFixture {
protected:
    // Runs the vault setup first and stops if it failed fatally, since its ASSERTs only return
    // from that function. Then it takes the coffer key, which every pack made or extracted here
    // uses, and makes the root the current folder by selecting the empty id. The tests that add
    // folders or packs without naming a folder depend on that.
    void SetUp() override {
        VaultFixture::SetUp();
        // Without this check the test would go on against a half-built vault and report misleading
        // failures.
        if (HasFatalFailure()) return;
        key = clienttest::coffer_key();
        ASSERT_EQ(DataMan::select_cur_dir(""), 0);
        ASSERT_EQ(DataMan::open_cur_dir(), 0);
    }

    // A real pack of the files (stored names in order), made by the codec for the coffer.
    std::string make_pack(const std::string& title, const Files& files, int method = COMPRESS_PPMD,
                          const std::string& owner = FIRST_STORE_COFFER) {
        // One counter is shared with extract, so every call gets its own folder. For example, the
        // first make_pack writes src/1 and packs/1.pck, and a following extract uses out/2.
        const std::string source = path("src/" + std::to_string(++made_));
        fs::create_directories(source);
        fs::create_directories(path("packs"));
        const std::string target = path("packs/" + std::to_string(made_) + ".pck");
        PackFile pack;
        // The owner defaults to the coffer itself. The refusal test passes another owner to get a
        // pack file that the engine answers as a corrupted attachment.
        EXPECT_EQ(pack.open(target, title, owner, key), 0);
        // Files is a std::map, so files go into the pack in name order. For example, "a.txt" goes
        // in before "sub/b.bin".
        for (const auto& [name, bytes] : files) {
            // Names with a folder part, such as "sub/b.bin", need their parent folders under the
            // source folder before the file can be written.
            fs::create_directories(fs::path(source + "/" + name).parent_path());
            testsupport::write_file(source + "/" + name, bytes);
            // The relative name is passed as the stored name. Extraction then recreates that same
            // relative path, which is what lets extract's result be compared with the map given
            // here.
            EXPECT_EQ(pack.add_file(source + "/" + name, name.c_str(), nullptr, method), 0);
        }
        // Closing uses the same method as the files were added with. The replace test reads the
        // method back as the catalog's compress value.
        EXPECT_EQ(pack.close(method, nullptr), 0);
        return target;
    }

    // Extracts a received pack and reads every file back.
    Files extract(const std::string& pack_file) {
        // A fresh numbered output folder, so files left by an earlier extraction can never mix
        // into this result.
        const std::string folder = path("out/" + std::to_string(++made_));
        PackFile pack;
        // The last error is streamed so that a failed extraction says why.
        EXPECT_EQ(pack.extract(pack_file, folder, key, nullptr, nullptr), 0) << get_last_error();
        Files out;
        // Keys are paths relative to the output folder, and values are file contents. A pack made
        // from {"sub/b.bin", bytes} thus comes back as the same pair, and whole maps compare
        // equal.
        for (const auto& e : fs::recursive_directory_iterator(folder))
            if (e.is_regular_file())
                out[fs::relative(e.path(), folder).string()] = testsupport::read_file(e.path().string());
        return out;
    }

    // The cached catalog by id.
    std::map<std::string, Entry> catalog() {
        // Built from the client's cached document, not the engine. Calling it right after a
        // request shows what the client itself recorded.
        std::map<std::string, Entry> out;
        const xml::node* c = xml_nodes::at(DataMan::doc(), "DataMan/cur_coffer/coffer_catalog");
        // Folders are "pack" nodes too, with type "folder", so the result holds both kinds of
        // element.
        for (const xml::node* p : xml_nodes::children(c, "pack")) {
            // Title, owner, compress method and the file list live in the element's description,
            // not on the catalog node.
            const xml::node* info = DataMan::pack_info(p);
            Entry e{xml_nodes::child_text(p, "pack_type"),   xml_nodes::child_text(p, "pack_subtype"),
                    xml_nodes::child_text(p, "path"),        xml_nodes::child_text(p, "size"),
                    xml_nodes::child_text(info, "title"),    xml_nodes::child_text(info, "owner"),
                    xml_nodes::child_text(info, "compress"), {}};
            for (const xml::node* f : xml_nodes::children(info, "file"))
                e.files.push_back(xml_nodes::child_text(f, "name") + ":" + xml_nodes::child_text(f, "size"));
            // Keyed by pack_id, so a second node with the same id would replace the first.
            out[xml_nodes::child_text(p, "pack_id")] = e;
        }
        return out;
    }

    // The catalog as the engine stored it: read by a new session.
    std::map<std::string, Entry> stored_catalog() {
        // Logging out drops the cached document, so the catalog built after this comes from what
        // the engine stored. The opens then follow the same order as after a login: coffer, user,
        // catalog, then the root folder, as in SetUp.
        DataMan::logout();
        EXPECT_EQ(login(), 0);
        EXPECT_EQ(DataMan::open_cur_coffer(), 0);
        EXPECT_EQ(DataMan::open_cur_user(), 0);
        EXPECT_EQ(DataMan::open_catalog(), 0);
        EXPECT_EQ(DataMan::select_cur_dir(""), 0);
        EXPECT_EQ(DataMan::open_cur_dir(), 0);
        // The re-login's own exchanges are cleared, so later exchange counts only see the test's
        // requests.
        recorder->clear();
        return catalog();
    }

    // Walks the pack slots by index, opening each and comparing its id. It returns with the
    // matching pack open as the current pack.
    void open_pack(const std::string& id) {
        int count = 0;
        // A failed ASSERT here only leaves this helper, not the calling test.
        ASSERT_EQ(DataMan::get_pack_count(count), 0);
        for (int i = 0; i < count; ++i) {
            ASSERT_EQ(DataMan::select_cur_pack(i), 0);
            std::string at;
            ASSERT_EQ(DataMan::open_cur_pack(), 0);
            ASSERT_EQ(DataMan::get_cur_pack_id(at), 0);
            if (at == id) return;
        }
        // Reached only after every slot was opened and none matched.
        FAIL() << "no pack " << id;
    }

    // Selecting then opening makes the folder current. The empty id selects the root.
    void open_dir(const std::string& id) {
        ASSERT_EQ(DataMan::select_cur_dir(id), 0);
        ASSERT_EQ(DataMan::open_cur_dir(), 0);
    }

    // The long id is the parent's path of ids, such as "/" + docs. Without one, the folder goes
    // into the current folder. The new id comes back, or is left empty if the request failed.
    std::string new_folder(const std::string& title,
                           const std::optional<std::string>& long_id = std::nullopt) {
        std::string id;
        EXPECT_EQ(
            DataMan::new_directory(title, id, long_id ? std::optional<std::string>(*long_id) : std::nullopt),
            0)
            << get_last_error();
        return id;
    }

    // Adds a pack of the files into the folder; its new id.
    std::string add_pack(const std::string& title, const Files& files, const std::string& folder_id) {
        // The new pack's id is the one id missing from the catalog taken before. This works
        // because one new_pack call adds one element.
        const auto before = catalog();
        EXPECT_EQ(DataMan::new_pack(testsupport::temp_copy(make_pack(title, files)), folder_id), 0)
            << get_last_error();
        // The map walks ids in sorted order, but only one id can be new, so which one comes first
        // does not matter.
        for (const auto& [id, e] : catalog())
            if (!before.count(id)) return id;
        ADD_FAILURE() << "no new pack";
        return {};
    }

    // Fetches the pack by id and extracts it; the received file is the caller's to delete.
    Files fetch(const std::string& id) {
        // The received file's path is written into file. It is extracted and then deleted, so
        // later checks that no temporary files remain are not upset by it.
        std::string file;
        EXPECT_EQ(DataMan::get_pack_by_id(id, file), 0) << get_last_error();
        EXPECT_TRUE(fs::is_regular_file(file));
        Files out = extract(file);
        EXPECT_EQ(file_delete(file), 0);
        return out;
    }

    // The coffer key, used to seal packs here and, turned into hex, by openssl.
    std::string key;
    // Counter behind the numbered source, pack and output folders. It only ever grows within one
    // test.
    int made_ = 0;
};

TEST_F(PackFolderRequestsTest, NewPackInFoldersAndFetchedBackByteForByte) {
    const std::string docs = new_folder("Docs");
    ASSERT_FALSE(docs.empty());
    const std::string letters = new_folder("Letters", "/" + docs);
    // One file is 5003 bytes of text. The other holds four raw bytes, including an embedded NUL,
    // kept by the two-argument string constructor. The byte-for-byte comparison thus covers binary
    // content.
    const Files files = {{"a.txt", std::string(5000, 'a') + "end"},
                         {"sub/b.bin", std::string("\0\1\2\xff", 4)}};
    const std::string pack_file = make_pack("Letter", files);
    // The third argument is the subtype, stored with the pack and sent as a field.
    ASSERT_EQ(DataMan::new_pack(testsupport::temp_copy(pack_file), letters, "note"), 0) << get_last_error();
    // No folder given: the current folder, here the root.
    ASSERT_EQ(DataMan::new_pack(testsupport::temp_copy(make_pack("Top", {{"t.txt", "top"}}))), 0);
    // Two folders and then two packs, one exchange each. That makes indexes 2 and 3 the pack
    // requests.
    ASSERT_EQ(recorder->exchanges().size(), 4u);
    // The path sent is the target folder's long id, built from ids rather than titles.
    EXPECT_EQ(recorder->exchanges()[2].fields["path"], "/" + docs + "/" + letters);
    EXPECT_EQ(recorder->exchanges()[2].fields["pack_subtype"], "note");
    EXPECT_EQ(recorder->exchanges()[3].fields["path"], "/");
    // With no subtype given, the field is left out of the request entirely.
    EXPECT_EQ(recorder->exchanges()[3].fields.count("pack_subtype"), 0u);
    // No message was shown to the user for any of the four requests.
    EXPECT_TRUE(recorder->shown().empty());

    // The cache is read before stored_catalog logs out, so the two views come from different
    // sources.
    const auto cached = catalog();
    const auto stored = stored_catalog();
    // Four elements: Docs, Letters and the two packs.
    ASSERT_EQ(stored.size(), 4u);
    std::string letter, top;
    for (const auto& [id, e] : stored) {
        // at() throws if the cache lacks an id the engine stored, so this also checks that the two
        // hold the same ids.
        EXPECT_EQ(cached.at(id).title, e.title);
        if (e.title == "Letter") letter = id;
        if (e.title == "Top") top = id;
    }
    EXPECT_EQ(stored.at(docs).type, "folder");
    EXPECT_EQ(stored.at(docs).path, "/");
    EXPECT_EQ(stored.at(letters).path, "/" + docs);
    EXPECT_EQ(stored.at(letters).title, "Letters");
    EXPECT_EQ(stored.at(letter).path, "/" + docs + "/" + letters);
    EXPECT_EQ(stored.at(letter).subtype, "note");
    EXPECT_EQ(stored.at(top).path, "/");

    // A fetch by id with no current pack needed.
    EXPECT_TRUE(fetch(letter) == files);
    // The second way in: make the pack current by its slot, then fetch the current pack.
    open_pack(top);
    std::string file;
    ASSERT_EQ(DataMan::get_pack(file), 0);
    EXPECT_EQ(extract(file), (Files{{"t.txt", "top"}}));
    EXPECT_EQ(file_delete(file), 0);
    // Both fetched files were deleted by the test. An empty list means the client left no
    // temporary files of its own.
    EXPECT_TRUE(temp_files().empty()) << "a fetch leaves nothing but the caller's file";
}

// The catalog as items: a folder's children folders first, each group by title; the tree
// depth first; long ids and title paths from the root; an unknown id is no item.
TEST_F(PackFolderRequestsTest, CatalogItemsListTheTreeWithLongIdsAndTitlePaths) {
    const std::string docs = new_folder("Docs");
    const std::string letters = new_folder("Letters", "/" + docs);
    // Zebra is added before Apple, so a by-title order shows up as the reverse of the order they
    // were added in.
    const std::string zebra = add_pack("Zebra", {{"z.txt", "z"}}, docs);
    const std::string apple = add_pack("Apple", {{"a.txt", "a"}}, docs);
    const std::string letter = add_pack("Letter", {{"l.txt", "l"}}, letters);

    // A default item stands for the root. Its long id is "/", and so is its title path.
    const DataMan::CatalogItem root;
    EXPECT_EQ(root.long_id(), "/");
    EXPECT_EQ(DataMan::catalog_title_path(root), "/");
    DataMan::CatalogItem folder;
    ASSERT_EQ(DataMan::catalog_item(docs, folder), 0);
    std::vector<std::string> ids;
    for (const DataMan::CatalogItem& item : DataMan::catalog_children(folder)) ids.push_back(item.id);
    // Letters is a folder, so it comes first. The packs follow sorted by title: Apple, then Zebra.
    EXPECT_EQ(ids, (std::vector<std::string>{letters, apple, zebra}));
    ids.clear();
    for (const DataMan::CatalogItem& item : DataMan::catalog_tree(root)) ids.push_back(item.id);
    // Depth first: Letters is followed by Letter, which lies inside it, before Docs' own packs.
    EXPECT_EQ(ids, (std::vector<std::string>{docs, letters, letter, apple, zebra}));

    DataMan::CatalogItem item;
    ASSERT_EQ(DataMan::catalog_item(letter, item), 0);
    EXPECT_FALSE(item.folder);
    EXPECT_EQ(item.path, "/" + docs + "/" + letters);
    // The long id is the item's path with its own id added.
    EXPECT_EQ(item.long_id(), "/" + docs + "/" + letters + "/" + letter);
    EXPECT_EQ(DataMan::catalog_title_path(item), "/Docs/Letters/Letter");
    // Empty steps from doubled or trailing slashes are dropped: "//a//b/" gives a and b.
    EXPECT_EQ(DataMan::path_steps("//a//b/"), (std::vector<std::string>{"a", "b"}));
    // An id that is not in the catalog returns 1 and sets ERR_NO_DATA.
    EXPECT_EQ(DataMan::catalog_item("ffffffff-00", item), 1);
    EXPECT_EQ(get_last_error(), ERR_NO_DATA);
}

// A folder's packs as the pack list reads them: in the catalog's order, folders and packs of
// other folders left out, each with its subtype as a kind (an unknown one reads as a pack of
// several files), its size, its maker and its place among the catalog's entries.
TEST_F(PackFolderRequestsTest, FolderPacksCarryTheirSubtypeAndFigures) {
    using DataMan::PackSubtype;
    // A subfolder in Docs and a pack in the root exist so that the listing must leave out both
    // kinds of element.
    const std::string docs = new_folder("Docs");
    (void)new_folder("Inner", "/" + docs);
    (void)add_pack("Elsewhere", {{"e.txt", "e"}}, std::string());
    // Each case pairs the subtype text stored with the pack and the kind it must read as. An empty
    // or unknown text reads as several_files.
    const struct {
        const char* title;
        const char* stored;
        PackSubtype subtype;
    } cases[] = {
        {"One", "file", PackSubtype::file},
        {"Secret", "password_file", PackSubtype::password_file},
        {"Many", "", PackSubtype::several_files},
        {"Odd", "kind", PackSubtype::several_files},
    };
    std::vector<std::string> ids;
    // The ids are pushed in case order, so ids[i] always belongs to cases[i].
    for (const auto& c : cases) {
        const auto before = catalog();
        ASSERT_EQ(
            DataMan::new_pack(testsupport::temp_copy(make_pack(c.title, {{"f.txt", "f"}})), docs, c.stored),
            0)
            << get_last_error();
        for (const auto& [id, e] : catalog())
            if (!before.count(id)) ids.push_back(id);
    }
    ASSERT_EQ(ids.size(), std::size(cases));

    const std::vector<DataMan::CatalogItem> packs = DataMan::catalog_packs_in("/" + docs);
    ASSERT_EQ(packs.size(), std::size(cases));
    for (std::size_t i = 0; i < packs.size(); ++i) {
        // The list's order is the catalog's, not necessarily the case order. So each pack's case
        // is found through its id.
        const auto made = std::find(ids.begin(), ids.end(), packs[i].id);
        ASSERT_NE(made, ids.end()) << packs[i].id;
        // The distance into ids is the case's index. For example, a pack whose id is the third
        // pushed maps to "Many".
        const auto& c = cases[made - ids.begin()];
        SCOPED_TRACE(c.title);
        EXPECT_EQ(packs[i].title, c.title);
        EXPECT_TRUE(packs[i].pack);
        EXPECT_FALSE(packs[i].folder);
        EXPECT_EQ(packs[i].subtype, c.subtype);
        EXPECT_EQ(DataMan::pack_subtype_by_id(packs[i].id), c.subtype);
        EXPECT_GT(packs[i].size, 0u);
        EXPECT_EQ(packs[i].created_by, testsupport::VAULT_LOGIN);
        EXPECT_FALSE(packs[i].created_on.empty());
        // The catalog's order, and the index the pack slot selects by.
        if (i > 0) {
            // Indexes rise along the list, matching the catalog's order.
            EXPECT_GT(packs[i].index, packs[i - 1].index);
        }
        // The index is the slot number that select_cur_pack takes. Opening that slot must give the
        // same pack.
        ASSERT_EQ(DataMan::select_cur_pack(packs[i].index), 0) << get_last_error();
        ASSERT_EQ(DataMan::open_cur_pack(), 0) << get_last_error();
        std::string open_id;
        EXPECT_EQ(DataMan::get_cur_pack_id(open_id), 0);
        EXPECT_EQ(open_id, packs[i].id);
        EXPECT_EQ(DataMan::cur_pack_subtype(), c.subtype);
        // Closed again so the next pass starts with no pack open.
        DataMan::close_cur_pack();
    }
    // An unknown id falls back to the several_files kind rather than failing.
    EXPECT_EQ(DataMan::pack_subtype_by_id("ffffffff-00"), PackSubtype::several_files);
    // Text and kind convert both ways without loss for each of the three kinds.
    for (PackSubtype t : {PackSubtype::several_files, PackSubtype::file, PackSubtype::password_file})
        EXPECT_EQ(DataMan::pack_subtype_of(DataMan::pack_subtype_text(t)), t);
}

TEST_F(PackFolderRequestsTest, ReplacePackKeepsItsIdPlaceAndSubtype) {
    const std::string docs = new_folder("Docs");
    // The unknown subtype "kind" is stored as it is. The replace must carry it over.
    ASSERT_EQ(DataMan::new_pack(testsupport::temp_copy(make_pack("Old", {{"a.txt", "old"}})), docs, "kind"),
              0);
    std::string id;
    // Only one element has type "pack"; the other element is the Docs folder.
    for (const auto& [i, e] : catalog())
        if (e.type == "pack") id = i;
    // Docs is opened before the pack slot search, so the pack is found there.
    open_dir(docs);
    open_pack(id);
    // New contents, a second file and a different method, so every figure of the replacement
    // differs from the old pack.
    const Files replaced = {{"a.txt", std::string(70000, 'n')}, {"c.txt", "new"}};
    const std::string pack_file = make_pack("New", replaced, COMPRESS_LZSS);
    // Earlier exchanges are cleared so the count below sees only the replace request.
    recorder->clear();
    // Only the file is given. Everything else comes from the current pack.
    ASSERT_EQ(DataMan::replace_pack(testsupport::temp_copy(pack_file)), 0) << get_last_error();
    ASSERT_EQ(recorder->exchanges().size(), 1u);
    EXPECT_EQ(recorder->exchanges()[0].attachment_types, (std::vector<std::string>{"pack", "pack_info"}));
    // The subtype and path sent are the current pack's, taken from the catalog.
    EXPECT_EQ(recorder->exchanges()[0].fields["pack_subtype"], "kind");
    EXPECT_EQ(recorder->exchanges()[0].fields["path"], "/" + docs);
    EXPECT_TRUE(temp_files().empty());

    const auto stored = stored_catalog();
    // Still two elements: the pack was replaced under its id, not added.
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(stored.at(id).title, "New");
    EXPECT_EQ(stored.at(id).path, "/" + docs);
    EXPECT_EQ(stored.at(id).subtype, "kind");
    // The compress value is stored as the method's number in text form.
    EXPECT_EQ(stored.at(id).compress, std::to_string(COMPRESS_LZSS));
    EXPECT_TRUE(fetch(id) == replaced);
}

TEST_F(PackFolderRequestsTest, RenamePackChangesOnlyTheTitle) {
    // An empty folder id puts the pack in the root.
    const std::string id = add_pack("Before", {{"x/one.txt", "1111"}, {"two.txt", "22"}}, "");
    const Entry before = catalog().at(id);
    ASSERT_EQ(before.files.size(), 2u);
    open_pack(id);
    // A title with a non-ASCII character. Both the cache and the engine keep it as the same bytes.
    ASSERT_EQ(DataMan::rename_pack("After \u00e9"), 0) << get_last_error();
    EXPECT_EQ(catalog().at(id).title, "After \xc3\xa9");
    const Entry after = stored_catalog().at(id);
    EXPECT_EQ(after.title, "After \xc3\xa9");
    EXPECT_EQ(after.owner, FIRST_STORE_COFFER);
    // Owner, method, file list and size must all stay as they were; only the title moves.
    EXPECT_EQ(after.owner, before.owner);
    EXPECT_EQ(after.compress, before.compress);
    EXPECT_EQ(after.files, before.files);
    EXPECT_EQ(after.size, before.size);
    EXPECT_EQ(fetch(id), (Files{{"x/one.txt", "1111"}, {"two.txt", "22"}}));
}

TEST_F(PackFolderRequestsTest, MoveCopyAndDeletePacks) {
    const std::string a = new_folder("A");
    const std::string b = new_folder("B");
    const std::string p = add_pack("P", {{"p.txt", "pp"}}, a);
    const std::string q = add_pack("Q", {{"q.txt", "qq"}}, "");

    open_pack(p);
    // Moves the current pack, P, from A to B.
    ASSERT_EQ(DataMan::move_pack(b), 0) << get_last_error();
    EXPECT_EQ(catalog().at(p).path, "/" + b);
    // P, now in B, is copied into the root. The empty string names the root.
    ASSERT_EQ(DataMan::copy_pack(std::string()), 0) << get_last_error();  // into the root
    open_dir(a);
    // The ..._to_cur_dir forms take an id and use the current folder, here A, as the target.
    ASSERT_EQ(DataMan::move_pack_to_cur_dir(q), 0) << get_last_error();
    ASSERT_EQ(DataMan::copy_pack_to_cur_dir(p), 0) << get_last_error();
    // The last request is P's copy, aimed at A by its long id.
    EXPECT_EQ(recorder->exchanges().back().fields["path"], "/" + a);

    auto stored = stored_catalog();
    // A, B, P and Q, plus P's two copies, which got new ids.
    ASSERT_EQ(stored.size(), 6u);
    EXPECT_EQ(stored.at(p).path, "/" + b);
    EXPECT_EQ(stored.at(q).path, "/" + a);
    std::map<std::string, int> copies;  // path of each copy of P
    // Copies are told from P by id, not title, and counted per folder. This gives one in the root
    // and one in A.
    for (const auto& [id, e] : stored)
        if (e.title == "P" && id != p) {
            ++copies[e.path];
            EXPECT_EQ(fetch(id), (Files{{"p.txt", "pp"}}));
        }
    EXPECT_EQ(copies, (std::map<std::string, int>{{"/", 1}, {"/" + a, 1}}));

    open_pack(q);
    // Deletes the current pack, Q; P then goes by id with nothing opened.
    ASSERT_EQ(DataMan::delete_pack(), 0);
    ASSERT_EQ(DataMan::delete_pack_by_id(p), 0);
    stored = stored_catalog();
    // The two folders and P's two copies remain.
    EXPECT_EQ(stored.size(), 4u);
    EXPECT_EQ(stored.count(p) + stored.count(q), 0u);
    std::string file;
    // The engine's refusal comes back as the last error and as the message shown, and the output
    // path is left empty.
    EXPECT_EQ(DataMan::get_pack_by_id(p, file), 1);
    EXPECT_EQ(get_last_error(), ENGINE_NO_PACK);
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(shown_ids(), (std::vector<int>{ENGINE_NO_PACK}));
}

TEST_F(PackFolderRequestsTest, FoldersAreMadeRenamedMovedAndDeleted) {
    const std::string a = new_folder("A");
    const std::string b = new_folder("B", "/" + a);
    // Three levels deep, so moves carry a whole subtree along.
    const std::string c = new_folder("C", "/" + a + "/" + b);
    const std::string p = add_pack("InC", {{"f.txt", "ff"}}, c);
    open_dir(b);
    // D lands in B, the folder opened just before.
    const std::string d = new_folder("D");  // no destination: the current folder
    EXPECT_EQ(catalog().at(d).path, "/" + a + "/" + b);
    // Renames the current folder, B.
    ASSERT_EQ(DataMan::rename_directory("Bee"), 0) << get_last_error();
    EXPECT_EQ(catalog().at(b).title, "Bee");

    // Moving B to the root takes everything below it along.
    ASSERT_EQ(DataMan::move_directory(b, std::string()), 0) << get_last_error();
    EXPECT_EQ(recorder->exchanges().back().fields["path"], "/");
    auto stored = stored_catalog();
    EXPECT_EQ(stored.at(b).path, "/");
    EXPECT_EQ(stored.at(b).title, "Bee");
    // Paths hold ids, not titles, so B's rename does not show in them. Only B's own path changes
    // with the move.
    EXPECT_EQ(stored.at(c).path, "/" + b);
    EXPECT_EQ(stored.at(p).path, "/" + b + "/" + c);
    EXPECT_EQ(fetch(p), (Files{{"f.txt", "ff"}}));

    // A can now go into C, since C no longer lies below A after B left it.
    ASSERT_EQ(DataMan::move_directory(a, c), 0) << get_last_error();
    EXPECT_EQ(catalog().at(a).path, "/" + b + "/" + c);

    open_dir(b);
    // B now holds C, A inside C, D and the pack, so deleting it empties the catalog.
    ASSERT_EQ(DataMan::delete_directory(), 0) << get_last_error();
    stored = stored_catalog();
    EXPECT_TRUE(stored.empty()) << stored.size() << " elements left";
}

TEST_F(PackFolderRequestsTest, PackRightDocumentNamesTheTitles) {
    const std::string docs = new_folder("Docs");
    const std::string p = add_pack("Paper", {{"p.txt", "p"}}, docs);
    open_pack(p);
    xml rights;
    ASSERT_EQ(DataMan::get_pack_right(rights), 0) << get_last_error();
    // The rights document describes the pack: its type, its title and its path of titles, starting
    // with a first step before the folder titles.
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(rights, "pack_right/type")), "pack");
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(rights, "pack_right/title")), "Paper");
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(rights, "pack_right/path_with_names")), "alice/Docs/Paper");
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(rights, "pack_right/pack_id")), p);
    // The pack's maker holds the write right, "w".
    EXPECT_EQ(xml_nodes::text_of(xml_nodes::at(rights, "pack_right/user/right")), "w");
    EXPECT_TRUE(temp_files().empty());
}

// Every refusal: whether anything was sent, the code and the message shown.
TEST_F(PackFolderRequestsTest, Refusals) {
    // A with B inside it, a folder that becomes read-only, a pack in A and one in the root. The
    // cases refer to these.
    const std::string a = new_folder("A");
    const std::string b = new_folder("B", "/" + a);
    const std::string ro = new_folder("ReadOnly");
    const std::string p = add_pack("P", {{"p.txt", "p"}}, a);
    const std::string root_pack = add_pack("R", {{"r.txt", "r"}}, "");
    // The user's own right on one folder is lowered in the engine's database (as a plain
    // member: pack rights never bind an administrator); the client keeps its cached
    // rights, so it is the engine that refuses.
    const std::string user_id = DataMan::text_at(DataMan::BM_USER, "user/user_id");
    // The user's rights record in the engine's database. The admin right is cleared, and a
    // read-only right is added for the ReadOnly folder.
    xml::node* rights = authent::rights_record(user_id, FIRST_STORE_COFFER);
    ASSERT_NE(rights, nullptr);
    ASSERT_EQ(xml_nodes::set_child_text(AuthentModule::database(), rights, "admin_right", "no"), 0);
    xml::node* right = xml_nodes::add(AuthentModule::database(), rights, "pack_right");
    ASSERT_EQ(xml_nodes::set_child_text(AuthentModule::database(), right, "pack_id", ro), 0);
    ASSERT_EQ(xml_nodes::set_child_text(AuthentModule::database(), right, "right", "r"), 0);

    // An ordinary pack, used where only the target is wrong.
    const std::string ro_pack = make_pack("X", {{"x.txt", "x"}});
    // Made for another owner, so the engine answers a corrupted attachment.
    const std::string foreign = make_pack("F", {{"f.txt", "f"}}, COMPRESS_PPMD, "SomeoneElse");
    // 3 << 20 is 3,145,728 bytes, stored without compression, so the pack stays at least that
    // large for the quota case.
    const std::string big = make_pack("Big", {{"big.bin", std::string(3 << 20, 'z')}}, COMPRESS_STORED);

    // sent says whether any exchange was recorded. shown lists the message ids shown, where local
    // refusals show ERR_FAILED or nothing.
    struct Case {
        const char* name;
        std::function<void()> setup;
        std::function<int()> act;
        int code;
        bool sent;
        std::vector<int> shown;
    };
    const int failed = ERR_FAILED;
    const std::vector<Case> cases = {
        {"move pack into its own folder",
         [&] { open_pack(p); },
         [&] { return DataMan::move_pack(a); },
         ENGINE_INVALID_DESTINATION,
         false,
         {}},
        {"copy pack into its own folder",
         [&] { open_pack(root_pack); },
         [&] { return DataMan::copy_pack(std::string()); },
         ENGINE_INVALID_DESTINATION,
         false,
         {}},
        {"move pack to the current folder it is in",
         [&] { open_dir(a); },
         [&] { return DataMan::move_pack_to_cur_dir(p); },
         ENGINE_INVALID_DESTINATION,
         false,
         {}},
        {"copy pack to the current folder it is in",
         [&] { open_dir(""); },
         [&] { return DataMan::copy_pack_to_cur_dir(root_pack); },
         ENGINE_INVALID_DESTINATION,
         false,
         {}},
        {"move folder onto itself",
         [] {},
         [&] { return DataMan::move_directory(a, a); },
         ENGINE_INVALID_DESTINATION,
         false,
         {}},
        {"move folder below itself",
         [] {},
         [&] { return DataMan::move_directory(a, b); },
         ENGINE_INVALID_DESTINATION,
         false,
         {}},
        {"move folder where it is",
         [] {},
         [&] { return DataMan::move_directory(b, a); },
         ENGINE_INVALID_DESTINATION,
         false,
         {}},
        {"move pack into an unknown folder",
         [&] { open_pack(p); },
         [&] { return DataMan::move_pack("Z9999999-00"); },
         ERR_NO_DATA,
         false,
         {}},
        {"new pack into an unknown folder",
         [] {},
         [&] { return DataMan::new_pack(testsupport::temp_copy(ro_pack), "Z9999999-00"); },
         ERR_NO_DATA,
         false,
         {}},
        {"move pack without a folder",
         [&] { open_pack(p); },
         [&] { return DataMan::move_pack(std::nullopt); },
         ERR_NO_DATA,
         false,
         {failed}},
        {"delete the root folder",
         [&] { open_dir(""); },
         [] { return DataMan::delete_directory(); },
         ERR_NO_DATA,
         false,
         {failed}},
        {"delete pack by an empty id",
         [] {},
         [] { return DataMan::delete_pack_by_id(""); },
         ERR_NO_DATA,
         false,
         {failed}},
        {"move folder without an id",
         [] {},
         [&] { return DataMan::move_directory("", a); },
         ERR_NO_DATA,
         false,
         {failed}},
        {"fetch without a current pack",
         [] { DataMan::close_cur_pack(); },
         [] {
             std::string f;
             // No current pack, so nothing can be fetched.
             return DataMan::get_pack(f);
         },
         ERR_OPEN,
         false,
         {failed}},
        {"rename without a current pack",
         [] { DataMan::close_cur_pack(); },
         [] { return DataMan::rename_pack("x"); },
         ERR_OPEN,
         false,
         {failed}},
        {"new folder without a current folder",
         [] { DataMan::close_cur_dir(); },
         [] {
             std::string id;
             // The current folder was closed, so there is no folder to create in.
             return DataMan::new_directory("x", id);
         },
         ERR_OPEN,
         false,
         {failed}},
        {"new pack without the catalog",
         [] { DataMan::close_catalog(); },
         [&] { return DataMan::new_pack(testsupport::temp_copy(ro_pack), std::string()); },
         ERR_OPEN,
         false,
         {failed}},
        {"new pack into a read-only folder",
         [] {},
         [&] { return DataMan::new_pack(testsupport::temp_copy(ro_pack), ro); },
         ENGINE_NO_RIGHT,
         true,
         {ENGINE_NO_RIGHT}},
        {"new folder in a read-only folder",
         [] {},
         [&] {
             std::string id;
             // The folder's long id points at the read-only folder.
             return DataMan::new_directory("x", id, "/" + ro);
         },
         ENGINE_NO_RIGHT,
         true,
         {ENGINE_NO_RIGHT}},
        {"move pack into a read-only folder",
         [&] { open_pack(p); },
         [&] { return DataMan::move_pack(ro); },
         ENGINE_NO_RIGHT,
         true,
         {ENGINE_NO_RIGHT}},
        {"delete a read-only folder",
         [&] { open_dir(ro); },
         [] { return DataMan::delete_directory(); },
         ENGINE_NO_RIGHT,
         true,
         {ENGINE_NO_RIGHT}},
        {"new pack into a pack",
         [] {},
         [&] { return DataMan::new_pack(testsupport::temp_copy(ro_pack), p); },
         ENGINE_NO_DIRECTORY,
         true,
         {ENGINE_NO_DIRECTORY}},
        {"foreign pack file",
         [] {},
         [&] { return DataMan::new_pack(testsupport::temp_copy(foreign), std::string()); },
         ENGINE_ATTACHMENT_CORRUPTED,
         true,
         {ERR_COMMUNICATION_3}},
        {"pack over the quota",
         [] {
             // Lowered in the engine's database before the request. It stays lowered for the case
             // after it, which adds nothing.
             ASSERT_EQ(
                 xml_nodes::set_child_text(AuthentModule::database(),
                                           authent::coffer_record(FIRST_STORE_COFFER), "coffer_quota", "2"),
                 0);
         },
         [&] { return DataMan::new_pack(testsupport::temp_copy(big), std::string()); },
         ENGINE_QUOTA_EXCEEDED,
         true,
         {ENGINE_QUOTA_EXCEEDED}},
        {"fetch of an unknown pack",
         [] {},
         [] {
             std::string f;
             // An id not in the catalog, asked of the engine directly.
             return DataMan::get_pack_by_id("Z9999999-00", f);
         },
         ENGINE_NO_PACK,
         true,
         {ENGINE_NO_PACK}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Reopened before each case, since some cases close the catalog, the current folder or the
        // current pack.
        ASSERT_EQ(DataMan::open_catalog(), 0);
        c.setup();
        // Cleared after setup, so only the action's exchanges and error are checked.
        recorder->clear();
        set_last_error(0);
        // Every refusal returns 1, whether the client or the engine refused.
        EXPECT_EQ(c.act(), 1);
        EXPECT_EQ(get_last_error(), c.code);
        // Only the engine's refusals went over the wire. The client's own checks send nothing.
        EXPECT_EQ(recorder->exchanges().empty(), !c.sent);
        EXPECT_EQ(shown_ids(), c.shown);
    }
    // Nothing changed in the coffer.
    const auto stored = stored_catalog();
    // A, B, ReadOnly, P and R: no case added, moved or removed anything.
    EXPECT_EQ(stored.size(), 5u);
    EXPECT_EQ(stored.at(p).path, "/" + a);
    EXPECT_EQ(stored.at(b).path, "/" + a);
    EXPECT_EQ(stored.at(root_pack).path, "/");
}

TEST_F(PackFolderRequestsTest, CancelledFetchKeepsNoFileAndLeavesTheCallersFileAlone) {
    const std::string p = add_pack("P", {{"p.txt", std::string(100000, 'p')}}, "");
    const std::string existing = path("existing.pck");
    testsupport::write_file(existing, "mine");
    // The output path starts as an existing file of the caller's. It must be emptied and the file
    // itself left untouched.
    std::string file = existing;
    {
        // This recorder ends with the block, before the second transfer makes its own.
        testsupport::ProgressRecorder progress;
        // Cancels once the answer starts to arrive, after the request was already sent.
        progress.cancel_at(PROGRESS_RECEIVE_START);
        EXPECT_EQ(DataMan::get_pack_by_id(p, file, testsupport::ProgressRecorder::callback()), 1);
        EXPECT_EQ(get_last_error(), ERR_CANCELLED);
        // Sending began before the cancel, so the first event is the send start.
        EXPECT_EQ(progress.events().front(), PROGRESS_SEND_START);
    }
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(shown_ids(), (std::vector<int>{ERR_CANCELLED}));
    EXPECT_TRUE(temp_files().empty()) << "the received file was dropped";
    EXPECT_EQ(testsupport::read_file(existing), "mine");

    // A transfer that goes on hands the file over.
    testsupport::ProgressRecorder progress;
    // Without a cancel, the same output variable gets the received pack.
    ASSERT_EQ(DataMan::get_pack_by_id(p, file, testsupport::ProgressRecorder::callback()), 0);
    // The last event is the receive end, so the whole transfer ran.
    EXPECT_EQ(progress.events().back(), PROGRESS_RECEIVE_END);
    EXPECT_TRUE(extract(file) == (Files{{"p.txt", std::string(100000, 'p')}}));
    EXPECT_EQ(file_delete(file), 0);
}

TEST_F(PackFolderRequestsTest, SendSideCancelIsIgnoredForTheEngineHasStoredThePack) {
    testsupport::ProgressRecorder progress;
    // Every progress event asks to cancel, yet the engine already holds the pack. So new_pack
    // succeeds.
    progress.cancel_always();
    // No folder (the root), no subtype, and the cancelling callback.
    const int result = DataMan::new_pack(testsupport::temp_copy(make_pack("Kept", {{"k.txt", "k"}})),
                                         std::string(), {}, testsupport::ProgressRecorder::callback());
    EXPECT_EQ(result, 0);
    ASSERT_EQ(stored_catalog().size(), 1u);
    EXPECT_EQ(catalog().begin()->second.title, "Kept");
}

// A fetch whose answer names no pack: the engine is stood in for by one that answers
// success without an attachment, but leaves a stray file the way a pack would lie.
std::string g_stray;
int answer_without_pack(const Message::Files& files) {
    // A file is written at g_stray before the answer, so the test can check the client leaves no
    // file of its own.
    testsupport::write_file(g_stray, "stray");
    xml response;
    EXPECT_EQ(response.create(nullptr, "Envelope"), 0);
    // A success code with no attachment at all.
    EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", "0"), 0);
    return Message::send_response(files, response);
}

TEST_F(PackFolderRequestsTest, FetchWithoutPackAttachmentFailsAndLeavesNoFile) {
    // Requests now go to answer_without_pack until the entry is reset right after the call.
    set_message_entry(&answer_without_pack);
    // Set before the call, so the handler writes into the test's folder.
    g_stray = path("stray");
    std::string file;
    EXPECT_EQ(DataMan::get_pack_by_id("P0000001-00", file), 1);
    set_message_entry(nullptr);
    // A success answer with no pack turns into ERR_NO_DATA, and ERR_FAILED is the message shown.
    EXPECT_EQ(get_last_error(), ERR_NO_DATA);
    EXPECT_TRUE(file.empty());
    EXPECT_EQ(shown_ids(), (std::vector<int>{ERR_FAILED}));
    EXPECT_TRUE(temp_files().empty());
}

// The description the client sends is the coffer key's AES-256-ECB of the text with its
// NUL, in Base64: openssl reads it. One made by openssl is read by the client.
std::string g_sent_info;
// Called with each request sent. It keeps the content of the file behind its pack_info attachment;
// a later request would overwrite it.
void keep_pack_info(xml& request) {
    for (const xml::node* a : xml_nodes::children(xml_nodes::at(request, "Envelope/Body"), "attachment"))
        if (xml_nodes::child_text(a, "type") == "pack_info")
            g_sent_info = testsupport::read_file(xml_nodes::child_text(a, "file_name"));
}

TEST_F(PackFolderRequestsTest, DescriptionsOnTheWireMatchOpenssl) {
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    // openssl's -K takes the key in hex.
    const std::string hex_key = testsupport::to_hex(key);
    // The observer is set only around the one request, so g_sent_info holds that folder's
    // description.
    set_exchange_observer(&keep_pack_info);
    g_sent_info.clear();
    // The title holds '&', '<' and '>', so the decrypted text shows how they are escaped.
    const std::string docs = new_folder("Caf\xc3\xa9 & <docs>");
    set_exchange_observer(nullptr);
    ASSERT_FALSE(g_sent_info.empty());
    // The Base64 text itself holds no NUL; the NUL is only inside the ciphertext.
    EXPECT_EQ(g_sent_info.find('\0'), std::string::npos);
    // The sent text is decoded from Base64 and then decrypted with the same key.
    const std::string plain =
        testsupport::run_openssl(root(), "enc -d -aes-256-ecb -K " + hex_key,
                                 testsupport::run_openssl(root(), "base64 -d -A", g_sent_info));
    // The description's compact text with its NUL.
    EXPECT_EQ(plain, std::string("<pack_info><title/>Caf\xc3\xa9 &amp; &lt;docs&gt;</>") + '\0');

    // Another session renames the folder with a description made by openssl.
    const std::string text = "<pack_info><title>From openssl</title></pack_info>";
    // The reverse direction: text plus NUL, encrypted and then Base64-encoded, as the client
    // itself would send it.
    const std::string sealed = testsupport::run_openssl(
        root(), "base64 -A",
        testsupport::run_openssl(root(), "enc -aes-256-ecb -K " + hex_key, text + std::string(1, '\0')));
    testsupport::write_file(path("info.txt"), sealed);
    // A second login that sends rename_directory by hand, with the folder's id and the
    // openssl-made description.
    clienttest::RawSession other;
    ASSERT_EQ(other.login(testsupport::VAULT_LOGIN, testsupport::VAULT_PASSWORD), 0);
    ASSERT_EQ(other.send("rename_directory", {{"pack_id", docs}},
                         {{"pack_info", testsupport::temp_copy(path("info.txt"))}}),
              0);
    // The stored title shows the engine and client both read openssl's sealing.
    EXPECT_EQ(stored_catalog().at(docs).title, "From openssl");
}

// The message a refusal shows depends on the builder: an engine stand-in answers the code.
int g_answer = 0;
int answer_code(const Message::Files& files) {
    xml response;
    EXPECT_EQ(response.create(nullptr, "Envelope"), 0);
    // Answers every request with the code held in g_answer and no attachment.
    EXPECT_EQ(response.set_text(0, "Envelope/Body/return/code", std::to_string(g_answer).c_str()), 0);
    return Message::send_response(files, response);
}

TEST_F(PackFolderRequestsTest, FailureMessagesFollowTheBuilder) {
    const std::string pack_file = make_pack("P", {{"p.txt", "p"}});
    const auto new_dir = [] {
        std::string id;
        return DataMan::new_directory("x", id);
    };
    const auto new_pack = [&] { return DataMan::new_pack(testsupport::temp_copy(pack_file), std::string()); };
    const auto fetch = [] {
        std::string f;
        return DataMan::get_pack_by_id("P0000001-00", f);
    };
    struct Case {
        const char* name;
        std::function<int()> act;
        int code;
        std::vector<int> shown;
    } cases[] = {
        {"new folder, lost sequence", new_dir, ENGINE_INVALID_SEQUENCE, {ERR_CONNECTION_OPEN}},
        {"new pack, lost sequence", new_pack, ENGINE_INVALID_SEQUENCE, {ERR_COMMUNICATION_3}},
        {"new pack, corrupted attachment", new_pack, ENGINE_ATTACHMENT_CORRUPTED, {ERR_COMMUNICATION_3}},
        {"new folder, corrupted attachment", new_dir, ENGINE_ATTACHMENT_CORRUPTED, {ERR_FAILED}},
        {"fetch, invalid session", fetch, ENGINE_INVALID_SESSION, {}},
        {"fetch, quota (not its own)", fetch, ENGINE_QUOTA_EXCEEDED, {ERR_FAILED}},
        {"new pack, quota", new_pack, ENGINE_QUOTA_EXCEEDED, {ENGINE_QUOTA_EXCEEDED}},
    };
    // All cases go to answer_code. Only EXPECTs run in the loop, so the reset after it is always
    // reached.
    set_message_entry(&answer_code);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set before each action, so the answer carries that case's code.
        g_answer = c.code;
        recorder->clear();
        // The code is the same across builders, but the message shown depends on which request got
        // it.
        EXPECT_EQ(c.act(), 1);
        EXPECT_EQ(get_last_error(), c.code);
        EXPECT_EQ(shown_ids(), c.shown);
    }
    set_message_entry(nullptr);
}

// A description that cannot be sealed (no coffer key held) refuses the folder request once:
// one message, nothing sent, no file left.
TEST_F(PackFolderRequestsTest, UnsealableDescriptionShowsOneMessage) {
    const std::string a = new_folder("A");
    open_dir(a);
    // With no coffer key held, a folder description cannot be sealed.
    DataMan::clear_coffer_key();
    // Both folder requests that carry a description: creating one and renaming the current one.
    const std::function<int()> acts[] = {
        [] {
            std::string id;
            return DataMan::new_directory("x", id);
        },
        [] { return DataMan::rename_directory("y"); },
    };
    for (const auto& act : acts) {
        recorder->clear();
        EXPECT_EQ(act(), 1);
        // Refused before sending, with ERR_BAD_DATA and one ERR_FAILED message each time.
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        EXPECT_TRUE(recorder->exchanges().empty());
        EXPECT_EQ(shown_ids(), (std::vector<int>{ERR_FAILED}));
    }
    // The key is set back so the fixture's teardown and later steps have it again.
    EXPECT_EQ(DataMan::set_coffer_key(key), 0);
    EXPECT_TRUE(temp_files().empty());
}

// A command run from inside a transfer's progress (the interface pumps its messages there)
// is refused as busy and leaves the running fetch as it was.
std::string g_nested_id;
int g_nested_result = -1;
int g_nested_code = 0;
// Progress callback that, on the first receive start, starts a second fetch from inside the
// running one. The negative-result guard allows one nested try, even though the nested call passes
// this same callback. Returning true lets the outer transfer go on, as its success below shows.
bool nested_fetch(uint32_t event, const char16_t*, int64_t) {
    if (event == PROGRESS_RECEIVE_START && g_nested_result < 0) {
        std::string file;
        g_nested_result = DataMan::get_pack_by_id(g_nested_id, file, &nested_fetch);
        // The error is read right away, before the outer fetch can set it again.
        g_nested_code = get_last_error();
    }
    return true;
}

TEST_F(PackFolderRequestsTest, FetchStartedDuringATransferIsRefusedAsBusy) {
    const std::string p = add_pack("P", {{"p.txt", "pp"}}, "");
    g_nested_id = p;
    g_nested_result = -1;
    std::string file;
    // The outer fetch runs with the callback that tries the nested one.
    const int result = DataMan::get_pack_by_id(p, file, &nested_fetch);
    EXPECT_EQ(result, 0) << get_last_error();
    // The nested call was refused with ERR_COMM_BUSY, shown as ERR_FAILED, while the outer fetch
    // still completed.
    EXPECT_EQ(g_nested_result, 1);
    EXPECT_EQ(g_nested_code, ERR_COMM_BUSY);
    EXPECT_EQ(shown_ids(), (std::vector<int>{ERR_FAILED}));
    // The outer fetch's file is intact and matches the pack added.
    EXPECT_EQ(extract(file), (Files{{"p.txt", "pp"}}));
    EXPECT_EQ(file_delete(file), 0);
    EXPECT_TRUE(temp_files().empty());
}

}  // namespace
