// Every dialog of the program in all four languages, on a real store, with one fixed font:
// no label, button, check box, group title, tab, column header or window title is cut off or
// elided. Each dialog opens once per language over the main window, and its picture goes to
// the grab folder as fit-<dialog>-<language>.png.
#include "client/admin_requests.h"
#include "tests/ui/main_frame_fixture.h"

#include "client/object_cache.h"
#include "client/pack_requests.h"
#include "client/password_record.h"
#include "client/progress_model.h"
#include "client/selections.h"
#include "client/session.h"
#include "core/translation.h"
#include "ui/dialogs/CAboutDlg.h"
#include "ui/dialogs/CBackupDlg.h"
#include "ui/dialogs/CBackupFilterMaskDlg.h"
#include "ui/dialogs/CBackupListDlg.h"
#include "ui/dialogs/CBackupPartPropDlg.h"
#include "ui/dialogs/CCofferTreeDlg.h"
#include "ui/dialogs/CContainerDlg.h"
#include "ui/dialogs/CCreatePackDlg.h"
#include "ui/dialogs/CCustomizeDlg.h"
#include "ui/dialogs/CEditViewCommandDlg.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/dialogs/CGetViewCommandDlg.h"
#include "ui/dialogs/CInitCofferDlg.h"
#include "ui/dialogs/CLanguageDlg.h"
#include "ui/dialogs/CLoginDlg.h"
#include "ui/dialogs/CLoginListDlg.h"
#include "ui/dialogs/CPackRightsDlg.h"
#include "ui/dialogs/CPassModifyDlg.h"
#include "ui/dialogs/CPassReminderDlg.h"
#include "ui/dialogs/CPasswordFileDlg.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/CReplaceDlg.h"
#include "ui/dialogs/CSearchDlg.h"
#include "ui/dialogs/CSettingsDlg.h"
#include "ui/dialogs/CShowClipboardDlg.h"
#include "ui/dialogs/CStoreDlg.h"
#include "ui/frame/CCofferixTreeView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/shell/customize_document.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialog>
#include <QFont>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionHeader>
#include <QTabBar>
#include <QTest>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

using uitest::MainFrameTest;

// Room a window manager's title bar takes besides the title: the icon and three buttons.
constexpr int kTitleBarRoom = 110;

// Opens each dialog that dialogs() lists over a real main window in each of the four languages,
// with DejaVu Sans 9 pt as the application font so widths come out the same on every run. SetUp
// fills the store with a folder, a pack and a backup definition before the frame opens, so dialogs
// that read them have content. cut_texts polishes the window and lets pending events run. It then
// measures labels, buttons, group titles, tabs, horizontal headers and the title against the room
// each has, and collects one line per cut text. Each dialog must also open within 2 pixels of
// where it belongs.
QString plain(QString text) {
    text.remove(QLatin1Char('&'));
    return text;
}

// Names a widget in failure lines by its object name, else by its class name.
std::string who(const QWidget* w) {
    const QString name =
        w->objectName().isEmpty() ? QString::fromLatin1(w->metaObject()->className()) : w->objectName();
    return name.toStdString();
}

// The widest line of a text, in the widget's font.
int text_width(const QWidget* w, const QString& text) {
    int widest = 0;
    // A multi-line text is as wide as its widest line; e.g. "ab\nabcd" measures as "abcd".
    for (const QString& line : text.split(QLatin1Char('\n')))
        widest = std::max(widest, w->fontMetrics().horizontalAdvance(line));
    return widest;
}

