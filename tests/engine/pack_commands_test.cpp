// The pack commands end to end: real pack files from the codec sent through request files
// into a store of three containers, fetched, replaced, copied, moved, renamed and deleted,
// with the stored catalog and the container files checked to agree after every step.
#include "codec/compress_method.h"
#include "codec/envelope.h"
#include "codec/pack_file.h"
#include "core/error_codes.h"
#include "engine/containers/container_faults.h"
#include "engine/engine_errors.h"
#include "engine/store/pack_handoff.h"
#include "engine/store/store_layout.h"
#include "tests/engine/pack_test_support.h"
#include "tests/support/command_runner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>

namespace {

namespace fs = std::filesystem;
using pack_test::Session;
using testsupport::read_file;
using testsupport::temp_files;

class PackCommandsTest : public pack_test::PackEngineTest {
protected:
    std::set<std::string> temp_set() {
        const std::vector<std::string> v = temp_files();
        return {v.begin(), v.end()};
    }
    // The temporary files that are not named by the last response's attachments.
    std::set<std::string> temp_set_without_response() {
        std::set<std::string> names = temp_set();
        for (const std::string& type : attachment_types())
            names.erase(fs::path(attachment_file(type)).filename().string());
        return names;
    }
    std::string sha1sum(const std::string& file) {
        return testsupport::run_command("sha1sum < '" + file + "'").output;
    }
};

TEST_F(PackCommandsTest, NewPackIsStoredInEveryContainerAndComesBackWhole) {
    Session s = admin();
    const std::string content = "the member's bytes\n" + std::string(5000, 'x');
    const std::string pack = make_pack("a.pck", content);
    const std::string id = next_id();
    ASSERT_EQ(new_pack(s, "/", pack, info_file("a.info", "INFO-A"), "password_file"), 0);
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"coffer_catalog", "store_catalog"}));
    EXPECT_EQ(attached_ids(), std::vector<std::string>{id});

    const auto catalog = stored_catalog();
    ASSERT_EQ(catalog.count(id), 1u);
    const pack_test::Stored& e = catalog.at(id);
    EXPECT_EQ(e.type, "pack");
    EXPECT_EQ(e.subtype, "password_file");
    EXPECT_EQ(e.path, "/");
    EXPECT_EQ(e.size, std::to_string(fs::file_size(pack)));
    EXPECT_EQ(e.info, "INFO-A");
    EXPECT_EQ(e.created_by, testsupport::STORE_ADMIN_ID);
    EXPECT_EQ(e.created_on, "2026-03-01T10:00:00Z");
    for (int i = 0; i < 3; ++i) EXPECT_EQ(container_bytes(i, pack_file_name(id)), read_file(pack)) << i;
    EXPECT_STORE_AGREES();

    // Fetched, it is the same file (sha1sum as the reference) and extracts to the member.
    ASSERT_EQ(send(s, "get_pack", {{"pack_id", id}}), 0);
    const std::string fetched = attachment_file("pack");
    ASSERT_FALSE(fetched.empty());
    EXPECT_EQ(sha1sum(fetched), sha1sum(pack));
    PackFile reader;
    ASSERT_EQ(reader.extract(fetched, path("out"), pack_test::COFFER_KEY, nullptr, nullptr), 0);
    EXPECT_EQ(read_file(path("out/member.bin")), content);
}

TEST_F(PackCommandsTest, PackInformationComesFromTheBodyTheAttachmentOrTheHeader) {
    Session s = admin();
    const std::string pack = make_pack("a.pck", "bytes");
    std::string id = next_id();
    ASSERT_EQ(send(s, "new_pack", {{"path", "/"}, {"pack_info", "FROM-BODY"}},
                   {{"pack", testsupport::temp_copy(pack)},
                    {"pack_info", testsupport::temp_copy(info_file("i", "FROM-FILE"))}}),
              0);
    EXPECT_EQ(stored_catalog().at(id).info, "FROM-BODY");
    id = next_id();
    ASSERT_EQ(send(s, "new_pack", {{"path", "/"}}, {{"pack", testsupport::temp_copy(pack)}}), 0);
    // The codec's header carries the sealed information.
    const std::string header = read_file(pack).substr(0, 4096);
    const std::size_t at = header.find("<pack_info/>");
    ASSERT_NE(at, std::string::npos);
    const std::string sealed = header.substr(at + 12, header.find('<', at + 12) - at - 12);
    EXPECT_EQ(stored_catalog().at(id).info, sealed);
    EXPECT_STORE_AGREES();
}

