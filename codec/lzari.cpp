/*
 * Compresses and expands byte streams with LZSS matching followed by arithmetic coding. The
 * encoder slides a 4096-byte ring through the match tree and codes each step either as a literal
 * or as a length symbol followed by a distance; literals and lengths share one adaptive Model,
 * while distances use its fixed position table. Encoder narrows an interval and emits bits through
 * BitWriter; Decoder repeats the same narrowing on a value read by BitReader, so both sides must
 * update the Model in the same order. RunState is built on the heap for each call, so no state
 * carries between runs.
 */
#include "codec/lzari.h"

#include "codec/lz_tree.h"

#include <algorithm>
#include <memory>

namespace {

constexpr int N = lz::kWindow;
constexpr int F = 16;
constexpr int kThreshold = 3;                   // matches longer than this are coded as matches
// Symbols 0 to 255 are literals and a length L from 4 to 16 is symbol 252 + L, so 4 is 256, 16 is
// 268, and there are 269 in all.
constexpr int kSymbols = 256 - kThreshold + F;  // 256 literals, then lengths 4 .. 16
constexpr int kPrecision = 15;
constexpr uint32_t Q1 = 1u << kPrecision;
constexpr uint32_t Q2 = 2 * Q1;
constexpr uint32_t Q3 = 3 * Q1;
constexpr uint32_t Q4 = 4 * Q1;
// Keeping the total below Q1 gives every symbol a nonzero width, because a renormalised interval
// is always wider than Q1.
constexpr uint32_t kMaxTotal = Q1 - 1;  // the symbol counts are halved at this total
constexpr uint64_t kReportInterval = 65536;

using Tree = lz::MatchTree<F, lz::TieBreak::PreferNearer>;

int length_symbol(int length) {
    return 255 - kThreshold + length;
}

// The adaptive symbol model: symbols sorted by falling frequency, with the cumulative
// counts, and the fixed model of the 4096 distances.
struct Model {
    int char_to_sym[kSymbols];
    int sym_to_char[kSymbols + 1];
    uint32_t sym_freq[kSymbols + 1];
    uint32_t sym_cum[kSymbols + 1];
    uint32_t position_cum[N + 1];

    Model() {
        // sym_cum[s] sums the frequencies of the slots above s, so slot s covers [sym_cum[s],
        // sym_cum[s - 1]) and sym_cum[0] is the total, 269 at the start.
        sym_cum[kSymbols] = 0;
        for (int sym = kSymbols; sym >= 1; --sym) {
            int ch = sym - 1;
            char_to_sym[ch] = sym;
            sym_to_char[sym] = ch;
            sym_freq[sym] = 1;
            sym_cum[sym - 1] = sym_cum[sym] + sym_freq[sym];
        }
        sym_to_char[0] = 0;
        sym_freq[0] = 0;  // sentinel: differs from every real frequency
        position_cum[N] = 0;
        // Distance p gets width 10000 / (p + 201), which falls with p; the smallest, for p = 4095,
        // is 10000 / 4296 = 2, so every distance stays codable.
        for (int i = N; i >= 1; --i) position_cum[i - 1] = position_cum[i] + 10000 / (i + 200);
    }

    void update(int sym) {
        if (sym_cum[0] >= kMaxTotal) halve();
        int i = sym;
        while (sym_freq[i] == sym_freq[i - 1]) --i;
        // Moving the character to the first slot of its run of equal counts keeps frequencies
        // non-increasing with slot index once it is incremented.
        if (i < sym) {
            int ch_i = sym_to_char[i];
            int ch_sym = sym_to_char[sym];
            sym_to_char[i] = ch_sym;
            sym_to_char[sym] = ch_i;
            char_to_sym[ch_i] = sym;
            char_to_sym[ch_sym] = i;
        }
        // The frequency stays with the slot, which is consistent because both swapped slots held
        // equal counts.
        ++sym_freq[i];
        while (--i >= 0) ++sym_cum[i];
    }

    // The symbol whose cumulative range holds x: sym_cum[sym] <= x < sym_cum[sym - 1].
    int find_symbol(uint32_t x) const {
        // sym_cum falls as the index rises, so the search finds the smallest slot with
        // sym_cum[slot] <= x.
        int lo = 1, hi = kSymbols;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (sym_cum[mid] > x)
                lo = mid + 1;
            else
                hi = mid;
        }
        return lo;
    }

    // The position whose range holds x: position_cum[p + 1] <= x < position_cum[p].
    int find_position(uint32_t x) const {
        int lo = 1, hi = N;
        while (lo < hi) {
            int mid = (lo + hi) / 2;
            if (position_cum[mid] > x)
                lo = mid + 1;
            else
                hi = mid;
        }
        // The search finds the smallest lo with position_cum[lo] <= x; the position is the one
        // just before it.
        return lo - 1;
    }

private:
    void halve() {
        uint32_t c = 0;
        for (int i = kSymbols; i > 0; --i) {
            sym_cum[i] = c;
            // Rounding up keeps every frequency at least 1 and keeps their order.
            sym_freq[i] = (sym_freq[i] + 1) >> 1;
            c += sym_freq[i];
        }
        sym_cum[0] = c;
    }
};

