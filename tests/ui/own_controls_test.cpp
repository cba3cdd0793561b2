// The own controls driven with real key and mouse events.
#include "tests/ui/ui_test_util.h"
#include "ui/shell/CCaptionLabel.h"
#include "ui/shell/CColorizedTheme2005.h"
#include "ui/shell/CLabelEdit.h"
#include "ui/shell/CMainSplitter.h"
#include "ui/shell/CNameEdit.h"
#include "ui/shell/CPasswordEdit.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/CThemedProgressCtrl.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QImage>
#include <QMainWindow>
#include <QPainter>
#include <QProxyStyle>
#include <QTest>
#include <QVBoxLayout>

namespace {

// Types text as real key presses, letters outside ASCII included.
void type(QWidget* w, const QString& text) {
    // The key code is the upper-case code point and the event text is the character itself, so 'é'
    // arrives as text even though its code names no Qt key.
    for (QChar c : text) {
        auto key = static_cast<Qt::Key>(c.toUpper().unicode());
        QTest::sendKeyEvent(QTest::Press, w, key, QString(c), Qt::NoModifier);
        QTest::sendKeyEvent(QTest::Release, w, key, QString(c), Qt::NoModifier);
    }
}

TEST(NameEdit, TypingKeepsOnlyWhatANameMayHold) {
    CNameEdit edit;
    edit.show();
    // Traced: 'A' refused, 'b' kept, the first '_' kept, the second refused as a double
    // underscore, 'c' and '1' kept, '!' refused. That gives "b_c1" with the caret at its end, 4.
    QTest::keyClicks(&edit, QStringLiteral("Ab__c1!"));
    EXPECT_EQ(edit.text(), QStringLiteral("b_c1"));
    EXPECT_EQ(edit.cursorPosition(), 4);

    // Typed in the middle, a refused character leaves the caret where it was.
    edit.setCursorPosition(1);
    // 'X' is refused, so text and caret stay put at position 1.
    QTest::keyClicks(&edit, QStringLiteral("X"));
    EXPECT_EQ(edit.text(), QStringLiteral("b_c1"));
    EXPECT_EQ(edit.cursorPosition(), 1);
    QTest::keyClicks(&edit, QStringLiteral("_"));  // would make "b__c1"
    EXPECT_EQ(edit.text(), QStringLiteral("b_c1"));
}

TEST(NameEdit, PastedTextIsFilteredAndReadOnlyIsLeftAlone) {
    struct Case {
        const char16_t* set;
        const char16_t* kept;
    };
    // Each row is set text and what survives: upper-case letters, dots, accented letters and
    // whitespace drop out, a run of underscores becomes one, and a leading digit or leading and
    // trailing underscores stay.
    const Case cases[] = {
        {u"John.Smith", u"ohnmith"}, {u"a___b", u"a_b"},     {u"_x_", u"_x_"},
        {u"árvíz_tűrő", u"rvz_tr"},  {u"9lives", u"9lives"}, {u"a b\tc", u"abc"},
    };
    for (const Case& c : cases) {
        CNameEdit edit;
        edit.setText(QString::fromUtf16(c.set));
        EXPECT_EQ(edit.text(), QString::fromUtf16(c.kept)) << QString::fromUtf16(c.set).toStdString();
    }
    CNameEdit read_only;
    read_only.setReadOnly(true);
    // A read-only edit keeps "Admin" as set, upper case included.
    read_only.setText(QStringLiteral("Admin"));
    EXPECT_EQ(read_only.text(), QStringLiteral("Admin"));
    EXPECT_TRUE(CNameEdit::is_valid_name(QStringLiteral("a_b_c")));
    // An empty name is not valid.
    EXPECT_FALSE(CNameEdit::is_valid_name(QString()));
}

TEST(PasswordEdit, AccentedLetterIsRemovedAndCtrlReveals) {
    CPasswordEdit edit;
    edit.show();
    // The accented letter goes, leaving four characters, shown as four asterisks; secret() holds
    // the same four.
    type(&edit, QStringLiteral(u"pa\u00e9s9"));
    EXPECT_EQ(edit.text(), QStringLiteral("pas9"));
    EXPECT_EQ(edit.echoMode(), QLineEdit::Password);
    EXPECT_EQ(edit.displayText(), QStringLiteral("****"));
    EXPECT_EQ(edit.secret().view(), "pas9");

    // The edit stays revealed only while Ctrl is held; releasing it brings the asterisks back.
    QTest::keyPress(&edit, Qt::Key_Control, Qt::ControlModifier);
    EXPECT_TRUE(edit.revealed());
    EXPECT_EQ(edit.displayText(), QStringLiteral("pas9"));
    QTest::keyRelease(&edit, Qt::Key_Control);
    EXPECT_FALSE(edit.revealed());
    EXPECT_EQ(edit.displayText(), QStringLiteral("****"));
}

TEST(PasswordEdit, EachKindRefusesItsOwnCharacters) {
    struct Case {
        const char16_t* set;
        const char16_t* plain;     // what a new password's edit keeps
        const char16_t* existing;  // what the edit of a password to log in with keeps
        const char16_t* styled;    // what the password-file edit keeps
    };
    // Only the new-password kind drops spaces, hyphens and accented letters. All three kinds drop
    // tab and newline.
    const Case cases[] = {
        {u"Ab1", u"Ab1", u"Ab1", u"Ab1"},
        {u"a b-c", u"abc", u"a b-c", u"a b-c"},
        {u"\u00e1rv\u00edz", u"rvz", u"\u00e1rv\u00edz", u"\u00e1rv\u00edz"},
        {u"x\ty\nz", u"xyz", u"xyz", u"xyz"},
        {u"Desk-Pass7", u"DeskPass7", u"Desk-Pass7", u"Desk-Pass7"},
    };
    for (const Case& c : cases) {
        CPasswordEdit plain;
        CPasswordEdit existing(nullptr, CPasswordEdit::Kind::existing_password);
        CStyledPasswordEdit styled;
        plain.setText(QString::fromUtf16(c.set));
        existing.setText(QString::fromUtf16(c.set));
        styled.setText(QString::fromUtf16(c.set));
        EXPECT_EQ(plain.text(), QString::fromUtf16(c.plain));
        EXPECT_EQ(existing.text(), QString::fromUtf16(c.existing));
        EXPECT_EQ(styled.text(), QString::fromUtf16(c.styled));
        // The styled edit's secret matches its filtered text converted to a std::string.
        EXPECT_EQ(styled.secret().view(), QString::fromUtf16(c.styled).toStdString());
    }
}

TEST(PasswordEdit, PastedTabIsRemovedFromAStyledEdit) {
    CStyledPasswordEdit edit;
    edit.show();
    // The paste comes through the clipboard, not setText, to show that filtering also covers
    // pasted text.
    QApplication::clipboard()->setText(QStringLiteral("se\tcret"));
    QTest::keyClick(&edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(edit.text(), QStringLiteral("secret"));
}

TEST(PasswordEdit, LosingTheFocusHidesTheTextAgain) {
    QWidget window;
    auto* edit = new CPasswordEdit(&window);
    auto* other = new QLineEdit(&window);
    auto* layout = new QVBoxLayout(&window);
    layout->addWidget(edit);
    layout->addWidget(other);
    window.show();
    QApplication::setActiveWindow(&window);
    edit->setFocus();
    // The text is set after the edit takes focus, so the reveal happens while it holds the focus.
    edit->setText(QStringLiteral("abc"));
    QTest::keyPress(edit, Qt::Key_Control, Qt::ControlModifier);
    ASSERT_TRUE(edit->revealed());
    other->setFocus();
    // Focus changes arrive as events; without processing them the edit would not yet know it lost
    // focus.
    QApplication::processEvents();
    EXPECT_FALSE(edit->revealed());
}

// A main window whose Copy, Paste, Cut and Delete commands count their triggers.
struct Frame {
    QMainWindow window;
    // The edit is created with new and, through setCentralWidget, owned by the window.
    CLabelEdit* edit = new CLabelEdit;
    int triggered = 0;

    Frame() {
        window.setCentralWidget(edit);
        // Shortcuts that a real main window would hold for these keys; each one bumps triggered
        // when it fires.
        for (QKeySequence keys : {QKeySequence(Qt::CTRL | Qt::Key_C), QKeySequence(Qt::CTRL | Qt::Key_V),
                                  QKeySequence(Qt::CTRL | Qt::Key_X), QKeySequence(Qt::Key_Delete)}) {
            auto* action = new QAction(&window);
            action->setShortcut(keys);
            QObject::connect(action, &QAction::triggered, [this] { ++triggered; });
            window.addAction(action);
        }
        // The window is shown, activated and the edit focused, as the shortcuts need to be live;
        // otherwise triggered staying 0 would prove nothing.
        window.show();
        QApplication::setActiveWindow(&window);
        edit->setFocus();
        QApplication::processEvents();
    }
};

TEST(LabelEdit, CtrlCCopiesTheSelectedTextNotTheCommand) {
    Frame frame;
    frame.edit->setText(QStringLiteral("Reports 2026"));
    frame.edit->setSelection(0, 7);
    // The clipboard is loaded first so a Ctrl+C that did nothing cannot pass.
    QApplication::clipboard()->setText(QStringLiteral("before"));
    QTest::keyClick(frame.edit, Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("Reports"));

    // From offset 8, four characters: "2026", which the cut removes and puts on the clipboard.
    frame.edit->setSelection(8, 4);
    QTest::keyClick(frame.edit, Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(frame.edit->text(), QStringLiteral("Reports "));
    EXPECT_EQ(QApplication::clipboard()->text(), QStringLiteral("2026"));

    // Moves the caret to the end without selecting, so the paste appends "2026" back.
    frame.edit->end(false);
    QTest::keyClick(frame.edit, Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(frame.edit->text(), QStringLiteral("Reports 2026"));

    frame.edit->setCursorPosition(0);
    // Delete with the caret at 0 removes 'R'.
    QTest::keyClick(frame.edit, Qt::Key_Delete);
    EXPECT_EQ(frame.edit->text(), QStringLiteral("eports 2026"));
    // The edit takes all four keys itself; none reaches the window's commands.
    EXPECT_EQ(frame.triggered, 0);
}

TEST(LabelEdit, EnterAndEscapeEndTheEditingOnRelease) {
    CLabelEdit edit;
    std::vector<bool> ended;
    edit.end_edit = [&ended](bool cancel) { ended.push_back(cancel); };
    edit.show();
    QTest::keyPress(&edit, Qt::Key_Return);
    EXPECT_TRUE(ended.empty());
    // The ending call comes on release: Return gives cancel false, and Escape, a press and release
    // together, gives true. The letter ends nothing.
    QTest::keyRelease(&edit, Qt::Key_Return);
    QTest::keyClick(&edit, Qt::Key_Escape);
    QTest::keyClick(&edit, Qt::Key_A);
    EXPECT_EQ(ended, (std::vector<bool>{false, true}));
}

TEST(SelKeepList, ClickOnEmptySpaceKeepsTheSelection) {
    CSelKeepListCtrl list;
    list.setColumnCount(1);
    for (const char* name : {"alpha", "beta", "gamma"}) new QTreeWidgetItem(&list, QStringList(name));
    list.resize(200, 300);
    list.show();
    QApplication::processEvents();
    // -1: no row remembered yet.
    EXPECT_EQ(list.last_deselected_row(), -1);
    // 40 pixels below the third row's bottom, empty space in the list.
    QPoint below_last(20, list.visualItemRect(list.topLevelItem(2)).bottom() + 40);
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below_last);  // nothing to keep yet
    EXPECT_TRUE(list.selectedItems().isEmpty());

    QRect beta = list.visualItemRect(list.topLevelItem(1));
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, beta.center());
    ASSERT_EQ(list.selectedItems().size(), 1);
    ASSERT_EQ(list.selectedItems().first()->text(0), QStringLiteral("beta"));

    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, beta.center());  // deselects
    // After beta was deselected, a click on empty space brings it back instead of clearing the
    // selection.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, below_last);
    ASSERT_EQ(list.selectedItems().size(), 1);
    EXPECT_EQ(list.selectedItems().first()->text(0), QStringLiteral("beta"));
    // A double click on empty space keeps beta selected as well.
    QTest::mouseDClick(list.viewport(), Qt::LeftButton, {}, below_last);
    EXPECT_EQ(list.selectedItems().first()->text(0), QStringLiteral("beta"));

    // A row inserted above moves the remembered row with it; a deleted one is forgotten.
    QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, beta.center());
    // beta is deselected at row 1; a row inserted at 0 moves the remembered row to 2.
    list.insertTopLevelItem(0, new QTreeWidgetItem(QStringList("first")));
    EXPECT_EQ(list.last_deselected_row(), 2);
    // Row 2 is beta, the remembered row, so it is forgotten.
    delete list.topLevelItem(2);
    EXPECT_EQ(list.last_deselected_row(), -1);
}