TEST_F(PackCommandsTest, BadPackFilesAreRefusedAndNothingIsStored) {
    Session s = admin();
    std::string folder;
    ASSERT_EQ(new_folder(s, "/", info_file("f", "F"), &folder), 0);
    const std::string good = make_pack("good.pck", "bytes");
    const std::string foreign = make_pack("foreign.pck", "bytes", "OtherCoffer");
    // An envelope without pack information anywhere.
    testsupport::write_file(path("plain"), "no information");
    ASSERT_EQ(encrypt_file(path("plain"), path("bare.pck"), pack_test::COFFER_KEY, nullptr,
                           testsupport::STORE_COFFER_ID, nullptr),
              0);
    testsupport::write_file(path("junk.pck"), std::string(3000, 'j'));
    struct Case {
        const char* name;
        std::string destination;
        std::string pack;
        int code;
    };
    const Case cases[] = {
        {"foreign owner", "/", foreign, ENGINE_ATTACHMENT_CORRUPTED},
        {"no pack information", "/", path("bare.pck"), ENGINE_ATTACHMENT_CORRUPTED},
        {"not a pack", "/", path("junk.pck"), ENGINE_ATTACHMENT_CORRUPTED},
        {"no such file", "/", path("missing.pck"), ENGINE_ATTACHMENT_CORRUPTED},
        {"a pack id as folder", "/" + folder + "/k0000000-00", good, ENGINE_NO_DIRECTORY},
        {"an empty step", "/" + folder + "/", good, ENGINE_NO_DIRECTORY},
        {"a double slash", "//" + folder, good, ENGINE_NO_DIRECTORY},
    };
    const auto before = stored_catalog();
    for (const Case& c : cases) {
        const int code = c.pack == path("bare.pck") ? send(s, "new_pack", {{"path", c.destination}},
                                                           {{"pack", testsupport::temp_copy(c.pack)}})
                                                    : new_pack(s, c.destination, c.pack, info_file("i", "I"));
        EXPECT_EQ(code, c.code) << c.name;
        // A destination that is no folder comes with a fresh view for the client.
        if (c.code == ENGINE_NO_DIRECTORY) {
            EXPECT_EQ(attachment_types(), std::vector<std::string>{"coffer_catalog"}) << c.name;
        }
    }
    EXPECT_EQ(stored_catalog().size(), before.size());
    EXPECT_STORE_AGREES();
}

TEST_F(PackCommandsTest, PathWithoutLeadingSlashNamesTheSameFolder) {
    Session s = admin();
    std::string folder;
    ASSERT_EQ(new_folder(s, "/", info_file("f", "F"), &folder), 0);
    const std::string id = next_id();
    ASSERT_EQ(new_pack(s, folder, make_pack("a.pck", "x"), info_file("i", "I")), 0);
    EXPECT_EQ(stored_catalog().at(id).path, "/" + folder);
    EXPECT_STORE_AGREES();
}

TEST_F(PackCommandsTest, NewPackNeverOverwritesAStoreFileOfTheNextId) {
    Session s = admin();
    const std::string taken = next_id();
    // A file under the next id that no catalog knows (left by another installation).
    const std::string planted = make_pack("planted.pck", "someone else's");
    for (int i = 0; i < 3; ++i) {
        fs::create_directories(fs::path(container_file(i, pack_file_name(taken))).parent_path());
        fs::copy_file(planted, container_file(i, pack_file_name(taken)));
    }
    ASSERT_EQ(new_pack(s, "/", make_pack("mine.pck", "mine"), info_file("i", "I")), 0);
    const std::vector<std::string> ids = stored_ids();
    ASSERT_EQ(ids.size(), 1u);
    EXPECT_NE(ids[0], taken);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(container_bytes(i, pack_file_name(taken)), read_file(planted));
    EXPECT_STORE_AGREES({taken});
}

