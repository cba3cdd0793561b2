/*
 * Shows the coffer's backup definitions and routes each button to one operation on defs_. A change
 * goes through defs_ (add, replace or remove), then save, then fill rebuilds every row from defs_;
 * rows hold only their document index and the full name. Backup and restore share run_selected.
 * Each passes a RunSteps with the run itself, whether to refill after a failure, and the summary
 * writer. run_selected disables the dialog around the run, then the summary box shows the report.
 * read_ gates New; when the read failed, defs_ is empty and the other buttons have no row to act
 * on.
 */
#include "ui/dialogs/CBackupListDlg.h"

#include "client/backup_records.h"
#include "client/backup_requests.h"
#include "client/backup_run.h"
#include "client/client_host.h"
#include "client/progress_model.h"
#include "client/restore_run.h"
#include "core/error_codes.h"
#include "core/last_error.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "ui/dialogs/CBackupDlg.h"
#include "ui/dialogs/CProgressDlg.h"
#include "ui/dialogs/backup_dialog_parts.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>
#include <vector>

namespace {

// The untruncated stored name: the visible column is cut to NAME_CHARACTERS and passed through
// shown_name, so selected_index looks definitions up by this role instead.
constexpr int FULL_NAME_ROLE = Qt::UserRole + 1;
// A summary names at most this many files or folders of one kind.
constexpr std::size_t SUMMARY_NAMES_MAX = 500;

// Zero means the run never happened, and the cell stays empty. time_to_local converts t in place
// before it is formatted.
QString stamp_text(Timestamp t) {
    if (t == 0) return {};
    time_to_local(t);
    return to_qstring(time_format(t, "date shorttime"));
}

// Nothing, not even the heading, for an empty list. With 620 names: the heading, 500 indented
// names, then one "…" line.
void add_names(QStringList& lines, int heading, const std::vector<std::string>& names) {
    if (names.empty()) return;
    lines.append(qtr(heading));
    for (std::size_t i = 0; i < names.size() && i < SUMMARY_NAMES_MAX; ++i)
        lines.append(QStringLiteral("    ") + to_qstring(names[i]));
    if (names.size() > SUMMARY_NAMES_MAX) lines.append(QStringLiteral("    …"));
}

}  // namespace

