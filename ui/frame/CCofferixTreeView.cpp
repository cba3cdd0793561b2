/*
 * Shows the catalog's folders as a tree under one root item and turns the tree's events into
 * client requests. refresh captures the current expansion, rebuilds every item from
 * DataMan::catalog_folders, then restores the saved expanded and selected folders; refreshing_ is
 * set meanwhile so only the final selection becomes the client's current folder and refills the
 * list view. FolderTree, private to this file, hands drags, drops and the context menu to the
 * view: payload_of classifies the drag's data, drop_query gathers the facts for the drop rules,
 * and drop acts on their outcome. Renames reach commit_rename through the name delegate.
 */
#include "ui/frame/CCofferixTreeView.h"

#include "client/catalog_views.h"
#include "client/engine_refusals.h"
#include "client/folder_requests.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/write_checks.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/ui_hooks.h"
#include "core/utf.h"
#include "ui/frame/CCofferixListView.h"
#include "ui/frame/CMainFrame.h"
#include "ui/frame/pack_exchange.h"
#include "ui/shell/CCaptionLabel.h"
#include "ui/shell/CLabelEdit.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/exchange_formats.h"
#include "ui/shell/name_delegate.h"
#include "ui/shell/standard_icons.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace {

// Texts read from the folder map are cut as the tree's buffers cut them.
constexpr int kIdCharacters = 19;
constexpr int kTextCharacters = 256;
constexpr int kLoginCharacters = 16;

// The tree control: drags, drops and the context menu go to the view.
class FolderTree : public QTreeWidget {
public:
    // Edit triggers are off, so a name editor opens only through begin_rename's editItem. Folders
    // under the pointer expand after one second of dragging.
    explicit FolderTree(CCofferixTreeView* view) : QTreeWidget(view), view_(view) {
        setHeaderHidden(true);
        setSelectionMode(QAbstractItemView::SingleSelection);
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setDragEnabled(true);
        setAcceptDrops(true);
        setDropIndicatorShown(false);
        setDragDropMode(QAbstractItemView::DragDrop);
        setUniformRowHeights(true);
        setAutoExpandDelay(1000);
        setAutoScroll(true);
        setAutoScrollMargin(20);
        setFrameShape(QFrame::NoFrame);
    }

protected:
    // The supported actions are ignored: the view builds its own drag, carrying only the mark,
    // instead of the base class's drag of item data.
    void startDrag(Qt::DropActions) override { view_->start_folder_drag(); }

    void dragEnterEvent(QDragEnterEvent* event) override {
        // Data that is none of a folder, a pack or files is refused at entry.
        if (view_->payload_of(event->mimeData(), event->source()) == DropPayload::NONE) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
    }

