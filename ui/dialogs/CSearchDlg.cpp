/*
 * Runs the catalog search on the edit's text and fills a four-column list in which each row stores
 * its hit's index in results_ under kHitRole. go_to reads that index back and calls the SearchGoTo
 * callbacks in order: folder, then pack, then the file list. It stops with a message at the first
 * refusal. fit_columns shares the width among the columns after every search and whenever the
 * event filter sees the list's viewport resized. All texts come from the text table by id and are
 * reloaded on a language change.
 */
#include "ui/dialogs/CSearchDlg.h"

#include "client/client_host.h"
#include "client/engine_refusals.h"
#include "client/session.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CFileListDlg.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Starting widths, 500 pixels together; half of each is also a column's floor in fit_columns.
constexpr int kColumnWidths[CSearchDlg::COLUMN_COUNT] = {100, 150, 100, 150};
constexpr int kHitRole = Qt::UserRole;
// A column is never squeezed below this, and a cell's text gets this much room beside it.
constexpr int kNarrowest = 40;
constexpr int kCellMargin = 12;

// Where a hit lies: a pack's folders (its own title is the next column), or a folder's
// whole path, its own title last.
std::string shown_path(const DataMan::SearchHit& hit) {
    // A folder hit keeps its whole path. A title path no longer than the pack title has no folder
    // part, and this guard also keeps the subtraction below from wrapping below zero.
    if (hit.folder || hit.title_path.size() <= hit.pack_title.size()) return hit.title_path;
    // Drops the pack title and the separator before it: "A/B/Pack" with title "Pack" keeps 8 - 4 -
    // 1 = 3 characters, "A/B".
    const std::string folders = hit.title_path.substr(0, hit.title_path.size() - hit.pack_title.size() - 1);
    // A pack at the top, "/Pack", keeps 5 - 4 - 1 = 0 characters, so "/" is shown.
    return folders.empty() ? std::string("/") : folders;
}

}  // namespace

CSearchDlg::CSearchDlg(QWidget* parent, SearchGoTo target, const UiSeams& seams)
    : QDialog(parent),
      target_(std::move(target)),
      seams_(seams),
      text_label_(new QLabel(this)),
      text_(new QLineEdit(this)),
      match_case_(new QCheckBox(this)),
      start_(new QPushButton(this)),
      results_label_(new QLabel(this)),
      list_(new CSelKeepListCtrl(this)),
      go_to_(new QPushButton(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    // Closing the window (Esc or the close box) ends the dialog for good.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);
    text_label_->setObjectName(QString::number(TEXT_LABEL_ID));
    text_->setObjectName(QString::number(TEXT_ID));
    text_->setMaxLength(static_cast<int>(DataMan::SEARCH_TEXT_MAX));
    text_label_->setBuddy(text_);
    match_case_->setObjectName(QString::number(MATCH_CASE_ID));
    start_->setObjectName(QString::number(START_ID));
    // Enter in the edit starts a search; Go to is kept from taking Enter when it has the focus.
    start_->setDefault(true);
    results_label_->setObjectName(QString::number(RESULTS_LABEL_ID));
    results_label_->setBuddy(list_);
    list_->setObjectName(QString::number(LIST_ID));
    list_->setColumnCount(COLUMN_COUNT);
    for (int c = 0; c < COLUMN_COUNT; ++c) list_->setColumnWidth(c, kColumnWidths[c]);
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->header()->setSectionsMovable(false);
    list_->setItemDelegate(new GridDelegate(list_));
    list_->setAllColumnsShowFocus(true);
    // Paths differ most at their ends: a cut in the middle keeps both, and the cell's tip
    // holds the whole text.
    list_->setTextElideMode(Qt::ElideMiddle);
    // The viewport's resizes reach eventFilter, which refits the columns.
    list_->viewport()->installEventFilter(this);
    go_to_->setObjectName(QString::number(GO_TO_ID));
    go_to_->setAutoDefault(false);

    auto* group = new QGroupBox(this);
    auto* query = new QGridLayout;
    query->addWidget(text_label_, 0, 0);
    query->addWidget(text_, 0, 1);
    query->addWidget(start_, 0, 2);
    query->addWidget(match_case_, 1, 1);
    query->setColumnStretch(1, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    bottom->addWidget(go_to_);
    auto* inside = new QVBoxLayout(group);
    inside->addLayout(query);
    inside->addWidget(results_label_);
    inside->addWidget(list_, 1);
    inside->addLayout(bottom);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    int width = 0;
    for (int w : kColumnWidths) width += w;
    // 100 + 150 + 100 + 150 = 500, so the list is at least 524 by 200 pixels.
    list_->setMinimumSize(width + 24, 200);

    connect(text_, &QLineEdit::textChanged, this, [this] { update_buttons(); });
    connect(start_, &QPushButton::clicked, this, [this] { start_search(); });
    connect(go_to_, &QPushButton::clicked, this, [this] { go_to(); });
    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { go_to(); });

    update_language();
    // The edit starts empty, so Start begins disabled.
    update_buttons();
    text_->setFocus();
}

CSearchDlg::~CSearchDlg() = default;

void CSearchDlg::update_language() {
    setWindowTitle(qtr(TEMPLATE_ID));
    text_label_->setText(qtr(TEXT_LABEL_ID));
    match_case_->setText(qtr(MATCH_CASE_ID));
    start_->setText(qtr(START_ID));
    results_label_->setText(qtr(RESULTS_LABEL_ID));
    go_to_->setText(qtr(GO_TO_ID));
    QStringList columns;
    for (int c = 0; c < COLUMN_COUNT; ++c) columns << qtr(FIRST_COLUMN_ID + c);
    list_->setHeaderLabels(columns);
    text_->setAccessibleName(qtr(TEXT_LABEL_ID));
    list_->setAccessibleName(qtr(RESULTS_LABEL_ID));
}

bool CSearchDlg::eventFilter(QObject* watched, QEvent* event) {
    // The base result is still returned, so the viewport handles its resize as usual.
    if (watched == list_->viewport() && event->type() == QEvent::Resize) fit_columns();
    return QDialog::eventFilter(watched, event);
}

void CSearchDlg::fit_columns() {
    // Each column asks for what its header and rows need; when the window is narrower than
    // that, every column gives up its share, so the last one never starts off-screen.
    const int room = list_->viewport()->width();
    // A viewport that is not laid out yet has no width to share.
    if (room <= 0) return;
    int wanted[COLUMN_COUNT];
    int total = 0;
    for (int c = 0; c < COLUMN_COUNT; ++c) {
        // A column wants the most of three things: half its starting width, its header's hint, and
        // its widest cell plus the margin.
        wanted[c] =
            std::max({kColumnWidths[c] / 2, list_->header()->sectionSizeHint(c),
                      static_cast<const QAbstractItemView*>(list_)->sizeHintForColumn(c) + kCellMargin});
        total += wanted[c];
    }
    int used = 0;
    for (int c = 0; c + 1 < COLUMN_COUNT; ++c) {
        // With 400 pixels of room and 600 wanted, a column that wants 150 gets 150 * 400 / 600 =
        // 100, but never less than 40.
        const int width = total > room ? std::max(kNarrowest, wanted[c] * room / total) : wanted[c];
        list_->setColumnWidth(c, width);
        used += width;
    }
    // The last column takes what is left, so the columns together fill the room unless the floors
    // push them past it.
    list_->setColumnWidth(COLUMN_COUNT - 1, std::max(kNarrowest, room - used));
}

void CSearchDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) update_language();
    QDialog::changeEvent(event);
}

