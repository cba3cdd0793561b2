// The buffered file stream through which a compressed file's header and payload are
// written and read. A write stream keeps the SHA-1 of everything after the header starts
// and puts the checksum in place when it closes; a read stream verifies it before any
// payload byte is handed out. One stream per direction per operation.
#pragma once

#include "codec/byte_stream.h"
#include "codec/compress_header.h"
#include "codec/progress.h"
#include "core/sha1.h"

#include <cstdint>
#include <memory>
#include <string>

class CompressStream : public ByteSource, public ByteSink {
public:
    static constexpr size_t MAX_CAPACITY = 1048576;
    // The smallest write buffer: it must hold the whole header window for the checksum.
    static constexpr size_t MIN_WRITE_CAPACITY = 4096;
    // The smallest read buffer: its first fill must hold the whole header.
    static constexpr size_t MIN_READ_CAPACITY = 4096;

    CompressStream() = default;
    ~CompressStream();  // closes a stream left open, flushing what it holds
    CompressStream(const CompressStream&) = delete;
    CompressStream& operator=(const CompressStream&) = delete;

    // Write mode into a new file (created 0600, never through a symlink): ERR_MEMORY, ERR_CREATE.
    [[nodiscard]] int open(const std::string& path);
    // Write mode inside an open file at its current position; the handle stays the caller's.
    // expected_size, the bytes the caller means to write, sizes the buffer between
    // MIN_WRITE_CAPACITY and MAX_CAPACITY, so a small file costs no MiB buffer; more may be written.
    [[nodiscard]] int attach(int fd, uint64_t expected_size = MAX_CAPACITY);
    // The same where the caller knows the file's position (a new empty file is at 0).
    [[nodiscard]] int attach_at(int fd, uint64_t position, uint64_t expected_size = MAX_CAPACITY);
    // Write mode into memory: the stream's bytes go into out from position on (what lay there
    // and after it is replaced), as attach_at writes them into a file.
    [[nodiscard]] int attach_memory(std::string& out, uint64_t position,
                                    uint64_t expected_size = MAX_CAPACITY);
    // Write mode into a file the caller created; the stream closes it.
    [[nodiscard]] int adopt(int fd);
    // Read mode over a whole file: ERR_OPEN (no such file or no size), ERR_MEMORY, ERR_READ.
    [[nodiscard]] int open_read(const std::string& path);
    // Read mode over size bytes of an open file from offset, read at their offsets (the
    // file's position stays where it is), through a buffer of at most `capacity` bytes
    // (no less than MIN_READ_CAPACITY): ERR_MEMORY, ERR_READ.
    [[nodiscard]] int open_read_range(int fd, uint64_t offset, uint64_t size, size_t capacity = MAX_CAPACITY);
    // Read mode over size bytes in memory, copied (the checksum check works on its buffer):
    // ERR_MEMORY.
    [[nodiscard]] int open_read_memory(const uint8_t* data, uint64_t size);

    void put_byte(uint8_t byte) { write(&byte, 1); }
    void put_string(const char* text);
    void write(const uint8_t* data, size_t count) override;

    // All bytes of the buffer not yet handed out, refilling it first when none are left.
    // A length of 0 is the end of the stream (or a read error, which sets the error flag).
    void read_chunk(const uint8_t** data, size_t* length);
    std::span<const uint8_t> next_chunk() override;

    // Read mode: the stream's length; write mode: the bytes written so far; closed: 0.
    uint64_t total_size() const;
    // Read mode only: back to the stream's first byte. ERR_READ when the refill fails.
    [[nodiscard]] int rewind();

    // The header goes first, once: ERR_BAD_DATA otherwise. The datetime is the source's last-write
    // time. Starts the checksum over everything from the header on.
    [[nodiscard]] int write_header(const std::string& name, const char* method, const CompressStream& source);
    // The same with the size and time given, for sources that are not files.
    [[nodiscard]] int write_header(const std::string& name, const char* method, uint64_t size,
                                   Timestamp datetime);

    // Reads and verifies the header at the stream's start: the checksum over the whole stream
    // must match (ERR_CHECKSUM) before anything else is read; ERR_BAD_DATA for a header that is missing
    // its checksum or read away from the start. Leaves the stream at the payload.
    [[nodiscard]] int read_header(CompressHeader& header, ProgressCallback callback);
    [[nodiscard]] int read_header(CompressHeader& header, const ProgressSink& events);

    // Flushes, puts the checksum in place, closes an owned file or leaves a borrowed write
    // stream's file just after the stream's bytes. Returns 0, or 1 with the first read or write error's code.
    [[nodiscard]] int close();

    // An owned write stream is flushed to the disk before it is closed.
    void sync_on_close() { sync_ = true; }

    bool is_open() const { return mode_ != Mode::Closed; }
    bool has_error() const { return error_ != 0; }
    int handle() const { return fd_; }

private:
    enum class Mode { Closed, Read, Write };

    [[nodiscard]] int start_write(int fd, bool owns, uint64_t base, size_t capacity = MAX_CAPACITY);
    [[nodiscard]] int start_read(int fd, bool owns, uint64_t base, uint64_t size,
                                 size_t capacity = MAX_CAPACITY);
    void flush_buffer();
    [[nodiscard]] int finish_checksum();
    [[nodiscard]] int verify_checksum(const std::string& digest, size_t checksum_at,
                                      const ProgressSink& events);
    void set_error(int code);
    void release();

    int fd_ = -1;
    std::string* memory_ = nullptr;  // write: the bytes written go here instead of fd_
    bool owns_handle_ = true;
    uint64_t base_ = 0;
    uint64_t total_ = 0;      // read: the stream's length; write: bytes written to the file
    size_t position_ = 0;     // next byte of the buffer
    uint64_t consumed_ = 0;   // read: bytes of the stream before the buffer's contents
    uint64_t remaining_ = 0;  // read: bytes not yet read from the file
    size_t capacity_ = 0;
    size_t fill_ = 0;  // read: valid bytes in the buffer
    std::unique_ptr<uint8_t[]> buffer_;
    bool checksum_ = false;
    bool sync_ = false;
    int error_ = 0;
    // read: the file's modification time, when the stream opened it by name (its look at the
    // file gave it; a header written from the stream needs no second one).
    bool mtime_known_ = false;
    uint64_t mtime_ = 0;
    Sha1Context sha_{};
    Mode mode_ = Mode::Closed;
};
