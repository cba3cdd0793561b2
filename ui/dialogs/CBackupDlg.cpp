#include "ui/dialogs/CBackupDlg.h"

#include "client/backup_folder_map.h"
#include "client/catalog_views.h"
#include "client/session.h"
#include "core/ui_hooks.h"
#include "core/xml_nodes.h"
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

#include <optional>

namespace {

// The combo's entries, by index: the compression types a definition stores.
constexpr int METHOD_TEXT_IDS[3] = {TEXT_COMPRESS_NONE, TEXT_COMPRESS_STANDARD, TEXT_COMPRESS_FAST};

std::string text_at(xml& doc, unsigned short cursor, const char* path) {
    std::optional<std::string> value;
    (void)doc.get_text_dup(cursor, path, value);
    return value.value_or("");
}

// The masks of a line's list, each followed by ";", the column stopping once it is long.
QString mask_column(const xml::node* line, const char* holder, const char* element) {
    QString text;
    for (const xml::node* m : xml_nodes::children(xml_nodes::child(line, holder), element)) {
        if (text.size() >= CBackupDlg::MASK_COLUMN_CHARACTERS) break;
        text += to_qstring(xml_nodes::text_of(m)) + QLatin1Char(';');
    }
    return text.left(CBackupDlg::MASK_COLUMN_CHARACTERS);
}

}  // namespace

CBackupDlg::CBackupDlg(xml& definitions, unsigned short backup, QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      definitions_(definitions),
      backup_(backup),
      seams_(seams),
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
    if (work_.create(nullptr, "backup") || work_.copy_element(0, "backup", definitions_, backup_, "backup"))
        work_.clear();
    old_name_ = text_at(definitions_, backup_, "backup/name");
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

    translate();
    name_->setText(to_qstring(old_name_).left(NAME_CHARACTERS));
    const std::string destination = text_at(work_, 0, "backup/destination_id");
    if (!destination.empty()) {
        std::string title_path;
        (void)DataMan::get_pack_title_path(destination, title_path);
        folder_->setText(to_qstring(title_path).left(TEXT_CHARACTERS));
    }
    fill(-1);
    const std::string stored = text_at(work_, 0, "backup/compression_type");
    // A type the list does not offer shows no entry and is kept unless one is picked.
    compression_->setCurrentIndex(stored.empty() ? stored_default_compress_method()
                                                 : xml::read_int(stored.c_str()));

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
    const int current = compression_->currentIndex();
    compression_->clear();
    for (int id : METHOD_TEXT_IDS) compression_->addItem(qtr(id));
    compression_->setCurrentIndex(current);
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CBackupDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CBackupDlg::fill(int selected) {
    lines_->clear();
    const QIcon subdir_icon = style()->standardIcon(QStyle::SP_DirOpenIcon);
    int index = 0;
    for (const xml::node* line : xml_nodes::children(work_.root(), "line")) {
        auto* row = new QTreeWidgetItem;
        row->setText(0, to_qstring(xml_nodes::child_text(line, "dirname")).left(TEXT_CHARACTERS));
        row->setText(1, mask_column(line, "includes", "include"));
        row->setText(2, mask_column(line, "excludes", "exclude"));
        if (xml::read_bool(xml_nodes::child_text(line, "subdir").c_str())) row->setIcon(0, subdir_icon);
        set_row_index(row, index);
        lines_->addTopLevelItem(row);
        ++index;
    }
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
    ok_->setEnabled(lines_->topLevelItemCount() > 0 && !name_->text().isEmpty() &&
                    !folder_->text().isEmpty());
    const bool selected = !lines_->selectedItems().isEmpty();
    edit_->setEnabled(selected);
    delete_->setEnabled(selected);
}

void CBackupDlg::new_line() {
    int count = 0;
    if (work_.add_element(0, "backup/line") || work_.count(0, "backup/line", &count) || count < 1) return;
    const int index = count - 1;
    const std::string at = xml::format_path("backup/line[%d]", index);
    unsigned short line = xml::NO_CURSOR;
    if (work_.open_cursor(&line, 0, at.c_str())) return;
    CBackupPartPropDlg dialog(work_, line, this, seams_);
    const bool changed = dialog.exec() == QDialog::Accepted;
    work_.close_cursor(line);
    if (changed) {
        if (work_.mark_different(0, at.c_str())) return;
        fill(index);
    } else {
        (void)work_.delete_element(0, at.c_str());
    }
}

void CBackupDlg::edit_line() {
    const QList<QTreeWidgetItem*> selected = lines_->selectedItems();
    if (selected.isEmpty()) return;
    const int index = row_index(selected.front());
    const std::string at = xml::format_path("backup/line[%d]", index);
    unsigned short line = xml::NO_CURSOR;
    if (index < 0 || work_.open_cursor(&line, 0, at.c_str())) return;
    CBackupPartPropDlg dialog(work_, line, this, seams_);
    const bool changed = dialog.exec() == QDialog::Accepted;
    work_.close_cursor(line);
    if (changed && work_.mark_different(0, at.c_str()) == 0) fill(index);
}

void CBackupDlg::delete_line() {
    const QList<QTreeWidgetItem*> selected = lines_->selectedItems();
    if (selected.isEmpty()) return;
    const int index = row_index(selected.front());
    if (index < 0 || work_.delete_element(0, xml::format_path("backup/line[%d]", index).c_str()) ||
        work_.mark_different(0, "backup"))
        return;
    fill(-1);
}

// The folders of the catalog less the other definitions' destinations (an empty map when
// the catalog cannot be read: nothing resolves then).
void CBackupDlg::build_map() {
    if (DataMan::build_backup_folder_map(map_, definitions_.root(), old_name_) &&
        map_.create(nullptr, "TreeViewMap"))
        map_.clear();
}

std::string CBackupDlg::login() const {
    return dm_text(&DataMan::get_cur_user_login_name);
}

void CBackupDlg::browse() {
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
    if (name != old_name_) {
        for (const xml::node* b : xml_nodes::children(definitions_.root(), "backup")) {
            const std::string other = xml_nodes::child_text(b, "name");
            if (other != old_name_ && other == name) {
                seams_.messages->show(this, NAME_TAKEN_ID, {}, MB_OK);
                return;
            }
        }
    }
    if (work_.set_text_diff(0, definitions_, backup_, "backup/name", name.c_str())) return;
    const std::string destination = DataMan::resolve_title_path(map_, login(), to_utf8(folder_->text()));
    if (destination.empty() ||
        DataMan::holds_other_destination(definitions_.root(), old_name_, destination)) {
        seams_.messages->show(this, FOLDER_REFUSED_ID, {}, MB_OK);
        return;
    }
    if (work_.set_text_diff(0, definitions_, backup_, "backup/destination_id", destination.c_str())) return;
    if (compression_->currentIndex() >= 0 &&
        work_.set_int_diff(0, definitions_, backup_, "backup/compression_type", compression_->currentIndex()))
        return;
    if (!work_.has_different_marks(0)) {
        reject();
        return;
    }
    if (work_.clear_different_marks(0) || definitions_.copy_element(backup_, "backup", work_, 0, "backup"))
        return;
    QDialog::accept();
}
