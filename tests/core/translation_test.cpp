/*
 * Tests text lookup. TranslationRecord tables pair an id with one text per language and are
 * registered globally, and the current language index picks which text is read. tr, tr_caption and
 * the tr_format family all read through that state. The fixture resets it around each test, locale
 * detection is driven through environment variables, and the command-line tool is run as a child
 * process.
 */
#include "core/translation.h"
#include "core/text_ids.h"

#include "core/last_error.h"
#include "core/text_table.h"
#include "core/trace.h"
#include "engine/engine_errors.h"
#include "tests/support/command_runner.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

namespace {

// Tables and language are process-wide, so SetUp empties the tables and saves the language, and
// TearDown empties them and restores it; otherwise one test's tables or language would reach the
// next test.
class Translation : public ::testing::Test {
protected:
    void SetUp() override {
        tr_clear_tables();
        saved_language_ = tr_get_language();
    }
    void TearDown() override {
        tr_clear_tables();
        tr_set_language(saved_language_);
    }
    // Registers the program's full table; when called first, its records win over any table
    // registered later.
    void register_text_table() {
        auto table = text_table();
        tr_register_table(table.data(), table.size());
    }

private:
    unsigned saved_language_ = 0;
};

// kFirst and kSecond both define id 1 to show which table wins; id 2 exists only in kSecond and id
// 7 only in kFirst.
const TranslationRecord kFirst[] = {
    {1, {"first one", "első egy", "primo uno", "první jedna"}},
    {7, {"seven", "hét", "sette", "sedm"}},
};
const TranslationRecord kSecond[] = {
    {1, {"second one", "második egy", "secondo uno", "druhá jedna"}},
    {2, {"two", "kettő", "due", "dva"}},
};
const TranslationRecord kFifth[] = {
    {5, {"five", "öt", "cinque", "pět"}},
};
// English-only records with line feeds, a tab before a shortcut, and single and doubled
// ampersands.
const TranslationRecord kCaptions[] = {
    {20209, {"Re&name\tCtrl+E\nRename\nRename", "", "", ""}},
    {30, {"Save && &Close\tCtrl+S", "", "", ""}},
    {31, {"&Menubar\nShow or hide the menubar\nToggle menubar", "", "", ""}},
    {32, {"&Paste\tCtrl+V", "", "", ""}},
    {33, {"Plain", "", "", ""}},
};

// texts is indexed by language index in the order English, Hungarian, Italian, Czech, so a lookup
// that ignored the current language would fail in three of the four passes.
TEST_F(Translation, LooksUpIdsOfEveryRangeInEachLanguage) {
    register_text_table();
    struct Case {
        int id;
        const char* texts[4];
    };
    const Case cases[] = {
        {26000, {"English", "Magyar", "Italiano", "Česky"}},
        {ERR_CANT_CREATE_DIR,
         {"Can't create directory %s.", "A(z) %s könyvtár létrehozása nem sikerült.",
          "Impossibile creare la directory %s.", "Založení %s složky se nepovedlo."}},
        {16104,
         {"A required file is missing.", "Hiányzik egy, a Cofferette működéséhez szükséges fájl.",
          "Uno dei file richiesti è mancante.", "Chybí důležitý soubor k činnosti programu."}},
        {20208,
         {"&Delete\tDel\nDelete\nDelete", "&Törlés\tDel\nKönyvtár/csomag/fájl törlése\nTörlés",
          "&Elimina\tDel\nElimina\nElimina", "&Odstranit\tDel\nOdstranění složky/svazku/souboru\nOdstranit"}},
        {27311, {"New directory", "Új könyvtár", "Nuova cartella", "Nová složka"}},
        {27001, {"Cancel", "Mégse", "Cancella", "Storno"}},
    };
    for (unsigned language = 0; language < kLanguageCount; ++language) {
        tr_set_language(language);
        for (const Case& c : cases)
            EXPECT_EQ(tr(c.id), c.texts[language]) << "id " << c.id << " language " << language;
    }
    tr_set_language(LANG_ENGLISH);
    EXPECT_EQ(tr(ERR_FAILED), "Operation failed");
    EXPECT_EQ(tr(ENGINE_INVALID_PASSWORD), "Invalid password.");
    EXPECT_EQ(tr(TEXT_CAPTION_ERROR), "Error");
}

// Unknown ids, a negative one included, give an empty view whose data pointer is still not null,
// and the caption and format helpers give empty strings.
TEST_F(Translation, UnknownIdGivesEmptyText) {
    register_text_table();
    for (int id : {-1, 3, 10109, 99999}) {
        EXPECT_TRUE(tr(id).empty()) << id;
        EXPECT_NE(tr(id).data(), nullptr) << id;
        EXPECT_EQ(tr_caption(id), "") << id;
        EXPECT_EQ(tr_format(id, "x", "y"), "") << id;
    }
    // Once the tables are cleared, even ids that resolved above are empty and no language names
    // are reported.
    tr_clear_tables();
    EXPECT_TRUE(tr(26000).empty());
    EXPECT_FALSE(tr_language_names().has_value());
}

TEST_F(Translation, FirstRegisteredTableWinsAndFifthIsIgnored) {
    tr_set_language(LANG_ENGLISH);
    tr_register_table(kFirst, std::size(kFirst));
    tr_register_table(kSecond, std::size(kSecond));
    EXPECT_EQ(tr(1), "first one");
    EXPECT_EQ(tr(2), "two");
    // Repeat registrations count: four tables are now registered, and the fifth call, with kFifth,
    // has no effect, so id 5 stays empty while id 7 still comes from kFirst.
    tr_register_table(kSecond, std::size(kSecond));
    tr_register_table(kSecond, std::size(kSecond));
    tr_register_table(kFifth, std::size(kFifth));
    EXPECT_TRUE(tr(5).empty());
    EXPECT_EQ(tr(7), "seven");
}

// Every index from 4 up, ~0u included, is rejected and leaves Italian current; a valid index still
// switches, as Czech shows.
TEST_F(Translation, LanguageOutOfRangeIsIgnored) {
    tr_register_table(kFirst, std::size(kFirst));
    tr_set_language(LANG_ITALIAN);
    for (unsigned bad : {4u, 5u, 1000u, ~0u}) {
        tr_set_language(bad);
        EXPECT_EQ(tr_get_language(), LANG_ITALIAN) << bad;
    }
    EXPECT_EQ(tr(7), "sette");
    tr_set_language(LANG_CZECH);
    EXPECT_EQ(tr(7), "sedm");
}

// The program table is registered first and supplies the names; the later table's own 26000
// record, with "a" to "d", is not used.
TEST_F(Translation, LanguageNamesComeFromTheFirstRecord26000) {
    register_text_table();
    const TranslationRecord own[] = {{26000, {"a", "b", "c", "d"}}};
    tr_register_table(own, std::size(own));
    auto names = tr_language_names();
    ASSERT_TRUE(names.has_value());
    EXPECT_EQ((*names)[LANG_ENGLISH], "English");
    EXPECT_EQ((*names)[LANG_HUNGARIAN], "Magyar");
    EXPECT_EQ((*names)[LANG_ITALIAN], "Italiano");
    EXPECT_EQ((*names)[LANG_CZECH], "Česky");
}

// For 20209, cutting at the first line feed gives "Re&name\tCtrl+E", cutting that at the tab gives
// "Re&name", and dropping the first ampersand gives "Rename". For 30 only one ampersand goes, so
// "Save && &Close" becomes "Save & &Close".
TEST_F(Translation, CaptionCutsAtLineFeedThenTabAndDropsFirstAmpersand) {
    tr_register_table(kCaptions, std::size(kCaptions));
    tr_set_language(LANG_ENGLISH);
    EXPECT_EQ(tr_caption(20209), "Rename");
    EXPECT_EQ(tr_caption(30), "Save & &Close");
    EXPECT_EQ(tr_caption(31), "Menubar");
    EXPECT_EQ(tr_caption(32), "Paste");
    EXPECT_EQ(tr_caption(33), "Plain");
}

TEST_F(Translation, FormatFillsTextsAndTreatsMissingOnesAsEmpty) {
    register_text_table();
    tr_set_language(LANG_ENGLISH);
    EXPECT_EQ(tr_format(ERR_COPY_FILE, "a.txt", "/tmp/b"), "Failed to copy a.txt to /tmp/b.");
    EXPECT_EQ(tr_format(ERR_COPY_FILE, "a.txt"), "Failed to copy a.txt to .");
    EXPECT_EQ(tr_format(ERR_COPY_FILE, "a.txt", nullptr), "Failed to copy a.txt to .");
    EXPECT_EQ(tr_format(ERR_COPY_FILE, static_cast<const char*>(nullptr), nullptr), "Failed to copy  to .");
    EXPECT_EQ(tr_format(ERR_COPY_FILE), "Failed to copy  to .");
    // The argument is data, never a format of its own.
    EXPECT_EQ(tr_format(ERR_CANT_CREATE_FILE, "%s%n%d"), "Can't create file %s%n%d.");
    tr_set_language(LANG_HUNGARIAN);
    EXPECT_EQ(tr_format(ERR_CANT_CREATE_DIR, std::string("C:/x")),
              "A(z) C:/x könyvtár létrehozása nem sikerült.");
    tr_set_language(LANG_ENGLISH);
    // tr_format_args takes a mixed braced list, and doubles show one decimal: 1.25 gives 1.2, 10.0
    // gives 10.0 and 4.56 gives 4.6.
    EXPECT_EQ(tr_format_values(27937, 3, 5), "Estimated time left 3 min 5 sec.");
    EXPECT_EQ(tr_format_values(27424, 8), "Your password has to be at least 8 characters long.");
    EXPECT_EQ(tr_format_args(26909, {12u, "4096"}), "Number of files: 12, Total size: 4096 bytes");
    EXPECT_EQ(tr_format_args(27310, {3, 1.25}), "3 Pack(s), Total size 1.2 MB");
    EXPECT_EQ(tr_format_args(27248, {5, 2, 10.0, 4.56}),
              "5 file(s) in 2 folder(s). Total size of file(s) 10.0 MB, size of pack 4.6 MB.");
}

// A value of the wrong kind for its slot shows "?". Examples are "ten" in a number slot, 5 in a
// text slot, and -1 and 2 in 26909's slots. Each value missing from a tr_format_args list also
// shows "?", unlike tr_format, where a missing text is empty.
TEST_F(Translation, FormatMismatchShowsQuestionMarkAndTraces) {
    register_text_table();
    tr_set_language(LANG_ENGLISH);
    trace_init();
    trace("Test", "probe");
    // The probe line tells whether the trace ring keeps lines; only then is at least one new line
    // per mismatched call required.
    const bool trace_keeps_lines = !trace_ring_lines().empty();
    std::size_t before = trace_ring_lines().size();

    EXPECT_EQ(tr_format(27936, "ten"), "Estimated time left ? sec.");
    EXPECT_EQ(tr_format_values(ERR_CANT_CREATE_FILE, 5), "Can't create file ?.");
    EXPECT_EQ(tr_format_values(26909, -1, 2), "Number of files: ?, Total size: ? bytes");
    EXPECT_EQ(tr_format_args(27248, {5}),
              "5 file(s) in ? folder(s). Total size of file(s) ? MB, size of pack ? MB.");

    // Until the trace keeps lines in memory there is nothing to count.
    if (trace_keeps_lines) {
        EXPECT_GE(trace_ring_lines().size(), before + 4);
    }
    trace_end();
}

// The first of LC_ALL, LC_MESSAGES and LANG that is set and non-empty decides, even when it names
// no known language. So "C.UTF-8" in LC_ALL gives English over the Italian and Hungarian below it.
// A bare "hu" is enough, while "hun_HU" and "de_DE.UTF-8" give English.
TEST(LocaleLanguage, FirstNonEmptyVariableNamesTheLanguage) {
    struct Case {
        const char* lc_all;
        const char* lc_messages;
        const char* lang;
        unsigned expected;
    };
    const Case cases[] = {
        {nullptr, nullptr, nullptr, LANG_ENGLISH},
        {nullptr, nullptr, "hu_HU.UTF-8", LANG_HUNGARIAN},
        {nullptr, nullptr, "it_CH.UTF-8", LANG_ITALIAN},
        {nullptr, nullptr, "cs_CZ", LANG_CZECH},
        {nullptr, nullptr, "de_DE.UTF-8", LANG_ENGLISH},
        {nullptr, nullptr, "C", LANG_ENGLISH},
        {nullptr, nullptr, "POSIX", LANG_ENGLISH},
        {nullptr, nullptr, "hun_HU", LANG_ENGLISH},
        {nullptr, "it_IT.UTF-8", "hu_HU.UTF-8", LANG_ITALIAN},
        {"cs_CZ.UTF-8", "it_IT.UTF-8", "hu_HU.UTF-8", LANG_CZECH},
        {"C.UTF-8", "it_IT.UTF-8", "hu_HU.UTF-8", LANG_ENGLISH},
        {"", "", "hu", LANG_HUNGARIAN},
        {"", "cs_CZ@euro", "it", LANG_CZECH},
    };
    const char* names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    // Saves the process-wide variables so they can be restored at the end; an empty optional means
    // the variable was unset, and it is unset again.
    std::optional<std::string> saved[3];
    for (int i = 0; i < 3; ++i) {
        if (const char* value = std::getenv(names[i])) saved[i] = value;
    }
    auto set = [](const char* name, const char* value) {
        if (value)
            setenv(name, value, 1);
        else
            unsetenv(name);
    };
    for (const Case& c : cases) {
        set("LC_ALL", c.lc_all);
        set("LC_MESSAGES", c.lc_messages);
        set("LANG", c.lang);
        EXPECT_EQ(tr_locale_language(), c.expected)
            << (c.lc_all ? c.lc_all : "-") << " " << (c.lc_messages ? c.lc_messages : "-") << " "
            << (c.lang ? c.lang : "-");
    }
    for (int i = 0; i < 3; ++i) set(names[i], saved[i] ? saved[i]->c_str() : nullptr);
}

}  // namespace

