#include "ui/dialogs/CCofferTreeDlg.h"

#include "client/catalog_views.h"
#include "client/folder_requests.h"
#include "client/session.h"
#include "client/write_checks.h"
#include "core/ui_hooks.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/name_delegate.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QHBoxLayout>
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

CCofferTreeDlg::CCofferTreeDlg(const std::vector<DataMan::FolderMapNode>& folders,
                               const std::string& initial_id, QWidget* parent, const UiSeams& seams)
    : QDialog(parent),
      seams_(seams),
      folders_(folders),
      initial_(initial_id.substr(0, ID_CHARACTERS)),
      tree_(new QTreeWidget(this)),
      new_folder_(new QPushButton(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    tree_->setObjectName(QString::number(TREE_ID));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(true);
    tree_->setSelectionMode(QAbstractItemView::SingleSelection);
    tree_->setMinimumSize(300, 320);
    // Only the folder being named is editable; the name goes to the engine once typed.
    tree_->setItemDelegate(
        new NameDelegate(tree_, TITLE_CHARACTERS, [this](const QString& title) { make_folder(title); }));
    connect(
        tree_->itemDelegate(), &QAbstractItemDelegate::closeEditor, this, [this] { drop_unnamed_folder(); },
        Qt::QueuedConnection);
    new_folder_->setObjectName(QString::number(NEW_FOLDER_ID));
    new_folder_->setAutoDefault(false);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tree_, 1);
    auto* button_row = new QHBoxLayout;
    button_row->addWidget(new_folder_);
    button_row->addStretch(1);
    button_row->addWidget(ok_cancel_buttons(this, ok_, cancel_));
    layout->addLayout(button_row);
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
    connect(tree_, &QTreeWidget::currentItemChanged, this, [this] { update_buttons(); });
    connect(new_folder_, &QPushButton::clicked, this, [this] { new_folder(); });
    update_buttons();
}

void CCofferTreeDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    tree_->setAccessibleName(qtr(TEMPLATE_ID));
    new_folder_->setText(qtr(NEW_FOLDER_ID));
    new_folder_->setAccessibleName(qtr(NEW_FOLDER_ID));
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
    for (const DataMan::FolderMapNode& n : folders_) {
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

std::string CCofferTreeDlg::id_of(const QTreeWidgetItem* item) const {
    return item ? to_utf8(item->data(0, ID_ROLE).toString()) : std::string();
}

// New folder asks the same rule as the main window's: may the user write the folder (the
// engine checks again). While a name is typed, Return belongs to the editor, not to OK.
void CCofferTreeDlg::update_buttons() {
    QTreeWidgetItem* selected = tree_->currentItem();
    new_folder_->setEnabled(!pending_ && selected && DataMan::may_write_folder(id_of(selected)));
    ok_->setEnabled(!pending_);
}

void CCofferTreeDlg::new_folder() {
    QTreeWidgetItem* parent = tree_->currentItem();
    if (pending_ || !parent || !DataMan::may_write_folder(id_of(parent))) return;
    pending_ = new QTreeWidgetItem(parent);
    pending_->setText(0, qtr(TEXT_NEW_DIRECTORY));
    pending_->setIcon(0, style()->standardIcon(QStyle::SP_DirIcon));
    pending_->setFlags(pending_->flags() | Qt::ItemIsEditable);
    parent->setExpanded(true);
    tree_->setCurrentItem(pending_);
    update_buttons();
    tree_->setFocus();
    tree_->editItem(pending_, 0);
}

// The editor closed without a name (Escape, or a click elsewhere): nothing was made.
void CCofferTreeDlg::drop_unnamed_folder() {
    if (!pending_) return;
    QTreeWidgetItem* parent = pending_->parent();
    delete pending_;
    pending_ = nullptr;
    if (parent) tree_->setCurrentItem(parent);
    update_buttons();
}

// The name arrives after the editor closed. A click on Cancel also closes it with the text
// as it stood: a dialog already closing makes nothing.
void CCofferTreeDlg::make_folder(const QString& title) {
    if (!pending_) return;
    const std::string parent_id = id_of(pending_->parent());
    drop_unnamed_folder();
    if (!isVisible() || title.trimmed().isEmpty()) return;
    std::string long_id = "/";
    for (const DataMan::FolderMapNode& n : folders_)
        if (!parent_id.empty() && n.id == parent_id) long_id = n.long_id;
    std::string new_id;
    // A refusal has been shown by the request; the tree stays as it was.
    if (DataMan::new_directory(to_utf8(title.left(TITLE_CHARACTERS)), new_id, long_id)) return;
    // The new folder joins this dialog's folders (the caller's may leave folders out).
    std::vector<DataMan::FolderMapNode> catalog;
    if (DataMan::catalog_folders(catalog) == 0)
        for (DataMan::FolderMapNode& n : catalog)
            if (n.id == new_id) folders_.push_back(std::move(n));
    build();
    QTreeWidgetItem* made = item_of(new_id);
    if (!made) made = root_;
    for (QTreeWidgetItem* up = made->parent(); up; up = up->parent()) up->setExpanded(true);
    tree_->setCurrentItem(made);
    tree_->scrollToItem(made);
    tree_->setFocus();
    update_buttons();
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
    if (pending_) return;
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
