/*
 * Buffers the bytes of a compressed file in one of two modes. In write mode bytes gather in a
 * buffer that flush_buffer passes to a descriptor or appends to a string, hashing them with SHA-1
 * once write_header has put the header in. close then flushes, and finish_checksum brings back the
 * stream's start, writes the Base64 digest over the header's zeros and stores it in place. In read
 * mode the buffer is filled from offsets after base_: read_header parses the header from the first
 * fill, verify_checksum hashes the whole stream with the checksum zeroed, and read_chunk hands out
 * the rest one fill at a time. close and release return the object to Closed, so it can be opened
 * again.
 */
#include "codec/compress_stream.h"

#include "core/base64.h"
#include "core/file_handle.h"
#include "core/file_info.h"
#include "core/last_error.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <new>

namespace {

constexpr size_t kChecksumWindow = COMPRESS_HEADER_MAX + 1;  // the header lies in these bytes

// Reads at a known offset, so the handle's position neither costs a seek nor moves.
int read_exactly_at(int fd, uint8_t* buffer, size_t length, uint64_t offset) {
    size_t got = 0;
    if (file_read_at(fd, buffer, length, offset, got)) return 1;
    // A short read, such as from a file that shrank after its size was taken, fails with ERR_READ
    // even though file_read_at succeeded.
    return got == length ? 0 : fail(ERR_READ);
}

std::unique_ptr<uint8_t[]> allocate(size_t size) {
    // nothrow new gives null when memory runs out; callers turn that into ERR_MEMORY.
    return std::unique_ptr<uint8_t[]>(new (std::nothrow) uint8_t[size]);
}

}  // namespace

CompressStream::~CompressStream() {
    if (mode_ != Mode::Closed) (void)close();  // a stream left open was abandoned: no one asks
}

// A buffer of at least 1024 bytes keeps the whole header in the first fill when reading, and in
// the buffer that finish_checksum rewrites when writing.
static_assert(CompressStream::MIN_WRITE_CAPACITY >= kChecksumWindow);
static_assert(CompressStream::MIN_READ_CAPACITY >= kChecksumWindow);

int CompressStream::start_write(int fd, bool owns, uint64_t base, size_t capacity) {
    buffer_ = allocate(capacity);
    // On an allocation failure an owned descriptor is closed here, so the caller of open or adopt
    // is not left holding it; a borrowed one stays open.
    if (!buffer_) {
        if (owns) ::close(fd);
        return fail(ERR_MEMORY);
    }
    fd_ = fd;
    memory_ = nullptr;
    owns_handle_ = owns;
    base_ = base;
    total_ = consumed_ = remaining_ = 0;
    position_ = fill_ = 0;
    capacity_ = capacity;
    checksum_ = false;
    error_ = 0;
    mode_ = Mode::Write;
    return 0;
}

int CompressStream::open(const std::string& path) {
    if (mode_ != Mode::Closed) return fail(ERR_BAD_PARAMETER);
    // O_TRUNC empties an existing file, O_NOFOLLOW makes the open fail when the last path
    // component is a symbolic link, and 0600 applies only to a newly created file.
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd < 0) return fail(ERR_CREATE);
    return start_write(fd, true, 0);
}

int CompressStream::attach(int fd, uint64_t expected_size) {
    if (mode_ != Mode::Closed) return fail(ERR_BAD_PARAMETER);
    // A zero move from SEEK_CUR reads the position without changing it; the stream's bytes start
    // there.
    off_t here = ::lseek(fd, 0, SEEK_CUR);
    if (here < 0) return fail(ERR_SEEK);
    return attach_at(fd, static_cast<uint64_t>(here), expected_size);
}

int CompressStream::attach_at(int fd, uint64_t position, uint64_t expected_size) {
    if (mode_ != Mode::Closed) return fail(ERR_BAD_PARAMETER);
    const auto capacity =
        static_cast<size_t>(std::clamp<uint64_t>(expected_size, MIN_WRITE_CAPACITY, MAX_CAPACITY));
    return start_write(fd, false, position, capacity);
}

