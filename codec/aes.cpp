/*
 * Implements AES over whole 16-byte blocks: key setup from a hex string, ECB, CBC and bitwise
 * CFB1, plus padded ECB and CBC. Each run uses the AES-NI routines when aes_ni_available says so,
 * else the portable per-block functions. AesMode carries the chaining value between calls, so a
 * message may be split over several calls of whole blocks. AesKey holds the direction, rounds and
 * that direction's round keys, plus the encryption schedule CFB1 always uses. Key bytes, IVs and
 * scratch blocks are wiped with explicit_bzero.
 */
#include "codec/aes.h"

#include "codec/aes_ni.h"
#include "core/last_error.h"

#include <cstring>

namespace {

constexpr int BLOCK = 16;

// -1 marks a character that is not a hex digit, which makes aes_make_key fail.
int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

bool valid_key(const AesKey* key) {
    // A key counts as made once rounds is nonzero, as aes_make_key sets it.
    return key && key->rounds != 0;
}

void ecb_encrypt_run(const uint32_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                     int64_t blocks) {
    if (aes_ni_available()) {
        aes_ni_encrypt_blocks(round_keys, rounds, in, out, blocks);
        return;
    }
    for (int64_t b = 0; b < blocks; ++b)
        aes_encrypt_block(round_keys, rounds, in + BLOCK * b, out + BLOCK * b);
}

void ecb_decrypt_run(const uint32_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                     int64_t blocks) {
    if (aes_ni_available()) {
        aes_ni_decrypt_blocks(round_keys, rounds, in, out, blocks);
        return;
    }
    for (int64_t b = 0; b < blocks; ++b)
        aes_decrypt_block(round_keys, rounds, in + BLOCK * b, out + BLOCK * b);
}

void xor_block(uint8_t* target, const uint8_t* with) {
    for (int i = 0; i < BLOCK; ++i) target[i] ^= with[i];
}

void cbc_encrypt(AesMode& mode, const AesKey& key, const uint8_t* in, uint8_t* out, int64_t blocks) {
    uint8_t block[BLOCK];
    for (int64_t b = 0; b < blocks; ++b) {
        // Copying the input block first lets in and out be the same buffer; each ciphertext block
        // becomes the next chain value in mode.iv.
        std::memcpy(block, in + BLOCK * b, BLOCK);
        xor_block(block, mode.iv);
        ecb_encrypt_run(key.round_keys, key.rounds, block, out + BLOCK * b, 1);
        std::memcpy(mode.iv, out + BLOCK * b, BLOCK);
    }
    explicit_bzero(block, sizeof block);
}

void cbc_decrypt(AesMode& mode, const AesKey& key, const uint8_t* in, uint8_t* out, int64_t blocks) {
    uint8_t cipher_block[BLOCK];
    for (int64_t b = 0; b < blocks; ++b) {
        // Kept aside: when decrypting in place, the output overwrites the next chain value.
        std::memcpy(cipher_block, in + BLOCK * b, BLOCK);
        ecb_decrypt_run(key.round_keys, key.rounds, cipher_block, out + BLOCK * b, 1);
        xor_block(out + BLOCK * b, mode.iv);
        std::memcpy(mode.iv, cipher_block, BLOCK);
    }
}

// Shifts the 16-byte register left by one bit and enters `bit` at the lowest position.
void shift_in_bit(uint8_t* reg, int bit) {
    // Bits move toward lower indices, byte 0's top bit falls off, and the new bit enters at the
    // lowest bit of byte 15.
    for (int i = 0; i < BLOCK - 1; ++i) reg[i] = static_cast<uint8_t>((reg[i] << 1) | (reg[i + 1] >> 7));
    reg[BLOCK - 1] = static_cast<uint8_t>((reg[BLOCK - 1] << 1) | bit);
}

void cfb1_run(AesMode& mode, const AesKey& key, const uint8_t* in, uint8_t* out, int64_t blocks,
              bool encrypt) {
    uint8_t keystream[BLOCK];
    for (int64_t b = 0; b < blocks; ++b) {
        for (int bit = 0; bit < 128; ++bit) {
            const int64_t byte_index = BLOCK * b + bit / 8;
            const int shift = 7 - bit % 8;
            // Each data bit, most significant first, costs one AES encryption of the register (128
            // per block); its top bit is the keystream bit. Decryption encrypts too, so
            // encrypt_round_keys serves both directions.
            aes_encrypt_block(key.encrypt_round_keys, key.rounds, mode.iv, keystream);
            const int in_bit = (in[byte_index] >> shift) & 1;
            const int out_bit = in_bit ^ (keystream[0] >> 7);
            // Only the one bit changes, so in-place runs work.
            out[byte_index] = static_cast<uint8_t>((out[byte_index] & ~(1 << shift)) | (out_bit << shift));
            // The register always takes the ciphertext bit: the output when encrypting, the input
            // when decrypting.
            shift_in_bit(mode.iv, encrypt ? out_bit : in_bit);
        }
    }
    explicit_bzero(keystream, sizeof keystream);
}

int check_block_call(const AesMode* mode, const AesKey* key, const uint8_t* in, uint8_t* out) {
    // A null in with a null out passes; the callers then return 0 without work.
    if (!mode || !valid_key(key) || (in && !out)) return fail(ERR_BAD_PARAMETER);
    if (mode->mode != AES_MODE_ECB && mode->mode != AES_MODE_CBC && mode->mode != AES_MODE_CFB1)
        return fail(ERR_BAD_PARAMETER);
    return 0;
}

int check_pad_call(const AesMode* mode, const AesKey* key, int direction, const uint8_t* in, uint8_t* out,
                   const int64_t* out_length) {
    if (!mode || !valid_key(key) || !out_length || (in && !out)) return fail(ERR_BAD_PARAMETER);
    if (key->direction != direction) return fail(ERR_BAD_PARAMETER);
    if (mode->mode != AES_MODE_ECB && mode->mode != AES_MODE_CBC) return fail(ERR_BAD_PARAMETER);
    return 0;
}

}  // namespace