    void dragMoveEvent(QDragMoveEvent* event) override {
        // The base class scrolls near the edges and expands a folder held under the pointer.
        QTreeWidget::dragMoveEvent(event);
        DropPayload payload = view_->payload_of(event->mimeData(), event->source());
        QPoint pos = event->position().toPoint();
        // Worked out again on each move, since the item under the pointer and the Ctrl and Shift
        // keys can change during the drag.
        DropEffect effect = tree_drag_effect(view_->drop_query(payload, pos, event->modifiers()));
        if (effect == DropEffect::NONE) {
            event->ignore();
            return;
        }
        // Any effect other than NONE or MOVE is reported as a copy.
        event->setDropAction(effect == DropEffect::MOVE ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    }

    void dropEvent(QDropEvent* event) override {
        DropPayload payload = view_->payload_of(event->mimeData(), event->source());
        QPoint pos = event->position().toPoint();
        DropEffect effect = tree_drag_effect(view_->drop_query(payload, pos, event->modifiers()));
        // The same rules as the last move are asked again, so the drop matches the effect the
        // pointer showed.
        Qt::DropAction action = effect == DropEffect::MOVE ? Qt::MoveAction : Qt::CopyAction;
        if (effect != DropEffect::NONE &&
            view_->drop(payload, event->mimeData(), pos, event->modifiers(), action)) {
            // Files moved in were removed by the exchange, only those packed unchanged: the
            // file manager must delete nothing itself.
            event->setDropAction(payload == DropPayload::FILES ? Qt::CopyAction : action);
            event->accept();
        } else {
            event->setDropAction(Qt::IgnoreAction);
            event->ignore();
        }
        // The base class's dropEvent is not called, so auto-scroll and the dragging state are
        // ended here, for accepted and refused drops alike.
        stopAutoScroll();
        setState(QAbstractItemView::NoState);
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        // A right click on an item makes it current first, so the menu's commands act on the
        // clicked folder; on empty space the current folder stays.
        if (QTreeWidgetItem* item = itemAt(event->pos())) {
            setCurrentItem(item);
            view_->setFocus();
            setFocus();
        }
        view_->show_context_menu_at(event->globalPos());
    }

private:
    CCofferixTreeView* view_;
};

// A null item yields an empty id, which is also the root's id.
std::string item_id(const QTreeWidgetItem* item) {
    return item ? item->data(0, CCofferixTreeView::ID_ROLE).toString().toStdString() : std::string();
}

// Case-insensitive first; the exact comparison only breaks ties, so "ABC" and "abc" always come in
// the same order, by UTF-16 code units "ABC" first.
bool name_less(const QTreeWidgetItem* a, const QTreeWidgetItem* b) {
    int folded = QString::compare(a->text(0), b->text(0), Qt::CaseInsensitive);
    if (folded != 0) return folded < 0;
    return a->text(0) < b->text(0);
}

// Alphabetical order of every level, names differing only in letter case kept apart in a
// fixed order.
void sort_children(QTreeWidgetItem* parent) {
    // The children are taken out and added back sorted; the stable sort keeps names that compare
    // equal in catalog order.
    QList<QTreeWidgetItem*> children = parent->takeChildren();
    std::stable_sort(children.begin(), children.end(), name_less);
    parent->addChildren(children);
    for (QTreeWidgetItem* child : children)
        if (child->childCount() > 0) sort_children(child);
}

}  // namespace

// The caption sits above the tree, which takes all spare height, and the status line below; focus
// given to the view goes to the tree.
CCofferixTreeView::CCofferixTreeView(CMainFrame* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
    setObjectName(QString::number(FORM_ID));
    caption_ = new CCaptionLabel(this);
    caption_->setObjectName(QString::number(CAPTION_ID));
    caption_->setFixedHeight(25);
    tree_ = new FolderTree(this);
    tree_->setObjectName(QString::number(TREE_ID));
    tree_->setItemDelegate(
        new NameDelegate(tree_, kTextCharacters, [this](const QString& text) { commit_rename(text); }));
    status_ = new QLabel(this);
    status_->setObjectName(QString::number(STATUS_ID));
    status_->setFrameShape(QFrame::StyledPanel);
    status_->setFixedHeight(19);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    layout->addWidget(tree_, 1);
    layout->addWidget(status_);
    setFocusProxy(tree_);

    // Fires for every change of the current item, including those made while refresh rebuilds;
    // on_current_changed drops those.
    connect(tree_, &QTreeWidget::currentItemChanged, this,
            [this](QTreeWidgetItem* current, QTreeWidgetItem*) { on_current_changed(current); });
}

void CCofferixTreeView::initial_update() {
    // capture_state and refresh call this themselves when it has not run yet, so the state is
    // loaded before it is first read or written.
    if (state_loaded_) return;
    state_loaded_ = true;
    caption_->set_text(QStringLiteral("Cofferette"));
    // An absent or unreadable value leaves the default state: the root expanded and selected.
    state_.load();
}

// Empty id gives the root. Otherwise the whole tree is searched in pre-order and the first item
// with that id wins; null on an empty tree or when no item matches.
QTreeWidgetItem* CCofferixTreeView::item_of(const std::string& id) const {
    if (tree_->topLevelItemCount() == 0) return nullptr;
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    if (id.empty()) return root;
    QString wanted = QString::fromStdString(id);
    for (QTreeWidgetItemIterator it(root); *it; ++it)
        if ((*it)->data(0, ID_ROLE).toString() == wanted) return *it;
    return nullptr;
}

bool CCofferixTreeView::is_editing() const {
    // The name editor has the keyboard while a name is edited.
    QWidget* focus = QApplication::focusWidget();
    // Only an editor inside this tree counts, not one in the list view.
    return dynamic_cast<CLabelEdit*>(focus) != nullptr && tree_->isAncestorOf(focus);
}

