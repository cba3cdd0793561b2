// Checks over the whole text table: every translation keeps the shape of its English
// text, so formatting, captions and command texts work alike in every language.
#include "core/text_table.h"
#include "core/error_codes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace {

const char* const kLanguageNames[] = {"English", "Hungarian", "Italian", "Czech"};

bool valid_utf8(std::string_view s) {
    std::size_t i = 0;
    while (i < s.size()) {
        unsigned char c = s[i];
        std::size_t extra;
        char32_t cp;
        if (c < 0x80) {
            ++i;
            continue;
        } else if (c >= 0xC2 && c <= 0xDF) {
            extra = 1;
            cp = c & 0x1F;
        } else if (c >= 0xE0 && c <= 0xEF) {
            extra = 2;
            cp = c & 0x0F;
        } else if (c >= 0xF0 && c <= 0xF4) {
            extra = 3;
            cp = c & 0x07;
        } else {
            return false;
        }
        if (i + extra >= s.size()) return false;
        for (std::size_t k = 1; k <= extra; ++k) {
            unsigned char cc = s[i + k];
            if ((cc & 0xC0) != 0x80) return false;
            cp = (cp << 6) | (cc & 0x3F);
        }
        if ((extra == 2 && (cp < 0x800 || (cp >= 0xD800 && cp <= 0xDFFF))) ||
            (extra == 3 && (cp < 0x10000 || cp > 0x10FFFF)))
            return false;
        i += extra + 1;
    }
    return true;
}

// The placeholders of a text in order ("%s", "%d", "%.1f", ...); "%%" is not one.
std::vector<std::string> placeholders(std::string_view s) {
    std::vector<std::string> found;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') continue;
        std::size_t end = i + 1;
        while (end < s.size() && (s[end] == '.' || (s[end] >= '0' && s[end] <= '9'))) ++end;
        if (end < s.size()) found.emplace_back(s.substr(i, end - i + 1));
        i = end;
    }
    return found;
}

std::size_t count(std::string_view s, char c) {
    return static_cast<std::size_t>(std::count(s.begin(), s.end(), c));
}

// The menu text of a command text: before the first tab or line feed.
std::string_view menu_part(std::string_view s) {
    return s.substr(0, s.find_first_of("\t\n"));
}

// The accelerator of a command text: after the tab, up to the next line feed.
std::string_view accelerator(std::string_view s) {
    std::size_t tab = s.find('\t');
    if (tab == std::string_view::npos) return {};
    std::string_view rest = s.substr(tab + 1);
    return rest.substr(0, rest.find('\n'));
}

// Slips of wording found by readers, per language: none may come back in any text.
TEST(TextTable, KnownSlipsOfWordingAreGone) {
    struct Slip {
        unsigned language;
        const char* text;
    };
    const Slip slips[] = {
        {LANG_ENGLISH, "already exist."},
        {LANG_ENGLISH, "Backuped"},
        {LANG_ENGLISH, "english alphabet"},
        {LANG_ENGLISH, "(cmmnt)"},
        {LANG_ENGLISH, "more container."},
        {LANG_ENGLISH, "Cofferettesystem"},
        {LANG_ITALIAN, "creare creare"},
        // A coffer folder is a folder ("složka"), not a library.
        {LANG_CZECH, "knihov"},
        {LANG_CZECH, "Knihov"},
        // A pack of the coffer is a "svazek"; a "balíček" is a program's installation package.
        {LANG_CZECH, "Balíček"},
    };
    for (const TranslationRecord& r : text_table())
        for (const Slip& slip : slips)
            EXPECT_EQ(std::string_view(r.text[slip.language]).find(slip.text), std::string_view::npos)
                << r.id << ": " << r.text[slip.language];
}

