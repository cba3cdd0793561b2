/*
 * Runs the "Create pack" dialog. list_ owns the chosen files and folders, and the tree only
 * mirrors it: each add or delete changes list_, then fill_list clears and rebuilds every row, the
 * totals and the button states from it. The title field and list_'s size check decide whether OK
 * is enabled. accept builds a temporary pack file from list_'s order, sends it, and always deletes
 * the temporary file. busy_ is set for the length of the build, and closeEvent and reject read it
 * to refuse closing while the work runs.
 */
#include "ui/dialogs/CCreatePackDlg.h"

#include "client/client_host.h"
#include "client/pack_order.h"
#include "client/pack_requests.h"
#include "client/session.h"
#include "core/file_info.h"
#include "core/file_ops.h"
#include "core/last_error.h"
#include "core/strings.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CFolderDialog.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/default_compression.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/dialogs/pack_build.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/qt_text.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The methods offered, in combo order; the index is the compression type number.
constexpr int kMethodTexts[] = {TEXT_COMPRESS_NONE, TEXT_COMPRESS_STANDARD, TEXT_COMPRESS_FAST};
// Must equal the length of kMethodTexts: the constructor adds this many empty items, and translate
// fills each of them by index.
constexpr int kMethodCount = 3;

// A function-local static, so one folder is shared by every "Create pack" dialog for the rest of
// the run, and it starts empty on first use.
QString& last_chosen_folder() {
    static QString folder;
    return folder;
}

// Passes the decimal digits to format_number for display, so sizes are grouped the way the rest of
// the program shows numbers.
QString size_text(uint64_t size) {
    return to_qstring(format_number(std::to_string(size).c_str()));
}

}  // namespace

QString CCreatePackDlg::last_folder() {
    return last_chosen_folder();
}

void CCreatePackDlg::forget_last_folder() {
    last_chosen_folder().clear();
}

