#include "codec/ppmd_model.h"

#include <algorithm>
#include <cstring>
#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace ppmd {
namespace {

constexpr unsigned kMaxFreq = 124;
constexpr unsigned kPeriodBits = 7;
constexpr uint16_t kInitBinEsc[8] = {0x3CDD, 0x1F3F, 0x59BF, 0x48F3, 0x64A1, 0x5ABC, 0x6632, 0x6051};

struct ClassTables {
    uint8_t ns2indx[260];    // symbol count - 1 -> frequency class
    uint8_t freq2indx[256];  // binary symbol frequency -> row of the probability table
    uint8_t ns2bsindx[256];  // suffix symbol count - 1 -> column offset
};

constexpr ClassTables make_class_tables() {
    ClassTables t{};
    unsigned i = 0;
    for (; i < 5; ++i) t.ns2indx[i] = static_cast<uint8_t>(i);
    for (unsigned m = i, k = 1; i < 260; ++i) {
        t.ns2indx[i] = static_cast<uint8_t>(m);
        if (--k == 0) k = (++m) - 4;
    }
    // A frequency of 0 cannot occur; it maps to the first row rather than out of range.
    t.freq2indx[0] = 0;
    for (unsigned f = 1; f < 256; ++f) t.freq2indx[f] = t.ns2indx[f - 1];
    t.ns2bsindx[0] = 0;
    t.ns2bsindx[1] = 2;
    for (unsigned n = 2; n < 11; ++n) t.ns2bsindx[n] = 4;
    for (unsigned n = 11; n < 256; ++n) t.ns2bsindx[n] = 6;
    return t;
}

constexpr ClassTables kClass = make_class_tables();

// Contexts with fewer states are scanned one state at a time: most contexts of text.
constexpr unsigned kWideContext = 16;

// The index of the state holding `sym` among the n states at p, n when none does (always
// for the end marker, -1). Symbols of a context differ, so the first match is the one.
inline unsigned find_state(const uint8_t* p, unsigned n, int sym) {
    unsigned i = 0;
#ifdef __SSE2__
    if (n >= kWideContext && sym >= 0) {
        // Eight states (48 bytes) a round: compare every byte, keep the symbol bytes' bits.
        constexpr uint64_t kSymbolBits = 0x041041041041ull;
        const __m128i want = _mm_set1_epi8(static_cast<char>(sym));
        for (; i + 8 <= n; i += 8, p += 8 * 6) {
            const auto* v = reinterpret_cast<const __m128i*>(p);
            uint64_t eq =
                uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v), want)))) |
                uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 1), want)))) << 16 |
                uint64_t(unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_loadu_si128(v + 2), want)))) << 32;
            eq &= kSymbolBits;
            if (eq) return i + unsigned(__builtin_ctzll(eq)) / 6;
        }
    }
#endif
    for (; i < n; ++i, p += 6)
        if (p[0] == sym) return i;
    return n;
}

// The summed frequencies of n states at p whose symbols the mask lets through (all of
// them without a mask); four states a round, since this runs over up to 256 states for
// every byte that escapes to order 0.
template <bool kMasked>
uint32_t freq_sum(const uint8_t* p, unsigned n, const uint8_t* mask) {
    auto freq = [mask](const uint8_t* st) -> uint32_t { return kMasked ? st[1] & mask[st[0]] : st[1]; };
    uint32_t sum0 = 0, sum1 = 0;
    for (; n >= 4; n -= 4, p += 4 * 6) {
        sum0 += freq(p);
        sum1 += freq(p + 6);
        sum0 += freq(p + 12);
        sum1 += freq(p + 18);
    }
    for (; n; --n, p += 6) sum0 += freq(p);
    return sum0 + sum1;
}

// The summed frequencies of the eight states (48 bytes) at p: with SSE2 the frequency
// bytes are picked out by a mask and added up by SAD.
inline uint32_t freq_of_eight(const uint8_t* p) {
#ifdef __SSE2__
    // A state's frequency is its byte 1: bytes 1, 7, 13 | 19, 25, 31 | 37, 43 of 48.
    const __m128i m0 = _mm_setr_epi8(0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0);
    const __m128i m1 = _mm_setr_epi8(0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1);
    const __m128i m2 = _mm_setr_epi8(0, 0, 0, 0, 0, -1, 0, 0, 0, 0, 0, -1, 0, 0, 0, 0);
    const auto* v = reinterpret_cast<const __m128i*>(p);
    const __m128i f = _mm_or_si128(
        _mm_or_si128(_mm_and_si128(_mm_loadu_si128(v), m0), _mm_and_si128(_mm_loadu_si128(v + 1), m1)),
        _mm_and_si128(_mm_loadu_si128(v + 2), m2));
    const __m128i sums = _mm_sad_epu8(f, _mm_setzero_si128());
    return uint32_t(_mm_cvtsi128_si32(sums)) + uint32_t(_mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums)));