class BitWriter {
public:
    explicit BitWriter(ByteSink& sink) : out_(sink) {}
    void put(bool bit) {
        // Bits fill each byte from the most significant end.
        if (bit) byte_ |= mask_;
        mask_ >>= 1;
        if (mask_ == 0) {
            out_.put(byte_);
            byte_ = 0;
            mask_ = 128;
        }
    }
    // Writes the partial byte with its remaining low bits zero.
    void finish() {
        // A byte is written only when it holds at least one bit.
        if (mask_ != 128) out_.put(byte_);
        out_.flush();
    }

private:
    ByteWriter out_;
    uint8_t byte_ = 0;
    uint8_t mask_ = 128;
};

// The coder looks ahead of the last symbol, so a stream's end is read as zero bits. A
// well-formed stream never needs more than a few such bytes; a stream that needs many more
// is damaged, and would otherwise produce any size asked of it from nothing.
constexpr int kMaxBytesPastEnd = 8;

class BitReader {
public:
    explicit BitReader(ByteSource& source) : in_(source) {}
    unsigned get() {
        mask_ >>= 1;
        if (mask_ == 0) {
            int c = in_.get();
            // Each byte requested past the end counts toward overrun and reads as zero.
            if (c < 0) ++past_end_;
            byte_ = c < 0 ? 0 : static_cast<uint8_t>(c);
            mask_ = 128;
        }
        return (byte_ & mask_) != 0;
    }
    bool overrun() const { return past_end_ > kMaxBytesPastEnd; }

private:
    ByteReader in_;
    uint8_t byte_ = 0;
    // Starting at 0 makes the first get fetch a byte.
    unsigned mask_ = 0;
    int past_end_ = 0;
};

class Encoder {
public:
    Encoder(ByteSink& sink, Model& model) : bits_(sink), model_(model) {}

    void encode_char(int ch) {
        int sym = model_.char_to_sym[ch];
        // The model is updated only after coding, so the decoder, which updates after decoding,
        // sees the same counts.
        narrow(model_.sym_cum[sym - 1], model_.sym_cum[sym], model_.sym_cum[0]);
        model_.update(sym);
    }

    void encode_position(int position) {
        narrow(model_.position_cum[position], model_.position_cum[position + 1], model_.position_cum[0]);
    }

    void finish() {
        // One more pending bit and a bit naming the quarter that low lies in are enough for the
        // decoder to place its value; anything after reads as zeros.
        ++pending_;
        output(low_ >= Q1);
        bits_.finish();
    }

private:
    // Narrows [low, high) to the range [cum_low, cum_high) of total and renormalises.
    void narrow(uint32_t cum_high, uint32_t cum_low, uint32_t total) {
        uint64_t range = high_ - low_;
        // range is at most Q4 = 2^17 and counts at most Q1 = 2^15, so the product can reach 2^32
        // and needs 64 bits.
        high_ = low_ + static_cast<uint32_t>(range * cum_high / total);
        low_ = low_ + static_cast<uint32_t>(range * cum_low / total);
        for (;;) {
            // Whole lower or upper half: its bit is settled. Middle half: the bit waits as pending
            // until the next settled bit, whose complement it is.
            if (high_ <= Q2) {
                output(false);
            } else if (low_ >= Q2) {
                output(true);
                low_ -= Q2;
                high_ -= Q2;
            } else if (low_ >= Q1 && high_ <= Q3) {
                ++pending_;
                low_ -= Q1;
                high_ -= Q1;
            } else {
                break;
            }
            // Doubling scales the interval back up after each settled bit.
            low_ += low_;
            high_ += high_;
        }
    }

    // One bit, then the pending bits as its complement.
    void output(bool bit) {
        bits_.put(bit);
        for (; pending_ > 0; --pending_) bits_.put(!bit);
    }

    BitWriter bits_;
    Model& model_;
    uint32_t low_ = 0;
    uint32_t high_ = Q4;
    uint64_t pending_ = 0;
};

class Decoder {
public:
    Decoder(ByteSource& source, Model& model) : bits_(source), model_(model) {
        // Fills value with the first 17 bits, the width of Q4.
        for (int i = 0; i < kPrecision + 2; ++i) value_ = 2 * value_ + bits_.get();
    }

    int decode_char() {
        int sym = model_.find_symbol(target(model_.sym_cum[0]));
        narrow(model_.sym_cum[sym - 1], model_.sym_cum[sym], model_.sym_cum[0]);
        int ch = model_.sym_to_char[sym];
        model_.update(sym);
        return ch;
    }

    int decode_position() {
        int position = model_.find_position(target(model_.position_cum[0]));
        narrow(model_.position_cum[position], model_.position_cum[position + 1], model_.position_cum[0]);
        return position;
    }

    bool overrun() const { return bits_.overrun(); }

private:
    // Where the value lies within the interval, scaled to the model's total. The value
    // always lies in [low, high), whatever bits the stream holds.
    uint32_t target(uint32_t total) const {
        uint64_t range = high_ - low_;
        // With low 0, high Q4, value 65536 and total 269: (65537 * 269 - 1) / 131072 = 134.
        return static_cast<uint32_t>(((uint64_t{value_} - low_ + 1) * total - 1) / range);
    }