CCreatePackDlg::CCreatePackDlg(QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      body_(new QWidget(this)),
      title_label_(new QLabel(body_)),
      title_(new QLineEdit(body_)),
      group_(new QGroupBox(body_)),
      content_label_(new QLabel(group_)),
      rows_(new CSelKeepListCtrl(group_)),
      totals_(new QLineEdit(group_)),
      method_label_(new QLabel(group_)),
      method_(new QComboBox(group_)),
      delete_(new QPushButton(group_)),
      add_directory_(new QPushButton(group_)),
      add_file_(new QPushButton(group_)) {
    // Sent before any control is built, so a session that is about to expire is noticed before the
    // user starts collecting files.
    DataMan::ping();
    setObjectName(QString::number(TEMPLATE_ID));
    title_label_->setObjectName(QString::number(TITLE_LABEL_ID));
    title_->setObjectName(QString::number(TITLE_ID));
    title_->setMaxLength(TITLE_MAX);
    title_label_->setBuddy(title_);
    content_label_->setObjectName(QString::number(CONTENT_LABEL_ID));
    content_label_->setBuddy(rows_);
    rows_->setObjectName(QString::number(LIST_ID));
    rows_->setColumnCount(3);
    rows_->setRootIsDecorated(false);
    rows_->setSortingEnabled(false);
    rows_->setSelectionMode(QAbstractItemView::SingleSelection);
    rows_->header()->setSectionsClickable(false);
    // The header runs the list's whole width however wide the dialog is made.
    rows_->header()->setStretchLastSection(true);
    rows_->setColumnWidth(0, 170);
    rows_->setColumnWidth(1, 80);
    rows_->setColumnWidth(2, 120);
    rows_->headerItem()->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
    totals_->setObjectName(QString::number(TOTALS_ID));
    totals_->setReadOnly(true);
    method_label_->setObjectName(QString::number(METHOD_LABEL_ID));
    method_label_->setBuddy(method_);
    method_->setObjectName(QString::number(METHOD_ID));
    // The items get their text in translate, which calls setItemText by index. The index is the
    // compression type number that build_pack passes on.
    for (int i = 0; i < kMethodCount; ++i) method_->addItem(QString());
    xml settings;
    load_settings_document(settings);
    int method = read_default_compress_method(settings);
    // A stored method outside 0..kMethodCount-1 falls back to COMPRESS_METHOD_DEFAULT. For
    // example, 5 or -1 selects the default, and 2 selects the fast method.
    method_->setCurrentIndex(method >= 0 && method < kMethodCount ? method : COMPRESS_METHOD_DEFAULT);
    delete_->setObjectName(QString::number(DELETE_ID));
    add_directory_->setObjectName(QString::number(ADD_DIRECTORY_ID));
    add_file_->setObjectName(QString::number(ADD_FILE_ID));
    // With auto-default off, focusing one of these buttons does not make it the button that Enter
    // presses.
    for (QPushButton* b : {delete_, add_directory_, add_file_}) b->setAutoDefault(false);

    auto* buttons_column = new QVBoxLayout;
    buttons_column->addWidget(add_file_);
    buttons_column->addWidget(add_directory_);
    buttons_column->addWidget(delete_);
    buttons_column->addStretch(1);
    auto* list_row = new QHBoxLayout;
    list_row->addWidget(rows_, 1);
    list_row->addLayout(buttons_column);
    auto* group_layout = new QVBoxLayout(group_);
    group_layout->addWidget(content_label_);
    group_layout->addLayout(list_row, 1);
    group_layout->addWidget(totals_);
    group_layout->addWidget(method_label_);
    group_layout->addWidget(method_);
    auto* title_row = new QHBoxLayout;
    title_row->addWidget(title_label_);
    title_row->addWidget(title_, 1);
    auto* body_layout = new QVBoxLayout(body_);
    body_layout->setContentsMargins(0, 0, 0, 0);
    body_layout->addLayout(title_row);
    body_layout->addWidget(group_, 1);
    body_layout->addWidget(ok_cancel_buttons(this, ok_, cancel_));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(body_);
    resize(600, 440);

    // Both title edits and selection changes go through update_buttons, so OK and Delete follow
    // the current title and the current row.
    connect(title_, &QLineEdit::textChanged, this, [this] { update_buttons(); });
    connect(rows_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    connect(add_file_, &QPushButton::clicked, this, &CCreatePackDlg::on_add_file);
    connect(add_directory_, &QPushButton::clicked, this, &CCreatePackDlg::on_add_directory);
    connect(delete_, &QPushButton::clicked, this, &CCreatePackDlg::on_delete);
    translate();
    fill_list();
}

void CCreatePackDlg::translate() {
    setWindowTitle(qtr_caption(TEMPLATE_ID));
    title_label_->setText(qtr(TITLE_LABEL_ID));
    title_->setAccessibleName(qtr_caption(TITLE_LABEL_ID));
    // OK stays off until there is a title: the empty field says so, and so does OK.
    title_->setPlaceholderText(qtr(TEXT_PACK_TITLE_NEEDED));
    content_label_->setText(qtr(CONTENT_LABEL_ID));
    rows_->setAccessibleName(qtr_caption(CONTENT_LABEL_ID));
    // The totals line has no label of its own: its text's lead names it.
    totals_->setAccessibleName(qtr(TOTALS_TEXT_ID).section(QLatin1Char(':'), 0, 0).trimmed());
    method_label_->setText(qtr(METHOD_LABEL_ID));
    method_->setAccessibleName(qtr_caption(METHOD_LABEL_ID).remove(QLatin1Char(':')).trimmed());
    for (int i = 0; i < kMethodCount; ++i) method_->setItemText(i, qtr(kMethodTexts[i]));
    rows_->setHeaderLabels({qtr(COLUMN_NAME_ID), qtr(COLUMN_SIZE_ID), qtr(COLUMN_TIME_ID)});
    delete_->setText(qtr(DELETE_ID));
    add_directory_->setText(qtr(ADD_DIRECTORY_ID));
    add_file_->setText(qtr(ADD_FILE_ID));
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
    // Rebuilt so that the totals line is filled from the newly loaded language text.
    fill_list();
}

void CCreatePackDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

// While busy_ is set, the close request is ignored, so the window cannot close during a build.
void CCreatePackDlg::closeEvent(QCloseEvent* event) {
    if (busy_) {
        event->ignore();
        return;
    }
    QDialog::closeEvent(event);
}

void CCreatePackDlg::reject() {
    if (!busy_) QDialog::reject();
}

void CCreatePackDlg::fill_list() {
    // The selection is remembered by name, because clear() destroys every item. After the rebuild,
    // the first row with the same name is selected again, so with duplicate names only the first
    // one is picked.
    QString selected;
    if (QTreeWidgetItem* current = rows_->currentItem(); current && current->isSelected())
        selected = current->text(0);
    rows_->clear();
    QList<QTreeWidgetItem*> items;
    QTreeWidgetItem* reselect = nullptr;
    for (size_t i = 0; i < list_.row_count(); ++i) {
        const CreatePackList::Row r = list_.row(i);
        auto* item = new QTreeWidgetItem();
        item->setText(0, to_qstring(r.short_name));
        // Folders get no size, only files. The alignment is still set so the column lines up.
        if (!r.dir) item->setText(1, size_text(r.size));
        item->setTextAlignment(1, Qt::AlignRight | Qt::AlignVCenter);
        Timestamp t = r.time;
        // A row whose time is not set keeps an empty time column. A set time is converted to local
        // time before it is formatted.
        if (time_is_set(t)) {
            time_to_local(t);
            item->setText(2, to_qstring(time_format(t, "date shorttime")));
        }
        if (!selected.isNull() && !reselect && item->text(0) == selected) reselect = item;
        items.push_back(item);
    }
    rows_->addTopLevelItems(items);
    if (reselect) {
        rows_->setCurrentItem(reselect);
        reselect->setSelected(true);
        rows_->scrollToItem(reselect);
    }
    totals_->setText(
        qtr_fill(TOTALS_TEXT_ID, {QString::number(list_.file_count()), size_text(list_.total_size())}));
    update_buttons();
}

void CCreatePackDlg::update_buttons() {
    delete_->setEnabled(!rows_->selectedItems().isEmpty());
    // OK needs both a non-empty title and list_'s permission by size. The hint appears only for a
    // missing title, so a list that is too big shows no tooltip.
    ok_->setEnabled(!title_->text().isEmpty() && list_.sizes_allow_build());
    const QString hint = title_->text().isEmpty() ? qtr(TEXT_PACK_TITLE_NEEDED) : QString();
    ok_->setToolTip(hint);
    ok_->setAccessibleDescription(hint);
}

// Only TOO_BIG produces a message, and every other result returns false without showing one.
bool CCreatePackDlg::tell_refusal(CreatePackList::Added result) {
    if (result != CreatePackList::Added::TOO_BIG) return false;
    seams_.messages->show(this, TEXT_PACK_TOO_BIG, {}, MB_OK);
    return true;
}

void CCreatePackDlg::on_add_file() {
    const QStringList chosen = seams_.pickers->choose_files(this, QString(), QString());
    if (chosen.isEmpty()) return;
    // Every chosen path is tried, and the flag only collects whether any of them was refused. The
    // list is redrawn, the left-out files are reported, and a single "too big" message is shown
    // after all of them, not once per file.
    bool too_big = false;
    {
        // Scoped so that the wait cursor is gone before any message box opens.
        WaitCursor wait;
        for (const QString& path : chosen)
            too_big |= list_.add_file(to_utf8(path)) == CreatePackList::Added::TOO_BIG;
    }
    fill_list();
    show_left_out(this, *seams_.messages, list_.take_left_out());
    if (too_big) tell_refusal(CreatePackList::Added::TOO_BIG);
}

void CCreatePackDlg::on_add_directory() {
    CFolderDialog picker(
        qtr(FOLDER_INSTRUCTION_ID), last_chosen_folder(), this,
        FOLDER_EDIT_BOX | FOLDER_NEW_DIALOG_STYLE | FOLDER_NO_NEW_FOLDER_BUTTON | FOLDER_SHAREABLE, seams_);
    // Cancel or an empty choice returns without touching the remembered folder or the list.
    if (picker.do_modal() != CFolderDialog::RESULT_OK || picker.chosen_folder().isEmpty()) return;
    // The folder is remembered before it is added, so it is kept even if list_ refuses it.
    last_chosen_folder() = picker.chosen_folder();
    CreatePackList::Added result;
    {
        WaitCursor wait;
        result = list_.add_folder(to_utf8(picker.chosen_folder()));
    }
    fill_list();
    show_left_out(this, *seams_.messages, list_.take_left_out());
    // A folder that fits may still take the whole list past the limit: a warning only, OK
    // stays disabled.
    if (!tell_refusal(result) && result == CreatePackList::Added::ADDED &&
        list_.total_size() > CreatePackList::SIZE_LIMIT)
        seams_.messages->show(this, TEXT_PACK_TOO_BIG, {}, MB_OK);
}

void CCreatePackDlg::on_delete() {
    QTreeWidgetItem* item = rows_->currentItem();
    if (!item || !item->isSelected()) return;
    // A tree row index is also a list_ index, because fill_list adds exactly one row per list_
    // row, in the same order.
    const int index = rows_->indexOfTopLevelItem(item);
    if (index < 0) return;
    (void)list_.remove(static_cast<size_t>(index));
    fill_list();
}

int CCreatePackDlg::build_pack(std::string& pack_file) {
    return DataMan::build_pack(list_.order(to_utf8(title_->text()), method_->currentIndex()), pack_file,
                               &progress_notify);
}

void CCreatePackDlg::accept() {
    // Does nothing during a build or when OK is disabled, for example when Enter is pressed with
    // an empty title.
    if (busy_ || !ok_->isEnabled()) return;
    std::string pack_file;
    bool built = false;
    {
        // busy_ is handed to this guard for the scope. The body is passed with it, so the controls
        // cannot be used during the build and the send.
        BodyDisabled disabled(body_, busy_);
        progress_begin(this, Progress::MODE_SENDING);
        built = build_pack(pack_file) == 0;
        if (built) {
            WaitCursor wait;
            // The client shows a refusal itself; the dialog ends either way.
            (void)DataMan::new_pack(pack_file, std::nullopt, {}, &progress_notify);
        }
        progress_end();
        // Runs whether or not the build and the send worked, so no temporary pack file stays
        // behind on disk.
        if (!pack_file.empty() && path_exists(pack_file)) (void)file_delete(pack_file);
    }
    // A failed build leaves the dialog open with its list. A built pack ends the dialog, whatever
    // the send returned.
    if (built) QDialog::accept();
}