int CompressStream::attach_memory(std::string& out, uint64_t position, uint64_t expected_size) {
    if (mode_ != Mode::Closed || position > out.size()) return fail(ERR_BAD_PARAMETER);
    const auto capacity =
        static_cast<size_t>(std::clamp<uint64_t>(expected_size, MIN_WRITE_CAPACITY, MAX_CAPACITY));
    // flush_buffer sends data to memory_ whenever memory_ is set and no error has occurred, and
    // writes nothing once an error is recorded, so the -1 descriptor is never written.
    if (start_write(-1, false, position, capacity)) return 1;
    memory_ = &out;
    return 0;
}

int CompressStream::adopt(int fd) {
    if (mode_ != Mode::Closed) return fail(ERR_BAD_PARAMETER);
    return start_write(fd, true, 0);
}

int CompressStream::start_read(int fd, bool owns, uint64_t base, uint64_t size, size_t capacity) {
    capacity = std::clamp(capacity, MIN_READ_CAPACITY, MAX_CAPACITY);
    // A stream smaller than the clamped capacity gets a buffer of size + 1 bytes; a 500-byte
    // stream gets 501.
    capacity_ = static_cast<size_t>(std::min<uint64_t>(size + 1, capacity));
    buffer_ = allocate(capacity_);
    if (!buffer_) {
        if (owns) ::close(fd);
        return fail(ERR_MEMORY);
    }
    size_t first = static_cast<size_t>(std::min<uint64_t>(size, capacity_));
    // The first fill is read at once, so read_header can parse the header straight from the
    // buffer.
    if (read_exactly_at(fd, buffer_.get(), first, base) != 0) {
        if (owns) ::close(fd);
        buffer_.reset();
        return fail(ERR_READ);
    }
    fd_ = fd;
    owns_handle_ = owns;
    base_ = base;
    total_ = size;
    consumed_ = 0;
    // remaining_ counts bytes not yet brought into the buffer, so the next fill starts at base_ +
    // total_ - remaining_.
    remaining_ = size - first;
    position_ = 0;
    fill_ = first;
    checksum_ = false;
    error_ = 0;
    mode_ = Mode::Read;
    return 0;
}

int CompressStream::open_read(const std::string& path) {
    if (mode_ != Mode::Closed) return fail(ERR_BAD_PARAMETER);
    // Non-blocking, so a pipe in place of the file cannot keep the open waiting for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return fail(ERR_OPEN);
    struct stat st {};
    // A regular file ignores O_NONBLOCK, so the flag can stay.
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return fail(ERR_OPEN);
    }
    if (start_read(fd, true, 0, static_cast<uint64_t>(st.st_size))) return 1;
    // Keeping the time from this fstat lets write_header of another stream use it without asking
    // the descriptor again.
    mtime_ = timestamp_from_timespec(st.st_mtim.tv_sec, st.st_mtim.tv_nsec);
    mtime_known_ = true;
    return 0;
}

int CompressStream::open_read_range(int fd, uint64_t offset, uint64_t size, size_t capacity) {
    if (mode_ != Mode::Closed) return fail(ERR_BAD_PARAMETER);
    return start_read(fd, false, offset, size, capacity);
}

int CompressStream::open_read_memory(const uint8_t* data, uint64_t size) {
    if (mode_ != Mode::Closed) return fail(ERR_BAD_PARAMETER);
    // size + 1 must fit in size_t, because the buffer gets one more byte than the data.
    if (size >= SIZE_MAX) return fail(ERR_MEMORY);
    capacity_ = static_cast<size_t>(size) + 1;
    buffer_ = allocate(capacity_);
    if (!buffer_) return fail(ERR_MEMORY);
    if (size > 0) std::memcpy(buffer_.get(), data, static_cast<size_t>(size));
    fd_ = -1;
    owns_handle_ = false;
    base_ = 0;
    total_ = size;
    consumed_ = remaining_ = 0;  // nothing left to read: the whole stream is in the buffer
    position_ = 0;
    fill_ = static_cast<size_t>(size);
    checksum_ = false;
    error_ = 0;
    mode_ = Mode::Read;
    return 0;
}

