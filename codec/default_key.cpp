#include "codec/default_key.h"

#include "core/last_error.h"
#include "core/trace.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Every stored engine document and every encrypted setting is encrypted under this value:
// it must never change, or everything saved before becomes unreadable.
constexpr const char BUILT_IN_DEFAULT_KEY_MATERIAL[] =
    "98465361a0b51d23434bbe8a566024d97d78d2d82a492f337da02055d2268ed0";

static_assert(sizeof BUILT_IN_DEFAULT_KEY_MATERIAL == 65);

}  // namespace

int parse_default_key_override(const char* text, char (&material)[65]) {
    if (!text || std::strlen(text) != 64) return fail(ERR_BAD_PARAMETER);
    for (int i = 0; i < 64; ++i)
        if (!std::isxdigit(static_cast<unsigned char>(text[i]))) return fail(ERR_BAD_PARAMETER);
    for (int i = 0; i < 64; ++i)
        material[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(text[i])));
    material[64] = '\0';
    return 0;
}

void default_key_material(char (&material)[65]) {
    const char* text = std::getenv(DEFAULT_KEY_VARIABLE);
    if (!text || !*text) {
        std::memcpy(material, BUILT_IN_DEFAULT_KEY_MATERIAL, sizeof material);
        return;
    }
    if (parse_default_key_override(text, material)) {
        // The trace may be off, or not yet started: without this line the program would
        // end with no word of why. The override's text is a key and is not repeated.
        std::fprintf(stderr, "cofferette: %s must hold exactly 64 hexadecimal digits\n",
                     DEFAULT_KEY_VARIABLE);
        fatal_error("Cipher", "%s must hold exactly 64 hexadecimal digits", DEFAULT_KEY_VARIABLE);
    }
}
