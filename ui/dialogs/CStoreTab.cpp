/*
 * Builds the store page's controls once in init_page, fills the four fields from the dialog's copy
 * of the store and lists its containers. Each action reads the container list afresh from copy_
 * and checks the selected row against it. After a request or the container dialog, reload
 * refreshes copy_ from the client's cache, and fill_container_list rebuilds the rows, selecting
 * again the row whose label matched the old selection. save_data writes only the name back,
 * marking it as different from the caller's document. translate sets every text and runs again on
 * a language change.
 */
#include "ui/dialogs/CStoreTab.h"

#include "client/admin_requests.h"
#include "client/object_cache.h"
#include "core/text_ids.h"
#include "core/ui_hooks.h"
#include "core/xml_document.h"
#include "ui/dialogs/CContainerDlg.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/dialogs/store_figures.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/qt_text.h"

#include <QApplication>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

using namespace store_figures;

// The labels in order: name, size, free, created on, the paragraph on containers and the
// list's caption.
// The store's size is its capacity, which follows the fullest disk: the label says so.
constexpr int LABEL_IDS[6] = {TEXT_STORE_TAB_NAME_LABEL,     TEXT_STORE_CAPACITY_LABEL,
                              TEXT_STORE_FREE_LABEL,         TEXT_STORE_CREATED_LABEL,
                              TEXT_STORE_TAB_CONTAINER_NOTE, TEXT_STORE_TAB_CONTAINERS_LABEL};
// Paired by index with the first four labels in init_page; index 0, the name, is the only field
// that can be edited.
constexpr int EDIT_IDS[4] = {CStoreTab::NAME_ID, CStoreTab::SIZE_ID, CStoreTab::FREE_ID,
                             CStoreTab::CREATED_ID};
// The index fixes each button's slot and its rule in update_buttons: 0 New, 1 Set as Primary, 2
// Delete, 3 Properties.
constexpr int BUTTON_IDS[4] = {CStoreTab::NEW_ID, CStoreTab::PRIMARY_ID, CStoreTab::DELETE_ID,
                               CStoreTab::PROPERTIES_ID};
struct Column {
    int text_id;
    int width;
};
// Column 0 holds the primary mark, 1 the container's label (LABEL_COLUMN), 2 its size and 3 its
// creation date.
constexpr Column COLUMNS[4] = {{TEXT_STORE_TAB_COLUMN_MARK, 18},
                               {TEXT_CONTAINER_DLG_CONTAINER, 160},
                               {TEXT_STORE_TAB_COLUMN_SIZE, 70},
                               {TEXT_STORE_TAB_COLUMN_CREATED, 90}};
// The column whose text identifies a row when fill_container_list selects it again after a
// rebuild.
constexpr int LABEL_COLUMN = 1;
// Room for the list's columns beside the buttons.
constexpr int MINIMUM_WIDTH = 560;

// A wait cursor while a request runs.
class WaitCursor {
public:
    // Override cursors stack in Qt, so each push here is matched by exactly one restore in the
    // destructor, on every way out of the scope.
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

// Parses the document anew on each call; a row number is an index into this vector and holds only
// while the list matches copy_.
std::vector<DataMan::ContainerView> containers_of(const xml& store) {
    return DataMan::store_view(store).containers;
}

}  // namespace

CStoreTab::CStoreTab(QWidget* parent, xml& store, xml& copy, bool read_only, const UiSeams& seams)
    : CTabPage(TEMPLATE_ID, parent), store_(store), copy_(copy), read_only_(read_only), seams_(seams) {}