QImage caption_picture(int depth) {
    // The magenta fill would show through wherever the theme painted nothing.
    QImage image(200, 20, QImage::Format_RGB32);
    image.fill(Qt::magenta);
    QPainter painter(&image);
    // depth is the display colour depth the theme chooses its painting by.
    CColorizedTheme2005::current().paint_caption_background(painter, image.rect(), QString(), depth);
    return image;
}

TEST(Theme, CaptionIsAGradientUnlessTheDisplayHasFewColours) {
    const CColorizedTheme2005& theme = CColorizedTheme2005::current();
    QImage full = caption_picture(32);
    // At 32 bits the two ends differ: the left is near the light colour's red, the right near the
    // dark colour's blue, each within 4, which leaves room for rounding in the gradient.
    EXPECT_NE(full.pixelColor(1, 10), full.pixelColor(198, 10));
    EXPECT_LT(std::abs(full.pixelColor(1, 10).red() - theme.caption_light().red()), 4);
    EXPECT_LT(std::abs(full.pixelColor(198, 10).blue() - theme.caption_dark().blue()), 4);
    QImage few = caption_picture(8);
    // At 8 bits both ends are the same solid colour.
    EXPECT_EQ(few.pixelColor(1, 10), theme.caption_solid());
    EXPECT_EQ(few.pixelColor(198, 10), theme.caption_solid());
}

