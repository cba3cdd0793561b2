/*
 * Resolves text ids against a short list of registered record tables and returns views into them
 * in the current language. Registration appends to g_tables and lookups search them in that order,
 * so an id held by two tables takes the earlier table's text. The current language is read from
 * the locale variables on first use and changes only through tr_set_language, which keeps it a
 * valid column index. The formatting helpers look the text up with tr and hand it to format_text.
 */
#include "core/translation.h"
#include "core/text_ids.h"

#include <cstdlib>

namespace {

struct RegisteredTable {
    const TranslationRecord* records = nullptr;
    std::size_t count = 0;
};

constexpr std::size_t kMaxTables = 4;
// Shared by every missing text, so a view's data() is always a NUL-terminated string.
constexpr const char* kEmptyText = "";
RegisteredTable g_tables[kMaxTables];
std::size_t g_table_count = 0;

// Taken from the locale on first use, so it is in place before anything is shown.
unsigned& current_language() {
    // A function-local static, so the environment is read once, on the first call of
    // tr_get_language or tr_set_language.
    static unsigned language = tr_locale_language();
    return language;
}

const TranslationRecord* find_record(int id) {
    for (std::size_t t = 0; t < g_table_count; ++t) {
        const RegisteredTable& table = g_tables[t];
        for (std::size_t i = 0; i < table.count; ++i) {
            // Tables are scanned in registration order and the first matching record wins, so a
            // duplicate id later in the list is never seen.
            if (table.records[i].id == id) return &table.records[i];
        }
    }
    return nullptr;
}

std::string_view column_text(const TranslationRecord& record, unsigned language) {
    const char* text = record.text[language];
    // A null column gives the shared empty text rather than a null view, so callers can use data()
    // without checking.
    return std::string_view(text ? text : kEmptyText);
}

const char* non_empty_env(const char* name) {
    const char* value = std::getenv(name);
    return value && *value ? value : nullptr;
}

}  // namespace

void tr_register_table(const TranslationRecord* table, std::size_t count) {
    // A full list or a null table is dropped silently; nothing stops the same table being
    // registered twice and taking two places.
    if (g_table_count == kMaxTables || table == nullptr) return;
    g_tables[g_table_count++] = RegisteredTable{table, count};
}

void tr_clear_tables() {
    // Only the count resets; old entries are overwritten by the next registrations.
    g_table_count = 0;
}

bool tr_table_registered(const TranslationRecord* table) {
    for (std::size_t t = 0; t < g_table_count; ++t) {
        if (g_tables[t].records == table) return true;
    }
    return false;
}

unsigned tr_get_language() {
    return current_language();
}

void tr_set_language(unsigned language) {
    // Out-of-range indexes are ignored, which keeps record.text[language] inside the array in
    // column_text.
    if (language < kLanguageCount) current_language() = language;
}

unsigned language_for_locale(std::string_view locale) {
    // "ll", "ll_CC", "ll.codeset", "ll_CC.codeset@modifier": only the language part counts.
    std::string_view code = locale.substr(0, locale.find_first_of("_.@"));
    // "it_IT.UTF-8" is cut to "it" and gives LANG_ITALIAN; "C" or "POSIX" fall through to English.
    if (code == "hu") return LANG_HUNGARIAN;
    if (code == "it") return LANG_ITALIAN;
    if (code == "cs") return LANG_CZECH;
    return LANG_ENGLISH;
}

unsigned tr_locale_language() {
    // LC_ALL takes precedence over LC_MESSAGES, which takes precedence over LANG; an empty
    // variable is skipped like an unset one.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        if (const char* value = non_empty_env(name)) return language_for_locale(value);
    }
    return LANG_ENGLISH;
}

std::optional<std::array<std::string_view, kLanguageCount>> tr_language_names() {
    const TranslationRecord* record = find_record(TEXT_LANGUAGE_NAMES);
    if (!record) return std::nullopt;
    std::array<std::string_view, kLanguageCount> names;
    for (unsigned i = 0; i < kLanguageCount; ++i) names[i] = column_text(*record, i);
    return names;
}

std::string_view tr(int id) {
    const TranslationRecord* record = find_record(id);
    // An unknown id gives the empty text rather than an error, so a missing entry shows as blank.
    return record ? column_text(*record, tr_get_language()) : std::string_view(kEmptyText);
}

std::string tr_caption(int id) {
    std::string_view text = tr(id);
    text = text.substr(0, text.find('\n'));
    text = text.substr(0, text.find('\t'));
    std::string caption(text);
    // Only the first '&' goes, after the cuts: "&&Save\tCtrl+S" is cut to "&&Save" and gives
    // "&Save".
    if (std::size_t amp = caption.find('&'); amp != std::string::npos) caption.erase(amp, 1);
    return caption;
}

std::string tr_format(int id, std::string_view text1, std::string_view text2) {
    return format_text(tr(id), {FormatArg(text1), FormatArg(text2)});
}

std::string tr_format(int id, const char* text1, const char* text2) {
    return format_text(tr(id), {FormatArg(text1), FormatArg(text2)});
}

std::string tr_format_values(int id, std::int64_t value1, std::int64_t value2) {
    return format_text(tr(id), {FormatArg(value1), FormatArg(value2)});
}

std::string tr_format_args(int id, std::initializer_list<FormatArg> args) {
    return format_text(tr(id), args);
}