void CStoreTab::init_page() {
    for (int i = 0; i < 6; ++i) {
        labels_[i] = new QLabel(this);
        labels_[i]->setObjectName(QString::number(LABEL_IDS[i]));
    }
    // The fifth label is the paragraph on containers, the only multi-line text.
    labels_[4]->setWordWrap(true);
    for (int i = 0; i < 4; ++i) {
        edits_[i] = new QLineEdit(this);
        edits_[i]->setObjectName(QString::number(EDIT_IDS[i]));
        // Only the name field accepts typing, and only for a user who may administer; the others
        // show figures.
        edits_[i]->setReadOnly(i > 0 || read_only_);
        labels_[i]->setBuddy(edits_[i]);
        buttons_[i] = new QPushButton(this);
        buttons_[i]->setObjectName(QString::number(BUTTON_IDS[i]));
        // Off so that none of these buttons becomes the default when it gets the focus and takes
        // Enter from the dialog's OK.
        buttons_[i]->setAutoDefault(false);
    }
    // Typing stops at NAME_LIMIT characters; save_data cuts the text again in case it was set
    // another way.
    edits_[0]->setMaxLength(NAME_LIMIT);
    list_ = new CSelKeepListCtrl(this);
    list_->setObjectName(QString::number(LIST_ID));
    list_->setColumnCount(4);
    list_->setAllColumnsShowFocus(true);
    list_->setItemDelegate(new GridDelegate(list_));
    // Two disks' folders often differ only near their ends: cut in the middle, the whole
    // path in the row's tip and description.
    list_->setTextElideMode(Qt::ElideMiddle);
    for (int i = 0; i < 4; ++i) list_->setColumnWidth(i, COLUMNS[i].width);
    // The caption's mnemonic moves the focus to the list.
    labels_[5]->setBuddy(list_);

    connect(buttons_[0], &QPushButton::clicked, this, &CStoreTab::on_new);
    connect(buttons_[1], &QPushButton::clicked, this, &CStoreTab::on_set_as_primary);
    connect(buttons_[2], &QPushButton::clicked, this, &CStoreTab::on_delete);
    connect(buttons_[3], &QPushButton::clicked, this, &CStoreTab::on_properties);
    connect(list_, &QTreeWidget::itemSelectionChanged, this, &CStoreTab::update_buttons);
    // A double click acts as Properties; on_properties checks the selection itself.
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { on_properties(); });

    auto* figures = new QGridLayout;
    figures->addWidget(labels_[0], 0, 0);
    figures->addWidget(edits_[0], 0, 1, 1, 3);
    figures->addWidget(labels_[1], 1, 0);
    figures->addWidget(edits_[1], 1, 1);
    figures->addWidget(labels_[2], 1, 2);
    figures->addWidget(edits_[2], 1, 3);
    figures->addWidget(labels_[3], 2, 0);
    figures->addWidget(edits_[3], 2, 1);
    figures->setColumnStretch(1, 1);
    figures->setColumnStretch(3, 1);

    auto* side = new QVBoxLayout;
    for (QPushButton* b : buttons_) side->addWidget(b);
    side->addStretch();
    auto* containers = new QHBoxLayout;
    containers->addWidget(list_, 1);
    containers->addLayout(side);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(figures);
    layout->addSpacing(8);
    layout->addWidget(labels_[4]);
    layout->addWidget(labels_[5]);
    layout->addLayout(containers, 1);

    // The dialog may be showing already when it builds its page: controls made now are
    // shown explicitly.
    for (QWidget* w : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) w->show();

    // The fields show the dialog's copy, which the constructor of the store dialog copied from the
    // caller's document.
    const DataMan::StoreView store = DataMan::store_view(copy_);
    edits_[0]->setText(to_qstring(store.name));
    // The size is a whole number of megabytes, e.g. store_size 2048 shows "2048 MB".
    edits_[1]->setText(to_qstring(std::to_string(store.store_size) + " MB"));
    edits_[2]->setText(to_qstring(store_free_text(store.free_space, store.undersize, store.store_size)));
    edits_[3]->setText(to_qstring(date_text(store.created_on)));
    // Long texts show their start rather than their end.
    for (QLineEdit* e : edits_) e->setCursorPosition(0);
    setMinimumWidth(MINIMUM_WIDTH);
    // Texts and headers are set before the rows are added.
    translate();
    fill_container_list();
    // Only New does not depend on a selection; update_buttons never touches it, so read-only alone
    // decides it here.
    for (int i = 1; i < 4; ++i) buttons_[i]->setEnabled(false);
    buttons_[0]->setEnabled(!read_only_);
}

void CStoreTab::translate() {
    for (int i = 0; i < 6; ++i) labels_[i]->setText(dialog_text(LABEL_IDS[i]));
    for (int i = 0; i < 4; ++i) {
        edits_[i]->setAccessibleName(qtr(LABEL_IDS[i]));
        buttons_[i]->setText(qtr(BUTTON_IDS[i]));
        buttons_[i]->setAccessibleName(qtr(BUTTON_IDS[i]));
    }
    // The capacity label and its field both explain what the store's size means.
    for (QWidget* w : {static_cast<QWidget*>(labels_[1]), static_cast<QWidget*>(edits_[1])}) {
        w->setToolTip(qtr(TEXT_STORE_CAPACITY_MEANING));
        w->setAccessibleDescription(qtr(TEXT_STORE_CAPACITY_MEANING));
    }
    list_->setAccessibleName(qtr(LABEL_IDS[5]));
    QStringList headers;
    for (const Column& c : COLUMNS) headers << qtr(c.text_id);
    list_->setHeaderLabels(headers);
}

void CStoreTab::changeEvent(QEvent* event) {
    // list_ stays null until init_page has built the controls; translating before then would use
    // null pointers.
    if (event->type() == QEvent::LanguageChange && list_) translate();
    CTabPage::changeEvent(event);
}

void CStoreTab::save_data() {
    // Before init_page there is no edit, and a read-only user changes nothing, so no difference
    // mark is set and OK sends no rename.
    if (!edits_[0] || read_only_) return;
    // The text is cut to NAME_LIMIT characters and passed through name_within with the same limit,
    // then compared with the caller's document at "store/name" so a change is marked.
    const std::string name = name_within(to_utf8(edits_[0]->text().left(NAME_LIMIT)), NAME_LIMIT);
    (void)copy_.set_text_diff(0, store_, 0, "store/name", name.c_str());
}

// The page fills itself in init_page, so showing it has nothing to do.
int CStoreTab::on_show() {
    return 0;
}

