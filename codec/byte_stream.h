// The byte streams the compression methods read from and write to. The compressed-file
// stream implements both; memory buffers serve tests, benchmarks and in-memory documents.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <vector>

// Hands out the source in chunks; an empty chunk is the end of the source.
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual std::span<const uint8_t> next_chunk() = 0;
};

// Takes the method's output. Write failures are the sink's own business (its error flag).
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual void write(const uint8_t* data, size_t count) = 0;
};

// A source over bytes the caller keeps alive; chunk_size 0 hands everything out at once.
class MemorySource : public ByteSource {
public:
    explicit MemorySource(std::span<const uint8_t> bytes, size_t chunk_size = 0);
    explicit MemorySource(const std::string& bytes, size_t chunk_size = 0);
    std::span<const uint8_t> next_chunk() override;

private:
    std::span<const uint8_t> rest_;
    size_t chunk_size_;
};

class VectorSink : public ByteSink {
public:
    void write(const uint8_t* data, size_t count) override;
    std::vector<uint8_t> bytes;
};

// Called with the bytes a method has consumed (encoder) or produced (decoder) so far;
// false asks the method to stop. An empty report is never called.
using PositionReport = std::function<bool(uint64_t bytes_done)>;

// How a method's run ended. Truncated: the input ended where the format needs more.
// Outgrown: the encoder stopped because its output passed the caller's limit.
enum class LzStatus { Completed, Cancelled, Truncated, Outgrown };

// Reads a source byte by byte without a virtual call per byte.
class ByteReader {
public:
    explicit ByteReader(ByteSource& source) : source_(source) {}
    // The next byte, or -1 at the end of the source.
    int get() {
        if (pos_ == end_ && !refill()) return -1;
        return *pos_++;
    }

private:
    bool refill();
    ByteSource& source_;
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool ended_ = false;
};

// Collects output bytes and passes them to a sink in large blocks.
class ByteWriter {
public:
    explicit ByteWriter(ByteSink& sink) : sink_(sink) {}
    ~ByteWriter() { flush(); }
    ByteWriter(const ByteWriter&) = delete;
    ByteWriter& operator=(const ByteWriter&) = delete;
    void put(uint8_t byte) {
        if (fill_ == sizeof buffer_) flush();
        buffer_[fill_++] = byte;
    }
    void flush();

private:
    ByteSink& sink_;
    size_t fill_ = 0;
    uint8_t buffer_[65536];
};

// Sends the position report at every multiple of `interval` bytes, when the run is large
// enough to deserve one.
class PositionTicker {
public:
    PositionTicker(const PositionReport& report, uint64_t run_size, uint64_t interval);
    // False when the report asks the run to stop.
    [[nodiscard]] bool advance(uint64_t count) {
        done_ += count;
        return done_ < next_ || tick();
    }
    uint64_t done() const { return done_; }

private:
    bool tick();
    const PositionReport& report_;
    uint64_t interval_;
    uint64_t done_ = 0;
    uint64_t next_;
};
