// "Backup": one backup definition — its name, the coffer folder that receives it, the
// compression of its packs and its lines (local folders). Works on a copy of the
// definition; OK hands the copy back only when something changed, so the caller sends
// nothing for an OK without a change.
#pragma once

#include "client/backup_definitions.h"
#include "client/backup_folder_map.h"
#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>

#include <string>
#include <vector>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CBackupDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_BACKUP_DLG_TITLE;
    static constexpr int NAME_LABEL_ID = TEXT_BACKUP_DLG_NAME_LABEL;
    static constexpr int NAME_ID = 28022;
    static constexpr int LINES_LABEL_ID = TEXT_BACKUP_DLG_LINES_LABEL;
    static constexpr int LINES_ID = 28024;
    static constexpr int LINE_NEW_ID = TEXT_BACKUP_DLG_LINE_NEW;
    static constexpr int LINE_EDIT_ID = TEXT_BACKUP_DLG_LINE_EDIT;
    static constexpr int LINE_DELETE_ID = TEXT_BACKUP_DLG_LINE_DELETE;
    static constexpr int FOLDER_LABEL_ID = TEXT_BACKUP_DLG_FOLDER_LABEL;
    static constexpr int FOLDER_ID = 28029;
    static constexpr int BROWSE_ID = TEXT_BACKUP_DLG_BROWSE;
    static constexpr int COMPRESSION_LABEL_ID = TEXT_BACKUP_DLG_COMPRESSION_LABEL;
    static constexpr int COMPRESSION_ID = 28032;
    static constexpr int COLUMN_DIRECTORY_ID = TEXT_BACKUP_DLG_COLUMN_DIRECTORY;
    static constexpr int COLUMN_INCLUDES_ID = TEXT_BACKUP_DLG_COLUMN_INCLUDES;
    static constexpr int COLUMN_EXCLUDES_ID = TEXT_BACKUP_DLG_COLUMN_EXCLUDES;
    static constexpr int NAME_TAKEN_ID = TEXT_BACKUP_DLG_NAME_TAKEN;
    static constexpr int FOLDER_REFUSED_ID = TEXT_BACKUP_DLG_FOLDER_REFUSED;
    static constexpr int NAME_CHARACTERS = 32;
    static constexpr int TEXT_CHARACTERS = 1024;
    // A column of masks stops growing once its text is this long.
    static constexpr int MASK_COLUMN_CHARACTERS = 256;

    // definitions: all of the coffer's (for the names and folders the others hold);
    // definition: the edited one, a new one empty.
    CBackupDlg(const BackupDefinitions& definitions, const BackupDefinition& definition,
               QWidget* parent = nullptr, const UiSeams& seams = default_seams());

    // Checks the name and the folder; ends with OK when the definition changed, as Cancel
    // when nothing changed.
    void accept() override;
    // The edited definition; after OK, what the caller stores.
    const BackupDefinition& definition() const { return work_; }

    QLineEdit* name_edit() const { return name_; }
    QLineEdit* folder_edit() const { return folder_; }
    QTreeWidget* lines() const { return lines_; }
    QComboBox* compression() const { return compression_; }
    // The folder map the dialog offers (the other definitions' destinations taken out).
    const DataMan::FolderMap& folder_map() const { return map_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void fill(int selected);
    void update_buttons();
    void new_line();
    void edit_line();
    void delete_line();
    void browse();
    void build_map();
    std::string login() const;

    UiSeams seams_;  // a copy: callers may pass a temporary
    const BackupDefinition original_;
    BackupDefinition work_;
    // The destinations of the other definitions: neither offered nor accepted.
    const std::vector<std::string> taken_;
    // The names of the other definitions are refused.
    const BackupDefinitions& definitions_;
    DataMan::FolderMap map_;
    QLabel* name_label_;
    QLineEdit* name_;
    QLabel* lines_label_;
    QTreeWidget* lines_;
    QPushButton* new_;
    QPushButton* edit_;
    QPushButton* delete_;
    QLabel* folder_label_;
    QLineEdit* folder_;
    QPushButton* browse_;
    QLabel* compression_label_;
    QComboBox* compression_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
