/*
 * Implements the AES block cipher with 32-bit lookup tables: the S-box, its inverse, four forward
 * and four inverse round tables and the round constants are all computed at compile time from
 * GF(2^8) arithmetic, with static_asserts checking sample entries. The key schedule expands a raw
 * key into big-endian round-key words, and the decryption schedule reverses it so
 * aes_decrypt_block can share the structure of aes_encrypt_block. Each block function needs round
 * keys from the matching schedule and the round count that schedule returned.
 */
#include "codec/aes_block.h"

#include <array>
#include <cstring>

namespace {

// GF(2^8) arithmetic modulo x^8 + x^4 + x^3 + x + 1; the tables below are derived from it
// at compile time, so no hand-typed constant can be wrong.
constexpr uint8_t xtime(uint8_t a) {
    return static_cast<uint8_t>((a << 1) ^ ((a & 0x80) ? 0x1b : 0));
}

// Shift-and-add multiplication: for each set bit of b, lowest first, the current multiple of a is
// added by XOR and a is doubled with xtime. Example: gf_mul(a, 3) is a ^ xtime(a).
constexpr uint8_t gf_mul(uint8_t a, uint8_t b) {
    uint8_t product = 0;
    while (b) {
        if (b & 1) product ^= a;
        a = xtime(a);
        b >>= 1;
    }
    return product;
}

// Square-and-multiply over the bits of 254. Zero has no inverse and maps to 0, so SBOX[0] is the
// affine constant alone.
constexpr uint8_t gf_inverse(uint8_t a) {
    if (a == 0) return 0;
    // a^254 = a^-1 in GF(2^8).
    uint8_t result = 1;
    uint8_t base = a;
    for (int e = 254; e; e >>= 1) {
        if (e & 1) result = gf_mul(result, base);
        base = gf_mul(base, base);
    }
    return result;
}

constexpr uint8_t rotl8(uint8_t v, int n) {
    return static_cast<uint8_t>((v << n) | (v >> (8 - n)));
}

// Each entry is the field inverse followed by the affine map: the inverse XORed with its rotations
// by 1 to 4 bits and the constant 0x63.
constexpr std::array<uint8_t, 256> make_sbox() {
    std::array<uint8_t, 256> box{};
    for (int i = 0; i < 256; ++i) {
        uint8_t b = gf_inverse(static_cast<uint8_t>(i));
        box[i] = static_cast<uint8_t>(b ^ rotl8(b, 1) ^ rotl8(b, 2) ^ rotl8(b, 3) ^ rotl8(b, 4) ^ 0x63);
    }
    return box;
}

constexpr std::array<uint8_t, 256> SBOX = make_sbox();

// The S-box is a permutation, so every slot of the inverse is written exactly once.
constexpr std::array<uint8_t, 256> make_inverse_sbox() {
    std::array<uint8_t, 256> box{};
    for (int i = 0; i < 256; ++i) box[SBOX[i]] = static_cast<uint8_t>(i);
    return box;
}

constexpr std::array<uint8_t, 256> INV_SBOX = make_inverse_sbox();

constexpr uint32_t word_of(uint8_t b0, uint8_t b1, uint8_t b2, uint8_t b3) {
    return (uint32_t(b0) << 24) | (uint32_t(b1) << 16) | (uint32_t(b2) << 8) | uint32_t(b3);
}

// The n == 0 guard avoids a shift by 32, which C++ leaves undefined; table 0 of each kind relies
// on it.
constexpr uint32_t rotr32(uint32_t v, int n) {
    return n == 0 ? v : (v >> n) | (v << (32 - n));
}

using Table = std::array<uint32_t, 256>;

// Forward table k: SubBytes + MixColumns of byte x in row k, rotated right by 8k bits.
constexpr Table make_forward_table(int k) {
    Table t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = SBOX[x];
        // The word (2s, s, s, 3s) is the MixColumns column contributed by a byte entering row 0,
        // and rotating it right by 8k gives the column for row k. One lookup per byte then does
        // SubBytes and MixColumns together.
        t[x] = rotr32(word_of(gf_mul(s, 2), s, s, gf_mul(s, 3)), 8 * k);
    }
    return t;
}

constexpr Table make_inverse_table(int k) {
    Table t{};
    for (int x = 0; x < 256; ++x) {
        uint8_t s = INV_SBOX[x];
        t[x] = rotr32(word_of(gf_mul(s, 14), gf_mul(s, 9), gf_mul(s, 13), gf_mul(s, 11)), 8 * k);
    }
    return t;
}

constexpr Table TE0 = make_forward_table(0), TE1 = make_forward_table(1), TE2 = make_forward_table(2),
                TE3 = make_forward_table(3);
constexpr Table TD0 = make_inverse_table(0), TD1 = make_inverse_table(1), TD2 = make_inverse_table(2),
                TD3 = make_inverse_table(3);

