// "Define a mask": one file mask, typed or picked from the names found in a line's folder
// (with sub folders: every entry of its tree, as a path below the folder).
#pragma once

#include "core/text_ids.h"

#include <QDialog>
#include <QString>

class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;

class CBackupFilterMaskDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_BACKUP_FILTER_MASK_DLG_TITLE;
    static constexpr int FILES_LABEL_ID = TEXT_BACKUP_FILTER_MASK_DLG_FILES_LABEL;
    static constexpr int FILES_ID = 28062;
    static constexpr int MASK_LABEL_ID = TEXT_BACKUP_FILTER_MASK_DLG_MASK_LABEL;
    static constexpr int MASK_ID = 28064;
    static constexpr int TEXT_CHARACTERS = 1024;

    // initial_mask: the mask being edited; a null text for a new one.
    CBackupFilterMaskDlg(const QString& folder, bool subdir, const QString& initial_mask,
                         QWidget* parent = nullptr);

    // OK with the mask unchanged ends as Cancel.
    void accept() override;
    // The mask chosen with OK.
    const QString& mask() const { return mask_; }
    QListWidget* files() const { return files_; }
    QLineEdit* mask_edit() const { return edit_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void fill();

    QString folder_;
    bool subdir_;
    QString initial_;
    QString mask_;
    QLabel* files_label_;
    QListWidget* files_;
    QLabel* mask_label_;
    QLineEdit* edit_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