int CStoreTab::selected_row() const {
    const QList<QTreeWidgetItem*> selected = list_->selectedItems();
    // -1 when nothing is selected; otherwise the row's position, which equals the container's
    // index because rows are added in the order containers_of returns.
    return selected.isEmpty() ? -1 : list_->indexOfTopLevelItem(selected.first());
}

void CStoreTab::fill_container_list() {
    const int row = selected_row();
    // A null string means no selection, which an empty label could not express.
    const QString kept = row >= 0 ? list_->topLevelItem(row)->text(LABEL_COLUMN) : QString();
    // Clearing deletes every row and the selection with it, which is why the label was kept first.
    list_->clear();
    QTreeWidgetItem* reselect = nullptr;
    for (const DataMan::ContainerView& c : containers_of(copy_)) {
        auto* item = new QTreeWidgetItem(list_);
        item->setText(0, c.primary ? QStringLiteral("*") : QStringLiteral(" "));
        item->setText(LABEL_COLUMN, to_qstring(container_label(c)));
        const QString whole = to_qstring(c.path);
        item->setToolTip(LABEL_COLUMN, whole);
        item->setData(LABEL_COLUMN, Qt::AccessibleDescriptionRole, whole);
        item->setText(2, to_qstring(container_size_text(c)));
        item->setText(3, to_qstring(date_text(c.created_on)));
        // With duplicate labels the first row wins; if the container is gone or renamed, nothing
        // is selected.
        if (!reselect && !kept.isNull() && item->text(LABEL_COLUMN) == kept) reselect = item;
    }
    if (reselect) reselect->setSelected(true);
    update_buttons();
}

void CStoreTab::update_buttons() {
    const int row = selected_row();
    const std::vector<DataMan::ContainerView> containers = containers_of(copy_);
    // The row must lie within the containers copy_ holds now, since the list may be out of step
    // with it.
    const bool chosen = row >= 0 && row < static_cast<int>(containers.size());
    const bool primary = chosen && containers[row].primary;
    // Set as Primary only for a container that is not primary already.
    buttons_[1]->setEnabled(chosen && !read_only_ && !primary);
    // Delete needs at least two containers, so the last one can never be removed: with one
    // container it stays disabled.
    buttons_[2]->setEnabled(chosen && !read_only_ && containers.size() > 1);
    // Properties stays available to a read-only user; the container dialog receives read_only_.
    buttons_[3]->setEnabled(chosen);
}

void CStoreTab::reload() {
    // The cache holds the catalog the last answer carried.
    (void)DataMan::get_cached_object(copy_);
    fill_container_list();
}

void CStoreTab::on_new() {
    if (read_only_) return;
    // -1 in place of the row that on_properties passes; the list is read again however the dialog
    // ends.
    CContainerDlg dialog(this, copy_, -1, read_only_, seams_);
    dialog.exec();
    reload();
}

void CStoreTab::on_set_as_primary() {
    const int row = selected_row();
    const std::vector<DataMan::ContainerView> containers = containers_of(copy_);
    // The slot is public, so it checks again what update_buttons already checked for the button.
    if (read_only_ || row < 0 || row >= static_cast<int>(containers.size())) return;
    const std::string store_id = DataMan::store_view(copy_).store_id;
    const std::string container_id = containers[row].id;
    // Without both ids no request is sent.
    if (store_id.empty() || container_id.empty()) return;
    // A refusal leaves the list as it was; the client has said why.
    if (DataMan::set_as_primary_container(store_id, container_id)) return;
    // The wait cursor covers the reload only.
    WaitCursor wait;
    reload();
}

void CStoreTab::on_delete() {
    const int row = selected_row();
    const std::vector<DataMan::ContainerView> containers = containers_of(copy_);
    // The same rule as the Delete button: a store with fewer than two containers keeps its last
    // one.
    if (read_only_ || row < 0 || row >= static_cast<int>(containers.size()) || containers.size() < 2) return;
    const DataMan::ContainerView& c = containers[row];
    const std::string& name = c.name;
    const std::string& path = c.path;
    // The question names the container: its name, or only the folder when it has no name, or "name
    // (folder)" when it has both; with no path, the name alone.
    std::string described = name;
    if (!path.empty())
        described = name.empty() ? chosen_folder(path) : name + " (" + chosen_folder(path) + ")";
    // Only an answer of Yes goes on to delete.
    if (seams_.messages->show(this, TEXT_CONFIRM_DELETE_CONTAINER, {to_qstring(described)},
                              MB_YESNO | MB_ICONQUESTION) != ID_YES)
        return;
    const std::string store_id = DataMan::store_view(copy_).store_id;
    // c refers into the local vector, which stays unchanged while the question is shown.
    const std::string container_id = c.id;
    // A failure leaves the list as it was.
    if (DataMan::delete_container(store_id, container_id)) return;
    reload();
}

void CStoreTab::on_properties() {
    const int row = selected_row();
    // No selection, no dialog; the container dialog receives the row as the container's index in
    // copy_.
    if (row < 0) return;
    CContainerDlg dialog(this, copy_, row, read_only_, seams_);
    dialog.exec();
    reload();
}
