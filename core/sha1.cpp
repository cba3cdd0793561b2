/*
 * Computes SHA-1 digests by streaming bytes through a context. sha1_update buffers partial 64-byte
 * blocks and hands whole blocks to a block transform; sha1_final pads the message, writes the
 * big-endian digest and reinitialises the context. There are two transforms: a portable one and,
 * on x86 builds, one using the processor's SHA instructions. CPU feature detection picks one at
 * first use and keeps it in a single function-pointer slot, which sha1_select_portable can
 * overwrite. Both transforms take the same state layout and any number of consecutive blocks, so
 * the update path never knows which one runs.
 */
#include "core/sha1.h"

#include "core/base64.h"

#include <cstring>
#include <utility>

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#include <immintrin.h>
#define COFFERETTE_SHA1_X86 1
#endif

namespace {

// SHA-1's standard initial hash value, copied into each context by sha1_init.
constexpr uint32_t kInitialState[5] = {0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u};

// Callers pass n only in 1..31 (here 1, 5 and 30); a shift of 32 would be undefined.
inline uint32_t rotl(uint32_t x, int n) {
    return (x << n) | (x >> (32 - n));
}

// Reads four bytes as one big-endian word, the byte order SHA-1 defines for its message words.
inline uint32_t load_be32(const uint8_t* p) {
    return (static_cast<uint32_t>(p[0]) << 24) | (static_cast<uint32_t>(p[1]) << 16) |
           (static_cast<uint32_t>(p[2]) << 8) | p[3];
}

// Portable transform. A 16-word rolling schedule keeps the state small; the compiler
// unrolls the fixed-count loops.
void transform_portable(uint32_t state[5], const uint8_t* data, size_t blocks) {
    // Each pass consumes one 64-byte block and adds its result into state, so consecutive blocks
    // chain exactly as one longer message would.
    for (; blocks > 0; --blocks, data += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; ++i) w[i] = load_be32(data + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3], e = state[4];
        for (int t = 0; t < 80; ++t) {
            uint32_t wt;
            if (t < 16) {
                wt = w[t];
            } else {
                // W[t] = rotl(W[t-3] ^ W[t-8] ^ W[t-14] ^ W[t-16], 1), with indices taken mod 16.
                // For t = 16, slots 13, 8, 2 and 0 hold W13, W8, W2 and W0, and slot 0 is then
                // overwritten with W16 because W0 is no longer needed.
                wt = rotl(w[(t + 13) & 15] ^ w[(t + 8) & 15] ^ w[(t + 2) & 15] ^ w[t & 15], 1);
                w[t & 15] = wt;
            }
            uint32_t f, k;
            if (t < 20)
                f = (b & c) | (~b & d), k = 0x5A827999u;
            else if (t < 40)
                f = b ^ c ^ d, k = 0x6ED9EBA1u;
            else if (t < 60)
                f = (b & c) | (b & d) | (c & d), k = 0x8F1BBCDCu;
            else
                f = b ^ c ^ d, k = 0xCA62C1D6u;
            uint32_t temp = rotl(a, 5) + f + e + k + wt;
            // The five working words shift down one place each round, with b rotated by 30 on its
            // way into c.
            e = d, d = c, c = rotl(b, 30), b = a, a = temp;
        }
        state[0] += a, state[1] += b, state[2] += c, state[3] += d, state[4] += e;
    }
}

#ifdef COFFERETTE_SHA1_X86
#define COFFERETTE_SHA_TARGET __attribute__((target("sha,ssse3,sse4.1")))

