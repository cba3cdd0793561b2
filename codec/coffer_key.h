// The coffer key: 32 symbols of a 34-symbol alphabet (digits, then capitals without I and
// O), with a digit at every position that is a positive multiple of 3.
#pragma once

#include <cstdint>

constexpr int COFFER_KEY_LENGTH = 32;

// The alphabet: values 0-9 are the digits, 10-33 the capitals without "I" and "O".
constexpr const char COFFER_KEY_ALPHABET[] = "0123456789ABCDEFGHJKLMNPQRSTUVWXYZ";

// The process-wide symbol generator: a nonzero seed first reseeds it, then one step gives
// a symbol value 0..33. Kept for its documented sequence only: key material never comes
// from it (it is predictable from its seed).
int random_key_symbol(uint32_t seed);

// Writes 32 key characters and a NUL, drawn from the system's random source with
// rejection sampling onto the alphabet. Returns 0; 1 with ERR_BAD_PARAMETER when the capacity
// is under 33, with ERR_FAILED when the random source fails.
[[nodiscard]] int make_random_key(char* out, int capacity);

// make_random_key as UTF-16 with its terminator. Fails with ERR_BAD_PARAMETER and writes nothing when
// the capacity (in characters) is under 33.
[[nodiscard]] int generate_coffer_key(char16_t* out, int capacity);
