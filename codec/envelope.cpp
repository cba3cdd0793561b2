#include "codec/envelope.h"

#include "codec/cipher.h"
#include "core/base64.h"
#include "core/file_handle.h"
#include "core/last_error.h"
#include "core/path_ops.h"
#include "core/replacing_file.h"
#include "core/secret.h"
#include "core/sha1.h"
#include "core/temp_names.h"
#include "core/trace.h"
#include "core/xml_document.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

namespace {

constexpr char CHECKSUM_TAG[] = "<checksum/>";
constexpr size_t CHECKSUM_TAG_LENGTH = sizeof CHECKSUM_TAG - 1;
constexpr char ZERO_CHECKSUM[] = "0000000000000000000000000000";
static_assert(sizeof ZERO_CHECKSUM - 1 == ENVELOPE_CHECKSUM_LENGTH);
constexpr size_t BLOCK = 16;
// Encrypted and decrypted files alike are the user's own, whatever they replace.
constexpr ReplaceMode kPrivateOutput{0600, false};

uint64_t round_up_to_block(uint64_t n) {
    return (n + BLOCK - 1) / BLOCK * BLOCK;
}

// Chunk size of the writer: the whole file in one chunk when it fits with its fill.
size_t write_chunk_size(uint64_t size) {
    return size + 16 <= ENVELOPE_CHUNK_SIZE ? static_cast<size_t>(size + 17) : ENVELOPE_CHUNK_SIZE;
}

// A source file opened for reading; closed when it goes.
class SourceFile {
public:
    ~SourceFile() {
        if (fd_ >= 0 && owned_) ::close(fd_);
    }
    // A file the caller keeps open (and closes): read with pread, so its position stays.
    int borrow(int fd) {
        struct stat st;
        if (fd < 0 || ::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) return fail(ERR_OPEN);
        fd_ = fd;
        owned_ = false;
        size_ = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    int open(const std::string& path) {
        // Non-blocking, so a pipe in place of the file cannot keep the open waiting for a writer.
        fd_ = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd_ < 0) return fail(ERR_OPEN);
        struct stat st;
        if (::fstat(fd_, &st) != 0) return fail(ERR_GET);
        // A regular file ignores O_NONBLOCK, so the flag can stay.
        if (!S_ISREG(st.st_mode)) return fail(ERR_OPEN);
        size_ = static_cast<uint64_t>(st.st_size);
        return 0;
    }
    uint64_t size() const { return size_; }
    int status(struct stat& st) const { return ::fstat(fd_, &st) == 0 ? 0 : fail(ERR_GET); }
    // Reads exactly `length` bytes at the offset; a short file is a read error.
    int read_at(void* buffer, size_t length, uint64_t offset) {
        char* p = static_cast<char*>(buffer);
        while (length > 0) {
            const ssize_t n = ::pread(fd_, p, length, static_cast<off_t>(offset));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(ERR_READ);
            p += n;
            offset += static_cast<uint64_t>(n);
            length -= static_cast<size_t>(n);
        }
        return 0;
    }

private:
    int fd_ = -1;
    bool owned_ = true;
    uint64_t size_ = 0;
};

// Scratch for plain bytes, kept in a Secret so that it is wiped before it is freed.
class Buffer {
public:
    explicit Buffer(size_t size) { bytes_.resize(size); }
    uint8_t* data() { return reinterpret_cast<uint8_t*>(bytes_.data()); }
    size_t size() const { return bytes_.size(); }

private:
    Secret bytes_;
};

int check_paths(const std::string& source, const std::string& target) {
    if (!path_is_valid(source) || !path_is_valid(target)) return fail(ERR_BAD_PARAMETER);
    // Writing a file onto itself would destroy it before it was read.
    std::error_code ec;
    if (std::filesystem::equivalent(source, target, ec)) return fail(ERR_BAD_PARAMETER);
    return 0;
}

// Offset of the 28 checksum characters: after the first "<checksum/>" of the header.
bool find_checksum(std::string_view header, size_t& offset) {
    const size_t tag = header.find(std::string_view(CHECKSUM_TAG, CHECKSUM_TAG_LENGTH));
    if (tag == std::string_view::npos || tag + CHECKSUM_TAG_LENGTH + ENVELOPE_CHECKSUM_LENGTH > header.size())
        return false;
    offset = tag + CHECKSUM_TAG_LENGTH;
    return true;
}

// The header text with the checksum as 28 "0": the compact form of the "crypt" document;
// `checksum_offset` receives the place of the 28 characters.
int build_header(uint64_t size, const char* owner, const char* pack_info, std::string& header,
                 size_t& checksum_offset) {
    xml document;
    unsigned short cursor = 0;
    if (document.create(&cursor, "crypt")) return 1;
    const std::string size_text = std::to_string(size);
    if (document.set_text(cursor, "crypt/method", "AES") ||
        document.set_text(cursor, "crypt/size", size_text.c_str()) ||
        document.set_text(cursor, "crypt/checksum", ZERO_CHECKSUM))
        return 1;
    if (owner && document.set_text(cursor, "crypt/owner", owner)) return 1;
    if (pack_info && document.set_text(cursor, "crypt/pack_info", pack_info)) return 1;
    if (document.to_string(cursor, "crypt", header, xml::TEXT_COMPACT)) return 1;
    if (!find_checksum(header, checksum_offset)) return fail(ERR_FAILED);
    // No reader would find the end of a longer header.
    if (header.size() > ENVELOPE_HEADER_MAX) return fail(ERR_BUFFER_LENGTH);
    return 0;
}

bool parse_decimal(const char* text, uint64_t& value) {
    value = 0;
    if (!*text) return false;
    for (const char* p = text; *p; ++p) {
        if (*p < '0' || *p > '9') return false;
        const uint64_t digit = static_cast<uint64_t>(*p - '0');
        if (value > (UINT64_MAX - digit) / 10) return false;
        value = value * 10 + digit;
    }
    return true;
}

struct EnvelopeHeader {
    uint64_t plain_size = 0;
    uint8_t checksum[SHA1_DIGEST_SIZE] = {};
    size_t checksum_offset = 0;  // of the 28 characters
    size_t data_offset = 0;
};

// Parses the header at the start of `head` (at most the first chunk of the file). Every
// search stays inside `head`: the bytes after the header are binary.
int parse_header(std::string_view head, EnvelopeHeader& header) {
    // A terminated copy: the reader stops at the first NUL or at the end of the element,
    // never past the bytes read.
    const std::string text(head);
    xml document;
    unsigned short cursor = 0;
    size_t end = 0;
    if (document.parse(&cursor, text.c_str(), &end)) return 1;
    header.data_offset = end;
    char size_text[32];
    char checksum_text[ENVELOPE_CHECKSUM_LENGTH + 1];
    if (document.get_text(cursor, "crypt/size", size_text, sizeof size_text) ||
        !parse_decimal(size_text, header.plain_size))
        return fail(ERR_BAD_DATA);
    if (document.get_text(cursor, "crypt/checksum", checksum_text, sizeof checksum_text))
        return fail(ERR_BAD_DATA);
    size_t decoded = 0;
    uint8_t digest[SHA1_DIGEST_SIZE + 4];
    if (base64_decode(checksum_text, std::strlen(checksum_text), digest, sizeof digest, &decoded) ||
        decoded != SHA1_DIGEST_SIZE)
        return fail(ERR_BAD_DATA);
    std::memcpy(header.checksum, digest, SHA1_DIGEST_SIZE);
    if (!find_checksum(head.substr(0, header.data_offset), header.checksum_offset)) return fail(ERR_BAD_DATA);
    return 0;
}

// The data must be the plain size in whole blocks; anything else cannot have come from
// the writer and would give a wrong or short file.
int check_data_length(const EnvelopeHeader& header, uint64_t file_size) {
    const uint64_t data = file_size - header.data_offset;
    if (data % BLOCK != 0 || data < header.plain_size) return fail(ERR_BAD_DATA);
    return 0;
}

// Hashes the first chunk with the checksum zeroed.
void hash_first_chunk(Sha1Context& context, const uint8_t* chunk, size_t length,
                      const EnvelopeHeader& header) {
    sha1_update(context, chunk, header.checksum_offset);
    sha1_update(context, ZERO_CHECKSUM, ENVELOPE_CHECKSUM_LENGTH);
    const size_t after = header.checksum_offset + ENVELOPE_CHECKSUM_LENGTH;
    sha1_update(context, chunk + after, length - after);
}

bool digest_matches(Sha1Context& context, const EnvelopeHeader& header) {
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(context, digest);
    return std::memcmp(digest, header.checksum, SHA1_DIGEST_SIZE) == 0;
}

std::string checksum_text(Sha1Context& context) {
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(context, digest);
    return base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
}

// Zero-fills a chunk to whole blocks and encrypts it in place; the new length in padded.
int encrypt_chunk(Cipher& cipher, uint8_t* chunk, size_t length, size_t& padded) {
    padded = static_cast<size_t>(round_up_to_block(length));
    std::memset(chunk + length, 0, padded - length);
    return aes_block_encrypt(&cipher.mode, &cipher.key, chunk, static_cast<int64_t>(padded) * 8, chunk);
}

void send_pair(ProgressCallback progress, uint32_t first, uint32_t second) {
    progress_send(progress, first, PROGRESS_NO_VALUE);
    progress_send(progress, second, PROGRESS_NO_VALUE);
}

// The chunk loop of every pass over a file: from offset to the end in pieces of at most
// `chunk` bytes, each read into the buffer (the first one is there already with
// first_is_read) and handed to step(data, n, at). Each piece is framed by BUSY before and
// PASS_POSITION with position(at, n) after; a failed read or step ends the pass at once.
template <typename Step, typename Position>
int chunk_pass(SourceFile& in, uint8_t* buffer, size_t chunk, uint64_t offset, bool first_is_read,
               ProgressCallback progress, Step step, Position position) {
    for (bool first = true; offset < in.size(); first = false) {
        progress_send(progress, PROGRESS_BUSY, PROGRESS_BUSY_ON);
        const size_t n = static_cast<size_t>(std::min<uint64_t>(chunk, in.size() - offset));
        if (!(first && first_is_read) && in.read_at(buffer, n, offset)) return 1;
        if (step(buffer, n, offset)) return 1;
        progress_send(progress, PROGRESS_PASS_POSITION, position(offset, n));
        offset += n;
    }
    return 0;
}

std::atomic<uint64_t> g_checksums_computed{0};

// The checksum pass of the reader: the first chunk (already read) and the rest of the file.
// With a callback: BUSY before and PASS_POSITION with (bytes hashed) / 12 after each chunk.
int verify_file_checksum(SourceFile& in, Buffer& buffer, const EnvelopeHeader& header,
                         ProgressCallback progress) {
    ++g_checksums_computed;
    Sha1Context context;
    sha1_init(context);
    const int result = chunk_pass(
        in, buffer.data(), buffer.size(), 0, true, progress,
        [&](const uint8_t* data, size_t n, uint64_t at) {
            if (at == 0)
                hash_first_chunk(context, data, n, header);
            else
                sha1_update(context, data, n);
            return 0;
        },
        [](uint64_t at, size_t n) { return static_cast<int64_t>((at + n) / 12); });
    if (result) return 1;
    if (!digest_matches(context, header)) return fail(ERR_BAD_DATA);
    return 0;
}

// Reads the first chunk of an envelope file and parses its header.
int open_envelope(const std::string& path, SourceFile& in, std::unique_ptr<Buffer>& buffer) {
    if (in.open(path)) return 1;
    if (in.size() == 0) return fail(ERR_BAD_DATA);
    buffer =
        std::make_unique<Buffer>(static_cast<size_t>(std::min<uint64_t>(in.size(), ENVELOPE_CHUNK_SIZE)));
    return 0;
}

// The header is read in whole chunks, doubling until it parses, up to the header bound and
// never past the file; the buffer stays a whole number of blocks unless it holds the file.
int read_first_chunk(SourceFile& in, std::unique_ptr<Buffer>& buffer, EnvelopeHeader& header) {
    const uint64_t limit = std::min<uint64_t>(in.size(), ENVELOPE_HEADER_MAX);
    for (;;) {
        if (in.read_at(buffer->data(), buffer->size(), 0)) return fail(ERR_READ);
        if (parse_header(std::string_view(reinterpret_cast<const char*>(buffer->data()), buffer->size()),
                         header) == 0)
            break;
        if (buffer->size() >= limit) return 1;
        buffer = std::make_unique<Buffer>(static_cast<size_t>(std::min<uint64_t>(buffer->size() * 2, limit)));
    }
    return check_data_length(header, in.size());
}

// Where the reader puts the plain bytes: made only after the checksum passed, and put in
// place only after the whole file decrypted.
class TargetSink {
public:
    explicit TargetSink(const std::string& target) : target_(target) {}
    int open() { return file_.create(target_, kPrivateOutput); }
    int write(const void* data, size_t length) { return file_.write(data, length); }
    int finish() { return file_.commit(); }

private:
    const std::string& target_;
    ReplacingFile file_;
};

// An open file of the caller's, written at its position.
class HandleSink {
public:
    explicit HandleSink(int fd) : fd_(fd) {}
    int open() { return 0; }
    int write(const void* data, size_t length) { return file_write(fd_, data, length); }
    int finish() { return 0; }

private:
    int fd_;
};

// The data pass of the reader: whole blocks decrypted in place, the first `plain_size`
// bytes written; PASS_POSITION with F − (bytes still unread / 12) × 11 after each chunk.
template <typename Sink>
int decrypt_data(SourceFile& in, Buffer& buffer, const EnvelopeHeader& header, const char* pass_phrase,
                 Sink& out, ProgressCallback progress) {
    Cipher cipher;
    if (cipher_init(&cipher, AES_DECRYPT, pass_phrase)) return 1;
    const uint64_t file_size = in.size();
    uint64_t written = 0;
    const int result = chunk_pass(
        in, buffer.data(), buffer.size(), header.data_offset, false, progress,
        [&](uint8_t* data, size_t n, uint64_t) {
            if (aes_block_decrypt(&cipher.mode, &cipher.key, data,
                                  static_cast<int64_t>(n / BLOCK * BLOCK) * 8, data))
                return 1;
            const size_t keep = static_cast<size_t>(std::min<uint64_t>(n, header.plain_size - written));
            if (keep && out.write(data, keep)) return 1;
            written += keep;
            return 0;
        },
        [&](uint64_t at, size_t n) {
            const uint64_t unread = file_size - (at + n);
            return static_cast<int64_t>(file_size - unread / 12 * 11);
        });
    if (result) return 1;
    if (written != header.plain_size) return fail(ERR_BAD_DATA);
    return 0;
}

// Both passes of the reader into `out`: the checksum over the whole file first, then the
// decryption; the events of a decryption around them.
template <typename Sink>
int decrypt_into(const std::string& source, Sink& out, const char* pass_phrase, ProgressCallback progress) {
    SourceFile in;
    std::unique_ptr<Buffer> buffer;
    EnvelopeHeader header;
    if (open_envelope(source, in, buffer)) return 1;
    progress_send(progress, PROGRESS_DECRYPT_START, static_cast<int64_t>(in.size()));
    progress_send(progress, PROGRESS_PASS_START, static_cast<int64_t>(in.size()));
    if (read_first_chunk(in, buffer, header) || verify_file_checksum(in, *buffer, header, progress) ||
        out.open()) {
        const LastErrorGuard keep;
        send_pair(progress, PROGRESS_PASS_END, PROGRESS_DECRYPT_FAILURE);
        trace_error("decrypt_file", "cannot decrypt %s", source.c_str());
        return 1;
    }
    int result = decrypt_data(in, *buffer, header, pass_phrase, out, progress);
    if (result == 0) result = out.finish();
    const LastErrorGuard keep;
    send_pair(progress, PROGRESS_PASS_END, PROGRESS_DECRYPT_END);
    if (result) {
        trace_error("decrypt_file", "cannot decrypt %s", source.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

namespace {

// Where an envelope is written: a file beside the target put in place by the commit, or
// the target's own file, open and empty, written where it is.
class EnvelopeOutput {
public:
    explicit EnvelopeOutput(int in_place_fd) : fd_(in_place_fd) {}
    ~EnvelopeOutput() {
        // A failed write in place leaves the file empty, as it was.
        if (fd_ >= 0 && !committed_) (void)::ftruncate(fd_, 0);
    }
    EnvelopeOutput(const EnvelopeOutput&) = delete;
    EnvelopeOutput& operator=(const EnvelopeOutput&) = delete;

    int create(const std::string& target) { return fd_ >= 0 ? 0 : file_.create(target, kPrivateOutput); }
    int write(const void* data, size_t length) {
        return fd_ >= 0 ? write_at(data, length, end_) : file_.write(data, length);
    }
    int write_at(const void* data, size_t length, uint64_t offset) {
        if (fd_ < 0) return file_.write_at(data, length, offset);
        const char* p = static_cast<const char*>(data);
        for (uint64_t at = offset; length > 0;) {
            const ssize_t n = ::pwrite(fd_, p, length, static_cast<off_t>(at));
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return fail(n < 0 && errno == ENOSPC ? ERR_NO_SPACE_ON_DISK : ERR_WRITE);
            p += n;
            at += static_cast<uint64_t>(n);
            length -= static_cast<size_t>(n);
            end_ = std::max(end_, at);
        }
        return 0;
    }
    int commit() {
        if (fd_ < 0) return file_.commit();
        committed_ = true;
        return 0;
    }

private:
    ReplacingFile file_;
    const int fd_;
    uint64_t end_ = 0;
    bool committed_ = false;
};

int encrypt_source(SourceFile& in, const std::string& target, int in_place_fd, const char* pass_phrase,
                   const char* pack_info, const char* owner, ProgressCallback progress) {
    const uint64_t size = in.size();
    if (size == 0) {
        if (in_place_fd >= 0) return ::ftruncate(in_place_fd, 0) == 0 ? 0 : fail(ERR_WRITE);
        if (::unlink(target.c_str()) != 0 && errno != ENOENT) return fail(ERR_DELETE);
        return 0;
    }
    progress_send(progress, PROGRESS_ENCRYPT_START, static_cast<int64_t>(size));
    progress_send(progress, PROGRESS_PASS_START, static_cast<int64_t>(size));

    const size_t chunk = write_chunk_size(size);
    Buffer buffer(static_cast<size_t>(round_up_to_block(chunk)));
    EnvelopeOutput out(in_place_fd);
    std::string header;
    size_t checksum_offset = 0;
    if (build_header(size, owner, pack_info, header, checksum_offset) || out.create(target)) {
        const LastErrorGuard keep;
        send_pair(progress, PROGRESS_PASS_END, PROGRESS_ENCRYPT_FAILURE);
        return 1;
    }

    Sha1Context context;
    sha1_init(context);
    int result = out.write(header.data(), header.size());
    sha1_update(context, header.data(), header.size());
    Cipher cipher;
    if (result == 0) result = cipher_init(&cipher, AES_ENCRYPT, pass_phrase);
    if (result == 0)
        result = chunk_pass(
            in, buffer.data(), chunk, 0, false, progress,
            [&](uint8_t* data, size_t n, uint64_t) {
                size_t padded = 0;
                if (encrypt_chunk(cipher, data, n, padded) || out.write(data, padded)) return 1;
                sha1_update(context, data, padded);
                return 0;
            },
            [](uint64_t at, size_t) { return static_cast<int64_t>(at); });
    if (result == 0) {
        header.replace(checksum_offset, ENVELOPE_CHECKSUM_LENGTH, checksum_text(context));
        result = out.write_at(header.data(), checksum_offset + ENVELOPE_CHECKSUM_LENGTH, 0);
    }
    if (result == 0) result = out.commit();
    const LastErrorGuard keep;
    send_pair(progress, PROGRESS_PASS_END, PROGRESS_ENCRYPT_END);
    if (result) {
        trace_error("encrypt_file", "cannot encrypt into %s", target.c_str());
        return 1;
    }
    return 0;
}

}  // namespace

int encrypt_file(const std::string& source, const std::string& target, const char* pass_phrase,
                 const char* pack_info, const char* owner, ProgressCallback progress) {
    if (check_paths(source, target)) return 1;
    SourceFile in;
    if (in.open(source)) return 1;
    return encrypt_source(in, target, -1, pass_phrase, pack_info, owner, progress);
}

int encrypt_file_from_handle(int source_fd, const std::string& target, const char* pass_phrase,
                             const char* pack_info, const char* owner, ProgressCallback progress) {
    if (!path_is_valid(target)) return fail(ERR_BAD_PARAMETER);
    SourceFile in;
    if (in.borrow(source_fd)) return 1;
    return encrypt_source(in, target, -1, pass_phrase, pack_info, owner, progress);
}

int encrypt_handle_in_place(int source_fd, int target_fd, const char* pass_phrase, const char* pack_info,
                            const char* owner, ProgressCallback progress) {
    struct stat st;
    if (target_fd < 0 || ::fstat(target_fd, &st) != 0 || !S_ISREG(st.st_mode) || st.st_size != 0)
        return fail(ERR_BAD_PARAMETER);
    SourceFile in;
    if (in.borrow(source_fd)) return 1;
    return encrypt_source(in, fd_path(target_fd), target_fd, pass_phrase, pack_info, owner, progress);
}

int decrypt_file(const std::string& source, const std::string& target, const char* pass_phrase,
                 ProgressCallback progress) {
    if (check_paths(source, target)) return 1;
    TargetSink out(target);
    return decrypt_into(source, out, pass_phrase, progress);
}

int decrypt_file_to_handle(const std::string& source, int out_fd, const char* pass_phrase,
                           ProgressCallback progress) {
    if (!path_is_valid(source) || out_fd < 0) return fail(ERR_BAD_PARAMETER);
    HandleSink out(out_fd);
    return decrypt_into(source, out, pass_phrase, progress);
}

namespace {

// The files verify_encrypted_file passed lately, as their status was when they were read.
struct CheckedFile {
    dev_t device;
    ino_t inode;
    off_t size;
    timespec modified;
    timespec changed;
};
constexpr size_t CHECKED_FILES = 8;
std::mutex g_checked_mutex;
CheckedFile g_checked[CHECKED_FILES];
size_t g_checked_count = 0;

bool same_time(const timespec& a, const timespec& b) {
    return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

bool same_file(const CheckedFile& checked, const struct stat& st) {
    return checked.device == st.st_dev && checked.inode == st.st_ino && checked.size == st.st_size &&
           same_time(checked.modified, st.st_mtim) && same_time(checked.changed, st.st_ctim);
}

void note_checked(const struct stat& st) {
    const std::lock_guard<std::mutex> lock(g_checked_mutex);
    g_checked[g_checked_count++ % CHECKED_FILES] =
        CheckedFile{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
}

}  // namespace

int verify_encrypted_file(const std::string& path) {
    if (!path_is_valid(path)) return fail(ERR_BAD_PARAMETER);
    SourceFile in;
    std::unique_ptr<Buffer> buffer;
    EnvelopeHeader header;
    if (open_envelope(path, in, buffer)) return 1;
    // Taken before the bytes are read: a change while they are read moves the times on, and
    // the file is then not taken for checked.
    struct stat before;
    const bool known = in.status(before) == 0;
    if (read_first_chunk(in, buffer, header) || verify_file_checksum(in, *buffer, header, nullptr)) return 1;
    if (known) note_checked(before);
    return 0;
}

int read_envelope_checksum(const std::string& path, std::string& checksum) {
    checksum.clear();
    // The checksum follows the method and the size, the header's first elements.
    constexpr uint64_t HEAD = 256;
    SourceFile in;
    if (in.open(path)) return 1;
    char head[HEAD];
    const size_t length = static_cast<size_t>(std::min(in.size(), HEAD));
    if (in.read_at(head, length, 0)) return 1;
    size_t offset = 0;
    const std::string_view text(head, length);
    if (!find_checksum(text, offset)) return fail(ERR_BAD_DATA);
    checksum.assign(text.substr(offset, ENVELOPE_CHECKSUM_LENGTH));
    return 0;
}

void envelope_note_checked(const struct stat& st) {
    note_checked(st);
}

bool envelope_checked_already(const struct stat& st) {
    const std::lock_guard<std::mutex> lock(g_checked_mutex);
    for (size_t i = 0; i < std::min(g_checked_count, CHECKED_FILES); ++i)
        if (same_file(g_checked[i], st)) return true;
    return false;
}

namespace {

// The envelope around a plain text of plain_size bytes that `append_plain` appends to it.
template <typename AppendPlain>
int seal_envelope(size_t plain_size, const char* pass_phrase, const char* pack_info, const char* owner,
                  std::string& envelope, AppendPlain append_plain) {
    envelope.clear();
    if (plain_size == 0) return 0;
    std::string header;
    size_t checksum_offset = 0;
    if (build_header(plain_size, owner, pack_info, header, checksum_offset)) return 1;
    const size_t data_length = static_cast<size_t>(round_up_to_block(plain_size));
    envelope.reserve(header.size() + data_length);
    envelope = header;
    append_plain(envelope);
    envelope.append(data_length - plain_size, '\0');
    Cipher cipher;
    auto* data = reinterpret_cast<uint8_t*>(envelope.data() + header.size());
    if (cipher_init(&cipher, AES_ENCRYPT, pass_phrase) ||
        aes_block_encrypt(&cipher.mode, &cipher.key, data, static_cast<int64_t>(data_length) * 8, data)) {
        Secret().take(envelope);  // it holds the plain text still
        return 1;
    }
    Sha1Context context;
    sha1_init(context);
    sha1_update(context, envelope.data(), envelope.size());
    envelope.replace(checksum_offset, ENVELOPE_CHECKSUM_LENGTH, checksum_text(context));
    return 0;
}

}  // namespace

int encrypt_to_envelope(std::string_view plain, const char* pass_phrase, const char* pack_info,
                        const char* owner, std::string& envelope) {
    return seal_envelope(plain.size(), pass_phrase, pack_info, owner, envelope,
                         [&](std::string& out) { out.append(plain); });
}

int encrypt_memory_to_file(std::string_view plain, const std::string& target, int in_place_fd,
                           const char* pass_phrase, const char* pack_info, const char* owner,
                           ProgressCallback progress, std::string* bytes) {
    if (!bytes && in_place_fd < 0 && !path_is_valid(target)) return fail(ERR_BAD_PARAMETER);
    const uint64_t size = plain.size();
    if (size == 0) return fail(ERR_BAD_PARAMETER);  // a pack always holds its end mark
    // The events of encrypt_file's pass, chunk by chunk as it reads them.
    progress_send(progress, PROGRESS_ENCRYPT_START, static_cast<int64_t>(size));
    progress_send(progress, PROGRESS_PASS_START, static_cast<int64_t>(size));
    std::string envelope;
    int result = seal_envelope(plain.size(), pass_phrase, pack_info, owner, envelope,
                               [&](std::string& out) { out.append(plain); });
    const size_t chunk = write_chunk_size(size);
    for (uint64_t at = 0; result == 0 && at < size; at += chunk) {
        progress_send(progress, PROGRESS_BUSY, PROGRESS_BUSY_ON);
        progress_send(progress, PROGRESS_PASS_POSITION, static_cast<int64_t>(at));
    }
    if (result == 0 && bytes) {
        *bytes = std::move(envelope);
    } else if (result == 0) {
        EnvelopeOutput out(in_place_fd);
        result = out.create(target) || out.write(envelope.data(), envelope.size()) || out.commit();
    }
    const LastErrorGuard keep;
    send_pair(progress, PROGRESS_PASS_END, PROGRESS_ENCRYPT_END);
    if (result) trace_error("encrypt_file", "cannot encrypt into %s", bytes ? "memory" : target.c_str());
    return result ? 1 : 0;
}

int encrypt_pieces_to_file(size_t size, const std::function<int(const PlainSink&)>& write_plain,
                           const std::string& target, const char* pass_phrase) {
    if (!path_is_valid(target)) return fail(ERR_BAD_PARAMETER);
    EnvelopeOutput out(-1);
    if (out.create(target)) return 1;
    if (size == 0) {
        // An empty plain text is an empty file; a producer that disagrees leaves none.
        size_t given = 0;
        if (write_plain([&](const char*, size_t n) {
                given += n;
                return 0;
            }))
            return 1;
        return given ? fail(ERR_BAD_DATA) : out.commit();
    }
    std::string header;
    size_t checksum_offset = 0;
    Cipher cipher;
    if (build_header(size, nullptr, nullptr, header, checksum_offset) ||
        cipher_init(&cipher, AES_ENCRYPT, pass_phrase))
        return 1;
    Sha1Context context;
    sha1_init(context);
    sha1_update(context, header.data(), header.size());
    // The pieces are gathered into one block-aligned piece at a time behind room for the
    // header, encrypted there and written: the document is never held a second time, no
    // plain text reaches the file, and a document of one piece is written at once with its
    // checksum in place.
    const size_t chunk = write_chunk_size(size);
    Buffer buffer(header.size() + static_cast<size_t>(round_up_to_block(chunk)));
    std::memcpy(buffer.data(), header.data(), header.size());
    uint8_t* const data = buffer.data() + header.size();
    size_t lead = header.size();  // the header goes with the first piece
    bool sealed = false;
    size_t filled = 0;
    size_t given = 0;
    auto flush = [&](bool last) {
        size_t padded = 0;
        if (encrypt_chunk(cipher, data, filled, padded)) return 1;
        sha1_update(context, data, padded);
        if (last && lead) {
            header.replace(checksum_offset, ENVELOPE_CHECKSUM_LENGTH, checksum_text(context));
            std::memcpy(buffer.data(), header.data(), header.size());
            sealed = true;
        }
        if (out.write(data - lead, lead + padded)) return 1;
        lead = 0;
        filled = 0;
        return 0;
    };
    // The header holds the size: more or fewer bytes than that leave no file.
    const auto take = [&](const char* from, size_t left) {
        if (left > size - given) return fail(ERR_BAD_DATA);
        given += left;
        while (left > 0) {
            const size_t n = std::min(left, chunk - filled);
            std::memcpy(data + filled, from, n);
            filled += n;
            from += n;
            left -= n;
            if (filled == chunk && flush(false)) return 1;
        }
        return 0;
    };
    if (write_plain(take)) return 1;
    if (given != size) return fail(ERR_BAD_DATA);
    if (filled > 0 && flush(true)) return 1;
    if (!sealed) {
        header.replace(checksum_offset, ENVELOPE_CHECKSUM_LENGTH, checksum_text(context));
        if (out.write_at(header.data(), checksum_offset + ENVELOPE_CHECKSUM_LENGTH, 0)) return 1;
    }
    return out.commit();
}

int encrypt_chunks_to_file(const StrBuf& plain, const std::string& target, const char* pass_phrase) {
    return encrypt_pieces_to_file(
        plain.length(),
        [&](const PlainSink& sink) {
            for (const StrBuf::Chunk* c = plain.first_chunk(); c; c = c->next)
                if (sink(c->data(), c->used)) return 1;
            return 0;
        },
        target, pass_phrase);
}

namespace {

// The header of an envelope in memory and, unless the caller checked these bytes already,
// its checksum. The header is looked for in a first chunk that doubles until it parses, as
// the file reader does: parsing copies what it is given, and a large document must not be
// copied whole only to read the few bytes at its start.
int check_envelope(std::string_view envelope, bool checked, EnvelopeHeader& header) {
    if (envelope.empty()) return fail(ERR_BAD_DATA);
    const size_t limit = std::min(envelope.size(), ENVELOPE_HEADER_MAX);
    for (size_t window = std::min(limit, ENVELOPE_CHUNK_SIZE);; window = std::min(window * 2, limit)) {
        if (parse_header(envelope.substr(0, window), header) == 0) break;
        if (window >= limit) return 1;
    }
    if (check_data_length(header, envelope.size())) return 1;
    if (checked) return 0;
    ++g_checksums_computed;
    Sha1Context context;
    sha1_init(context);
    hash_first_chunk(context, reinterpret_cast<const uint8_t*>(envelope.data()), envelope.size(), header);
    if (!digest_matches(context, header)) return fail(ERR_BAD_DATA);
    return 0;
}

}  // namespace

uint64_t envelope_checksums_computed() {
    return g_checksums_computed.load();
}

int verify_envelope(std::string_view envelope) {
    EnvelopeHeader header;
    return check_envelope(envelope, false, header);
}

int decrypt_envelope(std::string_view envelope, const char* pass_phrase, std::string& plain) {
    Secret().take(plain);  // an old result is wiped, not just dropped
    EnvelopeHeader header;
    if (check_envelope(envelope, false, header)) return 1;

    const size_t data_length = envelope.size() - header.data_offset;
    if (data_length == 0) return 0;  // size 0 and no data: nothing to decrypt
    // Decrypted straight into the result (ECB reads each block once), then cut to the
    // plain size: no intermediate copy of a large document.
    Cipher cipher;
    if (cipher_init(&cipher, AES_DECRYPT, pass_phrase)) return 1;
    plain.resize(data_length);
    if (aes_block_decrypt(&cipher.mode, &cipher.key,
                          reinterpret_cast<const uint8_t*>(envelope.data() + header.data_offset),
                          static_cast<int64_t>(data_length) * 8, reinterpret_cast<uint8_t*>(plain.data()))) {
        Secret().take(plain);
        return 1;
    }
    const size_t size = static_cast<size_t>(header.plain_size);
    explicit_bzero(plain.data() + size, data_length - size);  // the tail goes, not just its length
    plain.resize(size);
    return 0;
}

int decrypt_envelope_in_place(std::string& envelope, const char* pass_phrase, bool checked,
                              size_t& plain_offset, size_t& plain_size) {
    return decrypt_envelope_in_place(envelope.data(), envelope.size(), pass_phrase, checked, plain_offset,
                                     plain_size);
}

int decrypt_envelope_in_place(char* envelope, size_t size, const char* pass_phrase, bool checked,
                              size_t& plain_offset, size_t& plain_size) {
    plain_offset = plain_size = 0;
    EnvelopeHeader header;
    if (check_envelope(std::string_view(envelope, size), checked, header)) return 1;
    const size_t data_length = size - header.data_offset;
    plain_offset = header.data_offset;
    if (data_length == 0) return 0;  // size 0 and no data: nothing to decrypt
    Cipher cipher;
    auto* data = reinterpret_cast<uint8_t*>(envelope + header.data_offset);
    if (cipher_init(&cipher, AES_DECRYPT, pass_phrase) ||
        aes_block_decrypt(&cipher.mode, &cipher.key, data, static_cast<int64_t>(data_length) * 8, data))
        return 1;
    plain_size = static_cast<size_t>(header.plain_size);
    return 0;
}
