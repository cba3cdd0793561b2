/*
 * Frames pack members and checks member names. A member starts with pack_begin_member, which notes
 * the position and writes a zero placeholder length field. The caller then writes the data and
 * gets its length from pack_member_length. pack_finish_member seeks back to fill in the field,
 * then returns to the member's end and truncates there. After the last member, pack_write_end_mark
 * writes an all-zero field.
 */
#include "codec/pack_member.h"

#include "codec/restore_target.h"
#include "core/file_handle.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/text_ids.h"

#include <unistd.h>
#include <cerrno>

// Four bytes, most significant first; 300 becomes 00 00 01 2C.
void pack_length_encode(uint32_t length, uint8_t out[PACK_LENGTH_FIELD]) {
    out[0] = static_cast<uint8_t>(length >> 24);
    out[1] = static_cast<uint8_t>(length >> 16);
    out[2] = static_cast<uint8_t>(length >> 8);
    out[3] = static_cast<uint8_t>(length);
}

uint32_t pack_length_decode(const uint8_t in[PACK_LENGTH_FIELD]) {
    return (uint32_t{in[0]} << 24) | (uint32_t{in[1]} << 16) | (uint32_t{in[2]} << 8) | uint32_t{in[3]};
}

// With a four-byte field, start 100 and end 110 give 6. An end before start plus the field gives
// ERR_BAD_DATA; a size above PACK_MEMBER_MAX_LENGTH gives ERR_COMPRESS_OTHER.
int pack_member_length(uint64_t start, uint64_t end, uint32_t& length) {
    length = 0;
    if (end < start + PACK_LENGTH_FIELD) return fail(ERR_BAD_DATA);
    uint64_t size = end - start - PACK_LENGTH_FIELD;
    if (size > PACK_MEMBER_MAX_LENGTH) return fail(ERR_COMPRESS_OTHER);
    length = static_cast<uint32_t>(size);
    return 0;
}

int pack_begin_member(int fd, uint64_t& start) {
    if (file_tell(fd, start)) return 1;
    const uint8_t placeholder[PACK_LENGTH_FIELD] = {};
    return file_write(fd, placeholder, sizeof placeholder);
}

int pack_finish_member(int fd, uint64_t start, uint32_t length) {
    uint8_t field[PACK_LENGTH_FIELD];
    pack_length_encode(length, field);
    if (file_seek(fd, static_cast<int64_t>(start), FILE_SEEK_BEGIN)) return 1;
    if (file_write(fd, field, sizeof field)) return 1;
    // The file is left positioned at the member's end, so the next member or the end mark follows
    // directly. The truncate drops any bytes written past that end earlier, and an interrupted
    // call is retried.
    const uint64_t end = start + PACK_LENGTH_FIELD + length;
    if (file_seek(fd, static_cast<int64_t>(end), FILE_SEEK_BEGIN)) return 1;
    int result;
    do {
        result = ftruncate(fd, static_cast<off_t>(end));
    } while (result != 0 && errno == EINTR);
    return result == 0 ? 0 : fail(ERR_WRITE);
}

int pack_write_end_mark(int fd) {
    const uint8_t mark[PACK_LENGTH_FIELD] = {};
    return file_write(fd, mark, sizeof mark);
}

// Returns 0 for a name pack_member_name_is_safe accepts, otherwise the first reason found in this
// order. A ".." part wins over an overlong part, so "a/../b" gives TEXT_NAME_LEAVES_FOLDER. When
// no listed check matches, TEXT_NAME_EMPTY_PART is returned, as for "a//b".
int pack_member_name_fault(std::string_view name) {
    if (pack_member_name_is_safe(name)) return 0;
    if (name.empty()) return TEXT_NAME_EMPTY;
    if (name.size() > PACK_NAME_MAX) return TEXT_NAME_TOO_LONG;
    if (name.front() == '/' || name.front() == '\\') return TEXT_NAME_ABSOLUTE;
    for (char c : name)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return TEXT_MEMBER_NAME_CONTROL;
    // The rule splits at both separators; so does the reason.
    int fault = TEXT_NAME_EMPTY_PART;
    size_t start = 0;
    for (;;) {
        const size_t end = name.find_first_of("/\\", start);
        const std::string_view part = name.substr(start, end == std::string_view::npos ? end : end - start);
        if (part == "..") return TEXT_NAME_LEAVES_FOLDER;
        if (part.size() > 255) fault = TEXT_NAME_TOO_LONG;
        if (end == std::string_view::npos) return fault;
        start = end + 1;
    }
}

bool pack_member_name_is_safe(std::string_view name) {
    // The same rule as every stored name, so whatever a pack takes comes back out.
    return !name.empty() && name.size() <= PACK_NAME_MAX && stored_name_is_safe(std::string(name));
}
