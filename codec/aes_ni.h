// ECB runs on the processor's AES instructions, chosen at run time. The portable table
// cipher stays the reference; both must give the same bytes.
#pragma once

#include <cstdint>

// True when the processor has AES instructions and they have not been switched off.
bool aes_ni_available();

// Switches the instructions off (false) or back on where present; tests use it to run
// the table cipher on machines that have them.
void aes_ni_enable(bool enable);

// Encrypts or decrypts `blocks` whole 16-byte blocks with the round-key words of
// aes_key_schedule_encrypt / aes_key_schedule_decrypt. in and out may be the same buffer.
// Only call when aes_ni_available().
void aes_ni_encrypt_blocks(const uint32_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                           int64_t blocks);
void aes_ni_decrypt_blocks(const uint32_t* round_keys, int rounds, const uint8_t* in, uint8_t* out,
                           int64_t blocks);