CBackupListDlg::CBackupListDlg(QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      about_(new QLabel(this)),
      list_label_(new QLabel(this)),
      list_(make_report_list(this, LIST_ID, 3)),
      new_(new QPushButton(this)),
      edit_(new QPushButton(this)),
      delete_(new QPushButton(this)),
      bar_(new QProgressBar(this)),
      restore_(new QPushButton(this)),
      backup_(new QPushButton(this)),
      summary_label_(new QLabel(this)),
      summary_(new QPlainTextEdit(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    // A failed read has shown its message. The dialog then lists nothing and saves nothing:
    // the empty list sent back would replace the definitions it could not read.
    read_ = defs_.load() == 0;
    // Taken right after the load, before any other call, so the summary below shows the read's own
    // error.
    const int read_error = read_ ? 0 : get_last_error();

    about_->setObjectName(QString::number(ABOUT_ID));
    about_->setWordWrap(true);
    about_->setTextFormat(Qt::PlainText);
    about_->setMinimumWidth(520);
    list_label_->setObjectName(QString::number(LIST_LABEL_ID));
    list_label_->setBuddy(list_);
    list_->setColumnWidth(0, 154);
    list_->setColumnWidth(1, 110);
    list_->setColumnWidth(2, 110);
    // The minimum width is the three column widths plus 8.
    list_->setMinimumSize(154 + 110 + 110 + 8, 120);
    new_->setObjectName(QString::number(NEW_ID));
    edit_->setObjectName(QString::number(EDIT_ID));
    delete_->setObjectName(QString::number(DELETE_ID));
    bar_->setObjectName(QString::number(BAR_ID));
    // Percent range; the runs drive it through DialogProgressBar.
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setTextVisible(false);
    restore_->setObjectName(QString::number(RESTORE_ID));
    backup_->setObjectName(QString::number(BACKUP_ID));
    summary_label_->setObjectName(QString::number(SUMMARY_LABEL_ID));
    summary_->setObjectName(QString::number(SUMMARY_ID));
    summary_->setReadOnly(true);
    // The result wraps at the box's width, a long path anywhere: nothing is cut off at the side.
    summary_->setLineWrapMode(QPlainTextEdit::WidgetWidth);
    summary_->setWordWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    summary_->setMinimumHeight(80);
    summary_label_->setBuddy(summary_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(about_);
    layout->addWidget(list_label_);
    auto* list_row = new QHBoxLayout;
    list_row->addWidget(list_, 1);
    auto* list_buttons = new QVBoxLayout;
    list_buttons->addWidget(new_);
    list_buttons->addWidget(edit_);
    list_buttons->addWidget(delete_);
    list_buttons->addStretch(1);
    list_row->addLayout(list_buttons);
    layout->addLayout(list_row, 1);
    auto* run_row = new QHBoxLayout;
    run_row->addWidget(bar_, 1);
    run_row->addWidget(restore_);
    run_row->addWidget(backup_);
    layout->addLayout(run_row);
    layout->addWidget(summary_label_);
    layout->addWidget(summary_);
    layout->addWidget(ok_cancel_buttons(this, ok_, cancel_));

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    connect(new_, &QPushButton::clicked, this, [this] { new_definition(); });
    connect(edit_, &QPushButton::clicked, this, [this] { edit_definition(); });
    connect(delete_, &QPushButton::clicked, this, [this] { delete_definition(); });
    connect(restore_, &QPushButton::clicked, this, [this] { start_restore(); });
    connect(backup_, &QPushButton::clicked, this, [this] { start_backup(); });
    translate();
    // -1 matches no row, so the first row, if any, is selected.
    fill(-1);
    // The summary names the recorded error, or the generic failure when none was recorded.
    if (!read_) summary_->setPlainText(qtr(read_error ? read_error : ERR_FAILED));
    list_->setFocus();
}

void CBackupListDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    about_->setText(dialog_text(ABOUT_ID));
    list_label_->setText(qtr(LIST_LABEL_ID));
    list_->setAccessibleName(qtr(LIST_LABEL_ID));
    list_->setHeaderLabels({qtr(COLUMN_TITLE_ID), qtr(COLUMN_BACKUP_ID), qtr(COLUMN_RESTORE_ID)});
    const std::pair<QPushButton*, int> buttons[] = {
        {new_, NEW_ID}, {edit_, EDIT_ID}, {delete_, DELETE_ID}, {restore_, RESTORE_ID}, {backup_, BACKUP_ID}};
    for (const auto& [button, id] : buttons) {
        button->setText(qtr(id));
        button->setAccessibleName(qtr(id));
    }
    summary_label_->setText(qtr(SUMMARY_LABEL_ID));
    summary_->setAccessibleName(qtr(SUMMARY_LABEL_ID));
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CBackupListDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        translate();
        // Rows are rebuilt so the dates are formatted anew. selected_index runs before fill clears
        // the list, so the same definition stays selected.
        fill(selected_index());
    }
    QDialog::changeEvent(event);
}

// Each row carries its document index. The row of selected is chosen; -1 or an index with no row
// falls back to the first row; an empty list selects nothing.
void CBackupListDlg::fill(int selected) {
    list_->clear();
    const int count = defs_.size();
    for (int index = 0; index < count; ++index) {
        const BackupDefinition b = defs_.at(index);
        auto* row = new QTreeWidgetItem;
        row->setText(0, shown_name(b.name).left(NAME_CHARACTERS));
        row->setData(0, FULL_NAME_ROLE, to_qstring(b.name));
        row->setText(1, stamp_text(b.last_backup));
        row->setText(2, stamp_text(b.last_restore));
        set_row_index(row, index);
        list_->addTopLevelItem(row);
    }
    QTreeWidgetItem* current = row_of_index(list_, selected);
    if (!current && list_->topLevelItemCount() > 0) current = list_->topLevelItem(0);
    if (current) {
        list_->setCurrentItem(current);
        current->setSelected(true);
        list_->scrollToItem(current);
    }
    update_buttons();
}

void CBackupListDlg::update_buttons() {
    const bool selected = !list_->selectedItems().isEmpty();
    // New depends only on whether the definitions were read; the other four need a selected row.
    for (QPushButton* b : {edit_, delete_, restore_, backup_}) b->setEnabled(selected);
    new_->setEnabled(read_);
}

int CBackupListDlg::selected_index() {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) return -1;
    // By the exact name, never by a path built from it: a name may hold any character.
    return defs_.index_of(to_utf8(selected.front()->data(0, FULL_NAME_ROLE).toString()));
}

void CBackupListDlg::new_definition() {
    if (!read_) return;
    CBackupDlg dialog(defs_, BackupDefinition{}, this, seams_);
    if (dialog.exec() != QDialog::Accepted) return;
    int index = -1;
    // A nonzero result from add means it failed: nothing is saved and the list stays as it was. On
    // success index is the new definition's position, and fill selects it.
    if (defs_.add(dialog.definition(), index)) return;
    (void)defs_.save();
    fill(index);
}

void CBackupListDlg::edit_definition() {
    const int index = selected_index();
    if (index < 0) return;
    CBackupDlg dialog(defs_, defs_.at(index), this, seams_);
    // Cancel, an OK without change (which CBackupDlg ends as Cancel) and a failed replace all
    // leave defs_ unsaved and the list untouched.
    if (dialog.exec() != QDialog::Accepted || defs_.replace(index, dialog.definition())) return;
    (void)defs_.save();
    fill(index);
}

