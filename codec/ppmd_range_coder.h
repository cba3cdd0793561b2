// The carry-less range coder of PPMd: 32-bit low and range, a byte goes out whenever the
// top byte of the interval is settled or the range falls below 2^15.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

namespace ppmd {

// Hands out the next chunk of input; 0 means the input has ended.
using ReadChunk = std::function<size_t(const uint8_t** data)>;
// Takes a run of output bytes.
using WriteBytes = std::function<void(const uint8_t* data, size_t count)>;

inline constexpr uint32_t kTop = 1u << 24;
inline constexpr uint32_t kBot = 1u << 15;

class RangeEncoder {
public:
    explicit RangeEncoder(const WriteBytes& sink) : sink_(sink) {}
    ~RangeEncoder() { flush_buffer(); }

    void encode(uint32_t start, uint32_t size, uint32_t total) {
        range_ /= total;
        low_ += start * range_;
        range_ *= size;
        normalize();
    }
    void encode_bit_0(uint32_t size0, unsigned bits) {
        range_ = (range_ >> bits) * size0;
        normalize();
    }
    void encode_bit_1(uint32_t size0, unsigned bits) {
        range_ >>= bits;
        low_ += size0 * range_;
        range_ *= (1u << bits) - size0;
        normalize();
    }
    // The bytes coded so far, handed to the sink or not.
    uint64_t produced() const { return flushed_ + used_; }
    // Writes the four bytes of low and hands everything to the sink.
    void finish() {
        for (int i = 0; i < 4; ++i, low_ <<= 8) put(static_cast<uint8_t>(low_ >> 24));
        flush_buffer();
    }

private:
    void normalize() {
        while ((low_ ^ (low_ + range_)) < kTop ||
               (range_ < kBot && ((range_ = (0 - low_) & (kBot - 1)), true))) {
            put(static_cast<uint8_t>(low_ >> 24));
            range_ <<= 8;
            low_ <<= 8;
        }
    }
    void put(uint8_t b) {
        buf_[used_++] = b;
        if (used_ == sizeof buf_) flush_buffer();
    }
    void flush_buffer() {
        if (used_) sink_(buf_, used_);
        flushed_ += used_;
        used_ = 0;
    }

    const WriteBytes& sink_;
    uint32_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    size_t used_ = 0;
    uint64_t flushed_ = 0;
    uint8_t buf_[1 << 16];
};

class RangeDecoder {
public:
    explicit RangeDecoder(const ReadChunk& source) : source_(source) {
        for (int i = 0; i < 4; ++i) code_ = (code_ << 8) | next_byte();
    }

    // The count of the next symbol on a scale of `total`; false when the stream cannot
    // hold a valid one (a damaged stream), so no caller divides by zero or reads on.
    bool threshold(uint32_t total, uint32_t* count) {
        if (range_ < total) return false;
        range_ /= total;
        *count = code_ / range_;
        return *count < total;
    }
    uint32_t bit_threshold(unsigned bits) {
        range_ >>= bits;
        return code_ / range_;
    }
    void decode(uint32_t start, uint32_t size) {
        start *= range_;
        low_ += start;
        code_ -= start;
        range_ *= size;
        while ((low_ ^ (low_ + range_)) < kTop ||
               (range_ < kBot && ((range_ = (0 - low_) & (kBot - 1)), true))) {
            code_ = (code_ << 8) | next_byte();
            range_ <<= 8;
            low_ <<= 8;
        }
    }
    // True once the decoder wanted bytes past the end of its input.
    bool overrun() const { return overrun_; }

private:
    uint8_t next_byte() {
        if (pos_ == end_ && !refill()) return 0;
        return *pos_++;
    }
    bool refill() {
        const uint8_t* data = nullptr;
        size_t n = overrun_ ? 0 : source_(&data);
        if (n == 0) {
            overrun_ = true;
            return false;
        }
        pos_ = data;
        end_ = data + n;
        return true;
    }

    const ReadChunk& source_;
    const uint8_t* pos_ = nullptr;
    const uint8_t* end_ = nullptr;
    bool overrun_ = false;
    uint32_t low_ = 0;
    uint32_t range_ = 0xFFFFFFFF;
    uint32_t code_ = 0;
};

}  // namespace ppmd