#else
    return freq_sum<false>(p, 8, nullptr);
#endif
}

// The summed frequencies of the first n states at p.
inline uint32_t freq_prefix(const uint8_t* p, unsigned n) {
    uint32_t sum = 0;
    for (; n >= 8; n -= 8, p += 8 * 6) sum += freq_of_eight(p);
    for (; n; --n, p += 6) sum += p[1];
    return sum;
}

// The index of the state holding `sym` among the n states at p (n when none does), and in
// *before the summed frequencies of the states before it.
template <bool kMasked>
unsigned scan_states(const uint8_t* p, unsigned n, int sym, const uint8_t* mask, uint32_t* before) {
    if (n >= kWideContext) {
        const unsigned k = find_state(p, n, sym);
        *before = freq_sum<kMasked>(p, k, mask);
        return k;
    }
    uint32_t sum = 0;
    unsigned k = 0;
    for (; k < n && p[0] != sym; ++k, p += 6) sum += kMasked ? p[1] & mask[p[0]] : p[1];
    *before = sum;
    return k;
}

}  // namespace

void Model::start(unsigned max_order, const Profile& profile) {
    max_order_ = std::clamp(max_order, 2u, kMaxOrder);
    profile_ = &profile;
    init_esc_ = 0;
    restarts_ = 0;
    restart();
    dummy_see_ = See{0, kPeriodBits, 64};
}

void Model::restart() {
    const Nodes h = nodes();
    mem_.reset();
    order_fall_ = max_order_;
    run_length_ = init_rl_ = -static_cast<int32_t>(std::min(max_order_, 12u)) - 1;
    prev_success_ = 0;

    Ref root = mem_.alloc_context();
    min_context_ = max_context_ = root_ = root;
    h.set_suffix(root, 0);
    h.set_num_stats(root, 255);
    h.set_flags(root, 0);
    h.set_summ_freq(root, 256 + 1);
    found_state_ = mem_.alloc_units(kNumIndexes - 1);
    h.set_stats(root, found_state_);
    for (unsigned i = 0; i < 256; ++i) {
        Ref s = found_state_ + i * kStateSize;
        h.set_symbol(s, i);
        h.set_freq(s, 1);
        h.set_successor(s, 0);
    }
    index_root();

    const uint32_t scale = 1u << profile_->bin_bits;
    for (unsigned i = 0, m = 0; m < 25; ++m) {
        while (kClass.ns2indx[i] == m) ++i;
        for (unsigned k = 0; k < 8; ++k) {
            auto v = static_cast<uint16_t>(scale - kInitBinEsc[k] / (i + 1));
            for (unsigned r = 0; r < 64; r += 8) bin_summ_[m][k + r] = v;
        }
    }
    for (unsigned i = 0, m = 0; m < 24; ++m) {
        while (kClass.ns2indx[i + 3] == m + 3) ++i;
        for (auto& see : see_[m])
            see = See{static_cast<uint16_t>((2 * i + 5) << (kPeriodBits - 4)), kPeriodBits - 4, 7};
    }
}

// The only restoration method: the whole model starts again. (Refreshing the current
// branch first, as the published coder does, changes nothing that survives the restart.)
void Model::restart_when_full() {
    ++restarts_;
    restart();
}

uint16_t& Model::bin_prob() {
    const Nodes h = nodes();
    Ref c = min_context_;
    unsigned row = kClass.freq2indx[h.freq(one_state(c))];
    unsigned col = kClass.ns2bsindx[h.num_stats(h.suffix(c))] + prev_success_ + h.flags(c) +
                   ((run_length_ >> 26) & 0x20);
    return bin_summ_[row][col];
}

