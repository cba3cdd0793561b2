// The encrypted-file envelope: a plain header document "crypt" (method, size, checksum,
// owner, pack_info) in the compact text form, then the file's bytes in AES-256-ECB, the
// last chunk zero-filled to whole blocks. The checksum (SHA-1 of the whole file with the
// checksum text as 28 "0") detects damage without the key; nothing tells a wrong key.
#pragma once

#include "codec/progress.h"
#include "core/strbuf.h"

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

struct stat;

// Files are encrypted and decrypted in chunks of this size.
constexpr size_t ENVELOPE_CHUNK_SIZE = 1048576;
// The longest header a reader looks for (a pack's file list rides in it) and a writer
// makes: a longer one is refused with ERR_BUFFER_LENGTH before anything is written.
constexpr size_t ENVELOPE_HEADER_MAX = 64u << 20;
constexpr size_t ENVELOPE_CHECKSUM_LENGTH = 28;

// Writes the envelope of the source to the target: beside it first, renamed over it once
// complete, so a failure leaves any old target as it was. An empty source is success and
// leaves no target. owner and pack_info may be null. A null or empty pass phrase means the
// default key material. Events: ENCRYPT_START, PASS_START, then BUSY and PASS_POSITION per
// chunk, PASS_END, ENCRYPT_END (ENCRYPT_FAILURE on an early failure).
[[nodiscard]] int encrypt_file(const std::string& source, const std::string& target, const char* pass_phrase,
                               const char* pack_info, const char* owner, ProgressCallback progress);

// The same from an open regular file of the caller's, read from its start whatever its
// position (for plain content that has no name); the handle stays open. ERR_OPEN for a handle
// that is not a regular file.
[[nodiscard]] int encrypt_file_from_handle(int source_fd, const std::string& target, const char* pass_phrase,
                                           const char* pack_info, const char* owner,
                                           ProgressCallback progress);

// The same into the target's own file, open, regular and empty (ERR_BAD_PARAMETER otherwise),
// written where it is from its start: no file beside it, no rename, no flush. Only for a file
// nobody reads before this returns (one of the private temporary base); after a failure it
// is empty again, and an empty source leaves it empty. The handles stay open.
[[nodiscard]] int encrypt_handle_in_place(int source_fd, int target_fd, const char* pass_phrase,
                                          const char* pack_info, const char* owner,
                                          ProgressCallback progress);

// Checks the envelope's checksum, then writes the plain file (mode 0600). A wrong pass
// phrase is not detected: the bytes come out wrong, with the right length. Events:
// DECRYPT_START, PASS_START, then BUSY and PASS_POSITION per chunk, PASS_END, DECRYPT_END
// (DECRYPT_FAILURE on a failure before the data is decrypted).
[[nodiscard]] int decrypt_file(const std::string& source, const std::string& target, const char* pass_phrase,
                               ProgressCallback progress);

// The same into an open file of the caller's, from its current position (for plain content
// that must never have a name on disk).
[[nodiscard]] int decrypt_file_to_handle(const std::string& source, int out_fd, const char* pass_phrase,
                                         ProgressCallback progress);

// Checks the checksum only: no pass phrase, no output, no events. A file that passes is
// remembered (see envelope_checked_already).
[[nodiscard]] int verify_encrypted_file(const std::string& path);

// The checksum text of the envelope's header, from the file's first bytes only (nothing is
// hashed). It covers the whole file: two envelopes that carry the same one hold the same
// bytes, even when one was damaged since. ERR_BAD_DATA when those bytes hold none.
[[nodiscard]] int read_envelope_checksum(const std::string& path, std::string& checksum);

// The same check of an envelope read into memory: its header and checksum (ERR_BAD_DATA).
[[nodiscard]] int verify_envelope(std::string_view envelope);
// Remembers a file with this status as checked: one just written from bytes that
// verify_envelope passed (see envelope_checked_already).
void envelope_note_checked(const struct stat& st);
// Whether the file with this status is one whose checksum verify_encrypted_file passed in
// this process and which has not changed since: the same file (device, inode, size) with the
// same modification and change times. A reader of a file just fetched and checked need not
// compute the checksum of the same bytes again.
bool envelope_checked_already(const struct stat& st);

// How many envelopes (files or bytes in memory) this process has hashed to check them: the
// tests and benchmarks count the checks of a run.
uint64_t envelope_checksums_computed();

// The same envelope built and read in memory, for documents whose plain text must never
// reach the disk. An empty plain text gives an empty envelope.
[[nodiscard]] int encrypt_to_envelope(std::string_view plain, const char* pass_phrase, const char* pack_info,
                                      const char* owner, std::string& envelope);
// The envelope of plain content held in memory, with encrypt_file's events: into bytes when
// given (no file at all), else into the open empty in_place_fd where it is (as
// encrypt_handle_in_place), else beside target and renamed over it (as encrypt_file).
[[nodiscard]] int encrypt_memory_to_file(std::string_view plain, const std::string& target, int in_place_fd,
                                         const char* pass_phrase, const char* pack_info, const char* owner,
                                         ProgressCallback progress, std::string* bytes);
// The same envelope for a plain text in a string builder's chunks, written into a new file
// at target (beside it, then in its place) a piece at a time, so a large document is never
// held whole a second time (no default pack info or owner). An empty plain text gives an
// empty file.
[[nodiscard]] int encrypt_chunks_to_file(const StrBuf& plain, const std::string& target,
                                         const char* pass_phrase);
// The same for a plain text of `size` bytes that write_plain hands, piece by piece and in
// order, to the sink it is given: a document is encrypted as it is serialised, never held
// whole. Pieces that do not add up to exactly `size` fail with ERR_BAD_DATA and leave no file
// (the header holds the size); a sink or write_plain failure leaves none either.
using PlainSink = std::function<int(const char* piece, size_t length)>;
[[nodiscard]] int encrypt_pieces_to_file(size_t size, const std::function<int(const PlainSink&)>& write_plain,
                                         const std::string& target, const char* pass_phrase);
[[nodiscard]] int decrypt_envelope(std::string_view envelope, const char* pass_phrase, std::string& plain);
// The same with the data decrypted where it lies, so a large document needs no second buffer
// (the caller wipes the envelope, which holds the plain text then). 0 with the plain text at
// [plain_offset, plain_offset + plain_size). checked: the caller has just verified these very
// bytes (the envelope is a copy it read back after the check), so the checksum is not
// computed a second time.
[[nodiscard]] int decrypt_envelope_in_place(std::string& envelope, const char* pass_phrase, bool checked,
                                            size_t& plain_offset, size_t& plain_size);
[[nodiscard]] int decrypt_envelope_in_place(char* envelope, size_t size, const char* pass_phrase,
                                            bool checked, size_t& plain_offset, size_t& plain_size);