// The engine reads the attached pack once: its header's first read (up to a MiB, more for a
// long file list) is written as it is and the rest follows from the same file. Every copy is
// the attached file byte for byte whatever the pack's size against that read.
TEST_F(PackCommandsTest, APackIsStoredWholeWhateverItsSizeAgainstTheHeadersFirstRead) {
    Session s = admin();
    const auto bytes = [](size_t size) {
        std::string text(size, '\0');
        for (size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
        return text;
    };
    const struct {
        const char* name;
        size_t member;
    } cases[] = {
        {"read whole", 5000},
        {"just within the first read", 1048576 - 2000},
        {"just beyond it", 1048576},
        {"several chunks beyond it", 3 * 1048576 + 7},
    };
    for (const auto& c : cases) {
        const std::string pack = make_pack("a.pck", bytes(c.member));
        const std::string id = next_id();
        ASSERT_EQ(new_pack(s, "/", pack, info_file("i", "I")), 0) << c.name;
        for (int i = 0; i < 3; ++i)
            EXPECT_TRUE(container_bytes(i, pack_file_name(id)) == read_file(pack))
                << c.name << ", container " << i;
    }

    // A header whose file list needs more than the first read.
    const std::string source = path("long.source");
    testsupport::write_file(source, "small member");
    const std::string pack = path("long.pck");
    {
        PackFile builder;
        ASSERT_EQ(builder.open(pack, "long", testsupport::STORE_COFFER_ID, pack_test::COFFER_KEY), 0);
        const std::string stem(200, 'n');
        for (int i = 0; i < 4000; ++i)
            ASSERT_EQ(builder.add_file(source, (stem + std::to_string(i)).c_str(), nullptr, COMPRESS_STORED),
                      0);
        ASSERT_EQ(builder.close(COMPRESS_STORED, nullptr), 0);
    }
    ASSERT_GT(read_file(pack).find("</crypt>"), 1048576u);
    const std::string id = next_id();
    ASSERT_EQ(new_pack(s, "/", pack, info_file("i", "I")), 0);
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(container_bytes(i, pack_file_name(id)) == read_file(pack)) << i;
    EXPECT_STORE_AGREES();
}

TEST_F(PackCommandsTest, ReplaceKeepsPlaceIdentityAndCreator) {
    Session s = admin();
    std::string folder;
    ASSERT_EQ(new_folder(s, "/", info_file("f", "F"), &folder), 0);
    const std::string id = next_id();
    ASSERT_EQ(new_pack(s, "/" + folder, make_pack("old.pck", "old"), info_file("i", "OLD"), "note"), 0);
    const pack_test::Stored old = stored_catalog().at(id);

    authent_test::g_now += 36000000000LL;  // an hour later
    Session alice_session = alice();
    const std::string replacement = make_pack("new.pck", "new and longer " + std::string(20000, 'n'));
    ASSERT_EQ(send(alice_session, "replace_pack", {{"pack_id", id}},
                   {{"pack", testsupport::temp_copy(replacement)},
                    {"pack_info", testsupport::temp_copy(info_file("i2", "NEW"))}}),
              0);
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"coffer_catalog", "store_catalog"}));
    const pack_test::Stored now = stored_catalog().at(id);
    EXPECT_EQ(now.path, old.path);
    EXPECT_EQ(now.subtype, "note");
    EXPECT_EQ(now.created_on, old.created_on);
    EXPECT_EQ(now.created_by, testsupport::STORE_ADMIN_ID);
    EXPECT_EQ(now.info, "NEW");
    EXPECT_EQ(now.size, std::to_string(fs::file_size(replacement)));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(container_bytes(i, pack_file_name(id)), read_file(replacement)) << i;
    EXPECT_STORE_AGREES();

    // Without new information, or for a folder, nothing changes.
    EXPECT_EQ(send(s, "replace_pack", {{"pack_id", id}},
                   {{"pack", testsupport::temp_copy(make_pack("n2.pck", "n2"))}}),
              ENGINE_ATTACHMENT_CORRUPTED);
    EXPECT_EQ(send(s, "replace_pack", {{"pack_id", folder}},
                   {{"pack", testsupport::temp_copy(make_pack("n3.pck", "n3"))},
                    {"pack_info", testsupport::temp_copy(info_file("i3", "X"))}}),
              ENGINE_NO_PACK);
    EXPECT_EQ(stored_catalog().at(id).info, "NEW");
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(container_bytes(i, pack_file_name(id)), read_file(replacement)) << i;
    EXPECT_STORE_AGREES();
}

