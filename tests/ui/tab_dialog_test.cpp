// The tabbed dialog bases: page switching with the save and show hooks, Enter and Escape
// from inside a page, and values kept across switches.
#include "tests/ui/ui_test_util.h"
#include "ui/dialogs/CTabDlg.h"
#include "ui/dialogs/CTabPage.h"
#include "ui/shell/CColorizedTheme2005.h"
#include "ui/shell/qt_text.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabBar>
#include <QTabWidget>
#include <QTest>
#include <QVBoxLayout>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

namespace {

// A page that keeps one text of the dialog's document in an edit.
class TextPage : public CTabPage {
public:
    TextPage(int id, std::map<int, QString>& doc, std::vector<std::string>& log)
        : CTabPage(id), doc_(doc), log_(log) {}

    // The label, edit, check box, button and notes are all parented to the page. The lambda counts
    // presses so that a test can tell Enter on the button pressed it instead of closing the
    // dialog.
    void init_page() override {
        auto* layout = new QVBoxLayout(this);
        auto* label = new QLabel(QStringLiteral("Value of page %1").arg(template_id()), this);
        edit = new QLineEdit(this);
        edit->setObjectName(QStringLiteral("edit"));
        notes = new QPlainTextEdit(this);
        layout->addWidget(label);
        layout->addWidget(edit);
        layout->addWidget(new QCheckBox(QStringLiteral("An option"), this));
        button = new QPushButton(QStringLiteral("Browse..."), this);
        connect(button, &QPushButton::clicked, this, [this] { ++button_clicks; });
        layout->addWidget(button);
        layout->addWidget(notes);
    }
    // Stores the edit's text in the shared document under this page's id and logs the save. The
    // tests check the log for the order of saves and shows. It reads edit, so it can only run
    // after init_page.
    void save_data() override {
        log_.push_back("save " + std::to_string(template_id()));
        doc_[template_id()] = edit->text();
    }
    // Logs first, then reloads the edit from the document. operator[] inserts an empty QString for
    // an id not stored yet, so a page shown for the first time gets an empty edit. The returned id
    // is what the dialog keeps in first_show.
    int on_show() override {
        log_.push_back("show " + std::to_string(template_id()));
        edit->setText(doc_[template_id()]);
        return template_id();
    }

    // Public so the tests can focus, type into and inspect the page's controls directly.
    QLineEdit* edit = nullptr;
    QPlainTextEdit* notes = nullptr;
    QPushButton* button = nullptr;
    int button_clicks = 0;

private:
    // These are bound once at construction, so the dialog's document and log must outlive the
    // page.
    std::map<int, QString>& doc_;
    std::vector<std::string>& log_;
};

// Two pages on the text ids of the store dialog's tabs.
class TwoPageDlg : public CTabDlg {
public:
    // doc and log are declared before a and b, so they are built first and the references handed
    // to both pages are valid.
    TwoPageDlg() : a(new TextPage(26807, doc, log)), b(new TextPage(26825, doc, log)) {}

    // The base setup runs first, then the pages are added in tab order: a is tab 0 and b is tab 1.
    // Showing a runs its on_show once, which the first test sees as the log's only entry.
    void init_dialog() override {
        CTabDlg::init_dialog();
        setWindowTitle(qtr(26859));
        add_page(a);
        add_page(b);
        first_show = show_page(a);
    }
    // "ok" is logged before the base handler, so a save done by the base shows up after it. The
    // second test relies on this order.
    void on_ok() override {
        log.push_back("ok");
        CTabDlg::on_ok();
    }

