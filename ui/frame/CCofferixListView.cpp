/*
 * Shows the packs of the current catalog folder as a sortable four-column list and ties the list's
 * selection to the client's current pack. fill builds rows from the catalog, sorts them stably by
 * sort_by_ and sort_down_, and adds items that carry the catalog index and a cut pack id. Changing
 * the selection closes the current pack and opens the selected one. state_ keeps the sort and the
 * selected pack id and is loaded once in initial_update, which refresh runs first if needed. Drags
 * and drops go through the frame's PackExchange, and renames go from the name delegate to
 * commit_rename.
 */
#include "ui/frame/CCofferixListView.h"

#include "client/catalog_items.h"
#include "client/catalog_views.h"
#include "client/object_cache.h"
#include "client/pack_descriptions.h"
#include "client/pack_requests.h"
#include "client/selections.h"
#include "client/session.h"
#include "client/write_checks.h"
#include "core/strings.h"
#include "core/text_ids.h"
#include "core/time_format.h"
#include "core/translation.h"
#include "core/utf.h"
#include "ui/frame/CMainFrame.h"
#include "ui/frame/pack_exchange.h"
#include "ui/shell/CCaptionLabel.h"
#include "ui/shell/CLabelEdit.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/damaged_pack_notice.h"
#include "ui/shell/dataman_text.h"
#include "ui/shell/drop_rules.h"
#include "ui/shell/exchange_formats.h"
#include "ui/shell/name_delegate.h"
#include "ui/shell/standard_icons.h"

#include <QApplication>
#include <QContextMenuEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QMimeData>
#include <QVBoxLayout>

#include <algorithm>
#include <unordered_map>

namespace {

// Cap, in characters, on titles shown in rows, on the rename editor's text and on the caption.
constexpr int kTextCharacters = 256;
// Ids are cut as the client's slots cut them, so a row's id compares with a selected one.
constexpr std::size_t kIdBytes = 19;

// One header column: its text id, its starting width in pixels and its alignment.
struct Column {
    int text_id;
    int width;
    Qt::Alignment alignment;
};
// The positions here are the column numbers that compare_rows sorts by: 0 title, 1 creation date,
// 2 size, 3 owner.
constexpr Column kColumns[CCofferixListView::COLUMN_COUNT] = {
    {TEXT_COLUMN_NAME, 200, Qt::AlignLeft},
    {TEXT_COLUMN_DATE, 100, Qt::AlignLeft},
    {TEXT_COLUMN_SIZE, 85, Qt::AlignRight},
    {TEXT_COLUMN_OWNER, 150, Qt::AlignLeft},
};

// One listed pack and its sort keys.
struct Row {
    // The catalog index: it goes to INDEX_ROLE and on to select_cur_pack when the row is selected.
    int index;
    std::string id;
    std::string title;
    std::string created_on;
    uint64_t size;
    std::string created_by;
    DataMan::PackSubtype subtype;
    QString damaged;  // the message that names a pack whose description does not read
};

// Text keys compare with ASCII letter case folded, as the catalog's own sorting does.
int folded_compare(const std::string& a, const std::string& b) {
    // Only ASCII A to Z are folded, and bytes compare as unsigned, so UTF-8 lead bytes sort after
    // every ASCII letter. When one key is a prefix of the other, the shorter comes first: "abc"
    // against "ABCd" gives -1.
    size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        unsigned char x = static_cast<unsigned char>(a[i]);
        unsigned char y = static_cast<unsigned char>(b[i]);
        if (x >= 'A' && x <= 'Z') x = static_cast<unsigned char>(x - 'A' + 'a');
        if (y >= 'A' && y <= 'Z') y = static_cast<unsigned char>(y - 'A' + 'a');
        if (x != y) return x < y ? -1 : 1;
    }
    return a.size() == b.size() ? 0 : (a.size() < b.size() ? -1 : 1);
}

int compare_rows(const Row& a, const Row& b, int column) {
    switch (column) {
        case 1:
            // Creation times are compared as stored text, not as parsed time values.
            return folded_compare(a.created_on, b.created_on);
        case 2:
            return a.size == b.size ? 0 : (a.size < b.size ? -1 : 1);
        case 3:
            return folded_compare(a.created_by, b.created_by);
        // Column 0, and any number outside 1 to 3, sorts by title.
        default:
            return folded_compare(a.title, b.title);
    }
}