TEST_F(PackCommandsTest, CopyMoveRenameAndDelete) {
    Session s = admin();
    std::string folder;
    ASSERT_EQ(new_folder(s, "/", info_file("f", "F"), &folder), 0);
    const std::string id = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("a.pck", "original"), info_file("i", "INFO"), "kind"), 0);

    // Copy: a new id, the same bytes, information and subtype; the requester is its creator;
    // the fetched copy does not stay behind in the temporary folder.
    Session alice_session = alice();
    const std::set<std::string> temps = temp_set();
    const std::string copy = next_id();
    ASSERT_EQ(send(alice_session, "copy_pack", {{"pack_id", id}, {"path", folder}}), 0);
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"coffer_catalog", "store_catalog"}));
    EXPECT_EQ(temp_set_without_response(), temps);
    auto catalog = stored_catalog();
    ASSERT_EQ(catalog.count(copy), 1u);
    EXPECT_EQ(catalog.at(copy).path, "/" + folder);
    EXPECT_EQ(catalog.at(copy).info, "INFO");
    EXPECT_EQ(catalog.at(copy).subtype, "kind");
    EXPECT_EQ(catalog.at(copy).size, catalog.at(id).size);
    EXPECT_EQ(catalog.at(copy).created_by, testsupport::STORE_USER_ID);
    EXPECT_EQ(container_bytes(2, pack_file_name(copy)), container_bytes(0, pack_file_name(id)));
    EXPECT_STORE_AGREES();

    // Move: only the path changes; the file stays where it is.
    const std::string file_before = container_bytes(1, pack_file_name(id));
    ASSERT_EQ(send(s, "move_pack", {{"pack_id", id}, {"path", "/" + folder}}), 0);
    EXPECT_EQ(attachment_types(), std::vector<std::string>{"coffer_catalog"});
    EXPECT_EQ(stored_catalog().at(id).path, "/" + folder);
    EXPECT_EQ(container_bytes(1, pack_file_name(id)), file_before);
    EXPECT_STORE_AGREES();
    // Into the folder it is in: no change, but the other sessions still hear of it (here
    // the requester's own mailbox brings the catalog).
    ASSERT_EQ(send(s, "move_pack", {{"pack_id", id}, {"path", "/" + folder}}), 0);
    EXPECT_EQ(attachment_types(), std::vector<std::string>{"coffer_catalog"});
    EXPECT_EQ(send(s, "move_pack", {{"pack_id", id}, {"path", "/k0000000-00"}}), ENGINE_NO_DIRECTORY);
    EXPECT_EQ(send(s, "move_pack", {{"pack_id", folder}, {"path", "/"}}), ENGINE_NO_PACK);

    // Rename: the information is replaced, for packs and folders alike.
    ASSERT_EQ(send(s, "rename_pack", {{"pack_id", id}},
                   {{"pack_info", testsupport::temp_copy(info_file("r", "RENAMED"))}}),
              0);
    ASSERT_EQ(send(s, "rename_directory", {{"pack_id", folder}},
                   {{"pack_info", testsupport::temp_copy(info_file("r2", "FOLDER2"))}}),
              0);
    catalog = stored_catalog();
    EXPECT_EQ(catalog.at(id).info, "RENAMED");
    EXPECT_EQ(catalog.at(folder).info, "FOLDER2");
    EXPECT_EQ(send(s, "rename_pack", {{"pack_id", "zzzzzzzz-00"}},
                   {{"pack_info", testsupport::temp_copy(info_file("r3", "X"))}}),
              ENGINE_NO_PACK);
    EXPECT_EQ(send(s, "rename_pack", {{"pack_id", id}}), ENGINE_NO_RIGHT);  // no information to store
    EXPECT_EQ(stored_catalog().at(id).info, "RENAMED");
    EXPECT_STORE_AGREES();

    // Delete: the element and every container's file go, and the space comes back.
    EXPECT_EQ(send(s, "delete_pack", {{"pack_id", folder}}), ENGINE_NO_PACK);
    const int64_t free_before = store_free_bytes();
    const int64_t catalog_before = static_cast<int64_t>(
        container_bytes(0, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)).size());
    const int64_t pack_size = static_cast<int64_t>(container_bytes(0, pack_file_name(copy)).size());
    ASSERT_EQ(send(s, "delete_pack", {{"pack_id", copy}}), 0);
    EXPECT_EQ(attachment_types(), (std::vector<std::string>{"coffer_catalog", "store_catalog"}));
    EXPECT_EQ(stored_catalog().count(copy), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(container_bytes(i, pack_file_name(copy)), "") << i;
    const int64_t catalog_after = static_cast<int64_t>(
        container_bytes(0, coffer_catalog_file_name(testsupport::STORE_COFFER_ID)).size());
    EXPECT_EQ(store_free_bytes() - free_before, pack_size + catalog_before - catalog_after);
    EXPECT_STORE_AGREES();
}

