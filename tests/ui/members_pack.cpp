/*
 * Builds encrypted packs of several members for the interface tests, registers each with the
 * client, and returns the id the client gave it. catalog_pack_ids is a snapshot of the catalog:
 * each builder takes one just before DataMan::new_pack, and the first id missing from that
 * snapshot is the new pack. add_members_pack goes through the PackFile builder. add_crafted_pack
 * assembles the plain stream itself (length-prefixed stored members, then a zero field) and
 * encrypts it with a sealed pack_info. Both take the coffer key from DataMan and delete their
 * working files once new_pack has a temporary copy.
 */
#include "tests/ui/members_pack.h"

#include "client/coffer_key_holder.h"
#include "client/first_store.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "codec/compress_method.h"
#include "codec/compressed_buffer.h"
#include "codec/envelope.h"
#include "codec/pack_file.h"
#include "codec/pack_info.h"
#include "codec/pack_member.h"
#include "core/last_error.h"
#include "tests/support/temp_dir_test.h"
#include "ui/shell/dataman_text.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>

namespace uitest {

std::set<std::string> catalog_pack_ids() {
    std::set<std::string> out;
    int count = 0;
    // When the count cannot be read, count stays 0, the loop is skipped and the set comes back
    // empty.
    EXPECT_EQ(DataMan::get_pack_count(count), 0);
    for (int i = 0; i < count; ++i) {
        // An entry that fails to open is skipped without close_entry, so each close pairs with a
        // successful open.
        if (DataMan::open_entry(i)) continue;
        out.insert(dm_text(&DataMan::get_entry_pack_id));
        DataMan::close_entry();
    }
    return out;
}

std::string add_members_pack(const std::string& work_folder, const std::string& title,
                             const std::vector<Member>& members, const std::string& folder_id,
                             const std::string& subtype, int method) {
    // The counter is per process, so calls in one run get members-1, members-2 and so on and never
    // share a source folder.
    static int made = 0;
    const std::string source = work_folder + "/members-" + std::to_string(++made);
    std::filesystem::create_directories(source);
    const std::string target = source + ".pck";
    Secret key;
    EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
    PackFile file;
    EXPECT_EQ(file.open(target, title, FIRST_STORE_COFFER, key.str()), 0) << get_last_error();
    int n = 0;
    for (const Member& m : members) {
        // On disk the sources are named by index only, so a stored name with slashes never shapes
        // the folder layout; add_file receives the stored name separately.
        const std::string local = source + "/" + std::to_string(n++);
        testsupport::write_file(local, m.second);
        EXPECT_EQ(file.add_file(local, m.first.c_str(), nullptr, method), 0) << m.first;
    }
    EXPECT_EQ(file.close(method, nullptr), 0) << get_last_error();
    // Taken only after the pack is built, just before new_pack, so only the entry that new_pack
    // adds differs.
    const std::set<std::string> before = catalog_pack_ids();
    EXPECT_EQ(DataMan::new_pack(testsupport::temp_copy(target), folder_id, subtype), 0) << get_last_error();
    std::filesystem::remove_all(source);
    std::filesystem::remove(target);
    // If new_pack added nothing, no id qualifies and the test fails with an empty result.
    for (const std::string& id : catalog_pack_ids())
        if (!before.count(id)) return id;
    ADD_FAILURE() << "no new pack " << title;
    return {};
}

std::string add_crafted_pack(const std::string& work_folder, const std::string& title,
                             const std::vector<Member>& members, const std::string& folder_id) {
    static int made = 0;
    const std::string plain_file = work_folder + "/crafted-" + std::to_string(++made);
    const std::string target = plain_file + ".pck";
    PackInfo info;
    info.owner = FIRST_STORE_COFFER;
    info.title = title;
    std::string plain;
    for (const Member& m : members) {
        std::string file;
        // Method 0 with COMPRESS_STORED keeps the content uncompressed, and the name goes in
        // unchecked, so names the builder refuses pass through.
        EXPECT_EQ(compress_buffer(m.second, m.first, 0, COMPRESS_STORED, file), 0) << m.first;
        uint8_t length[PACK_LENGTH_FIELD];
        // Each member is written as a fixed-width length field carrying the record's byte count,
        // then the record itself.
        pack_length_encode(static_cast<uint32_t>(file.size()), length);
        plain.append(reinterpret_cast<const char*>(length), PACK_LENGTH_FIELD).append(file);
        PackMember entry;
        entry.name = m.first;
        // The listed size is the member's original content length, not the framed record's.
        entry.size = m.second.size();
        info.members.push_back(entry);
    }
    // After the last member comes one more length field, all zero bytes.
    plain.append(PACK_LENGTH_FIELD, '\0');
    Secret key;
    EXPECT_EQ(DataMan::unmask_coffer_key(key), 0);
    std::string text, sealed;
    // The pack_info text is sealed under the coffer key and handed to encrypt_file as the header
    // for the target.
    EXPECT_EQ(pack_info_build(info, text), 0);
    EXPECT_EQ(pack_info_seal(text, key.str().c_str(), sealed), 0);
    testsupport::write_file(plain_file, plain);
    EXPECT_EQ(
        encrypt_file(plain_file, target, key.str().c_str(), sealed.c_str(), FIRST_STORE_COFFER, nullptr), 0);
    std::filesystem::remove(plain_file);
    const std::set<std::string> before = catalog_pack_ids();
    EXPECT_EQ(DataMan::new_pack(testsupport::temp_copy(target), folder_id, std::string()), 0)
        << get_last_error();
    std::filesystem::remove(target);
    for (const std::string& id : catalog_pack_ids())
        if (!before.count(id)) return id;
    ADD_FAILURE() << "no new pack " << title;
    return {};
}

}  // namespace uitest