Model::See* Model::make_esc_freq(unsigned num_masked, uint32_t* esc_freq) {
    const Nodes h = nodes();
    Ref c = min_context_;
    unsigned ns = h.num_stats(c);
    if (ns == 255) {
        *esc_freq = 1;
        return &dummy_see_;
    }
    See* see = &see_[kClass.ns2indx[ns + 2] - 3]
                    [(h.summ_freq(c) > 11 * (ns + 1)) +
                     2 * (2 * ns < unsigned(h.num_stats(h.suffix(c))) + num_masked) + h.flags(c)];
    unsigned r = see->summ >> see->shift;
    see->summ = static_cast<uint16_t>(see->summ - r);
    *esc_freq = r + (r == 0);
    return see;
}

void Model::see_update(See* see) {
    if (see->shift < kPeriodBits && --see->count == 0) {
        see->summ = static_cast<uint16_t>(see->summ << 1);
        see->count = static_cast<uint8_t>(3 << see->shift++);
    }
}

// Builds the chain of new order+1 contexts for the found symbol along the suffixes of c
// that still point into the text area.
Ref Model::create_successors(bool skip, Ref s1, Ref c) {
    const Nodes h = nodes();
    const Ref up_branch = h.successor(found_state_);
    const uint8_t fsym = h.symbol(found_state_);
    Ref ps[kMaxOrder + 1];
    unsigned num_ps = 0;
    if (!skip) ps[num_ps++] = found_state_;

    while (h.suffix(c)) {
        Ref s;
        c = h.suffix(c);
        if (s1) {
            s = s1;
            s1 = 0;
        } else if (h.num_stats(c) != 0) {
            for (s = h.stats(c); h.symbol(s) != fsym; s += kStateSize) {
            }
            if (h.freq(s) < kMaxFreq - 9) {
                h.set_freq(s, h.freq(s) + 1);
                h.set_summ_freq(c, h.summ_freq(c) + 1);
            }
        } else {
            s = one_state(c);
            h.set_freq(s, h.freq(s) + ((h.num_stats(h.suffix(c)) == 0) & (h.freq(s) < 24)));
        }
        Ref succ = h.successor(s);
        if (succ != up_branch) {
            c = succ;
            if (num_ps == 0) return c;
            break;
        }
        if (num_ps == kMaxOrder + 1) return 0;  // deeper than any order: treat as full
        ps[num_ps++] = s;
    }

    const uint8_t up_symbol = h.u8(up_branch);
    const Ref up_successor = up_branch + 1;
    const unsigned new_flags = 0x10 * (fsym >= 0x40) + 0x08 * (up_symbol >= 0x40);
    unsigned up_freq;
    if (h.num_stats(c) == 0) {
        up_freq = h.freq(one_state(c));
    } else {
        Ref s;
        for (s = h.stats(c); h.symbol(s) != up_symbol; s += kStateSize) {
        }
        uint32_t cf = uint32_t(h.freq(s)) - 1;
        uint32_t s0 = uint32_t(h.summ_freq(c)) - h.num_stats(c) - cf;
        uint32_t d = s0 ? s0 : 1;
        up_freq = 1 + ((2 * cf <= s0) ? (5 * cf > s0) : ((cf + 2 * s0 - 3) / d));
    }

    while (num_ps != 0) {
        Ref c1 = mem_.alloc_context();
        if (!c1) return 0;
        h.set_num_stats(c1, 0);
        h.set_flags(c1, new_flags);
        Ref os = one_state(c1);
        h.set_symbol(os, up_symbol);
        h.set_freq(os, up_freq);
        h.set_successor(os, up_successor);
        h.set_suffix(c1, c);
        h.set_successor(ps[--num_ps], c1);
        c = c1;
    }
    return c;
}

// The found symbol had no successor: point the contexts passed at the text and fall back
// to a shorter context.
Ref Model::reduce_order(Ref s1, Ref c) {
    const Nodes h = nodes();
    Ref s = 0;
    const Ref c1 = c;
    const Ref up_branch = mem_.text();
    const uint8_t fsym = h.symbol(found_state_);
    h.set_successor(found_state_, up_branch);
    order_fall_++;

    for (;;) {
        if (s1) {
            c = h.suffix(c);
            s = s1;
            s1 = 0;
        } else {
            if (!h.suffix(c)) return c;
            c = h.suffix(c);
            if (h.num_stats(c)) {
                for (s = h.stats(c); h.symbol(s) != fsym; s += kStateSize) {
                }
                if (h.freq(s) < kMaxFreq - 9) {
                    h.set_freq(s, h.freq(s) + 2);
                    h.set_summ_freq(c, h.summ_freq(c) + 2);
                }
            } else {
                s = one_state(c);
                h.set_freq(s, h.freq(s) + (h.freq(s) < 32));
            }
        }
        if (h.successor(s)) break;
        h.set_successor(s, up_branch);
        order_fall_++;
    }

    if (h.successor(s) <= up_branch) {
        Ref saved = found_state_;
        found_state_ = s;
        h.set_successor(s, create_successors(false, 0, c));
        found_state_ = saved;
    }
    if (order_fall_ == 1 && c1 == max_context_) {
        h.set_successor(found_state_, h.successor(s));
        mem_.unput_text();
    }
    return h.successor(s);
}