    void narrow(uint32_t cum_high, uint32_t cum_low, uint32_t total) {
        uint64_t range = high_ - low_;
        high_ = low_ + static_cast<uint32_t>(range * cum_high / total);
        low_ = low_ + static_cast<uint32_t>(range * cum_low / total);
        for (;;) {
            if (low_ >= Q2) {
                value_ -= Q2;
                low_ -= Q2;
                high_ -= Q2;
            } else if (low_ >= Q1 && high_ <= Q3) {
                value_ -= Q1;
                low_ -= Q1;
                high_ -= Q1;
            } else if (high_ > Q2) {
                // When high is at most Q2 no branch matches, and the interval doubles with nothing
                // subtracted, as the encoder does when it writes 0.
                break;
            }
            low_ += low_;
            high_ += high_;
            // Each doubling shifts the next stream bit into value.
            value_ = 2 * value_ + bits_.get();
        }
    }

    BitReader bits_;
    Model& model_;
    uint32_t low_ = 0;
    uint32_t high_ = Q4;
    uint32_t value_ = 0;
};

// The match finder and the model, built fresh for every run.
struct RunState {
    // The tree's arrays are large, which is why a RunState is only ever created through
    // make_unique.
    Tree tree;
    Model model;
};

}  // namespace

LzStatus lzari_encode(ByteSource& source, ByteSink& sink, uint64_t source_size,
                      const PositionReport& report) {
    auto state = std::make_unique<RunState>();
    Tree& tree = state->tree;
    ByteReader in(source);
    Encoder coder(sink, state->model);
    PositionTicker ticker(report, source_size, kReportInterval);

    int s = 0;
    // The first lookahead fills the last F ring positions, while the zero-filled bytes before them
    // act as earlier history.
    int r = N - F;
    int len = 0;
    for (int c; len < F && (c = in.get()) >= 0; ++len) tree.text[r + len] = static_cast<uint8_t>(c);
    if (len > 0) tree.insert(r);
    while (len > 0) {
        // Near the end, a match can be no longer than the bytes left in the lookahead.
        int length = std::min(tree.match_length, len);
        if (length <= kThreshold) {
            length = 1;
            coder.encode_char(tree.text[r]);
        } else {
            coder.encode_char(length_symbol(length));
            // Distances 1 to 4095 are coded as positions 0 to 4094.
            coder.encode_position(tree.match_distance - 1);
        }
        int i = 0;
        // Each coded byte drops the oldest string, writes a new byte in its place and inserts the
        // string now at r.
        for (int c; i < length && (c = in.get()) >= 0; ++i) {
            tree.remove(s);
            tree.store(s, static_cast<uint8_t>(c));
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            tree.insert(r);
        }
        // Once the source has ended, the lookahead only shrinks, and nothing is inserted when it
        // is empty.
        for (; i < length; ++i) {
            tree.remove(s);
            s = (s + 1) & (N - 1);
            r = (r + 1) & (N - 1);
            if (--len) tree.insert(r);
        }
        if (!ticker.advance(static_cast<uint64_t>(length))) return LzStatus::Cancelled;
    }
    coder.finish();
    return LzStatus::Completed;
}

LzStatus lzari_decode(ByteSource& source, ByteSink& sink, uint64_t size, const PositionReport& report) {
    auto state = std::make_unique<RunState>();
    // The tree's zero-filled text doubles as the window, so a distance reaching before the first
    // output reads zeros.
    uint8_t* window = state->tree.text;  // zero-filled; only the ring part is used
    ByteWriter out(sink);
    PositionTicker ticker(report, size, kReportInterval);
    // A zero size returns before the Decoder is built, so no input is read.
    if (size == 0) return LzStatus::Completed;
    Decoder coder(source, state->model);

    int r = N - F;
    uint64_t produced = 0;
    while (produced < size) {
        int c = coder.decode_char();
        uint64_t count = 1;
        if (c < 256) {
            out.put(static_cast<uint8_t>(c));
            window[r] = static_cast<uint8_t>(c);
            r = (r + 1) & (N - 1);
        } else {
            // The decoded position is distance - 1, so from lies distance bytes behind r.
            int from = (r - coder.decode_position() - 1) & (N - 1);
            // Symbol 256 gives 4 bytes; the count is cut to what size still allows, so output
            // never exceeds size.
            count = std::min<uint64_t>(c - (255 - kThreshold), size - produced);
            for (uint64_t k = 0; k < count; ++k) {
                // One byte at a time, so an overlapping match repeats bytes it has just written.
                uint8_t byte = window[(from + static_cast<int>(k)) & (N - 1)];
                out.put(byte);
                window[r] = byte;
                r = (r + 1) & (N - 1);
            }
        }
        // Checked after every symbol, so a damaged stream stops before producing size bytes out of
        // padding.
        if (coder.overrun()) return LzStatus::Truncated;
        produced += count;
        if (!ticker.advance(count)) return LzStatus::Cancelled;
    }
    return LzStatus::Completed;
}
