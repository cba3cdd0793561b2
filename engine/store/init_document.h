// The init document that makes a new store (root "init", read by init_store_from_document):
// the program and its home folder, the holder, store "00" in its containers, one coffer with
// its users, and optionally the first coffer catalog. The first-run setup, the test fixtures
// and the benchmarks all build theirs here.
#pragma once

#include "core/secret.h"
#include "core/xml_document.h"

#include <string>
#include <vector>

struct InitUser {
    std::string id;
    std::string login_name;
    std::string name;
    Secret password;  // init_store_from_document turns it into a password code
};

struct InitDocumentContent {
    std::string program_name;  // also the coffer's id and login name
    std::string home_dir;
    std::string holder_name;
    std::string store_size;       // MB; left out when empty
    std::string pack_id_counter;  // left out when empty
    std::vector<std::string> containers;
    bool mark_first_primary = false;  // "primary" "yes" on the first container
    std::vector<InitUser> users;
    bool with_coffer_catalog = false;  // the first coffer catalog, with the key stamp if any
    std::string coffer_key_stamp;
};

// 0, or 1 with the last error.
[[nodiscard]] int build_init_document(xml& init, const InitDocumentContent& content);
