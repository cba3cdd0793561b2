// The "pack_info" document: owner, title, compression type and the name, size and
// last-write time of every member, carried encrypted under the pack's pass phrase in the
// envelope header so that a pack can be listed without decrypting its data.
#pragma once

#include "core/time_value.h"

#include <cstdint>
#include <string>
#include <vector>

// One member of a pack: where its file comes from (building) or goes to (extracting),
// and what the pack says of it.
struct PackMember {
    uint32_t attributes = 0;
    uint64_t size = 0;
    Timestamp created = 0;
    Timestamp accessed = 0;
    Timestamp modified = 0;
    std::string path;  // source path while building, target path while extracting
    std::string name;  // stored name, "/" between folder levels
};

struct PackInfo {
    std::string owner;
    std::string title;
    int compress = 1;
    std::vector<PackMember> members;  // name, size and modified only
};

// The compact text of the document. ERR_MEMORY when the document cannot be built.
[[nodiscard]] int pack_info_build(const PackInfo& info, std::string& text);
// Reads the compact text; anything that is not a well-formed "pack_info" fails with ERR_BAD_DATA.
[[nodiscard]] int pack_info_parse(const std::string& text, PackInfo& out);

// The text with its NUL, padded, encrypted with AES-256-ECB under the pass phrase, in Base64.
[[nodiscard]] int pack_info_seal(const std::string& text, const char* pass_phrase, std::string& sealed);
// The reverse; a wrong pass phrase normally shows as bad padding. ERR_BAD_DATA.
[[nodiscard]] int pack_info_unseal(const std::string& sealed, const char* pass_phrase, std::string& text);