AesKey::~AesKey() {
    // The whole key is wiped, hex material and both schedules included.
    explicit_bzero(this, sizeof *this);
}

AesMode::~AesMode() {
    explicit_bzero(iv, sizeof iv);
}

int aes_make_key(AesKey* key, int direction, int key_bits, const char* key_material) {
    if (!key || (direction != AES_ENCRYPT && direction != AES_DECRYPT)) return fail(ERR_BAD_PARAMETER);
    if (key_bits != 128 && key_bits != 192 && key_bits != 256) return fail(ERR_BAD_PARAMETER);
    const int digits = key_bits / 4;
    // Material is copied unless it is the key's own buffer, so a key can be rebuilt from what it
    // stores; strncpy copies at most key_bits / 4 digits.
    if (key_material && key_material != key->key_material) {
        std::memset(key->key_material, 0, sizeof key->key_material);
        std::strncpy(key->key_material, key_material, digits);
    }
    uint8_t bytes[32];
    for (int i = 0; i < digits / 2; ++i) {
        const int high = hex_value(key->key_material[2 * i]);
        // 128 bits take 32 digits giving 16 bytes. A short string leaves zero bytes, which fail as
        // hex, and a bad high digit skips the low one.
        const int low = high < 0 ? -1 : hex_value(key->key_material[2 * i + 1]);
        if (low < 0) {
            explicit_bzero(bytes, sizeof bytes);
            return fail(ERR_BAD_PARAMETER);
        }
        bytes[i] = static_cast<uint8_t>(high << 4 | low);
    }
    key->direction = static_cast<uint8_t>(direction);
    key->key_bits = key_bits;
    key->rounds = static_cast<uint32_t>(aes_key_schedule_encrypt(key->encrypt_round_keys, bytes, key_bits));
    // An encryption key uses the encryption schedule; a decryption key gets the inverse schedule
    // in round_keys and keeps encrypt_round_keys for CFB1.
    if (direction == AES_ENCRYPT)
        std::memcpy(key->round_keys, key->encrypt_round_keys, sizeof key->round_keys);
    else
        (void)aes_key_schedule_decrypt(key->round_keys, bytes, key_bits);  // key_bits was checked above
    explicit_bzero(bytes, sizeof bytes);
    return 0;
}

