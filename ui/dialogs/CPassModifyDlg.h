// "Modify password": the logged-in user changes the password. The new one is checked here
// for its length and its confirmation; the old one only by the engine. The client sends
// the change with a key file of the coffer key under the new password, and the
// configuration's password slot then holds the new password for later key files.
#pragma once

#include "ui/shell/ui_seams.h"

#include <QDialog>
#include <QString>

class CPasswordEdit;
class QLabel;
class QPushButton;

class CPassModifyDlg : public QDialog {
public:
    static constexpr int TEMPLATE_ID = 27415;
    static constexpr int OLD_ID = 27410;
    static constexpr int NEW_ID = 27412;
    static constexpr int CONFIRM_ID = 27414;
    static constexpr int OLD_LABEL_ID = 27417;
    static constexpr int NEW_LABEL_ID = 27411;
    static constexpr int CONFIRM_LABEL_ID = 27413;
    static constexpr int EXPLANATION_ID = 27416;
    static constexpr int REMINDER_ID = 27418;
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
