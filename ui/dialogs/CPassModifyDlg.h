// "Modify password": the logged-in user changes the password. The new one is checked here
// for its length and its confirmation; the old one only by the engine. The client sends
// the change with a key file of the coffer key under the new password, and the
// configuration's password slot then holds the new password for later key files.
#pragma once

#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>
#include <QString>

class CPasswordEdit;
class QLabel;
class QPushButton;

class CPassModifyDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_PASS_MODIFY_DLG_TITLE;
    static constexpr int OLD_ID = 27410;
    static constexpr int NEW_ID = 27412;
    static constexpr int CONFIRM_ID = 27414;
    static constexpr int OLD_LABEL_ID = TEXT_PASS_MODIFY_DLG_OLD_LABEL;
    static constexpr int NEW_LABEL_ID = TEXT_PASS_MODIFY_DLG_NEW_LABEL;
    static constexpr int CONFIRM_LABEL_ID = TEXT_PASS_MODIFY_DLG_CONFIRM_LABEL;
    static constexpr int EXPLANATION_ID = TEXT_PASS_MODIFY_DLG_EXPLANATION;
    static constexpr int REMINDER_ID = TEXT_PASS_MODIFY_DLG_REMINDER;
    static constexpr int PASSWORD_MAX = 16;

    explicit CPassModifyDlg(QWidget* parent = nullptr, const UiSeams& seams = default_seams());

    void accept() override;
    void on_reminder();

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();

    UiSeams seams_;
    CPasswordEdit* old_;
    CPasswordEdit* new_;
    CPasswordEdit* confirm_;
    QLabel* labels_[3];
    QLabel* explanation_;
    QPushButton* reminder_button_;
    QPushButton* ok_;
    QPushButton* cancel_;
    QString reminder_;
};
