#include "ui/dialogs/CCofferTreeDlg.h"

#include "client/catalog_views.h"
#include "client/session.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHeaderView>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <unordered_map>
#include <vector>

namespace {

constexpr int ID_ROLE = Qt::UserRole;

}  // namespace

CCofferTreeDlg::CCofferTreeDlg(xml& map, const std::string& initial_id, QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      initial_(initial_id.substr(0, ID_CHARACTERS)),
      tree_(new QTreeWidget(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    if (map_.create(nullptr, "TreeViewMap") || map_.copy_element(0, "TreeViewMap", map, 0, "TreeViewMap"))
        map_.clear();
    tree_->setObjectName(QString::number(TREE_ID));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setMinimumSize(300, 320);
    auto* buttons = ok_cancel_buttons(this, ok_, cancel_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    layout->addWidget(buttons);
    translate();
    build();
    QTreeWidgetItem* start = initial_.empty() ? nullptr : item_of(initial_);
    if (!start) {
        start = root_;
        root_->setExpanded(true);
    }
    tree_->setCurrentItem(start);
    tree_->scrollToItem(start);
    tree_->setFocus();
}

void CCofferTreeDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    tree_->setAccessibleName(qtr(TEMPLATE_ID));
    ok_->setText(qtr(TEXT_OK));
    cancel_->setText(qtr(TEXT_CANCEL));
}

void CCofferTreeDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) translate();
    QDialog::changeEvent(event);
}

void CCofferTreeDlg::build() {
    tree_->clear();
    root_ = new QTreeWidgetItem(tree_);
    root_->setText(0, shown_name(dm_text(&DataMan::get_cur_user_login_name)));
    root_->setData(0, ID_ROLE, QString());
    root_->setIcon(0, style()->standardIcon(QStyle::SP_DirHomeIcon));
    const QIcon folder_icon = style()->standardIcon(QStyle::SP_DirIcon);
    // Two passes: every folder first, then each under its parent by long id, so a folder
    // moved under one that comes later in the catalog still shows in its place.
    struct Pending {
        QTreeWidgetItem* item;
        std::string path;
    };
    std::vector<Pending> items;
    std::unordered_map<std::string, QTreeWidgetItem*> by_long_id;
    for (const DataMan::FolderMapNode& n : DataMan::folder_map_nodes(map_)) {
        auto* item = new QTreeWidgetItem();
        item->setText(0, shown_name(n.name));
        item->setData(0, ID_ROLE, to_qstring(n.id));
        item->setIcon(0, folder_icon);
        items.push_back({item, n.path});
        by_long_id.emplace(n.long_id, item);
    }
    for (const Pending& p : items) {
        QTreeWidgetItem* parent = root_;
        if (p.path != "/") {
            auto it = by_long_id.find(p.path);
            // A folder whose parent is not in the map still shows, at the top.
            if (it != by_long_id.end() && it->second != p.item) parent = it->second;
        }
        parent->addChild(p.item);
    }
    tree_->sortItems(0, Qt::AscendingOrder);
}

QTreeWidgetItem* CCofferTreeDlg::item_of(const std::string& id) const {
    if (id.empty()) return root_;
    const QString wanted = to_qstring(id);
    std::vector<QTreeWidgetItem*> pending{root_};
    while (!pending.empty()) {
        QTreeWidgetItem* item = pending.back();
        pending.pop_back();
        if (item != root_ && item->data(0, ID_ROLE).toString() == wanted) return item;
        for (int i = 0; i < item->childCount(); ++i) pending.push_back(item->child(i));
    }
    return nullptr;
}

void CCofferTreeDlg::accept() {
    QTreeWidgetItem* selected = tree_->currentItem();
    if (!selected || selected == root_) {
        seams_.messages->show(this, ROOT_REFUSED_ID, {}, MB_OK);
        return;
    }
    const std::string id = to_utf8(selected->data(0, ID_ROLE).toString());
    if (id == initial_) {
        reject();
        return;
    }
    chosen_ = id;
    QDialog::accept();
}