    std::map<int, QString> doc;
    std::vector<std::string> log;
    TextPage* a;
    TextPage* b;
    int first_show = 0;
};

// Clicks the centre of the tab's rectangle so the page switch goes through the tab bar as a user's
// click would.
void click_tab(TwoPageDlg& dlg, int index) {
    QTabBar* bar = dlg.tab_control()->tabBar();
    QTest::mouseClick(bar, Qt::LeftButton, {}, bar->tabRect(index).center());
}

TEST(TabDialog, OpensWithTranslatedButtonsAndTheFirstPageShown) {
    TwoPageDlg dlg;
    dlg.show();
    EXPECT_EQ(dlg.first_show, 26807);
    EXPECT_EQ(dlg.current_page(), dlg.a);
    EXPECT_TRUE(dlg.a->isVisible());
    EXPECT_FALSE(dlg.b->isVisible());
    EXPECT_EQ(uitest::control<QPushButton>(&dlg, 1)->text(), QStringLiteral("OK"));
    EXPECT_EQ(uitest::control<QPushButton>(&dlg, 2)->text(), QStringLiteral("Cancel"));
    EXPECT_EQ(dlg.tab_control()->tabText(0), qtr(26807));
    EXPECT_EQ(dlg.tab_control()->tabText(1), qtr(26825));
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"show 26807"}));
    // The tab control is expected to be reachable as a child under the id 26601.
    EXPECT_NE(uitest::control<QTabWidget>(&dlg, 26601), nullptr);
}

TEST(TabDialog, SwitchingAwayAndBackKeepsTheTypedValues) {
    TwoPageDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.a->edit->setFocus();
    QTest::keyClicks(dlg.a->edit, QStringLiteral("alpha"));
    click_tab(dlg, 1);
    EXPECT_EQ(dlg.current_page(), dlg.b);
    QTest::keyClicks(dlg.b->edit, QStringLiteral("beta"));
    click_tab(dlg, 0);
    EXPECT_EQ(dlg.a->edit->text(), QStringLiteral("alpha"));
    click_tab(dlg, 1);
    EXPECT_EQ(dlg.b->edit->text(), QStringLiteral("beta"));
    // Each click logs a save of the page being left, then a show of the page entered. Typing
    // "alpha" and switching gives "save 26807", "show 26825". Coming back reloads the saved text
    // from doc.
    EXPECT_EQ(dlg.log, (std::vector<std::string>{"show 26807", "save 26807", "show 26825", "save 26825",
                                                 "show 26807", "save 26807", "show 26825"}));
    // OK saves the page on view before the document is used.
    QTest::keyClicks(dlg.b->edit, QStringLiteral("!"));
    // The tests expect id 1 to give the OK button. Clicking it runs on_ok, which appends "ok" and
    // then the save of page b.
    QTest::mouseClick(uitest::control<QPushButton>(&dlg, 1), Qt::LeftButton);
    EXPECT_EQ(dlg.result(), QDialog::Accepted);
    EXPECT_EQ(dlg.doc[26825], QStringLiteral("beta!"));
    ASSERT_GE(dlg.log.size(), 2u);
    EXPECT_EQ(dlg.log[dlg.log.size() - 2], "ok");
    EXPECT_EQ(dlg.log.back(), "save 26825");
}

TEST(TabDialog, EnterAndEscapeInAPageActOnTheDialog) {
    struct Case {
        Qt::Key key;
        bool from_check_box;
        QDialog::DialogCode result;
        bool ok_ran;
    };
    const Case cases[] = {
        {Qt::Key_Return, false, QDialog::Accepted, true},  {Qt::Key_Enter, false, QDialog::Accepted, true},
        {Qt::Key_Escape, false, QDialog::Rejected, false}, {Qt::Key_Return, true, QDialog::Accepted, true},
        {Qt::Key_Escape, true, QDialog::Rejected, false},
    };
    // Each case builds a fresh dialog, so the log and document start empty.
    for (const Case& c : cases) {
        TwoPageDlg dlg;
        dlg.show();
        QApplication::setActiveWindow(&dlg);
        // The cast gives both branches of the conditional one type.
        QWidget* target = c.from_check_box ? static_cast<QWidget*>(dlg.a->findChild<QCheckBox*>())
                                           : static_cast<QWidget*>(dlg.a->edit);
        target->setFocus();
        // The text always goes into the edit, even when focus is on the check box, so doc[26807]
        // can be checked in every accepting case.
        QTest::keyClicks(dlg.a->edit, QStringLiteral("typed"));
        bool finished = false;
        // Connected before the key is sent, so the finished signal it raises is caught.
        QObject::connect(&dlg, &QDialog::finished, [&finished] { finished = true; });
        QTest::keyClick(target, c.key);
        EXPECT_TRUE(finished) << c.key;
        EXPECT_EQ(dlg.result(), c.result) << c.key;
        // Escape rejects without running on_ok, so "ok" must be absent from the log.
        EXPECT_EQ(std::find(dlg.log.begin(), dlg.log.end(), "ok") != dlg.log.end(), c.ok_ran) << c.key;
        if (c.ok_ran) {
            EXPECT_EQ(dlg.doc[26807], QStringLiteral("typed"));
        }
    }
}