void Model::update_model() {
    const Nodes h = nodes();
    const Ref fs = found_state_;
    Ref f_successor = h.successor(fs);
    const unsigned f_freq = h.freq(fs);
    const uint8_t f_symbol = h.symbol(fs);
    const Ref mc = min_context_;
    Ref s = 0;
    // Usually the next context: its cache miss overlaps the work below.
    __builtin_prefetch(h.b + f_successor);

    if (f_freq < kMaxFreq / 4 && h.suffix(mc) != 0) {
        Ref c = h.suffix(mc);
        if (h.num_stats(c) == 0) {
            s = one_state(c);
            if (h.freq(s) < 32) h.set_freq(s, h.freq(s) + 1);
        } else {
            s = h.stats(c);
            if (h.symbol(s) != f_symbol) {
                s += (find_state(h.b + s + kStateSize, h.num_stats(c), f_symbol) + 1) * kStateSize;
                if (h.freq(s) >= h.freq(s - kStateSize)) {
                    h.swap_states(s, s - kStateSize);
                    if (c == root_) swap_in_root(s, s - kStateSize);
                    s -= kStateSize;
                }
            }
            if (h.freq(s) < kMaxFreq - 9) {
                h.set_freq(s, h.freq(s) + 2);
                h.set_summ_freq(c, h.summ_freq(c) + 2);
            }
        }
    }

    Ref c = max_context_;
    if (order_fall_ == 0 && f_successor) {
        Ref cs = create_successors(true, s, mc);
        if (!cs) {
            restart_when_full();
            return;
        }
        h.set_successor(fs, cs);
        max_context_ = cs;
        return;
    }

    mem_.put_text(f_symbol);
    Ref succ = mem_.text();
    if (mem_.text() >= mem_.units_start()) {
        restart_when_full();
        return;
    }

    if (!f_successor || f_successor < mem_.units_start()) {
        Ref cs = f_successor ? create_successors(false, s, mc) : reduce_order(s, mc);
        if (!cs) {
            restart_when_full();
            return;
        }
        f_successor = cs;
    }

    if (--order_fall_ == 0) {
        succ = f_successor;
        if (max_context_ != min_context_) mem_.unput_text();
    }

    const unsigned ns = h.num_stats(mc);
    const uint32_t s0 = uint32_t(h.summ_freq(mc)) - ns - f_freq;
    const unsigned flag = 0x08 * (f_symbol >= 0x40);

    for (; c != mc; c = h.suffix(c)) {
        unsigned ns1 = h.num_stats(c);
        if (ns1 != 0) {
            if (ns1 & 1) {
                Ref grown = mem_.expand_units(h.stats(c), (ns1 + 1) >> 1);
                if (!grown) {
                    restart_when_full();
                    return;
                }
                h.set_stats(c, grown);
            }
            h.set_summ_freq(c, h.summ_freq(c) + (3 * ns1 + 1 < ns));
        } else {
            Ref s2 = mem_.alloc_units(0);
            if (!s2) {
                restart_when_full();
                return;
            }
            h.copy_state(s2, one_state(c));
            h.set_stats(c, s2);
            unsigned f2 = h.freq(s2);
            f2 = f2 < kMaxFreq / 4 - 1 ? f2 * 2 : kMaxFreq - 4;
            h.set_freq(s2, f2);
            h.set_summ_freq(c, f2 + init_esc_ + (ns > 2));
        }
        uint32_t cf = 2 * f_freq * (uint32_t(h.summ_freq(c)) + 6);
        uint32_t sf = s0 + h.summ_freq(c);
        if (cf < 6 * sf) {
            cf = 1 + (cf > sf) + (cf >= 4 * sf);
            h.set_summ_freq(c, h.summ_freq(c) + 4);
        } else {
            cf = 4 + (cf > 9 * sf) + (cf > 12 * sf) + (cf > 15 * sf);
            h.set_summ_freq(c, h.summ_freq(c) + cf);
        }
        Ref s2 = h.stats(c) + (ns1 + 1) * kStateSize;
        h.set_successor(s2, succ);
        h.set_symbol(s2, f_symbol);
        h.set_freq(s2, cf);
        h.set_flags(c, h.flags(c) | flag);
        h.set_num_stats(c, ns1 + 1);
        if (c == root_) index_root();
    }
    max_context_ = min_context_ = f_successor;
}