void CBackupListDlg::delete_definition() {
    const int index = selected_index();
    // Only the definition goes; its folders and packs stay in the coffer.
    if (index < 0 || defs_.remove(index)) return;
    (void)defs_.save();
    // The deleted row is gone, so selection falls back to the first row.
    fill(-1);
}

void CBackupListDlg::run_started() {
    running_ = true;
    // Disabling the whole dialog blocks every button, OK and Cancel included, until run_ended.
    setEnabled(false);
}

void CBackupListDlg::run_ended() {
    setEnabled(true);
    running_ = false;
    update_buttons();
    // Brings the dialog back in front once the progress window has closed.
    raise();
    activateWindow();
}

void CBackupListDlg::run_selected(int mode, const RunSteps& steps) {
    const int index = selected_index();
    if (index < 0) return;
    // Copied before the run, so the summary names the definition that was started.
    const std::string name = defs_.at(index).name;
    DialogProgressBar bar(bar_);
    run_started();
    auto wait = std::make_unique<WaitCursor>();
    progress_begin(this, mode);
    const int rc = steps.run(index, bar);
    // Read at once after the run, before the calls that close the progress window and cursor.
    const int code = get_last_error();
    progress_end();
    // Ends the wait cursor before the dialog is enabled again; the pointer lets it end before the
    // scope does.
    wait.reset();
    run_ended();
    // After a success the refill shows the new time in the row; restore also refills after a
    // failure. The summary is shown in every case.
    if (rc == 0 || steps.refill_after_failure) fill(index);
    steps.summary(name, rc, code);
}

void CBackupListDlg::start_restore() {
    RestoreReport report;
    RunSteps steps;
    // Local files changed after the backup are kept: the summary names them.
    steps.run = [&](int index, DialogProgressBar& bar) {
        return DataMan::run_and_record_restore(defs_, index, &bar, report, false, &progress_notify,
                                               [this] { return seams_.clock->now(); });
    };
    // Restore refills the list even when the run fails.
    steps.refill_after_failure = true;
    steps.summary = [&](const std::string& name, int rc, int code) {
        show_restore_summary(name, rc, code, report);
    };
    run_selected(Progress::MODE_RECEIVING, steps);
}

void CBackupListDlg::start_backup() {
    BackupReport report;
    RunSteps steps;
    steps.run = [&](int index, DialogProgressBar& bar) {
        return DataMan::run_and_record_backup(defs_, index, &bar, report, &progress_notify,
                                              [this] { return seams_.clock->now(); });
    };
    steps.summary = [&](const std::string& name, int rc, int code) {
        show_backup_summary(name, rc, code, report);
    };
    run_selected(Progress::MODE_SENDING, steps);
}

void CBackupListDlg::show_backup_summary(const std::string& name, int rc, int code,
                                         const BackupReport& report) {
    QStringList lines;
    // The numbers follow one rule: sent 10 with 3 changed gives 10, 7, 3 and the planned
    // deletions.
    if (rc == 0)
        lines.append(
            qtr_fill(TEXT_BACKUP_RUN_DONE,
                     {to_qstring(name), QString::number(report.files_sent),
                      QString::number(report.files_sent - report.files_changed),
                      QString::number(report.files_changed), QString::number(report.deletions_planned)}));
    else
        lines.append(qtr_fill(TEXT_BACKUP_RUN_FAILED, {to_qstring(name), qtr(code ? code : ERR_FAILED)}));
    if (report.partial) lines.append(qtr(TEXT_BACKUP_RUN_PARTIAL));
    std::vector<std::string> left_out = report.skipped_lines;
    // Skipped lines come first, then skipped entries, in one list, so the 500-name cap counts both
    // together.
    left_out.insert(left_out.end(), report.skipped_entries.begin(), report.skipped_entries.end());
    add_names(lines, TEXT_RUN_LEFT_OUT, left_out);
    add_names(lines, TEXT_RUN_NOT_DONE, report.failed_items);
    summary_->setPlainText(lines.join(QLatin1Char('\n')));
}

void CBackupListDlg::show_restore_summary(const std::string& name, int rc, int code,
                                          const RestoreReport& report) {
    QStringList lines;
    if (rc == 0)
        lines.append(qtr_fill(TEXT_RESTORE_RUN_DONE, {to_qstring(name), QString::number(report.fetched)}));
    else
        lines.append(qtr_fill(TEXT_RESTORE_RUN_FAILED, {to_qstring(name), qtr(code ? code : ERR_FAILED)}));
    if (report.partial) lines.append(qtr(TEXT_RESTORE_RUN_PARTIAL));
    add_names(lines, TEXT_RESTORE_RUN_KEPT, report.kept_newer);
    std::vector<std::string> skipped;
    // Each skip is shown as its pack id, a colon, then its reason.
    for (const RestoreSkip& s : report.skipped) skipped.push_back(s.pack_id + ": " + s.reason);
    add_names(lines, TEXT_RUN_LEFT_OUT, skipped);
    summary_->setPlainText(lines.join(QLatin1Char('\n')));
}
