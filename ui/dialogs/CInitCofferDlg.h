// "Initial settings": the first run's dialog. It collects the user's profile (full name,
// login name, password, an optional reminder) and up to three folders, and then either
// creates a new store with one coffer and one user in the container subfolders
// of those folders, or takes over the container that the main folder already holds when
// this login name and password open it. OK ends the dialog only with a store ready; the
// path of its primary container is handed back.
#pragma once

#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>
#include <QString>

#include <string>
#include <vector>

class CNameEdit;
class CPasswordEdit;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CInitCofferDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_INIT_COFFER_DLG_TITLE;
    static constexpr int NAME_ID = 27352;
    static constexpr int LOGIN_ID = 27354;
    static constexpr int PASSWORD_ID = 27356;
    static constexpr int MAIN_FOLDER_ID = 27358;
    static constexpr int FIRST_COPY_ID = 27361;
    static constexpr int SECOND_COPY_ID = 27364;
    static constexpr int BROWSE_MAIN_ID = TEXT_INIT_COFFER_DLG_BROWSE_MAIN;
    static constexpr int BROWSE_FIRST_ID = TEXT_INIT_COFFER_DLG_BROWSE_FIRST;
    static constexpr int BROWSE_SECOND_ID = TEXT_INIT_COFFER_DLG_BROWSE_SECOND;
    static constexpr int LANGUAGE_ID = TEXT_INIT_COFFER_DLG_LANGUAGE;
    static constexpr int REMINDER_ID = TEXT_INIT_COFFER_DLG_REMINDER;
    static constexpr int FULL_NAME_MAX = 40;
    static constexpr int LOGIN_MAX = 16;
    static constexpr int FOLDER_MAX = 1024;
    // What the password field takes: more than a password may have, so that one too long
    // is refused by name, never cut.
    static constexpr int PASSWORD_INPUT_MAX = 64;

    // primary receives the primary container's path when the dialog ends with OK.
    CInitCofferDlg(QString& primary, QWidget* parent = nullptr, const UiSeams& seams = default_seams());

    void accept() override;
    void on_browse(int button_id);
    void on_language();
    void on_reminder();

    // The login name typed; after OK, the user the store was made for or taken over by.
    QString login_name() const;

    // The program file whose folder may not hold a container (tests put in their own).
    void set_program_path(const QString& path) { program_path_ = path; }

protected:
    void changeEvent(QEvent* event) override;

private:
    struct Folder {
        QLineEdit* field;
        QString typed;          // as the user typed it
        std::string folder;     // the folder, with its true names where it exists
        std::string container;  // folder + "/" + CONTAINER_FOLDER_NAME
        bool existed = false;   // the container folder was there before OK
    };

    void translate();
    bool read_folders(std::vector<Folder>& wanted);
    // Never one place twice or one container inside another, each refusal with its reason.
    bool distinct_places(const std::vector<Folder>& wanted);
    bool probe(std::vector<Folder>& wanted);
    bool outside_program_folder(const std::vector<Folder>& wanted);
    bool take_over(const Folder& main);
    // A typo must not become a new tree: asked before more than a folder picked and its
    // container are made.
    bool confirm_new_folders(const std::vector<Folder>& wanted);
    bool create_store(const std::vector<Folder>& wanted);
    void refuse(int text_id, const QString& subject = {}, unsigned flags = 0x30);
    // A refusal of the password rule, its limit filled in, in a plain box.
    void refuse_password(int code);

    UiSeams seams_;
    QString& primary_;
    QString reminder_;
    QString program_path_;
    QLineEdit* name_;
    CNameEdit* login_;
    CPasswordEdit* password_;
    QLineEdit* folders_[3];
    QLabel* texts_[8];
    QPushButton* buttons_[5];
    QGroupBox* group_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
