// Packs and folders through real request files on a real store of three containers: real
// pack files made by the codec, the stored catalog read back, and the independent checker
// (store_checker.py: lists the containers, decrypts the catalog with openssl) run after
// every step.
#pragma once

#include "tests/engine/authent_test_support.h"

#include <map>
#include <string>
#include <vector>

namespace pack_test {

using testsupport::temp_files;

using authent_test::Session;

// The coffer key the test packs are made under (32 characters).
constexpr const char* COFFER_KEY = "0123456789abcdefghijklmnopqrstuv";

// A catalog element as stored.
struct Stored {
    std::string id, type, subtype, path, size, info, created_on, created_by;
};

class PackEngineTest : public authent_test::AuthentEngineTest {
protected:
    PackEngineTest() { store_options.containers = 3; }
    // The administrator of the default store may write the coffer too ("coffer_right" w).
    void SetUp() override;
    void TearDown() override;

    Session login_as(const std::string& login_name, const std::string& password);
    Session admin();
    Session alice();

    // A real pack of one file with these bytes, made by the codec for the owner, at
    // root()/name. Its member is stored, so the pack is a little larger than the bytes.
    std::string make_pack(const std::string& name, const std::string& bytes,
                          const std::string& owner = testsupport::STORE_COFFER_ID);
    // A file with the text, at root()/name: an attachment "pack_info".
    std::string info_file(const std::string& name, const std::string& text);

    // Requests of the session, each with copies of the files in the temporary folder (the
    // engine takes attachments only from there, and deletes them). Each returns the
    // response's code.
    int new_pack(Session& s, const std::string& path, const std::string& pack, const std::string& info,
                 const std::string& subtype = "");
    int new_folder(Session& s, const std::string& path, const std::string& info, std::string* id = nullptr);

    // The id a new pack or folder made next in store "00" would get.
    std::string next_id();

    // The catalog as the primary container holds it, by id, and in stored order.
    std::map<std::string, Stored> stored_catalog();
    std::vector<std::string> stored_ids();
    // The user's view attached to the last response; empty when there is none.
    std::vector<std::string> attached_ids();
    // The store file in container i; empty when absent.
    std::string container_bytes(int i, const std::string& name);
    // Free MB and undersize of store "00" in the store catalog.
    int64_t store_free_bytes();

    // Runs store_checker.py on the containers: "ok ..." or the problems it found.
    std::string check_store(const std::vector<std::string>& orphans = {});
};

// Expects the checker to find catalog and containers in agreement.
#define EXPECT_STORE_AGREES(...)                               \
    do {                                                       \
        const std::string checked_ = check_store(__VA_ARGS__); \
        EXPECT_EQ(checked_.substr(0, 3), "ok ") << checked_;   \
    } while (0)

}  // namespace pack_test
