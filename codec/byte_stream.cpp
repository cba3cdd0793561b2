/*
 * Holds the out-of-line parts of the streams: cutting a memory buffer into chunks, appending to a
 * vector, refilling the byte reader, flushing the writer and pacing position reports.
 */
#include "codec/byte_stream.h"

#include <algorithm>
#include <limits>

MemorySource::MemorySource(std::span<const uint8_t> bytes, size_t chunk_size)
    : rest_(bytes), chunk_size_(chunk_size) {}

MemorySource::MemorySource(const std::string& bytes, size_t chunk_size)
    : MemorySource(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
                   chunk_size) {}

std::span<const uint8_t> MemorySource::next_chunk() {
    // chunk_size 0 hands out all that is left. Once rest_ is empty, the chunk is empty, which
    // readers take as the end.
    size_t n = chunk_size_ == 0 ? rest_.size() : std::min(chunk_size_, rest_.size());
    std::span<const uint8_t> chunk = rest_.first(n);
    rest_ = rest_.subspan(n);
    return chunk;
}

void VectorSink::write(const uint8_t* data, size_t count) {
    bytes.insert(bytes.end(), data, data + count);
}

// Returns true on the first chunk it gets. pos_ and end_ then cover exactly that chunk, which
// get() reads until it runs out.
bool ByteReader::refill() {
    // Once a source has said "end", it is not asked again.
    while (!ended_) {
        std::span<const uint8_t> chunk = source_.next_chunk();
        if (chunk.empty()) {
            ended_ = true;
            break;
        }
        pos_ = chunk.data();
        end_ = pos_ + chunk.size();
        return true;
    }
    return false;
}

void ByteWriter::flush() {
    if (fill_ == 0) return;
    sink_.write(buffer_, fill_);
    fill_ = 0;
}

PositionTicker::PositionTicker(const PositionReport& report, uint64_t run_size, uint64_t interval)
    : report_(report), interval_(interval) {
    // Small runs finish before anyone notices; they send nothing.
    bool reporting = report_ && run_size >= 1048576 && interval_ > 0;
    // Without reporting, next_ is the largest value, so advance never calls tick.
    next_ = reporting ? interval_ : std::numeric_limits<uint64_t>::max();
}

bool PositionTicker::tick() {
    while (next_ <= done_) next_ += interval_;
    return report_(done_);
}