TEST(Theme, EachSchemeHasItsOwnPaletteAndColours) {
    CColorizedTheme2005& theme = CColorizedTheme2005::current();
    QColor windows[3];
    // The scheme values index the three-slot windows array, so they must lie from 0 to 2.
    for (const uitest::SchemeName& s : uitest::kSchemes) {
        theme.apply(s.scheme);
        EXPECT_EQ(theme.scheme(), s.scheme);
        // Fusion, under the program's own proxy that gives button texts their room.
        const auto* proxy = qobject_cast<const QProxyStyle*>(QApplication::style());
        ASSERT_NE(proxy, nullptr);
        EXPECT_EQ(proxy->baseStyle()->name().toLower(), QStringLiteral("fusion"));
        EXPECT_EQ(QApplication::palette().color(QPalette::Window),
                  CColorizedTheme2005::palette_for(s.scheme).color(QPalette::Window));
        QColor fill, accent;
        // get_colors reports the fill and the accent from the applied palette's Window and
        // Highlight colours.
        EXPECT_TRUE(theme.get_colors(&fill, &accent));
        EXPECT_EQ(fill, QApplication::palette().color(QPalette::Window));
        EXPECT_EQ(accent, QApplication::palette().color(QPalette::Highlight));
        windows[s.scheme] = fill;
    }
    EXPECT_NE(windows[0], windows[1]);
    EXPECT_NE(windows[1], windows[2]);
    theme.apply(7);  // unknown: the first
    EXPECT_EQ(theme.scheme(), 0);
    // After set_colors, get_colors returns the set accent, and a null fill pointer is accepted.
    theme.set_colors(Qt::red, Qt::blue);
    QColor accent;
    EXPECT_TRUE(theme.get_colors(nullptr, &accent));
    EXPECT_EQ(accent, QColor(Qt::blue));
    // Back to scheme 0 so later tests start from the first scheme.
    theme.apply(0);
}