void Model::rescale() {
    const bool root = min_context_ == root_;
    rescale_context();
    if (root) index_root();
}

// Halves the frequencies of the current context, keeps the states sorted and drops the
// ones that fall to zero.
void Model::rescale_context() {
    const Nodes h = nodes();
    const Ref mc = min_context_;
    const Ref st = h.stats(mc);
    Ref s = found_state_;
    {
        uint8_t tmp[kStateSize];
        std::memcpy(tmp, h.b + s, kStateSize);
        for (; s != st; s -= kStateSize) h.copy_state(s, s - kStateSize);
        std::memcpy(h.b + s, tmp, kStateSize);
    }
    uint32_t esc_freq = uint32_t(h.summ_freq(mc)) - h.freq(s);
    h.set_freq(s, h.freq(s) + 4);
    const unsigned adder = order_fall_ != 0;
    h.set_freq(s, (h.freq(s) + adder) >> 1);
    uint32_t sum_freq = h.freq(s);

    unsigned i = h.num_stats(mc);
    do {
        s += kStateSize;
        esc_freq -= h.freq(s);
        h.set_freq(s, (h.freq(s) + adder) >> 1);
        sum_freq += h.freq(s);
        if (h.freq(s) > h.freq(s - kStateSize)) {
            Ref s1 = s;
            uint8_t tmp[kStateSize];
            std::memcpy(tmp, h.b + s1, kStateSize);
            do {
                h.copy_state(s1, s1 - kStateSize);
                s1 -= kStateSize;
            } while (s1 != st && tmp[1] > h.freq(s1 - kStateSize));
            std::memcpy(h.b + s1, tmp, kStateSize);
        }
    } while (--i);

    if (h.freq(s) == 0) {
        const unsigned old_ns = h.num_stats(mc);
        i = 0;
        do {
            ++i;
            s -= kStateSize;
        } while (h.freq(s) == 0);
        esc_freq += i;
        h.set_num_stats(mc, old_ns - i);
        if (h.num_stats(mc) == 0) {
            uint8_t tmp[kStateSize];
            std::memcpy(tmp, h.b + st, kStateSize);
            unsigned f = (2 * tmp[1] + esc_freq - 1) / esc_freq;
            tmp[1] = static_cast<uint8_t>(std::min(f, kMaxFreq / 3));
            mem_.free_units(st, (old_ns + 2) >> 1);
            h.set_flags(mc, (h.flags(mc) & 0x10) + 0x08 * (tmp[0] >= 0x40));
            found_state_ = one_state(mc);
            std::memcpy(h.b + found_state_, tmp, kStateSize);
            return;
        }
        unsigned n0 = (old_ns + 2) >> 1, n1 = (h.num_stats(mc) + 2) >> 1;
        if (n0 != n1) h.set_stats(mc, mem_.shrink_units(st, n0, n1));
        unsigned fl = h.flags(mc) & ~0x08u;
        Ref t = h.stats(mc);
        for (unsigned k = 0; k <= h.num_stats(mc); ++k, t += kStateSize) fl |= 0x08 * (h.symbol(t) >= 0x40);
        h.set_flags(mc, fl);
    }
    h.set_summ_freq(mc, sum_freq + esc_freq - (esc_freq >> 1));
    h.set_flags(mc, h.flags(mc) | 0x04);
    found_state_ = h.stats(mc);
}

void Model::next_context() {
    const Nodes h = nodes();
    Ref c = h.successor(found_state_);
    if (order_fall_ == 0 && c >= mem_.units_start()) {
        min_context_ = max_context_ = c;
    } else {
        update_model();
        min_context_ = max_context_;
    }
}

void Model::update1() {
    const Nodes h = nodes();
    Ref s = found_state_;
    h.set_freq(s, h.freq(s) + 4);
    h.set_summ_freq(min_context_, h.summ_freq(min_context_) + 4);
    if (h.freq(s) > h.freq(s - kStateSize)) {
        h.swap_states(s, s - kStateSize);
        if (min_context_ == root_) swap_in_root(s, s - kStateSize);
        found_state_ = s -= kStateSize;
        if (h.freq(s) > kMaxFreq) rescale();
    }
    next_context();
}

