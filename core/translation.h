// The translation layer: every text the user sees is looked up by a numeric id in up to
// four registered tables, in one of four languages. Error codes from ERR_UNKNOWN up are text ids
// too, so a failure is shown as the text of its code. Texts are UTF-8; the interface turns
// them into its own string type where it shows them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "core/text_format.h"

// Language indexes, in the column order of a record.
enum Language : unsigned {
    LANG_ENGLISH = 0,
    LANG_HUNGARIAN = 1,
    LANG_ITALIAN = 2,
    LANG_CZECH = 3,
};
constexpr unsigned kLanguageCount = 4;

// One text in the four languages, NUL-terminated UTF-8, columns in `Language` order.
struct TranslationRecord {
    std::int32_t id;
    const char* text[kLanguageCount];
};

// Adds a table to the search list; at most four are kept and a fifth is ignored. The table
// must stay for the life of the process: lookups return views into it.
void tr_register_table(const TranslationRecord* table, std::size_t count);
// Empties the search list (tests register their own tables).
void tr_clear_tables();
// Whether `table` is in the search list now.
bool tr_table_registered(const TranslationRecord* table);

// The current language, 0..3. Until it is set, the one the user's locale names.
unsigned tr_get_language();
// Sets the current language; an index above 3 leaves it unchanged.
void tr_set_language(unsigned language);

// The language a locale name stands for ("hu_HU.UTF-8" is Hungarian); English for any
// language the table does not have.
unsigned language_for_locale(std::string_view locale);
// The language of the user's locale: the first non-empty of LC_ALL, LC_MESSAGES and LANG.
unsigned tr_locale_language();

// The four language names of text 26000, each in its own language; none when no table
// holds that id.
std::optional<std::array<std::string_view, kLanguageCount>> tr_language_names();

// The text of `id` in the current language, from the first table that holds the id; the
// empty text when none does. The view stays valid for the life of the process, and its
// data() is NUL-terminated.
std::string_view tr(int id);

// The text cut for a caption: up to the first line feed, then up to the first tab, and
// without its first "&" (later ones stay). "Re&name\tCtrl+E\nRename\nRename" → "Rename".
std::string tr_caption(int id);

// The text with its %s placeholders filled by the two texts, in order; a missing or null
// text counts as the empty text.
std::string tr_format(int id, std::string_view text1 = {}, std::string_view text2 = {});
std::string tr_format(int id, const char* text1, const char* text2 = nullptr);

// The text with its %d and %u placeholders filled by the two values, in order.
std::string tr_format_values(int id, std::int64_t value1, std::int64_t value2 = 0);

// The text filled from arguments of mixed types ("Number of files: %u, Total size: %s
// bytes", "%d Pack(s), Total size %.1f MB"); see format_text.
std::string tr_format_args(int id, std::initializer_list<FormatArg> args);