std::vector<std::string> CCofferixTreeView::expanded_ids() const {
    std::vector<std::string> out;
    if (tree_->topLevelItemCount() == 0) return out;
    for (QTreeWidgetItemIterator it(tree_->topLevelItem(0)); *it; ++it) {
        // The root is left out because restore_state expands it in every case.
        if ((*it)->parent() == nullptr) continue;  // the root is always expanded
        if ((*it)->isExpanded()) out.push_back(item_id(*it));
    }
    return out;
}

void CCofferixTreeView::capture_state() {
    if (!state_loaded_) initial_update();
    // The selected folder is taken from the client's current folder, not from the tree's current
    // item.
    state_.set(expanded_ids(), dm_text(&DataMan::get_cur_dir_id));
}

void CCofferixTreeView::save_state() {
    // Before the state is loaded nothing is written, so defaults never replace the stored value.
    // With an empty tree the last captured state is written unchanged; the result of the write is
    // not checked.
    if (!state_loaded_) return;
    if (tree_->topLevelItemCount() > 0) capture_state();
    (void)state_.save();
}

void CCofferixTreeView::build() {
    // The expansion is captured before clear, so a rebuild keeps the folders that were open.
    if (tree_->topLevelItemCount() > 0) capture_state();
    std::vector<DataMan::FolderMapNode> folders;
    (void)DataMan::catalog_folders(folders);
    tree_->clear();

    // The root's long id "/" is the path of top-level folders; its empty id is what item_of
    // returns for an empty id, and its parent is left null.
    auto* root = new QTreeWidgetItem(tree_);
    root->setText(0, shown_name(utf8_cut(dm_text(&DataMan::get_cur_user_login_name), kLoginCharacters)));
    root->setData(0, ID_ROLE, QString());
    root->setData(0, LONG_ID_ROLE, QStringLiteral("/"));
    root->setData(0, PARENT_ROLE, QVariant());
    root->setIcon(0, standard_icon(QStyle::SP_DirHomeIcon, style()));

    // Two passes: every item first, then each under its parent by long id, so a folder
    // that was moved under a folder later in the catalog still finds its place.
    struct Pending {
        QTreeWidgetItem* item;
        std::string path;
    };
    std::vector<Pending> items;
    std::unordered_map<std::string, QTreeWidgetItem*> by_long_id;
    const QIcon folder_icon = standard_icon(QStyle::SP_DirIcon, style());
    for (const DataMan::FolderMapNode& n : folders) {
        // Cut to the same lengths as the rest of the tree's texts, so matching by long id works on
        // the cut values.
        std::string id = utf8_cut(n.id, kIdCharacters);
        std::string path = utf8_cut(n.path, kTextCharacters);
        std::string long_id = utf8_cut(n.long_id, kTextCharacters);
        auto* item = new QTreeWidgetItem();
        item->setText(0, shown_name(utf8_cut(n.name, kTextCharacters)));
        item->setData(0, ID_ROLE, QString::fromStdString(id));
        item->setData(0, LONG_ID_ROLE, QString::fromStdString(long_id));
        // Folders are editable, the root is not.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setIcon(0, folder_icon);
        items.push_back({item, path});
        // emplace keeps the first item for a long id seen twice.
        by_long_id.emplace(long_id, item);
    }
    for (const Pending& p : items) {
        QTreeWidgetItem* parent = root;
        // Path "/" means directly under the root. The self check keeps a folder whose path equals
        // its own long id from becoming its own child: it goes under the root.
        if (p.path != "/") {
            auto it = by_long_id.find(p.path);
            // A folder whose parent is not in the catalog still shows, under the root.
            if (it != by_long_id.end() && it->second != p.item) parent = it->second;
        }
        parent->addChild(p.item);
        // Top-level folders get the root's empty id as parent id; drop_query reads this for the
        // dragged folder.
        p.item->setData(0, PARENT_ROLE, parent->data(0, ID_ROLE));
    }
    sort_children(root);
}

void CCofferixTreeView::restore_state() {
    if (tree_->topLevelItemCount() == 0) return;
    QTreeWidgetItem* root = tree_->topLevelItem(0);
    root->setExpanded(true);
    // Saved ids with no item now are skipped; the root is already expanded.
    for (const std::string& id : state_.expanded_ids())
        if (QTreeWidgetItem* item = item_of(id); item && item != root) item->setExpanded(true);
    QTreeWidgetItem* selected = item_of(state_.selected_id());
    // A saved selection that no longer exists falls back to the root.
    if (!selected) selected = root;
    tree_->setCurrentItem(selected);
    tree_->scrollToItem(selected);
}