TEST_F(PackCommandsTest, AFailedCatalogSaveNeverLeavesAnElementWithoutItsFile) {
    Session s = admin();
    const std::string id = next_id();
    ASSERT_EQ(new_pack(s, "/", make_pack("a.pck", "bytes"), info_file("i", "I")), 0);

    // The catalog's write fails in all three containers: the pack's file stays.
    container_faults::fail_nth(container_faults::RENAME, 1, 3);
    EXPECT_EQ(send(s, "delete_pack", {{"pack_id", id}}), ERR_RENAME);
    container_faults::reset();
    EXPECT_EQ(stored_catalog().count(id), 1u);
    for (int i = 0; i < 3; ++i) EXPECT_NE(container_bytes(i, pack_file_name(id)), "") << i;
    EXPECT_STORE_AGREES();

    // The change is written with the next one; the file it left is only wasted space.
    ASSERT_EQ(new_folder(s, "/", info_file("f", "F")), 0);
    EXPECT_EQ(stored_catalog().count(id), 0u);
    EXPECT_STORE_AGREES({id});
}

TEST_F(PackCommandsTest, GetPackFallsBackToTheOtherContainersAndFailsOnlyWithoutAnyCopy) {
    Session s = admin();
    const std::string id = next_id();
    const std::string pack = make_pack("a.pck", "bytes");
    ASSERT_EQ(new_pack(s, "/", pack, info_file("i", "I")), 0);
    // The primary container lost its copy: another serves it, and the copy comes back.
    fs::remove(container_file(0, pack_file_name(id)));
    ASSERT_EQ(send(s, "get_pack", {{"pack_id", id}}), 0);
    EXPECT_EQ(read_file(attachment_file("pack")), read_file(pack));
    EXPECT_EQ(container_bytes(0, pack_file_name(id)), read_file(pack));
    EXPECT_STORE_AGREES();
    // Gone from every container that answered: the pack's own loss, told apart from a failed read.
    for (int i = 0; i < 3; ++i) fs::remove(container_file(i, pack_file_name(id)));
    EXPECT_EQ(send(s, "get_pack", {{"pack_id", id}}), ENGINE_NO_WHOLE_COPY);
    EXPECT_EQ(send(s, "get_pack", {{"pack_id", "zzzzzzzz-00"}}), ENGINE_NO_PACK);
    // A copy of it is refused at the new pack's header, and stores nothing.
    EXPECT_EQ(send(s, "copy_pack", {{"pack_id", id}, {"path", "/"}}), ENGINE_ATTACHMENT_CORRUPTED);
    EXPECT_EQ(stored_ids().size(), 1u);
}