QIcon row_icon(const QStyle* style, DataMan::PackSubtype subtype) {
    switch (subtype) {
        case DataMan::PackSubtype::password_file:
            return standard_icon(QStyle::SP_MessageBoxInformation, style);
        case DataMan::PackSubtype::file:
            return standard_icon(QStyle::SP_FileIcon, style);
        case DataMan::PackSubtype::several_files:
            // several_files shares the drive icon that the code after the switch returns.
            break;
    }
    return standard_icon(QStyle::SP_DriveHDIcon, style);
}

// The pack list's view widget: it sends drags, decides and runs drops, and opens the frame's
// context menu. The view and frame pointers are not owned, and frame may be null, which turns
// these actions off.
class PackListCtrl : public CSelKeepListCtrl {
public:
    PackListCtrl(CCofferixListView* view, CMainFrame* frame)
        : CSelKeepListCtrl(view), view_(view), frame_(frame) {
        setDragEnabled(true);
        setAcceptDrops(true);
        // A drop goes into the folder shown (get_cur_dir_id in dropEvent), not onto the row under
        // the pointer, so no row is marked.
        setDropIndicatorShown(false);
        setDragDropMode(QAbstractItemView::DragDrop);
        // Editing starts only through begin_rename's editItem, never through clicks or keys.
        setEditTriggers(QAbstractItemView::NoEditTriggers);
        setFrameShape(QFrame::NoFrame);
    }

protected:
    void startDrag(Qt::DropActions) override {
        // Only a row, and only a pack the user may write, leaves by drag.
        if (!currentItem() || !DataMan::may_write_cur_pack()) return;
        if (PackExchange* exchange = frame_ ? frame_->exchange() : nullptr)
            exchange->drag_pack(*frame_, this);
    }

    // The program's own private format gives no payload, so a pack dragged from this list cannot
    // be dropped back here; only outside files count. The effect then depends on whether the shown
    // folder may be written and on whether Shift is held.
    DropEffect effect_for(const QMimeData* data, Qt::KeyboardModifiers keys) const {
        PackExchange* exchange = frame_ ? frame_->exchange() : nullptr;
        bool ours = exchange::has_private(data);
        DropPayload payload =
            !ours && exchange && exchange->holds_files(data) ? DropPayload::FILES : DropPayload::NONE;
        return list_drag_effect(payload, DataMan::may_write_folder(), keys & Qt::ShiftModifier);
    }

    void dragEnterEvent(QDragEnterEvent* event) override {
        if (effect_for(event->mimeData(), event->modifiers()) == DropEffect::NONE) {
            event->ignore();
            return;
        }
        event->acceptProposedAction();
    }

    void dragMoveEvent(QDragMoveEvent* event) override {
        DropEffect effect = effect_for(event->mimeData(), event->modifiers());
        if (effect == DropEffect::NONE) {
            event->ignore();
            return;
        }
        // The action shown during the drag follows the effect: a move effect shows a move, and
        // every other effect shows a copy.
        event->setDropAction(effect == DropEffect::MOVE ? Qt::MoveAction : Qt::CopyAction);
        event->accept();
    }

    void dropEvent(QDropEvent* event) override {
        DropEffect effect = effect_for(event->mimeData(), event->modifiers());
        Qt::DropAction action = effect == DropEffect::MOVE ? Qt::MoveAction : Qt::CopyAction;
        PackExchange* exchange = frame_ ? frame_->exchange() : nullptr;
        if (effect != DropEffect::NONE && exchange &&
            exchange->drop_files(*frame_, event->mimeData(), dm_text(&DataMan::get_cur_dir_id), action)) {
            // A move's originals were removed here, only those packed unchanged: the file
            // manager must delete nothing itself.
            event->setDropAction(Qt::CopyAction);
            event->accept();
        } else {
            event->ignore();
        }
    }

