/*
 * Edits one backup line: its folder, whether sub folders count, and two mask lists. Index 0 stands
 * for the includes and 1 for the excludes in every array and in masks(). Mask edits change the
 * vectors of the work_ copy, then fill rebuilds that list's widget from the vector. accept checks
 * the folder and writes the folder and sub folder choice into work_. It ends as Cancel when work_
 * still equals original_. The mask dialog supplies each new or edited mask, and trimmed_mask
 * cleans it first.
 */
#include "ui/dialogs/CBackupPartPropDlg.h"

#include "client/backup_definition.h"
#include "core/error_codes.h"
#include "core/file_info.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CBackupFilterMaskDlg.h"
#include "ui/dialogs/backup_dialog_parts.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/qt_text.h"

#include <QCheckBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>

namespace {

// Only the six ASCII blanks count; any other Unicode space stays part of the mask.
bool is_blank(QChar c) {
    return c.unicode() < 128 && (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n') ||
                                 c == QLatin1Char('\r') || c == QLatin1Char('\v') || c == QLatin1Char('\f'));
}

}  // namespace

// Trims both ends only: "  *.tmp\t" gives "*.tmp"; a text of blanks alone gives an empty text.
QString trimmed_mask(const QString& text) {
    qsizetype start = 0, end = text.size();
    while (start < end && is_blank(text[start])) ++start;
    while (end > start && is_blank(text[end - 1])) --end;
    return text.mid(start, end - start);
}

