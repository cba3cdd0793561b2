// The built-in default key material: the key of the engine's documents, saved documents
// and encrypted settings. It is a setting: COFFERETTE_DEFAULT_KEY (64 hex digits)
// overrides the value fixed in the program.
#pragma once

// The environment variable that overrides the default key material.
constexpr const char* DEFAULT_KEY_VARIABLE = "COFFERETTE_DEFAULT_KEY";

// Writes the default key material in force (64 lowercase hex digits and a NUL) to
// `material`: the override when set and not empty, else the built-in value. A malformed
// override is a fatal error: going on would store documents under a key nobody meant.
void default_key_material(char (&material)[65]);

// Checks an override text: exactly 64 hex digits (either case). On success writes the
// digits in lower case and a NUL to `material` and returns 0; otherwise returns 1 with
// ERR_BAD_PARAMETER and leaves `material` alone.
[[nodiscard]] int parse_default_key_override(const char* text, char (&material)[65]);