// Checks visible labels that have text and no picture. A word-wrapped label is cut when its height
// for its current width exceeds the height it got. Any other label is cut when its plain text is
// wider than the room left after both margins and a positive indent, or when its lines are taller
// than the contents rect.
void check_labels(QWidget* root, std::vector<std::string>& out) {
    for (const QLabel* label : root->findChildren<QLabel*>()) {
        if (!label->isVisibleTo(root) || label->text().isEmpty() || !label->pixmap().isNull()) continue;
        const QRect inside = label->contentsRect();
        // indent() is negative when the style chooses it, and that case is counted as no indent.
        const int indent = label->indent() > 0 ? label->indent() : 0;
        const int room = inside.width() - 2 * label->margin() - indent;
        bool clipped;
        if (label->wordWrap()) {
            clipped = label->heightForWidth(label->width()) > label->height();
        } else {
            // Rich text can't be measured from its raw string, so shown stays empty and the size
            // hint is compared with the width instead.
            const QString shown = label->textFormat() == Qt::RichText || Qt::mightBeRichText(label->text())
                                      ? QString()
                                      : plain(label->text());
            clipped = shown.isEmpty()
                          ? label->sizeHint().width() > label->width()
                          : text_width(label, shown) > room ||
                                label->fontMetrics().height() * int(shown.count('\n') + 1) > inside.height();
        }
        if (clipped) out.push_back(who(label) + " label: " + label->text().toStdString());
    }
}

void check_buttons(QWidget* root, std::vector<std::string>& out) {
    for (const QAbstractButton* button : root->findChildren<QAbstractButton*>()) {
        if (!button->isVisibleTo(root) || button->text().isEmpty()) continue;
        // A push button's own minimum width is no clipping; its text against the room the
        // style leaves inside its frame and margins is.
        const QStyle* style = button->style();
        // The frame width and button margin on both sides; e.g. a margin of 6 and a frame of 2
        // take 16 pixels.
        const int inside = 2 * (style->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button) +
                                style->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, button));
        // An icon takes its width plus 4 pixels for the gap beside the text.
        const int icon = button->icon().isNull() ? 0 : button->iconSize().width() + 4;
        const bool clipped = qobject_cast<const QPushButton*>(button)
                                 ? text_width(button, plain(button->text())) + icon + inside > button->width()
                                 : button->sizeHint().width() > button->width();
        if (clipped) out.push_back(who(button) + " button: " + button->text().toStdString());
    }
}

void check_group_titles(QWidget* root, std::vector<std::string>& out) {
    for (const QGroupBox* box : root->findChildren<QGroupBox*>()) {
        if (!box->isVisibleTo(root) || box->title().isEmpty()) continue;
        // 16 pixels are allowed around the title for the frame's edges.
        if (text_width(box, plain(box->title())) + 16 > box->width())
            out.push_back(who(box) + " group: " + box->title().toStdString());
    }
}

void check_tabs(QWidget* root, std::vector<std::string>& out) {
    for (const QTabBar* bar : root->findChildren<QTabBar*>()) {
        if (!bar->isVisibleTo(root)) continue;
        // A tab is cut when its text is wider than its rect, or when the rect runs past the bar's
        // right edge.
        for (int i = 0; i < bar->count(); ++i)
            if (text_width(bar, plain(bar->tabText(i))) > bar->tabRect(i).width() ||
                bar->tabRect(i).right() > bar->width())
                out.push_back(who(bar) + " tab: " + bar->tabText(i).toStdString());
    }
}

// A header section is cut when it is narrower than the header's own size for its text (as
// the style draws it, with its margins and sort mark), or runs past the view's right edge.
void check_headers(QWidget* root, std::vector<std::string>& out) {
    for (const QHeaderView* header : root->findChildren<QHeaderView*>()) {
        // Only horizontal headers, the column headers, are checked.
        if (!header->isVisibleTo(root) || header->orientation() != Qt::Horizontal) continue;
        const QAbstractItemModel* model = header->model();
        if (!model) continue;
        for (int logical = 0; logical < header->count(); ++logical) {
            if (header->isSectionHidden(logical)) continue;
            const QString text = model->headerData(logical, Qt::Horizontal).toString();
            if (text.isEmpty()) continue;
            QStyleOptionHeader option;
            option.initFrom(header);
            option.text = text;
            option.section = logical;
            option.fontMetrics = header->fontMetrics();
            if (header->isSortIndicatorShown() && header->sortIndicatorSection() == logical)
                option.sortIndicator = QStyleOptionHeader::SortDown;
            const int needed =
                header->style()->sizeFromContents(QStyle::CT_HeaderSection, &option, QSize(), header).width();
            const int left = header->sectionViewportPosition(logical);
            const int width = header->sectionSize(logical);
            // Running past the right edge only counts for a section that starts inside the header;
            // e.g. a 300-wide header with a section at 250 needing 80 is cut.
            if (width < needed || (left < header->width() && left + needed > header->width()))
                out.push_back(who(header->parentWidget()) + " header: " + text.toStdString());
        }
    }
}

