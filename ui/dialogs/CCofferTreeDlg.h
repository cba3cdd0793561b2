// "Browse for folder in coffer": picks a folder of the coffer from a tree built from a
// folder map ("TreeViewMap"). The root item is the user's login name and cannot be chosen.
#pragma once

#include "core/text_ids.h"
#include "core/xml_document.h"
#include "ui/shell/ui_seams.h"

#include <QDialog>

#include <string>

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
    static constexpr int ID_CHARACTERS = 19;

    // map holds a "TreeViewMap" (copied); initial_id the folder to start on (empty: the root).
    CCofferTreeDlg(xml& map, const std::string& initial_id, QWidget* parent = nullptr,
                   const UiSeams& seams = default_seams());

    // OK: a folder other than the initial one; Cancel otherwise.
    void accept() override;
    // The folder chosen with OK.
    const std::string& chosen_id() const { return chosen_; }
    QTreeWidget* tree() const { return tree_; }
    // The tree item of the folder with the id; the root item for an empty id.
    QTreeWidgetItem* item_of(const std::string& id) const;

protected:
    void changeEvent(QEvent* event) override;

private:
    void translate();
    void build();

    UiSeams seams_;  // a copy: callers may pass a temporary
    xml map_;
    std::string initial_;
    std::string chosen_;
    QTreeWidget* tree_;
    QTreeWidgetItem* root_ = nullptr;
    QPushButton* ok_;
    QPushButton* cancel_;
};