TEST(TextTable, EveryTranslationKeepsTheShapeOfItsEnglishText) {
    for (const TranslationRecord& r : text_table()) {
        std::string_view english = r.text[LANG_ENGLISH];
        for (unsigned lang = 0; lang < kLanguageCount; ++lang) {
            ASSERT_NE(r.text[lang], nullptr) << r.id;
            std::string_view t = r.text[lang];
            SCOPED_TRACE(::testing::Message() << "id " << r.id << ", " << kLanguageNames[lang] << ": " << t);
            EXPECT_TRUE(valid_utf8(t));
            EXPECT_EQ(t.empty(), english.empty());
            EXPECT_EQ(placeholders(t), placeholders(english));
            EXPECT_EQ(count(t, '\t'), count(english, '\t'));
            EXPECT_EQ(count(t, '\n'), count(english, '\n'));
            EXPECT_EQ(count(t, '\r'), count(english, '\r'));
            EXPECT_EQ(accelerator(t), accelerator(english));
            EXPECT_EQ(count(menu_part(t), '&'), count(menu_part(english), '&'));
        }
    }
}

bool ascii_letter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// Whether a text speaks of Windows, a drive letter ("C:\\", "d:/") or the registry, in any
// of the four languages; "windows" in lower case are the program's own.
bool names_another_system(std::string_view text) {
    if (text.find("Windows") != std::string_view::npos) return true;
    for (std::size_t i = 0; i + 2 < text.size(); ++i)
        if (ascii_letter(text[i]) && text[i + 1] == ':' && (text[i + 2] == '\\' || text[i + 2] == '/') &&
            (i == 0 || !ascii_letter(text[i - 1])))
            return true;
    std::string lower(text);
    for (char& c : lower)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const char* word : {"registry", "regisztrációs adatbázis", "rendszerleíró", "beállításjegyzék",
                             "registro di sistema", "registro di configurazione"})
        if (lower.find(word) != std::string::npos) return true;
    // Czech: "registr" and its forms, but not "registrovat" and its kin.
    for (std::size_t at = lower.find("registr"); at != std::string::npos;
         at = lower.find("registr", at + 1)) {
        if (at > 0 && ascii_letter(lower[at - 1])) continue;
        std::size_t end = at + 7;
        if (lower.compare(end, 2, "em") == 0)
            end += 2;
        else if (end < lower.size() && (lower[end] == 'u' || lower[end] == 'y'))
            ++end;
        if (end == lower.size() || !ascii_letter(lower[end])) return true;
    }
    return false;
}

// The program runs on Linux: no text it can show speaks of another system's parts.
TEST(TextTable, NoTextNamesWindowsADriveLetterOrTheRegistry) {
    for (const TranslationRecord& r : text_table())
        for (unsigned lang = 0; lang < kLanguageCount; ++lang)
            EXPECT_FALSE(names_another_system(r.text[lang]))
                << "id " << r.id << ", " << kLanguageNames[lang] << ": " << r.text[lang];
    // The check itself finds each kind, and only those.
    for (const char* sample : {"Your Windows has no program", "Copy it to C:\\Temp", "or d:/data",
                               "Stored in the Registry.", "Uložit do registru", "nel registro di sistema"})
        EXPECT_TRUE(names_another_system(sample)) << sample;
    for (const char* sample :
         {"Close the windows", "At 10:30 start", "A registered viewer", "registrovaný program"})
        EXPECT_FALSE(names_another_system(sample)) << sample;
}

TEST(TextTable, IdsAreUniqueExceptTheRepeatedButtons) {
    std::map<int, std::vector<const TranslationRecord*>> by_id;
    for (const TranslationRecord& r : text_table()) by_id[r.id].push_back(&r);
    for (const auto& [id, records] : by_id) {
        if (id == 27000 || id == 27001) {
            ASSERT_EQ(records.size(), 2u) << id;
            for (unsigned lang = 0; lang < kLanguageCount; ++lang)
                EXPECT_STREQ(records[0]->text[lang], records[1]->text[lang]) << id;
        } else {
            EXPECT_EQ(records.size(), 1u) << id;
        }
    }
}

