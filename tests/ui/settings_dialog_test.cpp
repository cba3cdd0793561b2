// The settings dialog and its compression page, through the settings store.
#include "codec/settings.h"
#include "core/error_codes.h"
#include "core/settings_store.h"
#include "core/ui_hooks.h"
#include "core/xml_document.h"
#include "tests/support/temp_dir_test.h"
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CCompressionTab.h"
#include "ui/dialogs/CSettingsDlg.h"
#include "ui/dialogs/default_compression.h"
#include "ui/shell/CColorizedTheme2005.h"

#include <gtest/gtest.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QImage>
#include <QPushButton>
#include <QTest>

#include <cstdlib>

namespace {

// Each test runs in a temporary folder from TempDirTest; seams_ supplies the dialog's hooks
// through bundle(), and seams_.messages records every message box the dialog shows.
class SettingsDialogTest : public testsupport::TempDirTest {
protected:
    // The stored document in compact form; empty when there is none.
    std::string stored() {
        xml doc;
        // A nonzero return from the load means no document could be read, and that comes back as
        // an empty string rather than a test failure.
        if (settings_load_xml(SETTING_SETTINGS, doc, nullptr)) return {};
        std::string text;
        // TEXT_COMPACT gives the short form used in the expectations, where each closing tag is
        // written as </>.
        EXPECT_EQ(doc.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
        return text;
    }

    uitest::Seams seams_;
};

// With nothing stored, the page selects index 1, Standard compress, but nothing is written until
// OK (control id 1) is clicked; only then does the stored document hold 1.
TEST_F(SettingsDialogTest, WithoutASettingStandardIsShownAndOkStoresIt) {
    CSettingsDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    EXPECT_EQ(dlg.windowTitle(), QStringLiteral("Settings"));
    EXPECT_EQ(dlg.tab_control()->count(), 1);
    EXPECT_EQ(dlg.tab_control()->tabText(0), QStringLiteral("Compression"));
    auto* methods = uitest::control<QComboBox>(&dlg, 27503);
    ASSERT_NE(methods, nullptr);
    ASSERT_EQ(methods->count(), 3);
    EXPECT_EQ(methods->itemText(0), QStringLiteral("Don't compress"));
    EXPECT_EQ(methods->itemText(2), QStringLiteral("Fast compress"));
    EXPECT_EQ(methods->currentText(), QStringLiteral("Standard compress"));
    EXPECT_EQ(stored(), "");

    QTest::mouseClick(uitest::control<QPushButton>(&dlg, 1), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(stored(), "<Settings><compress><default_compress_method/>1</></>");
    EXPECT_EQ(stored_default_compress_method(), 1);
}

TEST_F(SettingsDialogTest, ChosenMethodIsStoredAndReadBack) {
    // The order 2, 0, 1 makes each round store a value different from the one the round before
    // left, starting from the default 1, so a value that was never saved cannot pass.
    for (int choice : {2, 0, 1}) {
        CSettingsDlg dlg(nullptr, seams_.bundle());
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        auto* methods = uitest::control<QComboBox>(&dlg, 27503);
        methods->setFocus();
        // Walk the list with the keyboard to the chosen entry.
        while (methods->currentIndex() < choice) QTest::keyClick(methods, Qt::Key_Down);
        while (methods->currentIndex() > choice) QTest::keyClick(methods, Qt::Key_Up);
        // Return in the closed combo box accepts the whole dialog, which the next check relies on.
        QTest::keyClick(methods, Qt::Key_Return);
        EXPECT_EQ(dlg.result(), QDialog::Accepted) << choice;
        EXPECT_EQ(stored_default_compress_method(), choice);

        // A second dialog, initialised without being shown, must read the choice back from the
        // store.
        CSettingsDlg again(nullptr, seams_.bundle());
        again.init_dialog();
        EXPECT_EQ(uitest::control<QComboBox>(&again, 27503)->currentIndex(), choice);
    }
}

// Escape sent to the open popup view must hide only the list and leave the dialog itself visible.
TEST_F(SettingsDialogTest, EscapeInTheOpenListClosesOnlyTheList) {
    CSettingsDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    auto* methods = uitest::control<QComboBox>(&dlg, 27503);
    methods->setFocus();
    methods->showPopup();
    QWidget* popup = methods->view();
    ASSERT_TRUE(popup->isVisible());
    QTest::keyClick(popup, Qt::Key_Escape);
    EXPECT_FALSE(popup->isVisible());
    EXPECT_TRUE(dlg.isVisible());
}

TEST_F(SettingsDialogTest, CancelLeavesTheStoredValueUntouched) {
    xml doc;
    unsigned short cursor = 0;
    ASSERT_EQ(doc.create(&cursor, "Settings"), 0);
    // The unrelated Settings/other entry checks that the page keeps what it does not own.
    ASSERT_EQ(doc.set_text(0, "Settings/compress/default_compress_method", "2"), 0);
    ASSERT_EQ(doc.set_text(0, "Settings/other", "kept"), 0);
    ASSERT_EQ(settings_save_xml(SETTING_SETTINGS, doc), 0);
    std::string before;
    // The raw stored text is kept so that any write on cancel, even an identical one, shows up as
    // a difference.
    ASSERT_EQ(settings_store_read(nullptr, SETTING_SETTINGS, before), 0);

    CSettingsDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    auto* methods = uitest::control<QComboBox>(&dlg, 27503);
    EXPECT_EQ(methods->currentIndex(), 2);
    // The selection is changed before Escape to prove that a rejected dialog drops the change.
    methods->setCurrentIndex(0);
    QTest::keyClick(methods, Qt::Key_Escape);
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
    std::string after;
    ASSERT_EQ(settings_store_read(nullptr, SETTING_SETTINGS, after), 0);
    EXPECT_EQ(after, before);

    // OK keeps what the page does not own.
    CSettingsDlg ok(nullptr, seams_.bundle());
    // init_dialog followed by accept, with no show, is enough to load and then save the document.
    ok.init_dialog();
    ok.accept();
    EXPECT_EQ(stored(), "<Settings><compress><default_compress_method/>2</><other/>kept</>");
}

TEST_F(SettingsDialogTest, UnreadableSettingsStartFromTheDefault) {
    struct Case {
        const char* name;
        std::string value;  // stored as is
        int shown;
    };
    std::string foreign_root;
    {
        xml doc;
        unsigned short cursor = 0;
        ASSERT_EQ(doc.create(&cursor, "Config"), 0);
        ASSERT_EQ(doc.set_text(0, "Config/compress/default_compress_method", "0"), 0);
        // Saving under Scratch yields the stored form of a document whose root is Config, which
        // the loop then writes raw under SETTING_SETTINGS.
        ASSERT_EQ(settings_save_xml("Scratch", doc), 0);
        ASSERT_EQ(settings_store_read(nullptr, "Scratch", foreign_root), 0);
    }
    const Case cases[] = {
        {"not encrypted", "<Settings/>", 1},
        {"foreign root", foreign_root, 1},
        {"empty", "", 1},
    };
    for (const Case& c : cases) {
        // The value goes into the store as raw text, without passing through the XML save.
        ASSERT_EQ(settings_store_write(nullptr, SETTING_SETTINGS, c.value), 0);
        CSettingsDlg dlg(nullptr, seams_.bundle());
        dlg.init_dialog();
        EXPECT_EQ(uitest::control<QComboBox>(&dlg, 27503)->currentIndex(), c.shown) << c.name;
        char root[32] = {};
        // Whatever was unreadable, the dialog's working document is rebuilt with the Settings
        // root, so a later OK stores a well-formed document.
        EXPECT_EQ(dlg.document().get_base_name(0, root, sizeof root), 0);
        EXPECT_STREQ(root, "Settings") << c.name;
    }
}

TEST_F(SettingsDialogTest, ASaveThatFailsIsReportedAndTheDialogStaysOpen) {
    // A settings folder that is a file cannot hold the key.
    testsupport::write_file(path("not-a-folder"), "x");
    // The last argument 1 overwrites any existing value, so the dialog is pointed at the file for
    // sure.
    setenv("COFFERETTE_CONFIG_DIR", path("not-a-folder").c_str(), 1);
    CSettingsDlg dlg(nullptr, seams_.bundle());
    dlg.show();
    QTest::mouseClick(uitest::control<QPushButton>(&dlg, 1), Qt::LeftButton);
    EXPECT_TRUE(dlg.isVisible());
    // A result of 0 means the dialog was neither accepted nor closed after the failed save.
    EXPECT_EQ(dlg.result(), 0);
    ASSERT_EQ(seams_.messages.calls.size(), 1u);
    EXPECT_EQ(seams_.messages.calls[0].flags, unsigned(MB_OK | MB_ICONERROR));
    // Exactly one error box is expected, with an error text id at or above ERR_UNKNOWN.
    EXPECT_GE(seams_.messages.calls[0].text_id, ERR_UNKNOWN);
}

// For each entry in uitest::kSchemes, the dialog is grabbed to a PNG, no text may be clipped, and
// the bottom of the page must show white.
TEST_F(SettingsDialogTest, PicturesInEachScheme) {
    for (const uitest::SchemeName& s : uitest::kSchemes) {
        CColorizedTheme2005::current().apply(s.scheme);
        CSettingsDlg dlg(nullptr, seams_.bundle());
        dlg.resize(360, 220);
        dlg.show();
        const QString path =
            uitest::grab_to_png(&dlg, QStringLiteral("settings-dialog-") + QLatin1String(s.name));
        EXPECT_EQ(uitest::clipped_texts(&dlg), std::vector<std::string>{}) << s.name;
        EXPECT_EQ(uitest::control<QComboBox>(&dlg, 27503)->currentText(),
                  QStringLiteral("Standard compress"));
        // The page shows on the white display area, below its last control.
        const QImage picture(path);
        ASSERT_FALSE(picture.isNull());
        QWidget* page = dlg.tab_control()->widget(0);
        // The middle of the page, five pixels above its bottom edge, is mapped into dialog
        // coordinates and scaled by devicePixelRatio; for example, with a ratio of 2, the point
        // (180,100) is read at (360,200).
        const QPoint inside = page->mapTo(&dlg, QPoint(page->width() / 2, page->height() - 5));
        EXPECT_EQ(picture.pixelColor(inside * picture.devicePixelRatio()), QColor(Qt::white)) << s.name;
    }
    // Scheme 0 is applied again so that later tests do not inherit the last scheme from the loop.
    CColorizedTheme2005::current().apply(0);
}

}  // namespace