void Model::update1_0() {
    const Nodes h = nodes();
    prev_success_ = (2u * h.freq(found_state_) >= h.summ_freq(min_context_));
    run_length_ += prev_success_;
    h.set_summ_freq(min_context_, h.summ_freq(min_context_) + 4);
    h.set_freq(found_state_, h.freq(found_state_) + 4);
    if (h.freq(found_state_) > kMaxFreq) rescale();
    next_context();
}

void Model::update_bin() {
    const Nodes h = nodes();
    h.set_freq(found_state_, h.freq(found_state_) + (h.freq(found_state_) < profile_->bin_freq_limit));
    prev_success_ = 1;
    // Over 2^31 hits in a row the count wraps round, as it always has (streams depend on
    // it); counted unsigned, the wrap is defined.
    run_length_ = static_cast<int32_t>(static_cast<uint32_t>(run_length_) + 1);
    next_context();
}

void Model::update2() {
    const Nodes h = nodes();
    h.set_summ_freq(min_context_, h.summ_freq(min_context_) + 4);
    h.set_freq(found_state_, h.freq(found_state_) + 4);
    if (h.freq(found_state_) > kMaxFreq) rescale();
    run_length_ = init_rl_;
    update_model();
    min_context_ = max_context_;
}

namespace {

uint16_t prob_after_hit(uint16_t p, unsigned bin_bits) {
    return static_cast<uint16_t>(p + (1u << (bin_bits - 7)) - ((p + 32u) >> 7));
}
uint16_t prob_after_miss(uint16_t p) {
    return static_cast<uint16_t>(p - ((p + 32u) >> 7));
}

}  // namespace

void Model::mask_states(Ref first, unsigned n) {
    const uint8_t* p = mem_.at(first);
    // Past a few dozen masked symbols the list would cost more than the scan it spares.
    if (num_masked_ + n > kMaskedListMax) {
        num_masked_ = kMaskedListOff;
        for (; n; --n, p += kStateSize) mask_[p[0]] = 0;
        return;
    }
    for (; n; --n, p += kStateSize) {
        const uint8_t sym = p[0];
        masked_[num_masked_] = sym;
        num_masked_ += mask_[sym] != 0;
        mask_[sym] = 0;
    }
}

// Masks every symbol of the current context from its first state up to `last`.
void Model::mask_up_to(Ref last) {
    std::memset(mask_, 0xFF, sizeof mask_);
    num_masked_ = 0;
    const Ref first = nodes().stats(min_context_);
    mask_states(first, (last - first) / kStateSize + 1);
}

void Model::after_binary_miss(uint16_t& prob, unsigned symbol) {
    prob = prob_after_miss(prob);
    init_esc_ = profile_->escape_table[std::min(prob >> 10, 15)];
    std::memset(mask_, 0xFF, sizeof mask_);
    mask_[symbol] = 0;
    masked_[0] = static_cast<uint8_t>(symbol);
    num_masked_ = 1;
    prev_success_ = 0;
}

void Model::index_root() {
    const Nodes h = nodes();
    const unsigned n = h.num_stats(root_) + 1u;
    if (h.num_stats(root_) == 0) return;  // a binary root is never indexed
    const uint8_t* p = h.b + h.stats(root_);
    uint32_t sum = 0;
    for (unsigned i = 0; i < n; ++i, p += kStateSize) {
        root_index_[p[0]] = static_cast<uint8_t>(i);
        sum += p[1];
    }
    root_extra_ = h.summ_freq(root_) - sum;
}

void Model::swap_in_root(Ref a, Ref b) {
    const Nodes h = nodes();
    const uint8_t ia = root_index_[h.symbol(a)];
    root_index_[h.symbol(a)] = root_index_[h.symbol(b)];
    root_index_[h.symbol(b)] = ia;
}

// The index holds every symbol only while the order-0 context has all 256 (states it
// drops in a rescale come back one by one, each rebuilding the index).
bool Model::root_indexed(int symbol) const {
    return symbol >= 0 && min_context_ == root_ && mem_.at(root_)[0] == 255 && num_masked_ <= kMaskedListMax;
}