// One group of four rounds. The message schedule runs three groups ahead (msg1 for
// W[G+3], the xor for W[G+2], msg2 for W[G+1]) so its latency hides behind the rounds.
// Unrolled at compile time: the round function selector must be a constant.
template <int G>
COFFERETTE_SHA_TARGET __attribute__((always_inline)) inline void sha_group(__m128i& abcd, __m128i& prev,
                                                                           __m128i e0, __m128i (&msg)[4]) {
    // Group 0 forms E plus the first four words directly. Later groups derive E from the A of the
    // group before, which is why prev is saved just before each rounds call.
    const __m128i e = G == 0 ? _mm_add_epi32(e0, msg[0]) : _mm_sha1nexte_epu32(prev, msg[G & 3]);
    prev = abcd;
    // Schedule groups outside 4..19 need no computing: groups 0..3 come straight from the block,
    // and none exist past 19.
    if constexpr (G + 1 >= 4 && G + 1 < 20)
        msg[(G + 1) & 3] = _mm_sha1msg2_epu32(msg[(G + 1) & 3], msg[G & 3]);
    // G / 5 picks the round function. Groups 0..4 use the first, 5..9 the second, and so on,
    // matching rounds 0..19, 20..39 and so on of the portable loop.
    abcd = _mm_sha1rnds4_epu32(abcd, e, G / 5);
    if constexpr (G + 3 >= 4 && G + 3 < 20)
        msg[(G + 3) & 3] = _mm_sha1msg1_epu32(msg[(G + 3) & 3], msg[G & 3]);
    if constexpr (G + 2 >= 4 && G + 2 < 20) msg[(G + 2) & 3] = _mm_xor_si128(msg[(G + 2) & 3], msg[G & 3]);
}

template <int... G>
COFFERETTE_SHA_TARGET __attribute__((always_inline)) inline void sha_groups(
    __m128i& abcd, __m128i& prev, __m128i e0, __m128i (&msg)[4], std::integer_sequence<int, G...>) {
    (sha_group<G>(abcd, prev, e0, msg), ...);
}

// Transform with the processor's SHA extensions.
COFFERETTE_SHA_TARGET void transform_shani(uint32_t state[5], const uint8_t* data, size_t blocks) {
    const __m128i byte_swap = _mm_set_epi64x(0x0001020304050607LL, 0x08090a0b0c0d0e0fLL);
    // The shuffle reverses the word order so state[0] sits in the top lane, where the round
    // instructions keep A; the store after the loop reverses it back.
    __m128i abcd = _mm_shuffle_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i*>(state)), 0x1B);
    // E travels in the top lane of e0, with the other lanes zero.
    __m128i e0 = _mm_set_epi32(static_cast<int>(state[4]), 0, 0, 0);
    for (; blocks > 0; --blocks, data += 64) {
        const __m128i abcd_saved = abcd;
        const __m128i e_saved = e0;
        __m128i msg[4];
        for (int i = 0; i < 4; ++i)
            msg[i] =
                _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(data + 16 * i)), byte_swap);
        __m128i prev = abcd;
        sha_groups(abcd, prev, e0, msg, std::make_integer_sequence<int, 20>());
        // Derives the final group's E from prev and adds the block's starting E in one step.
        e0 = _mm_sha1nexte_epu32(prev, e_saved);  // prev: the state before the last group
        // The same feed-forward of the starting A..D that the portable loop applies to state.
        abcd = _mm_add_epi32(abcd, abcd_saved);
    }
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_shuffle_epi32(abcd, 0x1B));
    state[4] = static_cast<uint32_t>(_mm_extract_epi32(e0, 3));
}

bool cpu_has_sha_extensions() {
    unsigned a, b, c, d;
    if (!__get_cpuid(1, &a, &b, &c, &d)) return false;
    // Leaf 1 reports SSSE3 and SSE4.1 in ecx, and leaf 7 subleaf 0 reports the SHA instructions in
    // ebx. A leaf the processor lacks gives false.
    const bool ssse3 = c & (1u << 9), sse41 = c & (1u << 19);
    if (!__get_cpuid_count(7, 0, &a, &b, &c, &d)) return false;
    return ssse3 && sse41 && (b & (1u << 29));
}
#endif

