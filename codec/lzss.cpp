#include "codec/lzss.h"

#include "codec/lz_tree.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int N = lz::kWindow;
constexpr int F = 33;
constexpr int kThreshold = 2;  // matches longer than this are coded as matches
constexpr uint64_t kReportInterval = 1048576;

using Tree = lz::MatchTree<F, lz::TieBreak::KeepFirst>;

// Packs 9-bit codes most significant bit first; only whole bytes ever leave it.
class CodeWriter {
public:
    explicit CodeWriter(ByteSink& sink) : out_(sink) {}
    void put(unsigned code) {
        bits_ = (bits_ << 9) | (code & 0x1FF);
        count_ += 9;
        while (count_ >= 8) {
            count_ -= 8;
            out_.put(static_cast<uint8_t>(bits_ >> count_));
        }
    }
    // The closing all-zero code pushes the last partial byte out; its own bits are dropped.
    void finish() {
        put(0);
        out_.flush();
    }

private:
    ByteWriter out_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

class CodeReader {
public:
    explicit CodeReader(ByteSource& source) : in_(source) {}
    // The next 9-bit code, or -1 when the stream ends inside it.
    int get() {
        while (count_ < 9) {
            int byte = in_.get();
            if (byte < 0) return -1;
            bits_ = (bits_ << 8) | static_cast<uint32_t>(byte);
            count_ += 8;
        }
        count_ -= 9;
        return static_cast<int>((bits_ >> count_) & 0x1FF);
    }

private:
    ByteReader in_;
    uint32_t bits_ = 0;
    int count_ = 0;
};

void put_match(CodeWriter& codes, int length, int distance) {
    unsigned offset = static_cast<unsigned>(distance - 1);  // 0 .. 4094, 12 bits
    codes.put(0x100 | static_cast<unsigned>(length - 2) << 3 | offset >> 9);
    codes.put(offset & 0x1FF);
}

}  // namespace

LzStatus lzss_encode(ByteSource& source, ByteSink& sink, uint64_t source_size, const PositionReport& report) {
    auto tree = std::make_unique<Tree>();
    ByteReader in(source);
    CodeWriter codes(sink);
    PositionTicker ticker(report, source_size, kReportInterval);

    int s = 0;
    int r = N - F;
    int len = 0;
    for (int c; len < F && (c = in.get()) >= 0; ++len) tree->text[r + len] = static_cast<uint8_t>(c);
    if (len > 0) tree->insert(r);
    while (len > 0) {
        int length = std::min(tree->match_length, len);
        if (length <= kThreshold) {
            length = 1;
            codes.put(tree->text[r]);
        } else {
            put_match(codes, length, tree->match_distance);
        }
        int i = 0;
        for (int c; i < length && (c = in.get()) >= 0; ++i) {
            tree->remove(s);
            tree->store(s, static_cast<uint8_t>(c));
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            tree->insert(r);
        }
        // The source has ended: the lookahead drains.
        for (; i < length; ++i) {
            tree->remove(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) tree->insert(r);
        }
        if (!ticker.advance(static_cast<uint64_t>(length))) return LzStatus::Cancelled;
    }
    codes.finish();
    return LzStatus::Completed;
}

LzStatus lzss_decode(ByteSource& source, ByteSink& sink, uint64_t size, const PositionReport& report) {
    // Zero-filled, so a crafted stream that reaches back before the start reads zeros.
    auto window = std::make_unique<uint8_t[]>(N);
    CodeReader codes(source);
    ByteWriter out(sink);
    PositionTicker ticker(report, size, kReportInterval);

    int r = N - F;
    uint64_t produced = 0;
    while (produced < size) {
        int first = codes.get();
        if (first < 0) return LzStatus::Truncated;
        uint64_t count = 1;
        if (first < 256) {
            out.put(static_cast<uint8_t>(first));
            window[r] = static_cast<uint8_t>(first);
            r = (r + 1) & (N - 1);
        } else {
            int second = codes.get();
            if (second < 0) return LzStatus::Truncated;
            count = std::min<uint64_t>(((first >> 3) & 0x1F) + 2, size - produced);
            int from = (r - ((first & 7) * 512 + second) - 1) & (N - 1);
            // One byte at a time: an overlapping match repeats what it has just written.
            for (uint64_t k = 0; k < count; ++k) {
                uint8_t byte = window[(from + static_cast<int>(k)) & (N - 1)];
                out.put(byte);
                window[r] = byte;
                r = (r + 1) & (N - 1);
            }
        }
        produced += count;
        if (!ticker.advance(count)) return LzStatus::Cancelled;
    }
    return LzStatus::Completed;
}
