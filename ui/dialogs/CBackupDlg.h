// "Backup": one backup definition — its name, the coffer folder that receives it, the
// compression of its packs and its lines (local folders). Works on a copy of the
// definition; OK stores the copy back only when something changed, so the caller sends
// nothing for an OK without a change.
#pragma once

#include "core/xml_document.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>

#include <string>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

class CBackupDlg : public QDialog {
public:
    static constexpr int TEMPLATE_ID = 28020;
    static constexpr int NAME_LABEL_ID = 28021;
    static constexpr int NAME_ID = 28022;
    static constexpr int LINES_LABEL_ID = 28023;
    static constexpr int LINES_ID = 28024;
    static constexpr int LINE_NEW_ID = 28025;
    static constexpr int LINE_EDIT_ID = 28026;
    static constexpr int LINE_DELETE_ID = 28027;
    static constexpr int FOLDER_LABEL_ID = 28028;
    static constexpr int FOLDER_ID = 28029;
    static constexpr int BROWSE_ID = 28030;
    static constexpr int COMPRESSION_LABEL_ID = 28031;
    static constexpr int COMPRESSION_ID = 28032;
    static constexpr int COLUMN_DIRECTORY_ID = 28033;
    static constexpr int COLUMN_INCLUDES_ID = 28034;
    static constexpr int COLUMN_EXCLUDES_ID = 28035;
    static constexpr int NAME_TAKEN_ID = 28037;
    static constexpr int FOLDER_REFUSED_ID = 28038;
    static constexpr int NAME_CHARACTERS = 32;
    static constexpr int TEXT_CHARACTERS = 1024;
    // A column of masks stops growing once its text is this long.
    static constexpr int MASK_COLUMN_CHARACTERS = 256;

    // definitions: the "backups" document; backup: a cursor on the edited "backup" element.
    CBackupDlg(xml& definitions, unsigned short backup, QWidget* parent = nullptr,
               const UiSeams& seams = default_seams());

    // Checks the name and the folder; ends with OK when the definition changed (it is
    // then stored back), as Cancel when nothing changed.
    void accept() override;

    QLineEdit* name_edit() const { return name_; }
    QLineEdit* folder_edit() const { return folder_; }
    QTreeWidget* lines() const { return lines_; }
    QComboBox* compression() const { return compression_; }
    // The folder map the dialog offers (the other definitions' destinations taken out).
    xml& folder_map() { return map_; }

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
    std::string login() const;

    xml& definitions_;
    unsigned short backup_;
    UiSeams seams_;  // a copy: callers may pass a temporary
    xml work_;
    xml map_;
    std::string old_name_;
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