int aes_block_encrypt(AesMode* mode, const AesKey* key, const uint8_t* in, int64_t bits, uint8_t* out) {
    if (check_block_call(mode, key, in, out)) return 1;
    if (key->direction != AES_ENCRYPT) return fail(ERR_BAD_PARAMETER);
    if (!in || bits <= 0) return 0;
    // Only whole blocks are processed: 300 bits give 2 blocks and the last 44 bits are left
    // untouched.
    const int64_t blocks = bits / 128;
    switch (mode->mode) {
        case AES_MODE_ECB:
            ecb_encrypt_run(key->round_keys, key->rounds, in, out, blocks);
            break;
        case AES_MODE_CBC:
            cbc_encrypt(*mode, *key, in, out, blocks);
            break;
        default:
            cfb1_run(*mode, *key, in, out, blocks, true);
            break;
    }
    return 0;
}

int aes_block_decrypt(AesMode* mode, const AesKey* key, const uint8_t* in, int64_t bits, uint8_t* out) {
    if (check_block_call(mode, key, in, out)) return 1;
    // CFB1 decrypts with either key direction, since it only encrypts.
    if (mode->mode != AES_MODE_CFB1 && key->direction != AES_DECRYPT) return fail(ERR_BAD_PARAMETER);
    if (!in || bits <= 0) return 0;
    const int64_t blocks = bits / 128;
    switch (mode->mode) {
        case AES_MODE_ECB:
            ecb_decrypt_run(key->round_keys, key->rounds, in, out, blocks);
            break;
        case AES_MODE_CBC:
            cbc_decrypt(*mode, *key, in, out, blocks);
            break;
        default:
            cfb1_run(*mode, *key, in, out, blocks, false);
            break;
    }
    return 0;
}

int aes_pad_encrypt(AesMode* mode, const AesKey* key, const uint8_t* in, int64_t length, uint8_t* out,
                    int64_t* out_length) {
    if (check_pad_call(mode, key, AES_ENCRYPT, in, out, out_length)) return 1;
    *out_length = 0;
    if (!in || length < 1) return 0;
    // Length 20 gives one full block and a last block of 4 data bytes plus twelve bytes of 12, 32
    // in all. Length 16 adds a whole block of sixteens, so out must hold BLOCK * full + BLOCK
    // bytes.
    const int64_t full = length / BLOCK;
    const int rest = static_cast<int>(length % BLOCK);
    // The last block is built aside first: in and out may be the same buffer.
    uint8_t last[BLOCK];
    std::memcpy(last, in + BLOCK * full, rest);
    std::memset(last + rest, BLOCK - rest, BLOCK - rest);
    // The second call runs only if the first succeeds; in CBC the chain value left by the full
    // blocks carries into the last.
    const int result = aes_block_encrypt(mode, key, in, full * 128, out) ||
                       aes_block_encrypt(mode, key, last, 128, out + BLOCK * full);
    explicit_bzero(last, sizeof last);
    if (result) return 1;
    *out_length = BLOCK * full + BLOCK;
    return 0;
}

int aes_pad_decrypt(AesMode* mode, const AesKey* key, const uint8_t* in, int64_t length, uint8_t* out,
                    int64_t* out_length) {
    if (check_pad_call(mode, key, AES_DECRYPT, in, out, out_length)) return 1;
    *out_length = 0;
    if (!in || length < 1) return 0;
    // Padded ciphertext is always whole blocks; anything else is refused before decrypting.
    if (length % BLOCK != 0) return fail(ERR_BAD_DATA);
    if (aes_block_decrypt(mode, key, in, length * 8, out)) return 1;
    const uint8_t* last = out + length - BLOCK;
    const int pad = last[BLOCK - 1];
    // The last byte gives the pad length: a block ending in three bytes of 3 loses 3. Over 16 is
    // refused, and 0 only passes in ECB, where it removes nothing.
    bool good = pad <= BLOCK && (pad != 0 || mode->mode == AES_MODE_ECB);
    for (int i = BLOCK - pad; good && i < BLOCK; ++i) good = last[i] == pad;
    if (!good) {
        // Bytes under a wrong key or a damaged tail are no use to anyone: leave none behind.
        explicit_bzero(out, static_cast<size_t>(length));
        return fail(ERR_BAD_DATA);
    }
    *out_length = length - pad;
    return 0;
}
