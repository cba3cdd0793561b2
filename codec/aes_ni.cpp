/*
 * Runs many independent AES blocks on the x86 AES instructions. The processor is checked once, and
 * g_enabled can switch the instructions off. The caller's round-key words become 128-bit keys, and
 * run_blocks works through the input in three passes: groups of 32 blocks with the 512-bit
 * instructions where present, then groups of eight, then single blocks. On other architectures
 * both entry points do nothing, and aes_ni_available reports false there.
 */
#include "codec/aes_ni.h"

#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
#define COFFERETTE_HAVE_AES_NI 1
#else
#define COFFERETTE_HAVE_AES_NI 0
#endif

namespace {

// Read on every aes_ni_available call, so a change takes effect from the next call.
bool g_enabled = true;

bool cpu_has_wide_aes() {
#if COFFERETTE_HAVE_AES_NI
    // The static is set on the first call only, so the processor is queried once. The wide path
    // also needs AVX-512 Foundation for its loads, stores and XOR.
    static const bool has = __builtin_cpu_supports("vaes") && __builtin_cpu_supports("avx512f");
    return has;
#else
    return false;
#endif
}

bool cpu_has_aes() {
#if COFFERETTE_HAVE_AES_NI
    static const bool has = __builtin_cpu_supports("aes") && __builtin_cpu_supports("sse4.1");
    return has;
#else
    return false;
#endif
}

}  // namespace

bool aes_ni_available() {
    return g_enabled && cpu_has_aes();
}

void aes_ni_enable(bool enable) {
    g_enabled = enable;
}

#if COFFERETTE_HAVE_AES_NI