void CompressStream::put_string(const char* text) {
    write(reinterpret_cast<const uint8_t*>(text), std::strlen(text));
}

void CompressStream::write(const uint8_t* data, size_t count) {
    if (mode_ != Mode::Write) return;
    while (count > 0) {
        // For a 100-byte write with 30 bytes free, 30 are copied and the full buffer is flushed,
        // then the other 70 start again at position 0.
        size_t n = std::min(count, capacity_ - position_);
        std::memcpy(buffer_.get() + position_, data, n);
        position_ += n;
        data += n;
        count -= n;
        if (position_ == capacity_) flush_buffer();
    }
}

void CompressStream::flush_buffer() {
    if (position_ == 0) return;
    // Hashing happens at flush time, so every byte that reaches the output after write_header is
    // hashed in order.
    if (checksum_) sha1_update(sha_, buffer_.get(), position_);
    if (memory_ && error_ == 0) {
        // Anything past the stream's end (an attempt it replaces) goes.
        memory_->resize(static_cast<size_t>(base_ + total_));
        memory_->append(reinterpret_cast<const char*>(buffer_.get()), position_);
    } else if (error_ == 0 && file_write(fd_, buffer_.get(), position_) != 0) {
        // After the first failure nothing more is written, but total_ still grows, so total_size
        // keeps counting what was handed in.
        set_error(ERR_WRITE);
    }
    total_ += position_;
    position_ = 0;
}

void CompressStream::read_chunk(const uint8_t** data, size_t* length) {
    *data = buffer_.get();
    *length = 0;
    if (mode_ != Mode::Read) return;
    // Once the buffer is used up, the next piece of at most capacity_ bytes is read. At the end of
    // the stream, or after an error, the chunk is empty.
    if (position_ == fill_) {
        if (remaining_ == 0 || error_ != 0) return;
        size_t n = static_cast<size_t>(std::min<uint64_t>(capacity_, remaining_));
        if (read_exactly_at(fd_, buffer_.get(), n, base_ + total_ - remaining_) != 0) {
            set_error(ERR_READ);
            return;
        }
        // consumed_ takes in the previous fill before it is replaced.
        consumed_ += fill_;
        remaining_ -= n;
        fill_ = n;
        position_ = 0;
    }
    *data = buffer_.get() + position_;
    *length = fill_ - position_;
    // All unread bytes of the buffer go out at once, so each call returns either the rest of the
    // buffer or a fresh fill.
    position_ = fill_;
}

std::span<const uint8_t> CompressStream::next_chunk() {
    const uint8_t* data = nullptr;
    size_t length = 0;
    read_chunk(&data, &length);
    return {data, length};
}

uint64_t CompressStream::total_size() const {
    switch (mode_) {
        case Mode::Read:
            return total_;
        case Mode::Write:
            // In write mode the bytes still in the buffer count too, so the size is right before
            // any flush.
            return total_ + position_;
        default:
            return 0;
    }
}

int CompressStream::rewind() {
    if (mode_ != Mode::Read) return fail(ERR_BAD_PARAMETER);
    position_ = 0;
    // When one fill holds the whole stream, only the position needs resetting.
    if (consumed_ == 0 && remaining_ == 0) return 0;  // the whole stream is in the buffer
    size_t first = static_cast<size_t>(std::min<uint64_t>(total_, capacity_));
    if (read_exactly_at(fd_, buffer_.get(), first, base_) != 0) {
        set_error(ERR_READ);
        // With fill_ at 0 and error_ set, read_chunk returns only empty chunks after a failed
        // rewind.
        fill_ = 0;
        return fail(ERR_READ);
    }
    consumed_ = 0;
    fill_ = first;
    remaining_ = total_ - first;
    return 0;
}

