/*
 * Lets the user type one file mask or pick a name read from a line's folder. The constructor lays
 * out a label, a sorted list and an edit box, fills the list once from disk, and copies any picked
 * name into the edit box. The list is only a helper: OK returns the edit box's text. That text
 * goes into mask_ only when it differs from the mask passed in. translate runs at construction and
 * again on each language change.
 */
#include "ui/dialogs/CBackupFilterMaskDlg.h"

#include "core/dir_iter.h"
#include "core/file_info.h"
#include "ui/dialogs/backup_dialog_parts.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

// The folder and initial mask are cut to TEXT_CHARACTERS, as the edit box is. A longer initial
// mask would be shown cut, would never equal initial_, and an untouched OK would then count as a
// change.
CBackupFilterMaskDlg::CBackupFilterMaskDlg(const QString& folder, bool subdir, const QString& initial_mask,
                                           QWidget* parent)
    : QDialog(parent),
      folder_(folder.left(TEXT_CHARACTERS)),
      subdir_(subdir),
      initial_(initial_mask.left(TEXT_CHARACTERS)),
      files_label_(new QLabel(this)),
      files_(make_sorted_list_box(this, FILES_ID)),
      mask_label_(new QLabel(this)),
      edit_(new QLineEdit(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    files_label_->setObjectName(QString::number(FILES_LABEL_ID));
    files_label_->setTextFormat(Qt::PlainText);
    files_label_->setWordWrap(true);
    mask_label_->setObjectName(QString::number(MASK_LABEL_ID));
    edit_->setObjectName(QString::number(MASK_ID));
    edit_->setMaxLength(TEXT_CHARACTERS);
    edit_->setText(initial_);
    files_->setMinimumSize(360, 220);
    auto* buttons = ok_cancel_buttons(this, ok_, cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(files_label_);
    layout->addWidget(files_, 1);
    layout->addWidget(mask_label_);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
    files_label_->setBuddy(files_);
    mask_label_->setBuddy(edit_);
    translate();
    fill();
    // An empty text (no current row, as after clear) leaves the typed mask alone; picking a name
    // replaces the whole edit text rather than adding to it.
    connect(files_, &QListWidget::currentTextChanged, this, [this](const QString& text) {
        if (!text.isEmpty()) edit_->setText(text);
    });
    edit_->setFocus();
}

void CBackupFilterMaskDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    // The label names the folder whose entries are listed.
    files_label_->setText(qtr_format(FILES_LABEL_ID, folder_));
    mask_label_->setText(qtr(MASK_LABEL_ID));
    files_->setAccessibleName(files_label_->text());
    edit_->setAccessibleName(qtr(MASK_LABEL_ID));
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CBackupFilterMaskDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

// An empty or missing folder leaves the list empty and shows no message; a failed listing does the
// same, since names are added only at the end.
void CBackupFilterMaskDlg::fill() {
    files_->clear();
    const std::string folder = to_utf8(folder_);
    if (folder.empty() || !dir_exists(folder)) return;
    QStringList names;
    if (subdir_) {
        std::vector<TreeEntry> entries;
        if (list_tree(folder, entries, true)) return;
        // The base ends in exactly one slash, so the cut leaves no leading slash: folder
        // "/home/a", entry "/home/a/x/y.txt" gives "x/y.txt"; an entry outside the base keeps its
        // full path.
        const std::string base = folder.back() == '/' ? folder : folder + "/";
        for (const TreeEntry& e : entries) {
            const std::string full = e.path();
            names.append(
                to_qstring(full.compare(0, base.size(), base) == 0 ? full.substr(base.size()) : full));
        }
    } else {
        // The entries the backup of a line without sub folders takes.
        FindHandle* handle = nullptr;
        if (find_open(handle, folder, "*",
                      FILE_ATTR_ARCHIVE | FILE_ATTR_READONLY | FILE_ATTR_HIDDEN | FILE_ATTR_SYSTEM))
            return;
        std::string full;
        FileStat stat;
        while (find_next(handle, full, stat) == 0) {
            // Only the part after the last slash is listed: "/home/a/b.txt" gives "b.txt".
            const std::size_t slash = full.rfind('/');
            names.append(to_qstring(slash == std::string::npos ? full : full.substr(slash + 1)));
        }
        find_close(handle);
    }
    files_->addItems(names);
}

void CBackupFilterMaskDlg::accept() {
    const QString text = edit_->text().left(TEXT_CHARACTERS);
    // Compared after the same cut as initial_: opening with "*.tmp" and pressing OK untouched ends
    // as Cancel, and mask_ stays a null text.
    if (text == initial_) {
        reject();
        return;
    }
    mask_ = text;
    QDialog::accept();
}