TEST(OwnControls, CaptionSplitterAndProgressInEachScheme) {
    QWidget window;
    auto* layout = new QVBoxLayout(&window);
    auto* caption = new CCaptionLabel(&window);
    // 200 characters go in; the caption keeps 127.
    caption->set_text(QString(200, QLatin1Char('x')));
    EXPECT_EQ(caption->text().size(), 127);
    caption->set_text(QStringLiteral("Folders"));
    auto* splitter = new CMainSplitter(&window);
    splitter->addWidget(new QWidget);
    splitter->addWidget(new QWidget);
    auto* progress = new CThemedProgressCtrl(&window);
    progress->setValue(99);
    // From 99, one step reaches 100; the next wraps to 0.
    progress->step_it();
    EXPECT_EQ(progress->value(), 100);
    progress->step_it();
    EXPECT_EQ(progress->value(), 0);
    progress->setValue(40);
    layout->addWidget(caption);
    layout->addWidget(splitter, 1);
    layout->addWidget(progress);
    window.resize(360, 200);
    // The splitter's handle is 7 pixels wide.
    EXPECT_EQ(splitter->handleWidth(), 7);
    for (const uitest::SchemeName& s : uitest::kSchemes) {
        CColorizedTheme2005::current().apply(s.scheme);
        // One picture per scheme, named after it, of the same window.
        uitest::grab_to_png(&window, QStringLiteral("own-controls-") + QLatin1String(s.name));
    }
    // Scheme 0 again, so later tests are not painted with the last scheme.
    CColorizedTheme2005::current().apply(0);
}

}  // namespace
