// "Rules for directory": one line of a backup definition — its local folder, whether sub
// folders go with it, and the masks of the files it includes and excludes. Works on a copy
// of the line; OK hands the copy back only when something changed.
#pragma once

#include "client/backup_definitions.h"
#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>
#include <QString>

class QCheckBox;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CBackupPartPropDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_BACKUP_PART_PROP_DLG_TITLE;
    static constexpr int FOLDER_ID = 28041;
    static constexpr int BROWSE_ID = TEXT_BACKUP_PART_PROP_DLG_BROWSE;
    static constexpr int SUBDIR_ID = TEXT_BACKUP_PART_PROP_DLG_SUBDIR;
    static constexpr int INCLUDES_LABEL_ID = TEXT_BACKUP_PART_PROP_DLG_INCLUDES_LABEL;
    static constexpr int INCLUDES_ID = 28045;
    static constexpr int INCLUDE_NEW_ID = TEXT_BACKUP_PART_PROP_DLG_INCLUDE_NEW;
    static constexpr int INCLUDE_EDIT_ID = TEXT_BACKUP_PART_PROP_DLG_INCLUDE_EDIT;
    static constexpr int INCLUDE_DELETE_ID = TEXT_BACKUP_PART_PROP_DLG_INCLUDE_DELETE;
    static constexpr int EXCLUDES_LABEL_ID = TEXT_BACKUP_PART_PROP_DLG_EXCLUDES_LABEL;
    static constexpr int EXCLUDES_ID = 28050;
    static constexpr int EXCLUDE_NEW_ID = TEXT_BACKUP_PART_PROP_DLG_EXCLUDE_NEW;
    static constexpr int EXCLUDE_EDIT_ID = TEXT_BACKUP_PART_PROP_DLG_EXCLUDE_EDIT;
    static constexpr int EXCLUDE_DELETE_ID = TEXT_BACKUP_PART_PROP_DLG_EXCLUDE_DELETE;
    static constexpr int BROWSE_INSTRUCTION_ID = TEXT_BACKUP_PART_PROP_DLG_BROWSE_INSTRUCTION;
    // The folder edit has no label of its own; it carries the name of the lines' column.
    static constexpr int FOLDER_NAME_ID = TEXT_BACKUP_DLG_COLUMN_DIRECTORY;
    static constexpr int TEXT_CHARACTERS = 1024;

    // rules: the line as it stands in the caller's working copy of the definition.
    explicit CBackupPartPropDlg(const BackupLineRules& rules, QWidget* parent = nullptr,
                                const UiSeams& seams = default_seams());

    // Checks the folder and ends with OK when the line changed, as Cancel when nothing
    // changed.
    void accept() override;
    // The edited line; after OK, what the caller takes over.
    const BackupLineRules& rules() const { return work_; }

    QLineEdit* folder_edit() const { return folder_; }
    QCheckBox* subdir_box() const { return subdir_; }
    QListWidget* includes() const { return lists_[0]; }
    QListWidget* excludes() const { return lists_[1]; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void fill(int kind, const QString& selected);
    void update_buttons();
    void browse();
    void new_mask(int kind);
    void edit_mask(int kind);
    void delete_mask(int kind);
    // The masks of the kind (0 includes, 1 excludes) in the working copy.
    std::vector<std::string>& masks(int kind);
    // The index of the mask holding exactly the text; -1 when none.
    int mask_index(int kind, const QString& text);
    bool list_has(int kind, const QString& text) const;

    UiSeams seams_;  // a copy: callers may pass a temporary
    const BackupLineRules original_;
    BackupLineRules work_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QCheckBox* subdir_;
    QLabel* labels_[2];
    QListWidget* lists_[2];
    QPushButton* new_[2];
    QPushButton* edit_[2];
    QPushButton* delete_[2];
    QPushButton* ok_;
    QPushButton* cancel_;
};

// A mask as typed: blanks (of the characters below 128) cut from both ends.
QString trimmed_mask(const QString& text);