TEST(TextTable, EveryCoreErrorCodeHasAText) {
    const std::pair<int, int> ranges[] = {{ERR_UNKNOWN, ERR_CANCELLED},
                                          {ERR_MEMORY, ERR_SHMEM_MMAP},
                                          {ERR_NOT_EXIST, ERR_LOGIN_DISABLED},
                                          {ERR_LOCK, ERR_COMM_BUSY},
                                          {ERR_FILE_CORRUPT, ERR_COPY_FILE_2},
                                          {ERR_SOCKET, ERR_TIMEOUT},
                                          {ERR_BAD_HTTP_HEADER, ERR_BAD_SOAP_ENVELOPE}};
    std::map<int, std::string_view> english;
    for (const TranslationRecord& r : text_table()) english.emplace(r.id, r.text[LANG_ENGLISH]);
    for (auto [first, last] : ranges) {
        for (int code = first; code <= last; ++code) EXPECT_FALSE(english[code].empty()) << code;
    }
    EXPECT_EQ(english[ERR_NO_SPACE_ON_DISK], "Not enough space on disk '%s'.");
    EXPECT_EQ(english[27901], "The file\r\n\"%s\"\r\nalready exists. Overwrite?");
    EXPECT_EQ(english[27374].substr(0, 33), "You have successfully installed C");
}

// Tests empty the search list; the program's table must come back on the next call,
// and repeated calls must not fill the list with copies of it.
TEST(TextTable, RegistrationSurvivesAClearedListAndIsNotRepeated) {
    const unsigned saved_language = tr_get_language();
    tr_set_language(LANG_ENGLISH);
    tr_clear_tables();
    register_text_table();
    EXPECT_EQ(tr(26000), "English");
    tr_clear_tables();
    register_text_table();
    EXPECT_EQ(tr(26000), "English");
    for (int i = 0; i < 4; ++i) register_text_table();
    const TranslationRecord own[] = {{-5, {"own", "own", "own", "own"}}};
    tr_register_table(own, std::size(own));
    EXPECT_EQ(tr(-5), "own");
    tr_clear_tables();
    register_text_table();
    tr_set_language(saved_language);
}

TEST(TextTable, FourLanguageRowsAreAsGiven) {
    struct Row {
        int id;
        const char* text[4];
    };
    const Row rows[] = {
        {26000, {"English", "Magyar", "Italiano", "Česky"}},
        {16104,
         {"A required file is missing.", "Hiányzik egy, a Cofferette működéséhez szükséges fájl.",
          "Uno dei file richiesti è mancante.", "Chybí důležitý soubor k činnosti programu."}},
        {ERR_CANT_CREATE_DIR,
         {"Can't create directory %s.", "A(z) %s könyvtár létrehozása nem sikerült.",
          "Impossibile creare la directory %s.", "Založení %s složky se nepovedlo."}},
        {20208,
         {"&Delete\tDel\nDelete\nDelete", "&Törlés\tDel\nKönyvtár/csomag/fájl törlése\nTörlés",
          "&Elimina\tDel\nElimina\nElimina", "&Odstranit\tDel\nOdstranění složky/svazku/souboru\nOdstranit"}},
        {27311, {"New directory", "Új könyvtár", "Nuova cartella", "Nová složka"}},
        {27000, {"OK", "Rendben", "OK", "OK"}},
        {27001, {"Cancel", "Mégse", "Cancella", "Storno"}},
    };
    for (const Row& row : rows) {
        int found = 0;
        for (const TranslationRecord& r : text_table()) {
            if (r.id != row.id) continue;
            ++found;
            for (unsigned lang = 0; lang < kLanguageCount; ++lang)
                EXPECT_STREQ(r.text[lang], row.text[lang]) << row.id << " " << kLanguageNames[lang];
        }
        EXPECT_GE(found, 1) << row.id;
    }
}

}  // namespace
