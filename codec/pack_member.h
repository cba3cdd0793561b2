// The member records of a pack's plain content: a 4-byte big-endian length L, then one
// compressed file of L bytes; a length of 0 ends the list. The length field is 32 bits
// wide, so a member that would need more is refused, never wrapped.
#pragma once

#include <cstdint>
#include <string_view>

constexpr uint64_t PACK_MEMBER_MAX_LENGTH = 0xFFFFFFFFu;
constexpr size_t PACK_LENGTH_FIELD = 4;
// A stored name must fit a compressed file's header, which is at most 1023 bytes.
constexpr size_t PACK_NAME_MAX = 1000;

void pack_length_encode(uint32_t length, uint8_t out[PACK_LENGTH_FIELD]);
uint32_t pack_length_decode(const uint8_t in[PACK_LENGTH_FIELD]);

// The length field of a member whose placeholder starts at start and whose compressed file
// ends at end. ERR_COMPRESS_OTHER when the member does not fit the field, ERR_BAD_DATA when end lies before
// it.
[[nodiscard]] int pack_member_length(uint64_t start, uint64_t end, uint32_t& length);

// Writes the 4-byte placeholder at the file's current position and returns that position.
[[nodiscard]] int pack_begin_member(int fd, uint64_t& start);
// Writes the length over the placeholder at start, then leaves the file positioned at the
// member's end and cut there, so bytes of an abandoned longer attempt cannot linger.
[[nodiscard]] int pack_finish_member(int fd, uint64_t start, uint32_t length);
// The 4-byte 0 that ends the member list, at the current position.
[[nodiscard]] int pack_write_end_mark(int fd);

// A stored name that may become a path below the extraction folder: short enough for a
// member header and safe under the rule of every stored name (stored_name_is_safe).
bool pack_member_name_is_safe(std::string_view name);
// Why a stored name is not safe, as the text id of the reason (TEXT_NAME_EMPTY,
// TEXT_NAME_TOO_LONG, TEXT_NAME_ABSOLUTE, TEXT_NAME_LEAVES_FOLDER, TEXT_NAME_EMPTY_PART,
// TEXT_MEMBER_NAME_CONTROL); 0 for a safe name.
int pack_member_name_fault(std::string_view name);