// The masked symbols' frequencies in the order-0 context, in all and by runs of eight states.
uint32_t Model::root_masked(uint32_t* per_eight) const {
    const uint8_t* states = mem_.at(0) + root_stats();
    uint32_t total = 0;
    for (unsigned i = 0; i < num_masked_; ++i) {
        const unsigned at = root_index_[masked_[i]];
        const uint32_t f = states[at * kStateSize + 1];
        per_eight[at >> 3] += f;
        total += f;
    }
    return total;
}

// The state of the order-0 context where the unmasked frequencies summed in state order pass
// `count` (which is below their total), and that sum in *through: whole runs of eight states
// are skipped by their sums.
Ref Model::find_in_root(uint32_t count, const uint32_t* masked_per_eight, uint32_t* through) const {
    const Ref first = root_stats();
    const uint8_t* b = mem_.at(0);
    uint32_t sum = 0;
    unsigned run = 0;
    for (; run < 31; ++run) {
        const uint32_t in_run = freq_of_eight(b + first + run * 8 * kStateSize) - masked_per_eight[run];
        if (sum + in_run > count) break;
        sum += in_run;
    }
    Ref s = first + run * 8 * kStateSize;
    sum += b[s + 1] & mask_[b[s]];
    while (sum <= count) {
        s += kStateSize;
        sum += b[s + 1] & mask_[b[s]];
    }
    *through = sum;
    return s;
}

// Codes `symbol`, which the masked contexts above did not hold, in the order-0 context:
// the same counts as a scan of all its unmasked states gives.
void Model::encode_in_root(RangeEncoder& rc, unsigned symbol, uint32_t esc_freq, See* see) {
    const Nodes h = nodes();
    const Ref first = h.stats(root_);
    const unsigned k = root_index_[symbol];
    uint32_t masked_before = 0, masked_total = 0;
    for (unsigned i = 0; i < num_masked_; ++i) {
        const unsigned at = root_index_[masked_[i]];
        const uint32_t f = h.b[first + at * kStateSize + 1];
        masked_before += at < k ? f : 0;
        masked_total += at != k ? f : 0;
    }
    const Ref s = first + k * kStateSize;
    const uint32_t sum = freq_prefix(h.b + first, k) - masked_before;
    const uint32_t total = h.summ_freq(root_) - root_extra_ - masked_total + esc_freq;
    rc.encode(sum, h.freq(s), total);
    see_update(see);
    found_state_ = s;
    update2();
}

// Moves to the nearest shorter context that has symbols not yet masked; false when the
// order-0 context has been left.
bool Model::escape_to_wider_context(unsigned num_masked) {
    const Nodes h = nodes();
    do {
        order_fall_++;
        Ref sfx = h.suffix(min_context_);
        if (!sfx) return false;
        min_context_ = sfx;
    } while (h.num_stats(min_context_) == num_masked);
    return true;
}

void Model::encode_symbol(RangeEncoder& rc, int sym) {
    const Nodes h = nodes();
    const unsigned bits = profile_->bin_bits;
    Ref mc = min_context_;
    if (h.num_stats(mc) != 0) {
        Ref s = h.stats(mc);
        const uint32_t total = h.summ_freq(mc);
        if (h.symbol(s) == sym) {
            rc.encode(0, h.freq(s), total);
            found_state_ = s;
            update1_0();
            return;
        }
        prev_success_ = 0;
        const unsigned rest = h.num_stats(mc);
        const uint8_t* next = h.b + s + kStateSize;
        uint32_t before;
        const unsigned k = scan_states<false>(next, rest, sym, nullptr, &before);
        const uint32_t sum = h.freq(s) + before;
        if (k < rest) {
            s += (k + 1) * kStateSize;
            rc.encode(sum, h.freq(s), total);
            found_state_ = s;
            update1();
            return;
        }
        mask_up_to(s + rest * kStateSize);
        rc.encode(sum, total - sum, total);
    } else {
        uint16_t& prob = bin_prob();
        Ref s = one_state(mc);
        if (h.symbol(s) == sym) {
            rc.encode_bit_0(prob, bits);
            prob = prob_after_hit(prob, bits);
            found_state_ = s;
            update_bin();
            return;
        }
        rc.encode_bit_1(prob, bits);
        after_binary_miss(prob, h.symbol(s));
    }

    for (;;) {
        const unsigned num_masked = h.num_stats(min_context_);
        // Only the end marker escapes the order-0 context.
        if (!escape_to_wider_context(num_masked)) return;

        uint32_t esc_freq;
        See* see = make_esc_freq(num_masked, &esc_freq);
        if (root_indexed(sym)) {
            encode_in_root(rc, static_cast<unsigned>(sym), esc_freq, see);
            return;
        }
        const Ref first = h.stats(min_context_);
        const unsigned num_states = h.num_stats(min_context_) + 1u;
        // Symbols of a context differ: the state is found first, then the unmasked
        // frequencies are summed on either side of it, and only an escape masks them.
        const uint8_t* p = h.b + first;
        uint32_t sum;
        const unsigned k = scan_states<true>(p, num_states, sym, mask_, &sum);
        if (k < num_states) {
            const Ref s = first + k * kStateSize;
            const unsigned freq = h.freq(s);
            const uint32_t total =
                sum + freq + freq_sum<true>(h.b + s + kStateSize, num_states - k - 1, mask_) + esc_freq;
            rc.encode(sum, freq, total);
            see_update(see);
            found_state_ = s;
            update2();
            return;
        }
        rc.encode(sum, esc_freq, sum + esc_freq);
        see->summ = static_cast<uint16_t>(see->summ + sum + esc_freq);
        mask_states(first, num_states);
    }
}