// The window manager shows the title in a bar as wide as the window, in a bold font.
void check_title(QWidget* window, std::vector<std::string>& out) {
    QFont bold = window->font();
    bold.setBold(true);
    // The bold title plus kTitleBarRoom for the icon and the buttons.
    const int needed = QFontMetrics(bold).horizontalAdvance(window->windowTitle()) + kTitleBarRoom;
    if (!window->windowTitle().isEmpty() && needed > window->width())
        out.push_back(who(window) + " title: " + window->windowTitle().toStdString());
}

std::vector<std::string> cut_texts(QWidget* window) {
    // Polishing and running pending events settle style and layout, so sizes are final before
    // anything is measured.
    window->ensurePolished();
    QApplication::processEvents();
    std::vector<std::string> out;
    check_labels(window, out);
    check_buttons(window, out);
    check_group_titles(window, out);
    check_tabs(window, out);
    check_headers(window, out);
    check_title(window, out);
    return out;
}

struct Language {
    int id;
    const char* name;
};
const Language kLanguages[] = {
    {LANG_ENGLISH, "en"}, {LANG_HUNGARIAN, "hu"}, {LANG_ITALIAN, "it"}, {LANG_CZECH, "cs"}};

class DialogFitTest : public MainFrameTest {
protected:
    void SetUp() override {
        MainFrameTest::SetUp();
        // A fatal failure in the base SetUp leaves no frame to work with.
        if (HasFatalFailure()) return;
        // Kept so that TearDown can restore the font the other tests use.
        saved_font_ = QApplication::font();
        QFont fixed(QStringLiteral("DejaVu Sans"));
        fixed.setPointSize(9);
        QApplication::setFont(fixed);
        ASSERT_EQ(DataMan::open_object_cache(), 0);
        folder_ = make_folder("Letters");
        add_pack("Tax return 2026.txt", folder_, "figures");
        source_ = path("home");
        std::filesystem::create_directories(source_ + "/docs");
        backup_.name = "Documents at home";
        backup_.destination_id = folder_;
        backup_.compression_type = 1;
        BackupDefinitionLine line;
        line.rules.dirname = source_;
        line.rules.subdir = true;
        backup_.lines.push_back(line);
        int at = -1;
        // add returns 0 on success and writes the new entry's index to at.
        ASSERT_EQ(backups_.add(backup_, at), 0);
        open_frame();
        // Off the screen's centre, so that a dialog centred on the screen shows.
        frame->setGeometry(40, 30, 620, 440);
        frame->tree_view()->refresh();
        // A folder and then a row are selected, so dialogs that act on the selection find one.
        ASSERT_TRUE(frame->tree_view()->select_folder(folder_));
        select_row(QStringLiteral("Tax return 2026.txt"));
    }
    void TearDown() override {
        definition_.reset();
        QApplication::setFont(saved_font_);
        MainFrameTest::TearDown();
    }

    using Ptr = std::unique_ptr<QDialog>;
    using Maker = std::function<Ptr()>;
    struct Dialog {
        const char* name;
        Maker make;
        bool centred = true;  // false: placed by its own rule beside the main window's corner
    };

