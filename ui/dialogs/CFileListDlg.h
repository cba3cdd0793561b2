// "Pack details": the files of a pack that holds several, its folders as a tree and the
// files of the selected folder as a list, with View (the whole pack extracted once into a
// work folder of the dialog's own, the file opened with its program), Export, and, when the
// dialog closes, the pack built again from the work folder and replaced in the coffer if a
// viewed file was changed. Edits that cannot be stored are copied where the user says, or
// into the private recovery folder, never dropped.
#pragma once

#include "client/pack_edit_session.h"
#include "client/selections.h"
#include "core/text_ids.h"
#include "ui/dialogs/edit_front.h"
#include "ui/shell/ui_seams.h"
#include "ui/shell/work_folder.h"

#include <QDialog>
#include <QString>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

class CDialogStatusBar;
class CSelKeepListCtrl;
class CTranslatedMenuBar;
class QTreeWidget;
class QTreeWidgetItem;

class CFileListDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_FILE_LIST_DLG_TITLE;
    static constexpr int MENU_ID = 27242;
    static constexpr int LIST_ID = 27243;
    static constexpr int TREE_ID = 27244;
    static constexpr int COLUMN_NAME_ID = TEXT_FILE_LIST_DLG_COLUMN_NAME;
    static constexpr int COLUMN_SIZE_ID = TEXT_FILE_LIST_DLG_COLUMN_SIZE;
    static constexpr int COLUMN_DATE_ID = TEXT_FILE_LIST_DLG_COLUMN_DATE;
    static constexpr int STATUS_TEXT_ID = TEXT_FILE_LIST_DLG_STATUS;
    static constexpr int EXPORT_ID = TEXT_FILE_LIST_DLG_EXPORT;
    static constexpr int CLOSE_ID = TEXT_FILE_LIST_DLG_CLOSE;
    static constexpr int VIEW_ID = TEXT_FILE_LIST_DLG_VIEW;
    static constexpr int STATUS_BAR_ID = TEXT_CMD_STATUS_BAR;
    // The work folder's use in its name ("<pack id>-filelist-<n>").
    static constexpr const char* WORK_USE = "filelist";

    // Exports the current pack into a folder as the main window does: 0, or 1 with the last
    // error set (the export has shown its messages).
    using Exporter = std::function<int(const std::string& folder)>;

    CFileListDlg(QWidget* parent, Exporter exporter, const UiSeams& seams = default_seams());
    ~CFileListDlg() override;

    // The folder (its path inside the pack) and the file (its base name) to show selected
    // when the dialog opens; called before it opens.
    void set_folder_to_select(const QString& folder);
    void set_file_to_select(const QString& file);

    // Reads the current pack and fills the tree, the list of the selected folder and the
    // status text. Runs once, at the latest when the dialog is first shown.
    void init_dialog();

    // The commands.
    void view_file(int row);
    void export_pack();
    // Builds the pack again from the work folder and replaces it when an extracted file
    // changed, then removes the work folder; first, when a viewer handed its file to a
    // program still running, the user is asked to finish there. Runs once, when the dialog
    // ends or goes.
    void finish();

    // The folder the list shows (its path inside the pack; empty: the pack's root).
    const std::string& shown_folder() const { return shown_folder_; }
    // Selects a folder's item (by its exact path in the pack) and fills the list; false
    // when the pack has no such folder.
    bool select_folder(const std::string& folder);
    // The row of the list whose file name is exactly the name; -1 when none.
    int row_of(const QString& name) const;

    QTreeWidget* tree() const { return tree_; }
    CSelKeepListCtrl* list() const { return list_; }
    CTranslatedMenuBar* menu_bar() const { return menu_; }
    CDialogStatusBar* status_bar() const { return status_; }
    const QString& status_text() const { return status_text_; }
    // The work folder while the pack is extracted; empty otherwise.
    const std::string& work_folder() const { return session_.folder(); }
    bool extracted() const { return session_.extracted(); }

    void done(int result) override;

protected:
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void build_dir_map();
    void fill_file_list();
    void update_commands();
    int selected_row() const;
    // Extracts the pack into a new work folder for the viewers; false when that failed (said).
    bool begin_edit();

    UiSeams seams_;
    Exporter exporter_;
    CTranslatedMenuBar* menu_ = nullptr;
    CDialogStatusBar* status_ = nullptr;
    CSelKeepListCtrl* list_ = nullptr;
    QTreeWidget* tree_ = nullptr;

    // The pack as it was when the dialog opened.
    std::string pack_id_;
    std::string pack_title_;
    // Read once, when the dialog opens; the list's rows refer to its elements.
    std::vector<DataMan::PackMember> members_;
    // Folder path (exactly as the names give it) to its tree item, and each folder's files
    // by their index in the pack, in pack order.
    std::unordered_map<std::string, QTreeWidgetItem*> dirs_;
    std::unordered_map<std::string, std::vector<int>> files_in_;
    QTreeWidgetItem* root_item_ = nullptr;

    std::string shown_folder_;
    QString folder_to_select_;
    QString file_to_select_;
    QString status_text_;

    DataMan::PackEditSession session_;
    WindowEditFront front_;
    bool initialised_ = false;
    bool finished_ = false;
};