int Model::decode_symbol(RangeDecoder& rc) {
    const Nodes h = nodes();
    const unsigned bits = profile_->bin_bits;
    Ref mc = min_context_;
    if (h.num_stats(mc) != 0) {
        Ref s = h.stats(mc);
        const uint32_t total = h.summ_freq(mc);
        uint32_t count;
        if (!rc.threshold(total, &count)) return -2;
        uint32_t hi = h.freq(s);
        if (count < hi) {
            rc.decode(0, hi);
            found_state_ = s;
            int sym = h.symbol(s);
            update1_0();
            return sym;
        }
        prev_success_ = 0;
        unsigned i = h.num_stats(mc);
        do {
            s += kStateSize;
            if ((hi += h.freq(s)) > count) {
                rc.decode(hi - h.freq(s), h.freq(s));
                found_state_ = s;
                int sym = h.symbol(s);
                update1();
                return sym;
            }
        } while (--i);
        rc.decode(hi, total - hi);
        mask_up_to(s);
    } else {
        uint16_t& prob = bin_prob();
        if (rc.bit_threshold(bits) < prob) {
            rc.decode(0, prob);
            prob = prob_after_hit(prob, bits);
            found_state_ = one_state(mc);
            int sym = h.symbol(found_state_);
            update_bin();
            return sym;
        }
        rc.decode(prob, (1u << bits) - prob);
        after_binary_miss(prob, h.symbol(one_state(mc)));
    }

    for (;;) {
        const unsigned num_masked = h.num_stats(min_context_);
        if (!escape_to_wider_context(num_masked)) return -1;

        // Branch-free like the encoder: a masked symbol's mask byte is 0, so its frequency
        // adds nothing, and the symbol found is the first state where the sum passes count.
        const Ref first = h.stats(min_context_);
        const unsigned num_states = h.num_stats(min_context_) + 1u;
        // In the order-0 context the total comes from the index, not from all 256 states.
        const bool in_root = root_indexed(0);
        uint32_t masked_per_eight[32] = {};
        const uint32_t hi = in_root ? h.summ_freq(root_) - root_extra_ - root_masked(masked_per_eight)
                                    : freq_sum<true>(h.b + first, num_states, mask_);
        uint32_t esc_freq;
        See* see = make_esc_freq(num_masked, &esc_freq);
        const uint32_t freq_sum = esc_freq + hi;
        uint32_t count;
        if (!rc.threshold(freq_sum, &count)) return -2;
        if (count < hi) {
            Ref s = first;
            uint32_t sum;
            if (in_root) {
                s = find_in_root(count, masked_per_eight, &sum);
            } else {
                sum = h.freq(s) & mask_[h.symbol(s)];
                while (sum <= count) {
                    s += kStateSize;
                    sum += h.freq(s) & mask_[h.symbol(s)];
                }
            }
            rc.decode(sum - h.freq(s), h.freq(s));
            see_update(see);
            found_state_ = s;
            int sym = h.symbol(s);
            update2();
            return sym;
        }
        rc.decode(hi, freq_sum - hi);
        see->summ = static_cast<uint16_t>(see->summ + freq_sum);
        mask_states(first, num_states);
    }
}

}  // namespace ppmd