namespace {

constexpr int MAX_ROUNDS = 14;
// Blocks in flight at once: enough to hide the latency of the round instruction.
constexpr int LANES = 8;

// The round-key words hold the state big-endian; the instructions want the bytes in
// memory order, so each word is written out high byte first.
__attribute__((target("aes,sse4.1"))) void load_round_keys(__m128i* keys, const uint32_t* words, int rounds) {
    for (int r = 0; r <= rounds; ++r) {
        uint8_t bytes[16];
        for (int j = 0; j < 4; ++j) {
            uint32_t w = words[4 * r + j];
            bytes[4 * j] = static_cast<uint8_t>(w >> 24);
            bytes[4 * j + 1] = static_cast<uint8_t>(w >> 16);
            bytes[4 * j + 2] = static_cast<uint8_t>(w >> 8);
            bytes[4 * j + 3] = static_cast<uint8_t>(w);
        }
        keys[r] = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
        // Each temporary copy of key bytes is wiped once it is in a register.
        explicit_bzero(bytes, sizeof bytes);
    }
}

template <bool Encrypt>
__attribute__((target("aes,sse4.1"))) inline __m128i round_step(__m128i state, __m128i key) {
    return Encrypt ? _mm_aesenc_si128(state, key) : _mm_aesdec_si128(state, key);
}

template <bool Encrypt>
__attribute__((target("aes,sse4.1"))) inline __m128i last_step(__m128i state, __m128i key) {
    return Encrypt ? _mm_aesenclast_si128(state, key) : _mm_aesdeclast_si128(state, key);
}

// Four blocks per register on processors with the wide AES instructions; eight registers
// in flight.
constexpr int WIDE_LANES = 8;
constexpr int64_t WIDE_BLOCKS = 4 * WIDE_LANES;

// Copies every round key into all four 128-bit lanes, then handles whole groups of 32 blocks. It
// returns the number of blocks it did, a multiple of 32, and leaves the rest to run_blocks.
// Example: 75 blocks gives 64.
template <bool Encrypt>
__attribute__((target("vaes,avx512f"))) int64_t run_wide_blocks(const __m128i* keys, int rounds,
                                                                const uint8_t* in, uint8_t* out,
                                                                int64_t blocks) {
    __m512i wide_keys[MAX_ROUNDS + 1];
    __m128i copies[4];
    for (int r = 0; r <= rounds; ++r) {
        for (__m128i& c : copies) c = keys[r];
        wide_keys[r] = _mm512_loadu_si512(copies);
    }
    explicit_bzero(copies, sizeof copies);
    int64_t done = 0;
    for (; done + WIDE_BLOCKS <= blocks; done += WIDE_BLOCKS) {
        __m512i s[WIDE_LANES];
        for (int l = 0; l < WIDE_LANES; ++l)
            s[l] = _mm512_xor_si512(_mm512_loadu_si512(in + 16 * (done + 4 * l)), wide_keys[0]);
        for (int r = 1; r < rounds; ++r)
            for (int l = 0; l < WIDE_LANES; ++l)
                s[l] = Encrypt ? _mm512_aesenc_epi128(s[l], wide_keys[r])
                               : _mm512_aesdec_epi128(s[l], wide_keys[r]);
        for (int l = 0; l < WIDE_LANES; ++l)
            _mm512_storeu_si512(out + 16 * (done + 4 * l),
                                Encrypt ? _mm512_aesenclast_epi128(s[l], wide_keys[rounds])
                                        : _mm512_aesdeclast_epi128(s[l], wide_keys[rounds]));
    }
    explicit_bzero(wide_keys, sizeof wide_keys);
    return done;
}

template <bool Encrypt>
__attribute__((target("aes,sse4.1"))) void run_blocks(const uint32_t* words, int rounds, const uint8_t* in,
                                                      uint8_t* out, int64_t blocks) {
    // One structure serves both directions because decryption receives the equivalent-inverse
    // schedule, which matches the aesdec instruction's order of InvMixColumns and key addition.
    __m128i keys[MAX_ROUNDS + 1];
    load_round_keys(keys, words, rounds);
    int64_t done = 0;
    // The wide path runs only when at least one full group of 32 exists; the loops below continue
    // from done. Example: 75 blocks on a wide processor are 64 wide, then one group of 8, then 3
    // single blocks.
    if (blocks >= WIDE_BLOCKS && cpu_has_wide_aes())
        done = run_wide_blocks<Encrypt>(keys, rounds, in, out, blocks);
    // Each group is loaded in full before any store, so in and out may be the same buffer.
    for (; done + LANES <= blocks; done += LANES) {
        __m128i s[LANES];
        for (int l = 0; l < LANES; ++l)
            s[l] = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * (done + l))),
                                 keys[0]);
        for (int r = 1; r < rounds; ++r)
            for (int l = 0; l < LANES; ++l) s[l] = round_step<Encrypt>(s[l], keys[r]);
        for (int l = 0; l < LANES; ++l)
            _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * (done + l)),
                             last_step<Encrypt>(s[l], keys[rounds]));
    }
    for (; done < blocks; ++done) {
        __m128i s = _mm_xor_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 16 * done)), keys[0]);
        for (int r = 1; r < rounds; ++r) s = round_step<Encrypt>(s, keys[r]);
        _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16 * done), last_step<Encrypt>(s, keys[rounds]));
    }
    explicit_bzero(keys, sizeof keys);
}

}  // namespace

// Thin wrappers that fix the direction at compile time. rounds may be at most MAX_ROUNDS, the size
// of the key arrays.
void aes_ni_encrypt_blocks(const uint32_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                           int64_t blocks) {
    run_blocks<true>(round_keys, rounds, in, out, blocks);
}

void aes_ni_decrypt_blocks(const uint32_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                           int64_t blocks) {
    run_blocks<false>(round_keys, rounds, in, out, blocks);
}

#else

// aes_ni_available is always false on this build, so callers that check it first never reach
// these.
void aes_ni_encrypt_blocks(const uint32_t*, int, const uint8_t*, uint8_t*, int64_t) {}
void aes_ni_decrypt_blocks(const uint32_t*, int, const uint8_t*, uint8_t*, int64_t) {}

#endif