    // The makers capture the frame pointer and the seam bundle by value, and capture this where
    // they touch members. A maker that builds an xml keeps it in a member, where it lives until
    // the next maker replaces it.
    std::vector<Dialog> dialogs() {
        CMainFrame* f = frame.get();
        UiSeams s = seams.bundle();
        return {
            {"about", [=]() -> Ptr { return std::make_unique<CAboutDlg>(f); }},
            {"setup", [=, this]() -> Ptr { return std::make_unique<CInitCofferDlg>(primary_, f, s); }},
            {"login", [=]() -> Ptr { return std::make_unique<CLoginDlg>(f, s); }},
            {"login-list", [=]() -> Ptr { return std::make_unique<CLoginListDlg>(f); }},
            {"language", [=]() -> Ptr { return std::make_unique<CLanguageDlg>(f); }},
            {"password-change", [=]() -> Ptr { return std::make_unique<CPassModifyDlg>(f, s); }},
            {"reminder",
             [=, this]() -> Ptr { return std::make_unique<CPassReminderDlg>(reminder_, false, f); }},
            {"settings", [=]() -> Ptr { return std::make_unique<CSettingsDlg>(f, s); }},
            {"customize", [=]() -> Ptr { return std::make_unique<CCustomizeDlg>(f, kDefaultToolbars, s); }},
            {"create-pack", [=]() -> Ptr { return std::make_unique<CCreatePackDlg>(f, s); }},
            {"password-file",
             [=, this]() -> Ptr {
                 // A fresh record for each call, so each language's dialog starts from an empty
                 // one.
                 record_ = std::make_unique<xml>();
                 EXPECT_EQ(record_->create(nullptr, DataMan::PASSWORD_FILE_ROOT), 0);
                 return std::make_unique<CPasswordFileDlg>(f, *record_, s);
             }},
            {"pack-properties",
             [=, this]() -> Ptr {
                 rights_ = std::make_unique<xml>();
                 // get_pack_right fills rights_ and must return 0.
                 EXPECT_EQ(DataMan::get_pack_right(*rights_), 0);
                 return std::make_unique<CPackRightsDlg>(f, *rights_, 0, s);
             }},
            {"file-list",
             [=]() -> Ptr {
                 return std::make_unique<CFileListDlg>(
                     f, [f](const std::string& target) { return f->export_pack(target); }, s);
             }},
            {"search", [=]() -> Ptr { return std::make_unique<CSearchDlg>(f, SearchGoTo{}, s); }},
            {"store",
             [=, this]() -> Ptr {
                 store_ = std::make_unique<xml>();
                 // The store and container dialogs both read the main store, each into a fresh
                 // store_.
                 EXPECT_EQ(DataMan::get_main_store(*store_), 0);
                 return std::make_unique<CStoreDlg>(f, *store_, s);
             },
             false},
            {"container",
             [=, this]() -> Ptr {
                 store_ = std::make_unique<xml>();
                 EXPECT_EQ(DataMan::get_main_store(*store_), 0);
                 return std::make_unique<CContainerDlg>(f, *store_, 0, false, s);
             },
             false},
            {"backup-list", [=]() -> Ptr { return std::make_unique<CBackupListDlg>(f, s); }},
            {"backup-definition",
             [=, this]() -> Ptr { return std::make_unique<CBackupDlg>(backups_, backup_, f, s); }},
            {"backup-line",
             [=, this]() -> Ptr {
                 return std::make_unique<CBackupPartPropDlg>(backup_.lines[0].rules, f, s);
             }},
            {"backup-mask",
             [=, this]() -> Ptr {
                 return std::make_unique<CBackupFilterMaskDlg>(QString::fromStdString(source_), true,
                                                               QStringLiteral("*.txt"), f);
             }},
            {"coffer-folder",
             [=, this]() -> Ptr {
                 // The folder map comes from a definition dialog, as when its picker opens.
                 if (!definition_) definition_ = std::make_unique<CBackupDlg>(backups_, backup_, nullptr, s);
                 // The definition dialog is built once, on first use, and its folder map is reused
                 // for every language.
                 return std::make_unique<CCofferTreeDlg>(definition_->folder_map(), folder_, f, s);
             }},
            {"viewer-programs", [=]() -> Ptr { return std::make_unique<CGetViewCommandDlg>(f, s); }},
            {"edit-command-line",
             [=]() -> Ptr {
                 return std::make_unique<CEditViewCommandDlg>(QStringLiteral("mousepad \"%1\""), f);
             }},
            {"progress", [=]() -> Ptr { return std::make_unique<CProgressDlg>(f, Progress::MODE_SENDING); }},
            {"replace",
             [=, this]() -> Ptr {
                 return std::make_unique<CReplaceDlg>(f, QString::fromStdString(source_ + "/notes.txt"),
                                                      &answer_);
             }},
            {"clipboard",
             [=]() -> Ptr {
                 return std::make_unique<CShowClipboardDlg>(f, [] { return CShowClipboardDlg::Item{}; });
             }},
        };
    }