CBackupPartPropDlg::CBackupPartPropDlg(const BackupLineRules& rules, QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      original_(rules),
      work_(rules),
      folder_(new QLineEdit(this)),
      browse_(new QPushButton(this)),
      subdir_(new QCheckBox(this)) {
    setObjectName(QString::number(TEMPLATE_ID));

    folder_->setObjectName(QString::number(FOLDER_ID));
    folder_->setMaxLength(TEXT_CHARACTERS);
    folder_->setMinimumWidth(380);
    browse_->setObjectName(QString::number(BROWSE_ID));
    subdir_->setObjectName(QString::number(SUBDIR_ID));
    const int label_ids[2] = {INCLUDES_LABEL_ID, EXCLUDES_LABEL_ID};
    const int list_ids[2] = {INCLUDES_ID, EXCLUDES_ID};
    const int new_ids[2] = {INCLUDE_NEW_ID, EXCLUDE_NEW_ID};
    const int edit_ids[2] = {INCLUDE_EDIT_ID, EXCLUDE_EDIT_ID};
    const int delete_ids[2] = {INCLUDE_DELETE_ID, EXCLUDE_DELETE_ID};

    auto* layout = new QVBoxLayout(this);
    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(folder_, 1);
    folder_row->addWidget(browse_);
    layout->addLayout(folder_row);
    layout->addWidget(subdir_);
    // Both groups are built alike. Each lambda captures k by value, so each button acts on its own
    // list.
    for (int k = 0; k < 2; ++k) {
        labels_[k] = new QLabel(this);
        labels_[k]->setObjectName(QString::number(label_ids[k]));
        lists_[k] = make_sorted_list_box(this, list_ids[k]);
        lists_[k]->setMinimumHeight(90);
        labels_[k]->setBuddy(lists_[k]);
        new_[k] = new QPushButton(this);
        new_[k]->setObjectName(QString::number(new_ids[k]));
        edit_[k] = new QPushButton(this);
        edit_[k]->setObjectName(QString::number(edit_ids[k]));
        delete_[k] = new QPushButton(this);
        delete_[k]->setObjectName(QString::number(delete_ids[k]));
        auto* row = new QHBoxLayout;
        row->addWidget(lists_[k], 1);
        auto* column = new QVBoxLayout;
        column->addWidget(new_[k]);
        column->addWidget(edit_[k]);
        column->addWidget(delete_[k]);
        column->addStretch(1);
        row->addLayout(column);
        layout->addWidget(labels_[k]);
        layout->addLayout(row, 1);
        connect(new_[k], &QPushButton::clicked, this, [this, k] { new_mask(k); });
        connect(edit_[k], &QPushButton::clicked, this, [this, k] { edit_mask(k); });
        connect(delete_[k], &QPushButton::clicked, this, [this, k] { delete_mask(k); });
        connect(lists_[k], &QListWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    }
    auto* buttons = ok_cancel_buttons(this, ok_, cancel_);
    layout->addWidget(buttons);

    // Cut to TEXT_CHARACTERS to match the edit box's limit.
    folder_->setText(to_qstring(work_.dirname).left(TEXT_CHARACTERS));
    // A definition with no sub folder choice shows the box unchecked.
    subdir_->setChecked(work_.subdir.value_or(false));
    connect(folder_, &QLineEdit::textChanged, this, [this] { update_buttons(); });
    connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
    translate();
    // A null selection makes no row current.
    fill(0, QString());
    fill(1, QString());
    folder_->setFocus();
}

void CBackupPartPropDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    folder_->setAccessibleName(qtr(FOLDER_NAME_ID));
    browse_->setText(qtr(BROWSE_ID));
    browse_->setAccessibleName(qtr(BROWSE_ID));
    subdir_->setText(qtr(SUBDIR_ID));
    subdir_->setAccessibleName(qtr(SUBDIR_ID));
    const int label_ids[2] = {INCLUDES_LABEL_ID, EXCLUDES_LABEL_ID};
    const int new_ids[2] = {INCLUDE_NEW_ID, EXCLUDE_NEW_ID};
    const int edit_ids[2] = {INCLUDE_EDIT_ID, EXCLUDE_EDIT_ID};
    const int delete_ids[2] = {INCLUDE_DELETE_ID, EXCLUDE_DELETE_ID};
    for (int k = 0; k < 2; ++k) {
        const QString label = qtr(label_ids[k]);
        labels_[k]->setText(label);
        lists_[k]->setAccessibleName(label);
        // The two groups have buttons of the same texts; their names say which list they serve.
        new_[k]->setText(qtr(new_ids[k]));
        new_[k]->setAccessibleName(qtr(new_ids[k]) + QLatin1Char(' ') + label);
        edit_[k]->setText(qtr(edit_ids[k]));
        edit_[k]->setAccessibleName(qtr(edit_ids[k]) + QLatin1Char(' ') + label);
        delete_[k]->setText(qtr(delete_ids[k]));
        delete_[k]->setAccessibleName(qtr(delete_ids[k]) + QLatin1Char(' ') + label);
    }
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CBackupPartPropDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CBackupPartPropDlg::fill(int kind, const QString& selected) {
    QListWidget* list = lists_[kind];
    list->clear();
    for (const std::string& mask : masks(kind)) list->addItem(to_qstring(mask));
    // Only a non-null selection is searched; the first row with exactly that text becomes current
    // and is scrolled into view.
    if (!selected.isNull()) {
        for (int i = 0; i < list->count(); ++i)
            if (list->item(i)->text() == selected) {
                list->setCurrentRow(i);
                list->scrollToItem(list->item(i));
                break;
            }
    }
    update_buttons();
}

void CBackupPartPropDlg::update_buttons() {
    // OK and both New buttons need folder text, since New lists that folder in the mask dialog;
    // Edit and Delete need a selected row in their own list.
    const bool has_folder = !folder_->text().isEmpty();
    ok_->setEnabled(has_folder);
    for (int k = 0; k < 2; ++k) {
        new_[k]->setEnabled(has_folder);
        const bool selected = !lists_[k]->selectedItems().isEmpty();
        edit_[k]->setEnabled(selected);
        delete_[k]->setEnabled(selected);
    }
}

void CBackupPartPropDlg::browse() {
    const FolderChoice choice = seams_.pickers->choose_folder(
        this, qtr(BROWSE_INSTRUCTION_ID), QString(),
        FOLDER_EDIT_BOX | FOLDER_NEW_DIALOG_STYLE | FOLDER_NO_NEW_FOLDER_BUTTON | FOLDER_SHAREABLE);
    // Only result 1 takes the chosen path, cut to the box's limit; any other result leaves the
    // folder text as it was.
    if (choice.result == 1) folder_->setText(choice.path.left(TEXT_CHARACTERS));
}

// Compared without case, so "*.TMP" counts as already listed when "*.tmp" is. mask_index, in
// contrast, matches exactly.
bool CBackupPartPropDlg::list_has(int kind, const QString& text) const {
    for (int i = 0; i < lists_[kind]->count(); ++i)
        if (lists_[kind]->item(i)->text().compare(text, Qt::CaseInsensitive) == 0) return true;
    return false;
}

std::vector<std::string>& CBackupPartPropDlg::masks(int kind) {
    return kind == 0 ? work_.includes : work_.excludes;
}

// Exact byte match of the UTF-8 text; the first equal mask wins, and -1 when none matches.
int CBackupPartPropDlg::mask_index(int kind, const QString& text) {
    const std::string wanted = to_utf8(text);
    const std::vector<std::string>& list = masks(kind);
    for (std::size_t i = 0; i < list.size(); ++i)
        if (list[i] == wanted) return static_cast<int>(i);
    return -1;
}

void CBackupPartPropDlg::new_mask(int kind) {
    CBackupFilterMaskDlg dialog(folder_->text(), subdir_->isChecked(), QString(), this);
    if (dialog.exec() != QDialog::Accepted) return;
    // One entry may hold several masks split by commas: "*.tmp, *.bak,,*.tmp" adds "*.tmp" and
    // "*.bak" and skips the empty piece and the repeat.
    for (const QString& piece : dialog.mask().split(QLatin1Char(','))) {
        const QString mask = trimmed_mask(piece);
        if (mask.isEmpty() || list_has(kind, mask)) continue;
        masks(kind).push_back(to_utf8(mask));
        // The list is filled after each mask, so a mask typed twice is added once.
        fill(kind, mask);
    }
}

void CBackupPartPropDlg::edit_mask(int kind) {
    QListWidgetItem* selected = lists_[kind]->currentItem();
    if (!selected || !selected->isSelected()) return;
    const QString old = selected->text();
    CBackupFilterMaskDlg dialog(folder_->text(), subdir_->isChecked(), old, this);
    if (dialog.exec() != QDialog::Accepted) return;
    const QString mask = trimmed_mask(dialog.mask());
    // A result already listed, compared without case, leaves the list unchanged.
    if (list_has(kind, mask)) return;
    const int index = mask_index(kind, old);
    // The old text is found by exact match; when it is not found, nothing is replaced.
    if (index < 0) return;
    masks(kind)[static_cast<std::size_t>(index)] = to_utf8(mask);
    fill(kind, mask);
}

void CBackupPartPropDlg::delete_mask(int kind) {
    QListWidgetItem* selected = lists_[kind]->currentItem();
    if (!selected || !selected->isSelected()) return;
    const int index = mask_index(kind, selected->text());
    if (index < 0) return;
    masks(kind).erase(masks(kind).begin() + index);
    // Nothing is left selected after a delete, so that list's Edit and Delete turn off.
    fill(kind, QString());
}

void CBackupPartPropDlg::accept() {
    const QString folder = folder_->text().left(TEXT_CHARACTERS);
    const std::string dirname = to_utf8(folder);
    // Only an absolute folder of this system can be backed up; a relative one would be
    // skipped by every run.
    if (!is_local_line_folder(dirname) || !dir_exists(dirname)) {
        // The message names the folder as typed.
        seams_.messages->show(this, ERR_DIR_NOT_EXIST, {folder}, MB_OK);
        return;
    }
    // Written into work_ before the comparison, so a change to the folder or the sub folder box
    // alone counts as a change.
    work_.dirname = dirname;
    work_.subdir = subdir_->isChecked();
    if (work_ == original_) {
        // Nothing changed: ends as Cancel, so the caller stores nothing.
        reject();
        return;
    }
    QDialog::accept();
}