// Powers of x in the top byte. Ten are enough: 128-bit keys use RCON[0..9], 192-bit keys
// RCON[0..7] and 256-bit keys RCON[0..6].
constexpr std::array<uint32_t, 10> make_round_constants() {
    std::array<uint32_t, 10> rcon{};
    uint8_t r = 1;
    for (auto& c : rcon) {
        c = uint32_t(r) << 24;
        r = xtime(r);
    }
    return rcon;
}

constexpr std::array<uint32_t, 10> RCON = make_round_constants();

static_assert(SBOX[0x00] == 0x63 && SBOX[0x53] == 0xed && INV_SBOX[0x63] == 0x00);
static_assert(RCON[9] == 0x36000000u);

uint32_t load_be32(const uint8_t* p) {
    return word_of(p[0], p[1], p[2], p[3]);
}

void store_be32(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 24);
    p[1] = static_cast<uint8_t>(v >> 16);
    p[2] = static_cast<uint8_t>(v >> 8);
    p[3] = static_cast<uint8_t>(v);
}

uint8_t byte_of(uint32_t w, int index) {
    return static_cast<uint8_t>(w >> (24 - 8 * index));
}

uint32_t sub_word(uint32_t w) {
    return word_of(SBOX[byte_of(w, 0)], SBOX[byte_of(w, 1)], SBOX[byte_of(w, 2)], SBOX[byte_of(w, 3)]);
}

uint32_t inverse_mix_column(uint32_t w) {
    uint8_t a0 = byte_of(w, 0), a1 = byte_of(w, 1), a2 = byte_of(w, 2), a3 = byte_of(w, 3);
    return word_of(gf_mul(a0, 14) ^ gf_mul(a1, 11) ^ gf_mul(a2, 13) ^ gf_mul(a3, 9),
                   gf_mul(a0, 9) ^ gf_mul(a1, 14) ^ gf_mul(a2, 11) ^ gf_mul(a3, 13),
                   gf_mul(a0, 13) ^ gf_mul(a1, 9) ^ gf_mul(a2, 14) ^ gf_mul(a3, 11),
                   gf_mul(a0, 11) ^ gf_mul(a1, 13) ^ gf_mul(a2, 9) ^ gf_mul(a3, 14));
}

// Any other length gives 0, which both key schedules pass on as their failure result.
int rounds_for(int key_bits) {
    switch (key_bits) {
        case 128:
            return 10;
        case 192:
            return 12;
        case 256:
            return 14;
        default:
            return 0;
    }
}

}  // namespace

// The first nk words are the key itself, loaded big-endian. Each later word XORs the word nk back
// with its predecessor, which is transformed at the start of every nk-word group. Example for 128
// bits: nk is 4, there are 44 words, and word 40 uses RCON[9].
int aes_key_schedule_encrypt(uint32_t* round_keys, const uint8_t* key, int key_bits) {
    const int rounds = rounds_for(key_bits);
    if (rounds == 0) return 0;
    const int nk = key_bits / 32;
    const int total = 4 * (rounds + 1);
    for (int i = 0; i < nk; ++i) round_keys[i] = load_be32(key + 4 * i);
    for (int i = nk; i < total; ++i) {
        // rotr32 by 24 is a left rotation by 8 (RotWord). The extra SubWord applies only to
        // 256-bit keys, where nk is 8.
        uint32_t temp = round_keys[i - 1];
        if (i % nk == 0)
            temp = sub_word(rotr32(temp, 24)) ^ RCON[i / nk - 1];
        else if (nk > 6 && i % nk == 4)
            temp = sub_word(temp);
        round_keys[i] = round_keys[i - nk] ^ temp;
    }
    return rounds;
}

// Round r here is round rounds − r of the encryption schedule. Inner round keys go through
// InvMixColumns because the TD tables apply InvMixColumns before the key is added. The temporary
// forward schedule is wiped before returning.
int aes_key_schedule_decrypt(uint32_t* round_keys, const uint8_t* key, int key_bits) {
    uint32_t forward[AES_MAX_ROUND_KEY_WORDS];
    const int rounds = aes_key_schedule_encrypt(forward, key, key_bits);
    if (rounds == 0) return 0;
    for (int r = 0; r <= rounds; ++r) {
        for (int j = 0; j < 4; ++j) {
            uint32_t w = forward[4 * (rounds - r) + j];
            round_keys[4 * r + j] = (r == 0 || r == rounds) ? w : inverse_mix_column(w);
        }
    }
    explicit_bzero(forward, sizeof forward);
    return rounds;
}