namespace {

// Without an environment prefix, the shared helper runs the tool. With one, a shell line made of
// prefix, tool path and arguments is run with stderr discarded. A non-zero exit becomes "(exit
// N)", which the tests search for.
std::string run_tool(const std::string& args, const std::string& environment = "") {
    const testsupport::CommandRun run =
        environment.empty() ? testsupport::run_tool(args, false)
                            : testsupport::run_command(environment + " " + testsupport::tool_path() + " " +
                                                       args + " 2>/dev/null");
    return run.exit_code == 0 ? run.output : "(exit " + std::to_string(run.exit_code) + ")";
}

TEST(TextTool, PrintsOneTextInTheChosenLanguage) {
    EXPECT_EQ(run_tool("text 27001 --lang 1"), "Mégse\n");
    EXPECT_EQ(run_tool("text 26000 --lang 3"), "Česky\n");
    EXPECT_EQ(run_tool("text 10101 --lang 0"), "Operation failed\n");
    EXPECT_NE(run_tool("text 10101 --lang 4").find("exit"), std::string::npos);
    EXPECT_NE(run_tool("text abc").find("exit"), std::string::npos);
}

// The tool uses the same precedence as tr_locale_language: LC_ALL beats LANG, and an unknown
// LC_MESSAGES gives English even though LANG names Hungarian.
TEST(TextTool, StartsInTheLanguageOfTheLocale) {
    EXPECT_EQ(run_tool("text 27001", "env -u LC_ALL -u LC_MESSAGES LANG=cs_CZ.UTF-8"), "Storno\n");
    EXPECT_EQ(run_tool("text 27001", "env LC_ALL=hu_HU.UTF-8 LANG=it_IT.UTF-8"), "Mégse\n");
    EXPECT_EQ(run_tool("text 27001", "env -u LC_ALL LC_MESSAGES=de_DE.UTF-8 LANG=hu_HU.UTF-8"), "Cancel\n");
}

}  // namespace
