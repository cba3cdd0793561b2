// "Create pack": the user titles a new pack, collects local files and folders into its
// list (a saved web page brings its companion folder), picks a compression method, and OK
// builds the encrypted pack and sends it into the current folder as a new pack. A failed
// build keeps the dialog open with its list.
#pragma once

#include "core/text_ids.h"
#include "ui/dialogs/create_pack_list.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>
#include <QString>

class CSelKeepListCtrl;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class CCreatePackDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_CREATE_PACK_DLG_TITLE;
    static constexpr int TITLE_LABEL_ID = TEXT_CREATE_PACK_DLG_TITLE_LABEL;
    static constexpr int CONTENT_LABEL_ID = TEXT_CREATE_PACK_DLG_CONTENT_LABEL;
    static constexpr int TITLE_ID = 26903;
    static constexpr int LIST_ID = 26904;
    static constexpr int TOTALS_ID = 26905;
    static constexpr int DELETE_ID = TEXT_CREATE_PACK_DLG_DELETE;
    static constexpr int ADD_DIRECTORY_ID = TEXT_CREATE_PACK_DLG_ADD_DIRECTORY;
    static constexpr int ADD_FILE_ID = TEXT_CREATE_PACK_DLG_ADD_FILE;
    static constexpr int TOTALS_TEXT_ID = TEXT_CREATE_PACK_DLG_TOTALS;
    static constexpr int FOLDER_INSTRUCTION_ID = TEXT_CREATE_PACK_DLG_FOLDER_INSTRUCTION;
    static constexpr int COLUMN_NAME_ID = TEXT_CREATE_PACK_DLG_COLUMN_NAME;
    static constexpr int COLUMN_SIZE_ID = TEXT_CREATE_PACK_DLG_COLUMN_SIZE;
    static constexpr int COLUMN_TIME_ID = TEXT_CREATE_PACK_DLG_COLUMN_TIME;
    static constexpr int METHOD_LABEL_ID = TEXT_CREATE_PACK_DLG_METHOD_LABEL;
    static constexpr int METHOD_ID = 26917;
    static constexpr int TITLE_MAX = 256;

    // Sends "ping" first, so a session about to expire is noticed before the user works.
    explicit CCreatePackDlg(QWidget* parent = nullptr, const UiSeams& seams = default_seams());

    // Builds the pack and sends it; ends the dialog unless the build failed.
    void accept() override;
    // Not while a pack is being built.
    void reject() override;

    void on_add_file();
    void on_add_directory();
    void on_delete();

    CreatePackList& list() { return list_; }
    // The folder "Add directory" last chose in this run of the program.
    static QString last_folder();
    static void forget_last_folder();

protected:
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void translate();
    void fill_list();
    void update_buttons();
    // The message for what add refused; true when one was shown.
    bool tell_refusal(CreatePackList::Added result);
    // Builds the pack into a new temporary file; 0, or 1 with nothing left behind.
    int build_pack(std::string& pack_file);

    UiSeams seams_;
    CreatePackList list_;
    QWidget* body_;
    QLabel* title_label_;
    QLineEdit* title_;
    QGroupBox* group_;
    QLabel* content_label_;
    CSelKeepListCtrl* rows_;
    QLineEdit* totals_;
    QLabel* method_label_;
    QComboBox* method_;
    QPushButton* delete_;
    QPushButton* add_directory_;
    QPushButton* add_file_;
    QPushButton* ok_;
    QPushButton* cancel_;
    bool busy_ = false;
};