using TransformFn = void (*)(uint32_t*, const uint8_t*, size_t);

TransformFn best_transform() {
#ifdef COFFERETTE_SHA1_X86
    if (cpu_has_sha_extensions()) return transform_shani;
#endif
    return transform_portable;
}

TransformFn& selected() {
    // Chosen once, on first use, by the static initialiser; sha1_select_portable later writes the
    // same slot.
    static TransformFn chosen = best_transform();
    return chosen;
}

TransformFn transform() {
    return selected();
}

}  // namespace

void sha1_init(Sha1Context& context) {
    std::memcpy(context.state, kInitialState, sizeof kInitialState);
    std::memset(context.block, 0, sizeof context.block);
    context.byte_count = 0;
    context.block_fill = 0;
}

int sha1_update(Sha1Context& context, const void* data, size_t length) {
    const auto* in = static_cast<const uint8_t*>(data);
    context.byte_count += length;
    if (context.block_fill) {
        // Tops up a partly filled block first; if the new bytes do not complete it, they are only
        // buffered. For block_fill 60 and 10 bytes, 4 bytes complete and transform the block, and
        // the remaining 6 reach the tail copy below.
        size_t take = 64 - context.block_fill;
        if (take > length) take = length;
        std::memcpy(context.block + context.block_fill, in, take);
        context.block_fill = static_cast<uint8_t>(context.block_fill + take);
        in += take, length -= take;
        if (context.block_fill < 64) return 0;
        transform()(context.state, context.block, 1);
        context.block_fill = 0;
    }
    // Whole blocks straight from the caller's data, without copying.
    if (size_t blocks = length / 64) {
        transform()(context.state, in, blocks);
        in += blocks * 64, length -= blocks * 64;
    }
    // Fewer than 64 bytes remain here, so block_fill stays within 0..63.
    if (length) std::memcpy(context.block, in, length);
    context.block_fill = static_cast<uint8_t>(length);
    return 0;
}

void sha1_final(Sha1Context& context, uint8_t digest[SHA1_DIGEST_SIZE]) {
    // Counts bits modulo 2^64, the width of the length field SHA-1 pads with.
    const uint64_t bit_length = context.byte_count * 8;
    uint8_t fill = context.block_fill;
    context.block[fill++] = 0x80;
    // The 0x80 byte and the 8-byte length must fit in the last block. With block_fill 55, fill
    // becomes 56 and the length fits at bytes 56..63. With block_fill 56, fill becomes 57, so this
    // block is zero-filled and transformed, and the length goes into a fresh block.
    if (fill > 56) {
        std::memset(context.block + fill, 0, 64 - fill);
        transform()(context.state, context.block, 1);
        fill = 0;
    }
    std::memset(context.block + fill, 0, 56 - fill);
    for (int i = 0; i < 8; ++i) context.block[56 + i] = static_cast<uint8_t>(bit_length >> (56 - 8 * i));
    transform()(context.state, context.block, 1);
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k)
            digest[4 * i + k] = static_cast<uint8_t>(context.state[i] >> (24 - 8 * k));
    // Leaves the context ready for another message without a separate sha1_init.
    sha1_init(context);
}

std::string sha1_digest(std::string_view data) {
    Sha1Context context;
    sha1_init(context);
    sha1_update(context, data.data(), data.size());
    std::string digest(SHA1_DIGEST_SIZE, '\0');
    sha1_final(context, reinterpret_cast<uint8_t*>(digest.data()));
    return digest;
}

std::string sha1_base64(std::string_view data) {
    return base64_encode(sha1_digest(data));
}

bool sha1_uses_cpu_extensions() {
    // Compares against the portable function, so it reflects whatever sha1_select_portable last
    // set, not only detection.
    return transform() != transform_portable;
}

void sha1_select_portable(bool portable) {
    // Passing false runs detection again rather than restoring a saved choice.
    selected() = portable ? transform_portable : best_transform();
}