    void contextMenuEvent(QContextMenuEvent* event) override {
        if (frame_)
            frame_->popup_menu(
                {cmd::NEW_PACK, cmd::NEW_FILE, cmd::NEW_PASSWORD_FILE, 0, cmd::EXPORT, cmd::PACK_OPEN, 0,
                 cmd::CUT, cmd::COPY, cmd::PASTE, 0, cmd::DELETE, cmd::RENAME, 0, cmd::PROPERTIES},
                event->globalPos());
    }

private:
    CCofferixListView* view_;
    CMainFrame* frame_;
};

}  // namespace

// The widgets' object names are the numeric form ids. Column 0's delegate caps its editor at
// kTextCharacters and hands the committed text to commit_rename.
CCofferixListView::CCofferixListView(CMainFrame* frame, QWidget* parent) : QWidget(parent), frame_(frame) {
    setObjectName(QString::number(FORM_ID));
    caption_ = new CCaptionLabel(this);
    caption_->setObjectName(QString::number(CAPTION_ID));
    caption_->setFixedHeight(25);
    list_ = new PackListCtrl(this, frame);
    list_->setObjectName(QString::number(LIST_ID));
    list_->setItemDelegateForColumn(
        0, new NameDelegate(list_, kTextCharacters, [this](const QString& text) { commit_rename(text); }));
    list_->setAllColumnsShowFocus(true);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(caption_);
    layout->addWidget(list_, 1);
    // Focus given to the view passes to the list.
    setFocusProxy(list_);

    connect(list_, &QTreeWidget::itemSelectionChanged, this, [this] { on_selection_changed(); });
    // A double-click on a row runs the frame's PACK_OPEN command; a double-click on empty space
    // does nothing.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this](QTreeWidgetItem* item, int) {
        if (item && frame_) frame_->run_command(cmd::PACK_OPEN);
    });
    connect(list_->header(), &QHeaderView::sectionClicked, this,
            [this](int column) { sort_by_column(column); });
}

void CCofferixListView::initial_update() {
    // Runs once: later calls return, so the columns are set up only once and the sort is read from
    // state_ only once.
    if (state_loaded_) return;
    state_loaded_ = true;
    list_->setColumnCount(COLUMN_COUNT);
    QHeaderView* header = list_->header();
    header->setSectionsClickable(true);
    header->setSortIndicatorShown(true);
    // The last column takes what the window has to spare, as far as its right edge.
    header->setStretchLastSection(true);
    for (int i = 0; i < COLUMN_COUNT; ++i) list_->setColumnWidth(i, kColumns[i].width);
    translate_columns();
    state_.load();
    sort_by_ = state_.sort_by();
    sort_down_ = state_.sort_down();
    caption_->set_text(QString());
}

void CCofferixListView::translate_columns() {
    QTreeWidgetItem* header = list_->headerItem();
    for (int i = 0; i < COLUMN_COUNT; ++i) {
        header->setText(i, qtr(kColumns[i].text_id));
        header->setTextAlignment(i, kColumns[i].alignment | Qt::AlignVCenter);
    }
}

bool CCofferixListView::is_editing() const {
    // The name editor has the keyboard while a name is edited.
    QWidget* focus = QApplication::focusWidget();
    return dynamic_cast<CLabelEdit*>(focus) != nullptr && list_->isAncestorOf(focus);
}

