/*
 * Edits one backup definition on a working copy, work_. original_ is kept for comparison, and
 * taken_ holds the other definitions' destinations. map_ translates typed title paths into folder
 * ids; it is built at start and rebuilt after each browse. Each table row carries its index into
 * work_.lines, so every change to the lines is followed by fill. accept checks that the name is
 * free and that the destination resolves and is not taken. If nothing changed, it rejects instead
 * of accepting.
 */
#include "ui/dialogs/CBackupDlg.h"

#include "client/backup_folder_map.h"
#include "client/catalog_views.h"
#include "client/session.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/CBackupPartPropDlg.h"
#include "ui/dialogs/CCofferTreeDlg.h"
#include "ui/dialogs/backup_dialog_parts.h"
#include "ui/dialogs/default_compression.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <QComboBox>
#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The combo's entries, by index: the compression types a definition stores.
constexpr int METHOD_TEXT_IDS[3] = {TEXT_COMPRESS_NONE, TEXT_COMPRESS_STANDARD, TEXT_COMPRESS_FAST};

// The masks of a line's list, each followed by ";", the column stopping once it is long.
QString mask_column(const std::vector<std::string>& masks) {
    QString text;
    for (const std::string& m : masks) {
        // With a limit of 10, "*.txt" and "*.doc" make "*.txt;*.doc;", which is cut to
        // "*.txt;*.do". Masks stop being added once the limit is reached.
        if (text.size() >= CBackupDlg::MASK_COLUMN_CHARACTERS) break;
        text += to_qstring(m) + QLatin1Char(';');
    }
    return text.left(CBackupDlg::MASK_COLUMN_CHARACTERS);
}

}  // namespace

