// Menus and commands in the current language, texts handed to Qt, and the "Language"
// setting that overrides the locale.
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "core/utf.h"
#include "tests/support/temp_dir_test.h"
#include "ui/shell/language_setting.h"
#include "ui/shell/qt_text.h"
#include "ui/shell/translated_menus.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QDate>
#include <QMenu>

namespace {

// Saves the language when built and sets it back when destroyed, so a test leaves the language as
// it found it even if an ASSERT ends it early.
class LanguageRestore {
public:
    LanguageRestore() : saved_(tr_get_language()) {}
    ~LanguageRestore() { tr_set_language(saved_); }

private:
    unsigned saved_;
};

TEST(CommandText, SplitsMenuTextAcceleratorAndTips) {
    struct Case {
        const char* text;
        const char* menu;
        const char* accelerator;
        const char* status;
        const char* tooltip;
    };
    // Traced: the text is split at newlines into menu text, status tip and tooltip, a fourth part
    // is ignored, and a tab in the first part splits off the accelerator; with one newline the
    // part after it is the status tip, not the tooltip.
    const Case cases[] = {
        {"Re&name\tCtrl+E\nRename\nRename it", "Re&name", "Ctrl+E", "Rename", "Rename it"},
        {"&Show Clipboard\nShow content of Clipboard\nShow Clipboard", "&Show Clipboard", "",
         "Show content of Clipboard", "Show Clipboard"},
        {"&Exit", "&Exit", "", "", ""},
        {"&Find\tCtrl+F", "&Find", "Ctrl+F", "", ""},
        {"A\nonly a tip", "A", "", "only a tip", ""},
        {"A\ttab\nstatus\ntool\nextra", "A", "tab", "status", "tool"},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        CommandText t = split_command_text(c.text);
        EXPECT_EQ(t.menu_text, QString::fromUtf8(c.menu)) << c.text;
        EXPECT_EQ(t.accelerator, QString::fromUtf8(c.accelerator)) << c.text;
        EXPECT_EQ(t.status_tip, QString::fromUtf8(c.status)) << c.text;
        EXPECT_EQ(t.tooltip, QString::fromUtf8(c.tooltip)) << c.text;
    }
}

TEST(CommandText, ActionTakesTheTranslatedTextsInTheCurrentLanguage) {
    LanguageRestore restore;
    QAction action(nullptr);
    tr_command(27011, &action);  // "&Change password\tCtrl+K\nChange user's login password\nChange password"
    // The action's text keeps the tab and accelerator, while iconText has neither and no
    // ampersand.
    EXPECT_EQ(action.text(), QStringLiteral("&Change password\tCtrl+K"));
    EXPECT_EQ(action.iconText(), QStringLiteral("Change password"));
    EXPECT_EQ(action.statusTip(), QStringLiteral("Change user's login password"));
    EXPECT_EQ(action.toolTip(), QStringLiteral("Change password"));

    tr_set_language(LANG_HUNGARIAN);
    tr_command(27011, &action);
    // The Hungarian expectation comes from splitting the translated text itself rather than from a
    // literal.
    CommandText hungarian = split_command_text(tr(27011));
    EXPECT_EQ(action.statusTip(), hungarian.status_tip);
    EXPECT_NE(action.statusTip(), QStringLiteral("Change user's login password"));
}

TEST(MenuTranslation, PopupsByIdAndByPlaceholder) {
    LanguageRestore restore;
    QMenu bar;
    // A data of 0 leaves the popup's data unset, like the placeholder popups.
    auto popup = [&bar](const QString& text, int data) {
        QMenu* m = bar.addMenu(text);
        if (data) m->menuAction()->setData(data);
        return m->menuAction();
    };
    QAction* file = popup(QStringLiteral("?File"), 27002);
    QAction* colors = popup(QStringLiteral("?Colors"), 0);
    QAction* toolbars = popup(QStringLiteral("?Toolbars"), 0);
    QAction* admin = popup(QStringLiteral("?AdminUsers"), 0);
    QAction* unknown = popup(QStringLiteral("?Mystery"), 0);
    // Id 99999 has no text, so the popup gets an empty caption.
    QAction* missing = popup(QStringLiteral("?Gone"), 99999);
    // Data on a plain action is not touched; tr_menu translates only popups.
    QAction* plain = bar.addAction(QStringLiteral("not a popup"));
    plain->setData(27002);

    // Numbered popups take their text by id; known placeholders get their id stored in data, and
    // an unknown one keeps its text and a data of 0.
    tr_menu(&bar);
    EXPECT_EQ(file->text(), qtr(27002));
    EXPECT_EQ(colors->text(), QStringLiteral("Color &themes"));
    EXPECT_EQ(colors->data().toInt(), TEXT_POPUP_COLORS);
    EXPECT_EQ(toolbars->text(), qtr(TEXT_POPUP_TOOLBARS));
    EXPECT_EQ(toolbars->data().toInt(), TEXT_POPUP_TOOLBARS);
    // The placeholder takes a command's text, so only the part before the tab is kept.
    EXPECT_EQ(admin->text(), QStringLiteral("&Change password"));  // cut before the tab
    EXPECT_EQ(unknown->text(), QStringLiteral("?Mystery"));
    EXPECT_EQ(unknown->data().toInt(), 0);
    EXPECT_EQ(missing->text(), QString());
    EXPECT_EQ(plain->text(), QStringLiteral("not a popup"));

    // Once numbered, a popup follows the language.
    tr_set_language(LANG_ITALIAN);
    tr_menu(&bar);
    EXPECT_EQ(colors->text(), to_qstring(tr(TEXT_POPUP_COLORS)));
    EXPECT_EQ(file->text(), to_qstring(tr(27002)));
}

TEST(QtText, KeepsEveryCharacterBothWays) {
    LanguageRestore restore;
    tr_set_language(LANG_CZECH);
    QString czech = qtr(TEXT_LANGUAGE_NAMES);
    EXPECT_EQ(czech, QStringLiteral(u"Česky"));
    EXPECT_EQ(to_utf8(czech),
              "\xC4\x8C"
              "esky");
    // ASCII and multi-byte samples, including a four-byte sequence that becomes a surrogate pair
    // in a QString, must come back byte for byte.
    const std::string samples[] = {"", "plain", "\xC3\xA1rv\xC3\xADzt\xC5\xB1r\xC5\x91",
                                   "\xF0\x9F\x94\x91 key"};
    for (const std::string& s : samples) EXPECT_EQ(to_utf8(to_qstring(s)), s);
    // An unknown id gives an empty QString from both functions.
    EXPECT_EQ(qtr(123456789), QString());
    EXPECT_EQ(qtr_caption(123456789), QString());
    EXPECT_EQ(qtr_format(ERR_DIR_NOT_EXIST, QStringLiteral(u"/tmp/ő")),
              to_qstring(tr_format(ERR_DIR_NOT_EXIST, "/tmp/\xC5\x91")));
}

// A date field reads its date in digits, as the program's other dates do, whatever the
// interface language: the month's name of the system locale would stay untranslated.
TEST(QtText, DateFieldFormatsFollowTheLocaleDateForm) {
    const QDate day(2027, 1, 5);
    struct Case {
        const char* form;
        const char* shown;
    } cases[] = {
        {"%m/%d/%y", "01/05/27"},
        {"%Y. %m. %d.", "2027. 01. 05"},
        {"%d.%m.%Y", "05.01.2027"},
        {"%Y-%m-%d", "2027-01-05"},
        {"%e/%m/%Y", "5/01/2027"},
        {"%D", "01/05/27"},
        {"%d de %m de %Y", "05 de 01 de 2027"},
        {"%Oy'%m", "27'01"},
        {"%e %b %Y", "2027-01-05"},
        {"%A", "2027-01-05"},
        {"", "2027-01-05"},
        {"%", "2027-01-05"},
    };
    // Traced: %e drops the day's leading zero, a trailing dot is dropped, and month or day names,
    // a lone % and an empty form fall back to 2027-01-05.
    for (const Case& c : cases)
        EXPECT_EQ(day.toString(qt_date_format(c.form)).toStdString(), c.shown) << c.form;

    // The field and the program's own date text agree for this machine's locale.
    DateTime fields{};
    fields.year = 2027;
    fields.month = 1;
    fields.day = 5;
    fields.hour = 12;
    EXPECT_EQ(day.toString(qt_date_format(locale_date_form())).toStdString(),
              time_format(time_build(fields), "date"));
}

// A private settings folder per test, with the language put back afterwards.
class LanguageSettingTest : public testsupport::TempDirTest {
protected:
    LanguageRestore restore_;
};

TEST_F(LanguageSettingTest, StoredValueOverridesOnlyWhenItIsAnIndex) {
    struct Case {
        const char16_t* stored;  // null: no value
        bool encrypted;
        unsigned expected;  // with English before
    };
    // Traced: "1", "2" and "3" pick Hungarian, Italian and Czech; "4", "12" and "x" are not an
    // index and leave English; a value stored without encryption is ignored.
    const Case cases[] = {
        {nullptr, true, LANG_ENGLISH}, {u"1", true, LANG_HUNGARIAN}, {u"3", true, LANG_CZECH},
        {u"2", true, LANG_ITALIAN},    {u"4", true, LANG_ENGLISH},   {u"12", true, LANG_ENGLISH},
        {u"x", true, LANG_ENGLISH},    {u"1", false, LANG_ENGLISH},  // a plain value does not decrypt
    };
    for (const Case& c : cases) {
        tr_set_language(LANG_ENGLISH);
        if (c.stored)
            ASSERT_EQ(settings_set_string(SETTING_LANGUAGE, c.stored, nullptr, c.encrypted), 0);
        else
            ASSERT_EQ(settings_set_string(SETTING_LANGUAGE, u"", nullptr, true), 0);
        apply_language_setting();
        EXPECT_EQ(tr_get_language(), c.expected) << (c.stored ? utf16_to_utf8(c.stored) : "none");
    }
}

TEST_F(LanguageSettingTest, SavedLanguageComesBackEncrypted) {
    tr_set_language(LANG_ITALIAN);
    ASSERT_EQ(save_language_setting(), 0);
    std::u16string stored;
    // Read without decrypting, the stored text is not the plain index; with decrypting it is "2".
    ASSERT_EQ(settings_get_string(SETTING_LANGUAGE, stored, nullptr, false), 0);
    EXPECT_NE(stored, u"2");  // not in the clear
    ASSERT_EQ(settings_get_string(SETTING_LANGUAGE, stored, nullptr, true), 0);
    EXPECT_EQ(stored, u"2");
    tr_set_language(LANG_ENGLISH);
    // Applying the setting after a switch to English brings Italian back.
    apply_language_setting();
    EXPECT_EQ(tr_get_language(), LANG_ITALIAN);
}

}  // namespace
