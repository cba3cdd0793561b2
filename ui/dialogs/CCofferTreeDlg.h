// "Browse for folder in coffer": picks a folder of the coffer from a tree built from the
// folders it is given. The root item is the user's login name and cannot be chosen.
// New folder makes a folder in the selected one, where the user may write, through the
// engine as the main window does; its name is typed in place before anything is sent.
#pragma once

#include "client/catalog_views.h"
#include "core/text_ids.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>

#include <string>
#include <vector>

class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

class CCofferTreeDlg : public QDialog {
public:
    // Ids given as numbers name controls that show no text of their own, so the text table has no
    // row for them.
    static constexpr int TEMPLATE_ID = TEXT_COFFER_TREE_DLG_TITLE;
    static constexpr int TREE_ID = 28071;
    static constexpr int ROOT_REFUSED_ID = TEXT_COFFER_TREE_DLG_ROOT_REFUSED;
    // The main window's words for the same act.
    static constexpr int NEW_FOLDER_ID = TEXT_NEW_DIRECTORY;
    // A folder title is at most this long, as in the main window.
    static constexpr int TITLE_CHARACTERS = 256;
    static constexpr int ID_CHARACTERS = 19;

    // folders: those offered (copied), in catalog order; initial_id the folder to start on
    // (empty: the root).
    CCofferTreeDlg(const std::vector<DataMan::FolderMapNode>& folders, const std::string& initial_id,
                   QWidget* parent = nullptr, const UiSeams& seams = default_seams());

    // OK: a folder other than the initial one; Cancel otherwise.
    void accept() override;
    // The folder chosen with OK.
    const std::string& chosen_id() const { return chosen_; }
    QTreeWidget* tree() const { return tree_; }
    // The tree item of the folder with the id; the root item for an empty id.
    QTreeWidgetItem* item_of(const std::string& id) const;
    QPushButton* new_folder_button() const { return new_folder_; }
    // The item of the folder being named, while its editor is open.
    QTreeWidgetItem* unnamed_folder() const { return pending_; }

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void build();
    void update_buttons();
    void new_folder();
    void make_folder(const QString& title);
    void drop_unnamed_folder();
    std::string id_of(const QTreeWidgetItem* item) const;

    UiSeams seams_;  // a copy: callers may pass a temporary
    std::vector<DataMan::FolderMapNode> folders_;
    std::string initial_;
    std::string chosen_;
    QTreeWidget* tree_;
    QTreeWidgetItem* root_ = nullptr;
    QTreeWidgetItem* pending_ = nullptr;
    QPushButton* new_folder_;
    QPushButton* ok_;
    QPushButton* cancel_;
};