CBackupDlg::CBackupDlg(const BackupDefinitions& definitions, const BackupDefinition& definition,
                       QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      original_(definition),
      work_(definition),
      taken_(definitions.other_destinations(definition.name)),
      definitions_(definitions),
      name_label_(new QLabel(this)),
      name_(new QLineEdit(this)),
      lines_label_(new QLabel(this)),
      lines_(make_report_list(this, LINES_ID, 3)),
      new_(new QPushButton(this)),
      edit_(new QPushButton(this)),
      delete_(new QPushButton(this)),
      folder_label_(new QLabel(this)),
      folder_(new QLineEdit(this)),
      browse_(new QPushButton(this)),
      compression_label_(new QLabel(this)),
      compression_(new QComboBox(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    build_map();

    name_label_->setObjectName(QString::number(NAME_LABEL_ID));
    name_->setObjectName(QString::number(NAME_ID));
    name_->setMaxLength(NAME_CHARACTERS);
    name_label_->setBuddy(name_);
    lines_label_->setObjectName(QString::number(LINES_LABEL_ID));
    lines_label_->setBuddy(lines_);
    lines_->setColumnWidth(0, 164);
    lines_->setColumnWidth(1, 105);
    lines_->setColumnWidth(2, 105);
    // The minimum width is the three column widths plus 8.
    lines_->setMinimumSize(164 + 105 + 105 + 8, 140);
    new_->setObjectName(QString::number(LINE_NEW_ID));
    edit_->setObjectName(QString::number(LINE_EDIT_ID));
    delete_->setObjectName(QString::number(LINE_DELETE_ID));
    folder_label_->setObjectName(QString::number(FOLDER_LABEL_ID));
    folder_->setObjectName(QString::number(FOLDER_ID));
    folder_->setMaxLength(TEXT_CHARACTERS);
    folder_label_->setBuddy(folder_);
    browse_->setObjectName(QString::number(BROWSE_ID));
    compression_label_->setObjectName(QString::number(COMPRESSION_LABEL_ID));
    compression_->setObjectName(QString::number(COMPRESSION_ID));
    compression_label_->setBuddy(compression_);

    auto* layout = new QVBoxLayout(this);
    auto* name_row = new QHBoxLayout;
    name_row->addWidget(name_label_);
    name_row->addWidget(name_, 1);
    layout->addLayout(name_row);
    layout->addWidget(lines_label_);
    auto* lines_row = new QHBoxLayout;
    lines_row->addWidget(lines_, 1);
    auto* line_buttons = new QVBoxLayout;
    line_buttons->addWidget(new_);
    line_buttons->addWidget(edit_);
    line_buttons->addWidget(delete_);
    line_buttons->addStretch(1);
    lines_row->addLayout(line_buttons);
    layout->addLayout(lines_row, 1);
    layout->addWidget(folder_label_);
    auto* folder_row = new QHBoxLayout;
    folder_row->addWidget(folder_, 1);
    folder_row->addWidget(browse_);
    layout->addLayout(folder_row);
    auto* compression_row = new QHBoxLayout;
    compression_row->addWidget(compression_label_);
    compression_row->addWidget(compression_, 1);
    layout->addLayout(compression_row);
    layout->addWidget(ok_cancel_buttons(this, ok_, cancel_));

    // translate fills the compression combo, so it must run before the current index is set below.
    translate();
    name_->setText(to_qstring(original_.name).left(NAME_CHARACTERS));
    if (!original_.destination_id.empty()) {
        std::string title_path;
        (void)DataMan::get_pack_title_path(original_.destination_id, title_path);
        folder_->setText(to_qstring(title_path).left(TEXT_CHARACTERS));
    }
    // Passing -1 selects the first row, if there is one.
    fill(-1);
    // A type the list does not offer shows no entry and is kept unless one is picked.
    compression_->setCurrentIndex(original_.compression_type.value_or(stored_default_compress_method()));

    connect(name_, &QLineEdit::textChanged, this, [this] { update_buttons(); });
    connect(folder_, &QLineEdit::textChanged, this, [this] { update_buttons(); });
    connect(lines_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    connect(new_, &QPushButton::clicked, this, [this] { new_line(); });
    connect(edit_, &QPushButton::clicked, this, [this] { edit_line(); });
    connect(delete_, &QPushButton::clicked, this, [this] { delete_line(); });
    connect(browse_, &QPushButton::clicked, this, [this] { browse(); });
    update_buttons();
    name_->setFocus();
}

void CBackupDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    name_label_->setText(qtr(NAME_LABEL_ID));
    name_->setAccessibleName(qtr(NAME_LABEL_ID));
    lines_label_->setText(qtr(LINES_LABEL_ID));
    lines_->setAccessibleName(qtr(LINES_LABEL_ID));
    lines_->setHeaderLabels({qtr(COLUMN_DIRECTORY_ID), qtr(COLUMN_INCLUDES_ID), qtr(COLUMN_EXCLUDES_ID)});
    const std::pair<QPushButton*, int> buttons[] = {
        {new_, LINE_NEW_ID}, {edit_, LINE_EDIT_ID}, {delete_, LINE_DELETE_ID}, {browse_, BROWSE_ID}};
    for (const auto& [button, id] : buttons) {
        button->setText(qtr(id));
        button->setAccessibleName(qtr(id));
    }
    folder_label_->setText(qtr(FOLDER_LABEL_ID));
    folder_->setAccessibleName(qtr(FOLDER_LABEL_ID));
    compression_label_->setText(qtr(COMPRESSION_LABEL_ID));
    compression_->setAccessibleName(qtr(COMPRESSION_LABEL_ID));
    // clear() resets the index to -1, so the choice is saved first and restored after the entries
    // are added again.
    const int current = compression_->currentIndex();
    compression_->clear();
    for (int id : METHOD_TEXT_IDS) compression_->addItem(qtr(id));
    compression_->setCurrentIndex(current);
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CBackupDlg::changeEvent(QEvent* event) {
    // On a language change every text is set again, and the combo keeps its choice.
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CBackupDlg::fill(int selected) {
    lines_->clear();
    const QIcon subdir_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    for (std::size_t index = 0; index < work_.lines.size(); ++index) {
        const BackupLineRules& line = work_.lines[index].rules;
        auto* row = new QTreeWidgetItem;
        row->setText(0, to_qstring(line.dirname).left(TEXT_CHARACTERS));
        row->setText(1, mask_column(line.includes));
        row->setText(2, mask_column(line.excludes));
        // The folder icon is shown only when subdir is set and true.
        if (line.subdir.value_or(false)) row->setIcon(0, subdir_icon);
        // Row order alone is not relied on: the stored index maps a row back into work_.lines.
        set_row_index(row, static_cast<int>(index));
        lines_->addTopLevelItem(row);
    }
    // An index without a row, such as -1, falls back to the first row. An empty table selects
    // nothing.
    QTreeWidgetItem* current = row_of_index(lines_, selected);
    if (!current && lines_->topLevelItemCount() > 0) current = lines_->topLevelItem(0);
    if (current) {
        lines_->setCurrentItem(current);
        current->setSelected(true);
        lines_->scrollToItem(current);
    }
    update_buttons();
}

void CBackupDlg::update_buttons() {
    // OK needs at least one line, a name and a destination text. Edit and delete need a selected
    // row.
    ok_->setEnabled(lines_->topLevelItemCount() > 0 && !name_->text().isEmpty() &&
                    !folder_->text().isEmpty());
    const bool selected = !lines_->selectedItems().isEmpty();
    edit_->setEnabled(selected);
    delete_->setEnabled(selected);
}

void CBackupDlg::new_line() {
    CBackupPartPropDlg dialog(BackupLineRules{}, this, seams_);
    if (dialog.exec() != QDialog::Accepted) return;
    work_.lines.push_back(BackupDefinitionLine{dialog.rules(), {}, -1});
    // The new line is appended and then selected through its index.
    fill(static_cast<int>(work_.lines.size()) - 1);
}

void CBackupDlg::edit_line() {
    const QList<QTreeWidgetItem*> selected = lines_->selectedItems();
    if (selected.isEmpty()) return;
    const int index = row_index(selected.front());
    // A row whose index no longer lies in work_.lines is ignored.
    if (index < 0 || static_cast<std::size_t>(index) >= work_.lines.size()) return;
    CBackupPartPropDlg dialog(work_.lines[static_cast<std::size_t>(index)].rules, this, seams_);
    if (dialog.exec() != QDialog::Accepted) return;
    work_.lines[static_cast<std::size_t>(index)].rules = dialog.rules();
    fill(index);
}

void CBackupDlg::delete_line() {
    const QList<QTreeWidgetItem*> selected = lines_->selectedItems();
    if (selected.isEmpty()) return;
    const int index = row_index(selected.front());
    if (index < 0 || static_cast<std::size_t>(index) >= work_.lines.size()) return;
    work_.lines.erase(work_.lines.begin() + index);
    // After a deletion the selection falls back to the first row.
    fill(-1);
}

// The folders of the catalog less the other definitions' destinations (an empty map when
// the catalog cannot be read: nothing resolves then).
void CBackupDlg::build_map() {
    (void)DataMan::build_backup_folder_map(map_, taken_);
}

std::string CBackupDlg::login() const {
    return dm_text(&DataMan::get_cur_user_login_name);
}

void CBackupDlg::browse() {
    // The typed path is resolved against the map under the current user's login, so the picker can
    // open at that folder.
    const std::string current = DataMan::resolve_title_path(map_, login(), to_utf8(folder_->text()));
    CCofferTreeDlg dialog(map_, current, this, seams_);
    const bool chosen = dialog.exec() == QDialog::Accepted;
    // The picker may have made folders, also when it was cancelled: the map takes them in,
    // so their title paths resolve when typed or chosen.
    build_map();
    if (!chosen) return;
    std::string title_path;
    (void)DataMan::get_pack_title_path(dialog.chosen_id(), title_path);
    folder_->setText(to_qstring(title_path).left(TEXT_CHARACTERS));
}

void CBackupDlg::accept() {
    const std::string name = to_utf8(name_->text().left(NAME_CHARACTERS));
    // The name is checked only when it changed. A taken name keeps the dialog open.
    if (name != original_.name && definitions_.name_taken(name, original_.name)) {
        seams_.messages->show(this, NAME_TAKEN_ID, {}, MB_OK);
        return;
    }
    work_.name = name;
    const std::string destination = DataMan::resolve_title_path(map_, login(), to_utf8(folder_->text()));
    // A path that resolves to nothing, or to another definition's destination, is refused and the
    // dialog stays open.
    if (destination.empty() || DataMan::holds_other_destination(taken_, destination)) {
        seams_.messages->show(this, FOLDER_REFUSED_ID, {}, MB_OK);
        return;
    }
    work_.destination_id = destination;
    // A combo at -1 keeps the stored compression type.
    if (compression_->currentIndex() >= 0) work_.compression_type = compression_->currentIndex();
    // An unchanged definition is rejected, so the caller sees nothing to store.
    if (work_ == original_) {
        reject();
        return;
    }
    QDialog::accept();
}
