// What a pack's envelope header tells: the owner in clear, and the pack_info under the
// pass phrase.
#pragma once

#include "codec/pack_info.h"
#include "core/file_handle.h"

#include <optional>
#include <string>

struct PackHeader {
    std::string owner;
    std::optional<std::string> pack_info;  // the sealed (encrypted, Base64) text
};

// Reads the envelope header, as far into the pack as it goes (at most 64 MiB). The file reader's and the
// document parser's codes stand.
[[nodiscard]] int pack_read_header(const std::string& pack_path, PackHeader& out);
// The same from a pack just opened (read from its current position, its start) of that size: the
// bytes read stay in head, and the file's position is after them. A small pack is read whole.
[[nodiscard]] int pack_read_header(FileHandle fd, uint64_t file_size, PackHeader& out, std::string& head);
// The same from a whole pack held in memory.
[[nodiscard]] int pack_read_header_in_memory(const std::string& pack, PackHeader& out);

// The pack_info of a pack: ERR_BAD_DATA when the header has none or it does not decrypt under the
// pass phrase.
[[nodiscard]] int pack_read_info(const std::string& pack_path, const std::string& pass_phrase, PackInfo& out);