int CompressStream::write_header(const std::string& name, const char* method, const CompressStream& source) {
    uint64_t mtime = source.mtime_;
    // A time that cannot be read is left unset.
    if (!source.mtime_known_ && file_handle_mtime(source.fd_, mtime)) mtime = 0;
    return write_header(name, method, source.total_size(), mtime);
}

int CompressStream::write_header(const std::string& name, const char* method, uint64_t size,
                                 Timestamp datetime) {
    // The header must come first, because finish_checksum looks for its zeros in the stream's
    // first 1024 bytes.
    if (mode_ != Mode::Write || !buffer_ || total_size() != 0) {
        set_error(ERR_BAD_DATA);
        return fail(ERR_BAD_DATA);
    }
    std::string header;
    if (compress_header_build(name, method, size, datetime, header)) {
        set_error(get_last_error());
        return 1;
    }
    write(reinterpret_cast<const uint8_t*>(header.data()), header.size());
    // Starting the hash after the write still covers the header: it is under 1024 bytes, so it
    // sits unflushed in the buffer and is hashed, with its zeros, by the next flush.
    checksum_ = true;
    sha1_init(sha_);
    return 0;
}

int CompressStream::read_header(CompressHeader& header, ProgressCallback callback) {
    return read_header(header, progress_sink(callback));
}

int CompressStream::read_header(CompressHeader& header, const ProgressSink& events) {
    // Nothing may have been consumed and the position must be 0, so the buffer still holds the
    // stream's first bytes, where the header is.
    if (mode_ != Mode::Read || consumed_ != 0 || position_ != 0) {
        set_error(ERR_BAD_DATA);
        return fail(ERR_BAD_DATA);
    }
    if (compress_header_parse(buffer_.get(), fill_, header)) return 1;
    std::string digest;
    if (compress_checksum_decode(header.checksum, digest)) return 1;
    // compress_header_parse already required the checksum to lie within header.length, so at is a
    // valid offset here.
    size_t at = compress_checksum_offset(buffer_.get(), header.length);
    if (verify_checksum(digest, at, events)) return 1;
    // Moving past the header makes read_chunk start with the payload.
    position_ = header.length;
    return 0;
}

// Hashes the whole stream with the checksum characters zeroed, then restores the buffer to
// the stream's first bytes, as they are in the file.
int CompressStream::verify_checksum(const std::string& digest, size_t checksum_at,
                                    const ProgressSink& events) {
    uint8_t stored[COMPRESS_CHECKSUM_LENGTH];
    // The stored characters are saved and zeros put in their place, so the hash covers the same
    // bytes the writer hashed.
    std::memcpy(stored, buffer_.get() + checksum_at, sizeof stored);
    std::memset(buffer_.get() + checksum_at, '0', sizeof stored);
    Sha1Context sha;
    sha1_init(sha);
    sha1_update(sha, buffer_.get(), fill_);
    bool whole_in_buffer = remaining_ == 0;
    // These reads reuse the buffer but leave remaining_, fill_ and position_ alone; each piece
    // first sends a busy progress event.
    for (uint64_t left = remaining_; left > 0;) {
        progress_send(events, PROGRESS_BUSY, PROGRESS_BUSY_ON);
        size_t n = static_cast<size_t>(std::min<uint64_t>(capacity_, left));
        if (read_exactly_at(fd_, buffer_.get(), n, base_ + total_ - left) != 0) {
            set_error(ERR_READ);
            return fail(ERR_READ);
        }
        sha1_update(sha, buffer_.get(), n);
        left -= n;
    }
    uint8_t actual[SHA1_DIGEST_SIZE];
    sha1_final(sha, actual);
    if (digest.size() != sizeof actual || std::memcmp(digest.data(), actual, sizeof actual) != 0)
        return fail(ERR_CHECKSUM);
    // Later pieces overwrote the buffer, so the first fill is read back; when the stream fit in
    // one fill, the buffer was never reused.
    if (!whole_in_buffer && read_exactly_at(fd_, buffer_.get(), fill_, base_) != 0) {
        set_error(ERR_READ);
        return fail(ERR_READ);
    }
    std::memcpy(buffer_.get() + checksum_at, stored, sizeof stored);
    return 0;
}

