// The main window's settings and pictures: "Color" and "Language" read at start and written
// at close, and grabs of a populated window in every colour scheme in English and
// Hungarian.
#include "tests/ui/main_frame_fixture.h"

#include "codec/settings.h"
#include "core/translation.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QHeaderView>
#include <QMenuBar>

namespace {

using uitest::MainFrameTest;

// A nonzero return from settings_get_string gives "(none)", so a missing setting still compares as
// text.
std::string stored(const char* name, bool encrypted) {
    std::u16string value;
    if (settings_get_string(name, value, nullptr, encrypted)) return "(none)";
    return to_utf8_any(value);
}

// The list's columns reach the list's right edge at every window width, with every header
// text whole.
TEST_F(MainFrameTest, ListHeaderFillsTheListAtEveryWidth) {
    // At widths 1000 and 1400, once the resize has been processed, the header's total length must
    // equal its viewport width. Each section must also be at least as wide as the horizontal
    // advance of its header text.
    open_frame();
    QHeaderView* header = frame->list_view()->list()->header();
    for (int width : {1000, 1400}) {
        frame->resize(width, 500);
        QApplication::processEvents();
        EXPECT_EQ(header->length(), header->viewport()->width()) << width;
        for (int i = 0; i < header->count(); ++i) {
            const QString text = frame->list_view()->list()->headerItem()->text(i);
            EXPECT_GE(header->sectionSize(i), header->fontMetrics().horizontalAdvance(text))
                << width << " " << i;
        }
    }
}

// Each row stores a Color value and expects the scheme the window picks. "7", "" and "x" all fall
// back to scheme 0. The checked action is looked up as SCHEME_LUNA_BLUE plus the scheme, so the
// test relies on the scheme commands following it in scheme order.
TEST_F(MainFrameTest, ColorAndLanguageAreReadAtStartAndWrittenAtClose) {
    struct Row {
        const char* stored;
        int scheme;
    };
    for (Row r : {Row{"1", 1}, Row{"2", 2}, Row{"7", 0}, Row{"", 0}, Row{"x", 0}}) {
        ASSERT_EQ(settings_set_string(SETTING_COLOR, to_u16(r.stored), nullptr, true), 0);
        open_frame();
        EXPECT_EQ(frame->color_scheme(), r.scheme) << r.stored;
        EXPECT_TRUE(frame->action(cmd::SCHEME_LUNA_BLUE + r.scheme)->isChecked());
        close_frame();
    }
    open_frame();
    // Choosing VS2005 by command checks it and unchecks Luna Blue. Closing then stores Color "2",
    // and Language "0" for English.
    ASSERT_TRUE(frame->run_command(cmd::SCHEME_VS2005));
    EXPECT_TRUE(frame->action(cmd::SCHEME_VS2005)->isChecked());
    EXPECT_FALSE(frame->action(cmd::SCHEME_LUNA_BLUE)->isChecked());
    close_frame();
    EXPECT_EQ(stored(SETTING_COLOR, true), "2");
    EXPECT_EQ(stored("Language", true), "0");

    // The language dialog announces a new language to every window.
    open_frame();
    // The language is switched directly and a LanguageChange event is sent to the window, as the
    // dialog would do. The menu bar, the list header and the Delete action must then come back
    // retranslated.
    tr_set_language(LANG_HUNGARIAN);
    QEvent change(QEvent::LanguageChange);
    QApplication::sendEvent(frame.get(), &change);
    EXPECT_EQ(frame->menuBar()->actions().value(0)->text(), QString::fromUtf8("&Fájl"));
    EXPECT_EQ(frame->list_view()->list()->headerItem()->text(0), QString::fromUtf8("Név"));
    EXPECT_EQ(frame->action(cmd::DELETE)->text(), QString::fromUtf8("&Törlés"));
    close_frame();
    // Closing stored "1" for Hungarian. The translation is put back to English before the next
    // part reads the stored value.
    EXPECT_EQ(stored("Language", true), "1");
    tr_set_language(LANG_ENGLISH);

    // A stored Language of "1" is read when the window opens: the translation switches to
    // Hungarian and the menus are built in it.
    ASSERT_EQ(settings_set_string("Language", u"1", nullptr, true), 0);
    open_frame();
    EXPECT_EQ(tr_get_language(), LANG_HUNGARIAN);
    EXPECT_EQ(frame->menuBar()->actions().value(0)->text(), QString::fromUtf8("&Fájl"));
    close_frame();
}

// Builds nested folders and four packs of different sizes and subtypes, one with an empty subtype.
// Then for each language and each scheme in kSchemes it opens a window, sizes it, expands and
// selects Documents, selects one row and saves a grab named main-window-<en|hu>-<scheme name>.
TEST_F(MainFrameTest, PicturesInEachSchemeAndLanguage) {
    std::string docs = make_folder("Documents");
    std::string letters = make_folder("Letters", docs);
    make_folder("Invoices 2026", docs);
    make_folder("Photos");
    add_pack("Tax return 2025.pdf", docs, std::string(70000, 'x'));
    add_pack("Lease agreement.odt", docs, "lease");
    add_pack("passwords", docs, "<password_file/>", "password_file");
    add_pack("Holiday pictures", docs, std::string(3000, 'p'), "");
    for (int language : {LANG_ENGLISH, LANG_HUNGARIAN}) {
        // The language is stored before open_frame so that the window reads it at start.
        ASSERT_EQ(settings_set_string("Language", to_u16(std::to_string(language)), nullptr, true), 0);
        for (const uitest::SchemeName& s : uitest::kSchemes) {
            open_frame();
            frame->resize(820, 460);
            frame->set_color_scheme(s.scheme);
            frame->tree_view()->item_of(docs)->setExpanded(true);
            ASSERT_TRUE(frame->tree_view()->select_folder(docs));
            select_row("Lease agreement.odt");
            (void)letters;
            QString name = QStringLiteral("main-window-%1-%2")
                               .arg(language == LANG_ENGLISH ? QStringLiteral("en") : QStringLiteral("hu"))
                               .arg(QString::fromLatin1(s.name));
            uitest::grab_to_png(frame.get(), name);
            close_frame();
        }
    }
}

}  // namespace