void CCofferixTreeView::refresh() {
    if (!state_loaded_) initial_update();
    // The current item changes many times while the items are rebuilt; only the final
    // one becomes the client's current folder.
    refreshing_ = true;
    build();
    restore_state();
    refreshing_ = false;
    // Called once by hand because every change during the rebuild was ignored; this makes the
    // restored selection the client's current folder.
    on_current_changed(tree_->currentItem());
    update_status();
}

bool CCofferixTreeView::select_folder(const std::string& id) {
    // setCurrentItem signals only when the item differs from the current one, so selecting the
    // current folder again does not refill the list.
    QTreeWidgetItem* item = item_of(id);
    if (!item) return false;
    tree_->setCurrentItem(item);
    tree_->scrollToItem(item);
    return true;
}

void CCofferixTreeView::on_current_changed(QTreeWidgetItem* current) {
    if (refreshing_ || !current) return;
    std::string id = item_id(current);
    // The folder is opened only when selecting it succeeds, but the list and the commands are
    // refreshed in either case.
    DataMan::close_cur_dir();
    if (DataMan::select_cur_dir(dm_id(id)) == 0) (void)DataMan::open_cur_dir();
    if (CCofferixListView* list = frame_ ? frame_->list_view() : nullptr) list->refresh();
    if (frame_) frame_->update_commands();
}

void CCofferixTreeView::update_status() {
    int count = 0;
    double megabytes = 0;
    int percent = -1;
    // A nonzero answer means no statistics; the status keeps its previous text.
    if (DataMan::get_catalog_statistics(count, megabytes, percent)) return;
    std::string text = " " + tr_format_args(TEXT_PACK_STATISTICS, {count, megabytes});
    // percent starts at -1, so the share is added only when the call set it. Example: percent 40
    // appends " (40%)".
    if (percent >= 0) text += format_text(" (%d%%)", std::initializer_list<FormatArg>{percent});
    status_->setText(to_qstring(text));
    // A narrow pane cuts the text; the whole of it shows as a tip.
    status_->setToolTip(to_qstring(text));
}

void CCofferixTreeView::new_directory() {
    std::string new_id;
    // A nonzero answer means no folder was made and nothing is selected or edited.
    if (DataMan::new_directory(std::string(::tr(TEXT_NEW_DIRECTORY)), new_id)) return;
    // The answer has rebuilt the tree by now.
    if (!select_folder(to_utf8_any(new_id))) return;
    begin_rename();
}

void CCofferixTreeView::begin_rename() {
    QTreeWidgetItem* item = tree_->currentItem();
    // No current item, or the root: no editor opens.
    if (!item || !item->parent()) return;
    tree_->setFocus();
    tree_->editItem(item, 0);
}

void CCofferixTreeView::commit_rename(const QString& text) {
    // An empty name is ignored and the stored title stays.
    if (text.isEmpty()) return;
    // The editor starts from the shown title: left as it was, the stored title stays.
    const std::string title = dm_text(&DataMan::get_cur_dir_title);
    // Compared with both the stored title and its shown form, each cut to the editor's limit,
    // since the editor opened on the shown text.
    if (text == to_qstring(title).left(kTextCharacters) || text == shown_name(title).left(kTextCharacters))
        return;
    // The name is cut to the same limit; focus returns to the tree only when the rename succeeds.
    if (DataMan::rename_directory(text.left(kTextCharacters).toStdString()) == 0) tree_->setFocus();
}

void CCofferixTreeView::show_context_menu_at(const QPoint& global_pos) {
    if (frame_)
        frame_->popup_menu(
            {cmd::NEW_DIRECTORY, 0, cmd::CUT, cmd::PASTE, 0, cmd::DELETE, cmd::RENAME, 0, cmd::PROPERTIES},
            global_pos);
}