void CSearchDlg::update_buttons() {
    start_->setEnabled(!text_->text().isEmpty());
    go_to_->setEnabled(!list_->selectedItems().isEmpty());
}

void CSearchDlg::start_search() {
    // Guards direct calls, since the method is public.
    if (text_->text().isEmpty()) return;
    WaitCursor wait;
    // The rows and the hits are cleared together, so a failed search leaves neither behind.
    list_->clear();
    results_.clear();
    if (DataMan::search_catalog(to_utf8(text_->text()), match_case_->isChecked(), results_)) {
        const int code = get_last_error();
        // A last error below ERR_UNKNOWN is shown as ERR_FAILED.
        seams_.messages->show(this, code >= ERR_UNKNOWN ? code : ERR_FAILED, {}, MB_OK | MB_ICONERROR);
        update_buttons();
        return;
    }
    // The login is fetched once and put in front of every row's path.
    const QString login = shown_name(dm_text(&DataMan::get_cur_user_login_name));
    QList<QTreeWidgetItem*> rows;
    rows.reserve(static_cast<qsizetype>(results_.size()));
    for (std::size_t i = 0; i < results_.size(); ++i) {
        const DataMan::SearchHit& hit = results_[i];
        auto* row = new QTreeWidgetItem;
        row->setText(0, login + shown_name(shown_path(hit)));
        // Folder hits leave the pack column empty.
        if (!hit.folder) row->setText(1, shown_name(hit.pack_title));
        if (!hit.file_path.empty()) row->setText(2, shown_name(hit.file_path));
        if (!hit.file_name.empty()) row->setText(3, shown_name(hit.file_name));
        // Every cell's full text goes into its tooltip, since the list elides long texts in the
        // middle.
        for (int c = 0; c < COLUMN_COUNT; ++c) row->setToolTip(c, row->text(c));
        // The row keeps its hit's index, which go_to reads back.
        row->setData(0, kHitRole, static_cast<qulonglong>(i));
        rows.append(row);
    }
    list_->addTopLevelItems(rows);
    // Refitted after the rows are in, because the widest-cell hint depends on them.
    fit_columns();
    update_buttons();
    if (results_.empty()) seams_.messages->show(this, TEXT_SEARCH_NO_RESULTS, {}, MB_OK | MB_ICONINFORMATION);
}

void CSearchDlg::go_to() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // Both select callbacks are required, while the file list callback is optional.
    if (selected.isEmpty() || !target_.select_folder || !target_.select_pack) return;
    const std::size_t index = selected.front()->data(0, kHitRole).toULongLong();
    // An index that results_ no longer holds is ignored.
    if (index >= results_.size()) return;
    // A copy: a message box below runs events, and a new search may replace the results.
    const DataMan::SearchHit hit = results_[index];
    // Each step runs only if the one before it succeeded; a refused folder or pack ends Go to with
    // its own message.
    if (!target_.select_folder(hit.pack_dir_id)) {
        seams_.messages->show(this, DataMan::REFUSED_NO_DIRECTORY, {}, MB_OK | MB_ICONERROR);
        return;
    }
    if (!target_.select_pack(hit.pack_id)) {
        seams_.messages->show(this, DataMan::REFUSED_NO_PACK, {}, MB_OK | MB_ICONERROR);
        return;
    }
    // A hit inside the pack: its file list, at the folder and the file.
    if ((!hit.file_path.empty() || !hit.file_name.empty()) && target_.open_file_list)
        target_.open_file_list(to_qstring(hit.file_path), to_qstring(hit.file_name));
}