// One initial AddRoundKey, rounds − 1 table rounds and a final round without MixColumns. ShiftRows
// lives in the index pattern: output column c takes row k from column c + k. All input is read
// into s0..s3 before out is written, which is why in and out may be the same buffer.
void aes_encrypt_block(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s0 = load_be32(in) ^ rk[0];
    uint32_t s1 = load_be32(in + 4) ^ rk[1];
    uint32_t s2 = load_be32(in + 8) ^ rk[2];
    uint32_t s3 = load_be32(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        uint32_t t0 = TE0[s0 >> 24] ^ TE1[(s1 >> 16) & 0xff] ^ TE2[(s2 >> 8) & 0xff] ^ TE3[s3 & 0xff] ^ rk[0];
        uint32_t t1 = TE0[s1 >> 24] ^ TE1[(s2 >> 16) & 0xff] ^ TE2[(s3 >> 8) & 0xff] ^ TE3[s0 & 0xff] ^ rk[1];
        uint32_t t2 = TE0[s2 >> 24] ^ TE1[(s3 >> 16) & 0xff] ^ TE2[(s0 >> 8) & 0xff] ^ TE3[s1 & 0xff] ^ rk[2];
        uint32_t t3 = TE0[s3 >> 24] ^ TE1[(s0 >> 16) & 0xff] ^ TE2[(s1 >> 8) & 0xff] ^ TE3[s2 & 0xff] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    // The last round has no MixColumns: plain S-box lookups.
    store_be32(
        out,
        word_of(SBOX[s0 >> 24], SBOX[(s1 >> 16) & 0xff], SBOX[(s2 >> 8) & 0xff], SBOX[s3 & 0xff]) ^ rk[0]);
    store_be32(
        out + 4,
        word_of(SBOX[s1 >> 24], SBOX[(s2 >> 16) & 0xff], SBOX[(s3 >> 8) & 0xff], SBOX[s0 & 0xff]) ^ rk[1]);
    store_be32(
        out + 8,
        word_of(SBOX[s2 >> 24], SBOX[(s3 >> 16) & 0xff], SBOX[(s0 >> 8) & 0xff], SBOX[s1 & 0xff]) ^ rk[2]);
    store_be32(
        out + 12,
        word_of(SBOX[s3 >> 24], SBOX[(s0 >> 16) & 0xff], SBOX[(s1 >> 8) & 0xff], SBOX[s2 & 0xff]) ^ rk[3]);
}

// Mirrors aes_encrypt_block over the decryption schedule. Row k is taken from column c − k, which
// gives InvShiftRows, and the last round uses INV_SBOX.
void aes_decrypt_block(const uint32_t* rk, int rounds, const uint8_t* in, uint8_t* out) {
    uint32_t s0 = load_be32(in) ^ rk[0];
    uint32_t s1 = load_be32(in + 4) ^ rk[1];
    uint32_t s2 = load_be32(in + 8) ^ rk[2];
    uint32_t s3 = load_be32(in + 12) ^ rk[3];
    for (int r = 1; r < rounds; ++r) {
        rk += 4;
        uint32_t t0 = TD0[s0 >> 24] ^ TD1[(s3 >> 16) & 0xff] ^ TD2[(s2 >> 8) & 0xff] ^ TD3[s1 & 0xff] ^ rk[0];
        uint32_t t1 = TD0[s1 >> 24] ^ TD1[(s0 >> 16) & 0xff] ^ TD2[(s3 >> 8) & 0xff] ^ TD3[s2 & 0xff] ^ rk[1];
        uint32_t t2 = TD0[s2 >> 24] ^ TD1[(s1 >> 16) & 0xff] ^ TD2[(s0 >> 8) & 0xff] ^ TD3[s3 & 0xff] ^ rk[2];
        uint32_t t3 = TD0[s3 >> 24] ^ TD1[(s2 >> 16) & 0xff] ^ TD2[(s1 >> 8) & 0xff] ^ TD3[s0 & 0xff] ^ rk[3];
        s0 = t0, s1 = t1, s2 = t2, s3 = t3;
    }
    rk += 4;
    store_be32(out, word_of(INV_SBOX[s0 >> 24], INV_SBOX[(s3 >> 16) & 0xff], INV_SBOX[(s2 >> 8) & 0xff],
                            INV_SBOX[s1 & 0xff]) ^
                        rk[0]);
    store_be32(out + 4, word_of(INV_SBOX[s1 >> 24], INV_SBOX[(s0 >> 16) & 0xff], INV_SBOX[(s3 >> 8) & 0xff],
                                INV_SBOX[s2 & 0xff]) ^
                            rk[1]);
    store_be32(out + 8, word_of(INV_SBOX[s2 >> 24], INV_SBOX[(s1 >> 16) & 0xff], INV_SBOX[(s0 >> 8) & 0xff],
                                INV_SBOX[s3 & 0xff]) ^
                            rk[2]);
    store_be32(out + 12, word_of(INV_SBOX[s3 >> 24], INV_SBOX[(s2 >> 16) & 0xff], INV_SBOX[(s1 >> 8) & 0xff],
                                 INV_SBOX[s0 & 0xff]) ^
                             rk[3]);
}