// Order matters: a drag started in this tree counts as a folder only while start_folder_drag's
// drag runs; a drag from the list view or a widget inside it counts as a pack. Data carrying the
// private type from any other source is never taken as files.
DropPayload CCofferixTreeView::payload_of(const QMimeData* data, QObject* source) const {
    if (!data) return DropPayload::NONE;
    // Ours only when it carries this run's token and comes from one of our views.
    const bool own = exchange::is_own(data);
    const bool ours = exchange::has_private(data);
    if (own && source == tree_ && !dragged_folder_id_.empty()) return DropPayload::FOLDER;
    CCofferixListView* list = frame_ ? frame_->list_view() : nullptr;
    if (own && list && source && (source == list || list->isAncestorOf(qobject_cast<QWidget*>(source))))
        return DropPayload::PACK;
    // The private type from anywhere else is not trusted; plain files go to the exchange.
    PackExchange* exchange = frame_ ? frame_->exchange() : nullptr;
    if (!ours && exchange && exchange->holds_files(data)) return DropPayload::FILES;
    return DropPayload::NONE;
}

TreeDropQuery CCofferixTreeView::drop_query(DropPayload payload, const QPoint& pos,
                                            Qt::KeyboardModifiers keys) const {
    TreeDropQuery q;
    q.payload = payload;
    QTreeWidgetItem* item = tree_->itemAt(pos);
    q.on_item = item != nullptr;
    if (item) {
        q.target_id = item_id(item);
        q.target_long_id = item->data(0, LONG_ID_ROLE).toString().toStdString();
    }
    q.dragged_folder_id = dragged_folder_id_;
    // The dragged folder's parent comes from its item's parent role, empty for a top-level folder.
    if (QTreeWidgetItem* dragged = dragged_folder_id_.empty() ? nullptr : item_of(dragged_folder_id_))
        q.dragged_parent_id = dragged->data(0, PARENT_ROLE).toString().toStdString();
    q.current_folder_id = dm_text(&DataMan::get_cur_dir_id);
    // The modifier keys go to the rules, which choose between moving and copying.
    q.ctrl = keys & Qt::ControlModifier;
    q.shift = keys & Qt::ShiftModifier;
    return q;
}

bool CCofferixTreeView::drop(DropPayload payload, const QMimeData* data, const QPoint& pos,
                             Qt::KeyboardModifiers keys, Qt::DropAction action) {
    TreeDropQuery q = drop_query(payload, pos, keys);
    // Writable only over an item the user may write; empty space is never writable.
    bool writable = q.on_item && DataMan::may_write_folder(q.target_id);
    switch (tree_drop_outcome(q, writable)) {
        case DropOutcome::REFUSE:
            return false;
        case DropOutcome::NO_RIGHT:
            frame_->seams().messages->show(this, DataMan::REFUSED_NO_RIGHT, {}, MB_OK | MB_ICONERROR);
            return false;
        case DropOutcome::MOVE_FOLDER:
            return DataMan::move_directory(dm_id(q.dragged_folder_id), dm_id(q.target_id)) == 0;
        case DropOutcome::MOVE_PACK:
            // A nonzero answer from the move fails the drop and the exchange is not told.
            if (DataMan::move_pack(dm_id(q.target_id))) return false;
            if (PackExchange* exchange = frame_->exchange()) exchange->pack_moved_by_drop(data);
            return true;
        case DropOutcome::COPY_PACK:
            return DataMan::copy_pack(dm_id(q.target_id)) == 0;
        case DropOutcome::DROP_FILES:
            // Files dropped while no exchange exists are refused.
            if (PackExchange* exchange = frame_->exchange())
                return exchange->drop_files(*frame_, data, q.target_id, action);
            return false;
    }
    return false;
}

void CCofferixTreeView::start_folder_drag() {
    // Drags the current item, which FolderTree's context menu and selection keep in step with the
    // pointer.
    QTreeWidgetItem* item = tree_->currentItem();
    // The root cannot be dragged, nor a folder the user may not write.
    if (!item || !item->parent()) return;
    std::string id = item_id(item);
    if (!DataMan::may_write_folder(id)) return;
    // exec blocks until the drag ends, so this id is set for exactly the drag's length: payload_of
    // and drop_query see it only for this drag, and it is cleared afterward even when the drop is
    // refused.
    dragged_folder_id_ = id;
    auto* data = new QMimeData;
    // Only the mark is carried; the folder itself is known through dragged_folder_id_, not through
    // the data.
    exchange::mark_own(data);
    auto* drag = new QDrag(tree_);
    drag->setMimeData(data);
    drag->exec(Qt::MoveAction);
    dragged_folder_id_.clear();
}