void CCofferixListView::show_sort_mark() {
    // sort_down_ true shows the ascending indicator, matching fill, which sorts by ascending keys
    // when sort_down_ is set.
    list_->header()->setSortIndicator(sort_by_, sort_down_ ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void CCofferixListView::fill() {
    // filling_ makes on_selection_changed ignore the selection signals that clear and
    // addTopLevelItems raise, so rebuilding the list neither closes nor opens a pack.
    filling_ = true;
    list_->clear();
    std::unordered_map<std::string, std::string> owners;
    for (const DataMan::CofferUser& u : DataMan::coffer_users()) {
        // user_name is preferred and name is the fallback. A user with login "a1" and user_name
        // "Admin" is shown as "a1 (Admin)". Users without a login or a name get no entry, and
        // their rows' Owner cell stays empty.
        const std::string& name = u.user_name.empty() ? u.name : u.user_name;
        if (!u.login_name.empty() && !name.empty()) owners.emplace(u.id, u.login_name + " (" + name + ")");
    }

    // The missing sort settings are written with their defaults the first time.
    state_.add_missing_sort();

    std::vector<Row> rows;
    std::string folder = dm_text(&DataMan::get_cur_dir_long_id);
    // An empty folder id stands for the catalog root.
    if (folder.empty()) folder = "/";
    // Only the shown folder's packs become rows; folders are never rows.
    for (const DataMan::CatalogItem& p : DataMan::catalog_packs_in(folder))
        rows.push_back({p.index, p.id.substr(0, kIdBytes), p.title, p.created_on, p.size, p.created_by,
                        p.subtype, p.damaged ? damaged_pack_text(p) : QString()});
    // Stable in both directions: equal keys keep the catalog's order.
    const int column = sort_by_;
    // sort_down_ true orders by ascending keys and false by descending keys. stable_sort keeps
    // equal keys in the catalog's order either way.
    if (sort_down_)
        std::stable_sort(rows.begin(), rows.end(),
                         [column](const Row& a, const Row& b) { return compare_rows(a, b, column) < 0; });
    else
        std::stable_sort(rows.begin(), rows.end(),
                         [column](const Row& a, const Row& b) { return compare_rows(a, b, column) > 0; });
    show_sort_mark();

    QList<QTreeWidgetItem*> items;
    items.reserve(static_cast<qsizetype>(rows.size()));
    // Rows index this array by static_cast<int>(subtype), so its order has to follow the enum's
    // values.
    const QIcon icons[3] = {row_icon(style(), DataMan::PackSubtype::several_files),
                            row_icon(style(), DataMan::PackSubtype::file),
                            row_icon(style(), DataMan::PackSubtype::password_file)};
    const QIcon damaged_icon = standard_icon(QStyle::SP_MessageBoxWarning, style());
    for (const Row& r : rows) {
        auto* item = new QTreeWidgetItem();
        const QString title = shown_name(utf8_cut(r.title, kTextCharacters));
        item->setData(0, INDEX_ROLE, r.index);
        item->setData(0, PACK_ID_ROLE, QByteArray::fromStdString(r.id));
        if (r.damaged.isEmpty()) {
            item->setText(0, title);
            item->setIcon(0, icons[static_cast<int>(r.subtype)]);
        } else {
            // Marked in words, not by the icon alone, and the reason in its tip.
            item->setText(0, damaged_pack_row_name(title));
            item->setIcon(0, damaged_icon);
            item->setToolTip(0, r.damaged);
        }
        // The editable flag is needed for editItem to open an editor, even though the edit
        // triggers are off.
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        Timestamp created = time_parse(r.created_on);
        // A creation text that does not parse to a set time leaves the Date cell empty; a set time
        // is shown in local time.
        if (time_is_set(created)) {
            time_to_local(created);
            item->setText(1, to_qstring(time_format(created, "date shorttime")));
        }
        // The size goes through format_number as a decimal string, so the display is grouped while
        // the sort still uses the raw number in Row.
        item->setText(2, to_qstring(format_number(std::to_string(r.size).c_str())));
        item->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
        auto owner = owners.find(r.created_by);
        if (owner != owners.end()) item->setText(3, shown_name(owner->second));
        items.push_back(item);
    }
    list_->addTopLevelItems(items);
    // Laid out now, not when the view next paints: screen readers are handed the rows of
    // the layout, and until then got none (and a warning for each cell they asked for).
    list_->doItemsLayout();
    filling_ = false;
}

void CCofferixListView::refresh() {
    // A refresh before initial_update runs it first, so fill always starts with loaded columns and
    // sort settings.
    if (!state_loaded_) initial_update();
    fill();
    restore_selection();
    caption_->set_text(shown_name(dm_text(&DataMan::get_cur_dir_title)).left(kTextCharacters));
}

void CCofferixListView::restore_selection() {
    // The list takes the focus unless the user is moving through the folder tree.
    QWidget* focus = QApplication::focusWidget();
    bool tree_has_focus = frame_ && focus && frame_->in_tree(focus);
    if (!tree_has_focus && isVisible()) list_->setFocus();
    // With no rows there is nothing to select, so the current pack is closed instead of staying
    // open from another folder.
    if (list_->topLevelItemCount() == 0) {
        DataMan::close_cur_pack();
        return;
    }
    std::string id = state_.selected_pack_id();
    // A stored id missing from this folder makes select_pack clear the selection and close the
    // pack.
    if (!id.empty()) (void)select_pack(id);
}

bool CCofferixListView::select_pack(const std::string& id) {
    if (id.empty()) {
        // Clearing raises a selection change, and on_selection_changed closes the current pack in
        // answer.
        list_->clearSelection();
        return true;
    }
    const QByteArray wanted = QByteArray::fromStdString(id);
    for (int row = 0; row < list_->topLevelItemCount(); ++row) {
        QTreeWidgetItem* item = list_->topLevelItem(row);
        if (item->data(0, PACK_ID_ROLE).toByteArray() != wanted) continue;
        // Setting the current and selected item raises itemSelectionChanged, and
        // on_selection_changed opens the pack. The id compared here was cut to kIdBytes, like the
        // ids stored in state_.
        list_->setCurrentItem(item);
        item->setSelected(true);
        list_->scrollToItem(item);
        return true;
    }
    // No row stays selected either: a later select of that row must open its pack again.
    list_->clearSelection();
    DataMan::close_cur_pack();
    return false;
}

void CCofferixListView::on_selection_changed() {
    if (filling_) return;
    QList<QTreeWidgetItem*> selected = list_->selectedItems();
    if (selected.isEmpty()) {
        DataMan::close_cur_pack();
    } else {
        // The current pack is closed before every select, even when the same row is picked again.
        // Only when both select and open return 0 is the pack's id remembered.
        DataMan::close_cur_pack();
        if (DataMan::select_cur_pack(selected.front()->data(0, INDEX_ROLE).toInt()) == 0 &&
            DataMan::open_cur_pack() == 0)
            remember_selected();
    }
    // Command states depend on whether a pack is open, so they are updated after every change.
    if (frame_) frame_->update_commands();
}

void CCofferixListView::remember_selected() {
    if (!DataMan::is_cur_pack_open()) return;
    state_.set_selected_pack_id(dm_text(&DataMan::get_cur_pack_id));
}

void CCofferixListView::sort_by_column(int column) {
    if (column < 0 || column >= COLUMN_COUNT) return;
    // Clicking the sorted column again flips the direction; a new column starts with sort_down_
    // true, which sorts ascending. Clicking Size twice gives sizes ascending and then descending.
    if (column == sort_by_) {
        sort_down_ = !sort_down_;
    } else {
        sort_by_ = column;
        sort_down_ = true;
    }
    state_.set_sort(sort_by_, sort_down_);
    // The open pack's id is stored before fill, so restore_selection can select the same pack in
    // the re-sorted rows.
    remember_selected();
    fill();
    restore_selection();
}

void CCofferixListView::save_state() {
    // Before initial_update nothing was loaded, so nothing is saved over the stored state.
    if (!state_loaded_) return;
    remember_selected();
    (void)state_.save();
}

void CCofferixListView::begin_rename() {
    QTreeWidgetItem* item = list_->currentItem();
    // A rename needs a row that is both current and selected; the current pack then belongs to
    // that row.
    if (!item || !item->isSelected()) return;
    list_->setFocus();
    list_->editItem(item, 0);
}

void CCofferixListView::commit_rename(const QString& text) {
    if (text.isEmpty() || !DataMan::is_cur_pack_open()) return;
    // The editor starts from the shown title: left as it was, the stored title stays.
    const std::string title = dm_text(&DataMan::get_cur_pack_title);
    // Text compared with either the raw title or its shown form, each cut to kTextCharacters,
    // counts as unchanged, so a title that was only cut for display is not renamed to the cut
    // text.
    if (text == to_qstring(title).left(kTextCharacters) || text == shown_name(title).left(kTextCharacters))
        return;
    (void)DataMan::rename_pack(text.left(kTextCharacters).toStdString());
    // The refresh after the answer has rebuilt the rows; the pack stays selected.
    if (QTreeWidgetItem* item = list_->currentItem()) list_->scrollToItem(item);
}