// Enter on a focused push button presses that button and leaves the dialog open. Escape from the
// same button still rejects the dialog.
TEST(TabDialog, EnterOnAButtonOfAPagePressesThatButton) {
    TwoPageDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.a->button->setFocus();
    QTest::keyClick(dlg.a->button, Qt::Key_Return);
    EXPECT_EQ(dlg.a->button_clicks, 1);
    EXPECT_TRUE(dlg.isVisible());
    QTest::keyClick(dlg.a->button, Qt::Key_Escape);
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(dlg.result(), QDialog::Rejected);
}

// Enter in a multi-line edit inserts a newline instead of accepting the dialog.
TEST(TabDialog, EnterInAMultiLineEditStaysInTheEdit) {
    TwoPageDlg dlg;
    dlg.show();
    QApplication::setActiveWindow(&dlg);
    dlg.a->notes->setFocus();
    QTest::keyClicks(dlg.a->notes, QStringLiteral("one"));
    QTest::keyClick(dlg.a->notes, Qt::Key_Return);
    QTest::keyClicks(dlg.a->notes, QStringLiteral("two"));
    EXPECT_TRUE(dlg.isVisible());
    EXPECT_EQ(dlg.a->notes->toPlainText(), QStringLiteral("one\ntwo"));
}

TEST(TabDialog, ARealModalRunEndsWithEnterFromAPage) {
    TwoPageDlg dlg;
    int result = -1;
    // The first callback runs exec. The second receives the modal widget, which is asserted to be
    // this dialog, and drives it until Enter ends exec with Accepted.
    uitest::with_modal([&] { result = dlg.exec(); },
                       [&](QWidget* modal) {
                           ASSERT_EQ(modal, &dlg);
                           QTest::keyClicks(dlg.a->edit, QStringLiteral("modal"));
                           QTest::keyClick(dlg.a->edit, Qt::Key_Return);
                       });
    EXPECT_EQ(result, QDialog::Accepted);
    EXPECT_EQ(dlg.doc[26807], QStringLiteral("modal"));
}

TEST(TabDialog, PicturesInEachScheme) {
    // Each scheme is applied before the dialog is built, then the dialog is grabbed to a PNG named
    // after the scheme.
    for (const uitest::SchemeName& s : uitest::kSchemes) {
        CColorizedTheme2005::current().apply(s.scheme);
        TwoPageDlg dlg;
        dlg.doc[26807] = QStringLiteral("A value on the first page");
        dlg.resize(420, 300);
        dlg.show();
        QString path = uitest::grab_to_png(&dlg, QStringLiteral("tab-dialog-") + QLatin1String(s.name));
        QImage picture(path);
        ASSERT_FALSE(picture.isNull());
        // The page shows on the white display area, statics included.
        QPoint inside = dlg.a->mapTo(&dlg, QPoint(dlg.a->width() - 5, dlg.a->height() / 2));
        // The grabbed image is in device pixels, so the point in widget coordinates is scaled by
        // the ratio first.
        EXPECT_EQ(picture.pixelColor(inside * picture.devicePixelRatio()), QColor(Qt::white)) << s.name;
    }
    // Scheme 0 is applied after the loop so that later tests do not run with the last scheme still
    // set.
    CColorizedTheme2005::current().apply(0);
}

}  // namespace