int CompressStream::finish_checksum() {
    uint8_t digest[SHA1_DIGEST_SIZE];
    sha1_final(sha_, digest);
    std::string text = base64_encode(std::string_view(reinterpret_cast<const char*>(digest), sizeof digest));
    // The checksum lies within the first 1024 bytes; a 300-byte stream gives 300.
    size_t length = static_cast<size_t>(std::min<uint64_t>(total_, kChecksumWindow));
    // Past the buffer's first fill the start of the stream must be read back.
    if (total_ > capacity_ && memory_) {
        std::memcpy(buffer_.get(), memory_->data() + base_, length);
    } else if (total_ > capacity_ && read_exactly_at(fd_, buffer_.get(), length, base_) != 0) {
        // Codes are returned bare, not through fail; close records them with set_error.
        return ERR_READ;
    }
    std::string pattern = std::string(COMPRESS_CHECKSUM_TAG) + std::string(COMPRESS_CHECKSUM_LENGTH, '0');
    std::string_view head(reinterpret_cast<const char*>(buffer_.get()), length);
    size_t at = head.find(pattern);
    // The tag is part of the pattern, so other runs of zeros in the header are not taken; the
    // first match wins.
    if (at == std::string_view::npos || text.size() != COMPRESS_CHECKSUM_LENGTH) return ERR_BAD_DATA;
    std::memcpy(buffer_.get() + at + COMPRESS_CHECKSUM_TAG.size(), text.data(), text.size());
    if (memory_) {
        std::memcpy(memory_->data() + base_, buffer_.get(), length);
        return 0;
    }
    // Written where it goes, so the file's position stays just after the stream.
    if (file_write_at(fd_, buffer_.get(), length, base_) != 0) return ERR_WRITE;
    return 0;
}

void CompressStream::set_error(int code) {
    // Only the first error is kept, so a later failure, such as closing the descriptor, does not
    // hide the cause.
    if (error_ == 0) error_ = code;
}

int CompressStream::close() {
    if (mode_ == Mode::Closed) return 0;
    if (mode_ == Mode::Write && error_ == 0) {
        flush_buffer();
        if (checksum_ && error_ == 0) {
            if (int code = finish_checksum()) set_error(code);
        }
    }
    if (owns_handle_) {
        // Syncing and closing happen only for an owned descriptor, and the sync only when sync_ is
        // set and no error came before.
        if (mode_ == Mode::Write && sync_ && error_ == 0 && ::fsync(fd_) != 0) set_error(ERR_WRITE);
        if (::close(fd_) != 0 && mode_ == Mode::Write) set_error(ERR_WRITE);
    }
    // A borrowed file needs no seek: a read stream reads at offsets and never moves its
    // position, a write stream writes in order and puts the checksum in with a positioned
    // write, so the caller's file is left just after the stream's bytes.
    int error = error_;
    release();
    return error ? fail(error) : 0;
}

// Every field goes back to its closed value, including sync_ and the modification time, so a
// reused object carries nothing from its last use.
void CompressStream::release() {
    buffer_.reset();
    fd_ = -1;
    memory_ = nullptr;
    owns_handle_ = true;
    base_ = total_ = consumed_ = remaining_ = 0;
    position_ = fill_ = capacity_ = 0;
    checksum_ = false;
    sync_ = false;
    error_ = 0;
    mtime_known_ = false;
    mtime_ = 0;
    mode_ = Mode::Closed;
}