    // Where a dialog belongs: centred over the main window, moved inside the screen.
    QPoint centred_over_frame(const QWidget* dialog) const {
        // alignedRect centres the dialog's frame size over the frame's frame geometry. The result
        // is then clamped into the screen; e.g. on a 1024-wide screen, a 300-wide dialog wanted at
        // left 900 moves to 724. std::max keeps the bound valid for a dialog wider than the
        // screen, which goes to the screen's left edge.
        QRect want = QStyle::alignedRect(Qt::LeftToRight, Qt::AlignCenter, dialog->frameGeometry().size(),
                                         frame->frameGeometry());
        const QRect screen = dialog->screen()->availableGeometry();
        want.moveLeft(std::clamp(want.left(), screen.left(),
                                 std::max(screen.left(), screen.right() + 1 - want.width())));
        want.moveTop(std::clamp(want.top(), screen.top(),
                                std::max(screen.top(), screen.bottom() + 1 - want.height())));
        return want.topLeft();
    }

    QFont saved_font_;
    std::string folder_, source_;
    QString primary_, reminder_ = QStringLiteral("The name of the first cat");
    BackupDefinitions backups_;
    BackupDefinition backup_;
    std::unique_ptr<xml> record_, rights_, store_;
    std::unique_ptr<CBackupDlg> definition_;
    int answer_ = 0;
};

TEST_F(DialogFitTest, NoTextIsCutInAnyDialogInAnyLanguage) {
    for (const Language& language : kLanguages) {
        // The language is set before dialogs() runs, so each dialog is built already translated.
        tr_set_language(language.id);
        for (const Dialog& d : dialogs()) {
            std::unique_ptr<QDialog> dialog = d.make();
            ASSERT_NE(dialog, nullptr) << d.name;
            dialog->show();
            ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog.get())) << d.name;
            // A dialog that places itself belongs at the frame's top-left plus (25, 25).
            const QPoint want =
                d.centred ? centred_over_frame(dialog.get()) : frame->geometry().topLeft() + QPoint(25, 25);
            const QPoint off = dialog->frameGeometry().topLeft() - want;
            // Up to 2 pixels in all is allowed, e.g. off by (1, 1).
            EXPECT_LE(off.manhattanLength(), 2) << d.name << " (" << language.name << ") opens " << off.x()
                                                << "," << off.y() << " off its place";
            // Each cut text is its own non-fatal failure, so one run lists them all.
            for (const std::string& cut : cut_texts(dialog.get()))
                ADD_FAILURE() << d.name << " (" << language.name << "): " << cut;
            uitest::grab_to_png(
                dialog.get(),
                QStringLiteral("fit-%1-%2").arg(QLatin1String(d.name), QLatin1String(language.name)));
            // reject closes the dialog; the unique_ptr deletes it at the end of the iteration.
            dialog->reject();
        }
    }
}

}  // namespace