// The client of this process may take a small pack in memory for its next request: only the
// "get_pack" of that very pack, read whole and checked from the primary container, goes so;
// every other answer attaches the file as before.
TEST_F(PackCommandsTest, GetPackHandsAPackOverInMemoryOnlyWhenOfferedForIt) {
    Session s = admin();
    const std::string small_id = next_id();
    const std::string small = make_pack("small.pck", "small bytes");
    ASSERT_EQ(new_pack(s, "/", small, info_file("i", "I")), 0);
    const std::string large_id = next_id();
    const std::string large = make_pack("large.pck", std::string(StoreModule::HANDED_PACK_MAX, 'L'));
    ASSERT_EQ(new_pack(s, "/", large, info_file("i", "I")), 0);
    const std::string damaged_id = next_id();
    const std::string damaged = make_pack("damaged.pck", "damaged in the primary");
    ASSERT_EQ(new_pack(s, "/", damaged, info_file("i", "I")), 0);
    std::string flipped = read_file(container_file(0, pack_file_name(damaged_id)));
    flipped[flipped.size() - 1] ^= 0x55;
    testsupport::write_file(container_file(0, pack_file_name(damaged_id)), flipped);

    struct Case {
        const char* name;
        std::string offered;  // empty: no offer
        std::string fetched;
        std::string pack;  // the file it must come back as
        bool handed;
    };
    const Case cases[] = {
        {"offered", small_id, small_id, small, true},
        {"not offered", "", small_id, small, false},
        {"offered another pack", large_id, small_id, small, false},
        {"too large", large_id, large_id, large, false},
        // The primary's copy fails its check: another container serves it as a file.
        {"damaged in the primary", damaged_id, damaged_id, damaged, false},
    };
    for (const Case& c : cases) {
        if (!c.offered.empty()) StoreModule::offer_pack_handoff(c.offered);
        ASSERT_EQ(send(s, "get_pack", {{"pack_id", c.fetched}}), 0) << c.name;
        std::string bytes;
        EXPECT_EQ(StoreModule::take_handed_pack(c.fetched, bytes), c.handed) << c.name;
        if (c.handed) {
            EXPECT_EQ(bytes, read_file(c.pack)) << c.name;
            EXPECT_TRUE(attachment_file("pack").empty()) << c.name;
            // Taken once.
            EXPECT_FALSE(StoreModule::take_handed_pack(c.fetched, bytes)) << c.name;
        } else {
            EXPECT_EQ(read_file(attachment_file("pack")), read_file(c.pack)) << c.name;
        }
    }
    // The damaged copy was put right from another container.
    EXPECT_EQ(container_bytes(0, pack_file_name(damaged_id)), read_file(damaged));

    // An offer holds for the next request only, whatever it was; a refused fetch takes it too.
    StoreModule::offer_pack_handoff(small_id);
    ASSERT_EQ(send(s, "get_coffer_catalog", {}), 0);
    ASSERT_EQ(send(s, "get_pack", {{"pack_id", small_id}}), 0);
    EXPECT_FALSE(attachment_file("pack").empty());
    StoreModule::offer_pack_handoff(small_id);
    EXPECT_EQ(send(s, "get_pack", {{"pack_id", "zzzzzzzz-00"}}), ENGINE_NO_PACK);
    ASSERT_EQ(send(s, "get_pack", {{"pack_id", small_id}}), 0);
    EXPECT_FALSE(attachment_file("pack").empty());
    std::string bytes;
    EXPECT_FALSE(StoreModule::take_handed_pack(small_id, bytes));
    EXPECT_STORE_AGREES();
}

}  // namespace

namespace {

class SmallStorePackTest : public pack_test::PackEngineTest {
protected:
    SmallStorePackTest() { store_options.store_size = "2"; }
};

TEST_F(SmallStorePackTest, AFullStoreRefusesThePackAndAddsNothing) {
    Session s = admin();
    const std::string big = make_pack("big.pck", std::string(3 * 1048576, 'b'));
    const std::string id = next_id();
    EXPECT_EQ(new_pack(s, "/", big, info_file("i", "I")), ERR_DISK_FULL);
    EXPECT_EQ(stored_ids().size(), 0u);
    for (int i = 0; i < 3; ++i) EXPECT_EQ(container_bytes(i, pack_file_name(id)), "") << i;
    EXPECT_STORE_AGREES();
    EXPECT_EQ(new_pack(s, "/", make_pack("small.pck", "small"), info_file("i", "I")), 0);
    EXPECT_STORE_AGREES();
}

}  // namespace
