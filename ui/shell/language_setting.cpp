/*
 * Reads the language index from its setting into the translation layer, and writes the current
 * index back as decimal text.
 */
#include "ui/shell/language_setting.h"

#include "codec/settings.h"
#include "core/translation.h"
#include "core/utf.h"

#include <string>

namespace {

// The value is read into a buffer of this many characters, terminator included.
constexpr size_t kValueCharacters = 16;

}  // namespace

void apply_language_setting() {
    std::u16string stored;
    // Any nonzero result from the settings store leaves the language as it is.
    if (settings_get_string(SETTING_LANGUAGE, stored, nullptr, true)) return;
    // Only the first 15 characters count, as with the buffer the value was read into.
    if (stored.size() > kValueCharacters - 1) stored.resize(kValueCharacters - 1);
    size_t i = 0;
    while (i < stored.size() && (stored[i] == u' ' || stored[i] == u'\t')) ++i;
    // Leading spaces and tabs are skipped; the first other character must be a digit.
    if (i == stored.size() || stored[i] < u'0' || stored[i] > u'9') return;
    unsigned value = 0;
    for (; i < stored.size() && stored[i] >= u'0' && stored[i] <= u'9'; ++i) {
        value = value * 10 + static_cast<unsigned>(stored[i] - u'0');
        // The value is checked after each digit, so with four languages "12" stops at 12. Digits
        // after that are never read, and trailing non-digits are ignored, so "2x" gives 2.
        if (value >= kLanguageCount) return;
    }
    tr_set_language(value);
}

int save_language_setting() {
    return settings_set_string(SETTING_LANGUAGE, utf8_to_utf16(std::to_string(tr_get_language())), nullptr,
                               true);
}
