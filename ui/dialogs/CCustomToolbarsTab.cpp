/*
 * Edits the toolbar part of a customize document. The selector picks a toolbar; the right list
 * shows that toolbar's buttons, and the left list shows the commands it does not use. Every edit
 * calls a customize_* function on doc_, then fill_lists rebuilds both lists from doc_. Row numbers
 * in current_ are therefore button positions in the document, and the lists hold no state of their
 * own. init_page must run before any other member, because it creates the controls they use.
 */
#include "ui/dialogs/CCustomToolbarsTab.h"

#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/CUserToolBar.h"
#include "ui/shell/command_images.h"
#include "ui/shell/customize_document.h"
#include "ui/shell/qt_text.h"

#include <QComboBox>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Each row stores its command id under Qt::UserRole through add_row. The handlers read that id
// back instead of relying on the row's text.
CSelKeepListCtrl* make_list(QWidget* parent, int id, const QString& name) {
    auto* list = new CSelKeepListCtrl(parent);
    list->setObjectName(QString::number(id));
    list->setAccessibleName(name);
    list->setColumnCount(1);
    list->setHeaderHidden(true);
    list->setRootIsDecorated(false);
    list->setIconSize(QSize(16, 16));
    list->setSelectionMode(QAbstractItemView::SingleSelection);
    // The one column fills the list, less the scroll bar when one shows.
    list->header()->setStretchLastSection(true);
    list->setMinimumSize(190, 240);
    return list;
}

// A separator row gets the shared separator text and no icon. Every other command shows its
// caption and its icon.
void add_row(CSelKeepListCtrl* list, int cmd_id, const QString& separator_text) {
    auto* item = new QTreeWidgetItem(list);
    if (cmd_id == SEPARATOR_ID) {
        item->setText(0, separator_text);
    } else {
        item->setText(0, qtr_caption(cmd_id));
        item->setIcon(0, command_icon(cmd_id));
    }
    item->setData(0, Qt::UserRole, cmd_id);
}

// Returns -1 when nothing is selected, otherwise the top-level index of the first selected item.
int selected_row(const CSelKeepListCtrl* list) {
    QList<QTreeWidgetItem*> items = list->selectedItems();
    return items.isEmpty() ? -1 : list->indexOfTopLevelItem(items.first());
}

}  // namespace

CCustomToolbarsTab::CCustomToolbarsTab(QWidget* parent, xml& customize, const int* defaults)
    : CTabPage(TEMPLATE_ID, parent), doc_(customize), defaults_(defaults) {}

QPushButton* CCustomToolbarsTab::button(int id) {
    auto* b = new QPushButton(this);
    b->setObjectName(QString::number(id));
    b->setAutoDefault(false);
    return b;
}

void CCustomToolbarsTab::init_page() {
    selector_ = new QComboBox(this);
    selector_->setObjectName(QString::number(SELECTOR_ID));
    selector_->setAccessibleName(qtr(TEMPLATE_ID));
    new_ = button(NEW_ID);
    delete_ = button(DELETE_ID);
    auto* available_label = new QLabel(qtr(AVAILABLE_LABEL_ID), this);
    available_label->setObjectName(QString::number(AVAILABLE_LABEL_ID));
    auto* current_label = new QLabel(qtr(CURRENT_LABEL_ID), this);
    current_label->setObjectName(QString::number(CURRENT_LABEL_ID));
    available_ = make_list(this, AVAILABLE_ID, available_label->text());
    current_ = make_list(this, CURRENT_ID, current_label->text());
    available_label->setBuddy(available_);
    current_label->setBuddy(current_);
    add_ = button(ADD_ID);
    add_->setText(QStringLiteral(">>"));
    remove_ = button(REMOVE_ID);
    remove_->setText(QStringLiteral("<<"));
    up_ = button(UP_ID);
    down_ = button(DOWN_ID);
    default_ = button(DEFAULT_ID);
    // The arrow buttons keep their fixed ">>" and "<<" text. Only these five buttons take their
    // text from the text table.
    for (auto [b, id] : {std::pair{new_, NEW_ID}, std::pair{delete_, DELETE_ID}, std::pair{up_, UP_ID},
                         std::pair{down_, DOWN_ID}, std::pair{default_, DEFAULT_ID}})
        b->setText(qtr(id));
    for (QPushButton* b : {new_, delete_, add_, remove_, up_, down_, default_})
        b->setAccessibleName(b->text());
    display_ = new QComboBox(this);
    display_->setObjectName(QString::number(DISPLAY_ID));
    display_->addItem(qtr(IMAGE_ONLY_TEXT));
    display_->addItem(qtr(IMAGE_AND_TEXT_TEXT));
    display_->setAccessibleName(qtr(IMAGE_ONLY_TEXT) + QStringLiteral(" / ") + qtr(IMAGE_AND_TEXT_TEXT));

    auto* grid = new QGridLayout(this);
    grid->addWidget(selector_, 0, 0);
    auto* bar_buttons = new QHBoxLayout;
    bar_buttons->addWidget(new_);
    bar_buttons->addWidget(delete_);
    bar_buttons->addStretch();
    grid->addLayout(bar_buttons, 0, 2, 1, 2);
    grid->addWidget(available_label, 1, 0);
    grid->addWidget(current_label, 1, 2);
    grid->addWidget(available_, 2, 0);
    auto* move = new QVBoxLayout;
    move->addStretch();
    move->addWidget(add_);
    move->addWidget(remove_);
    move->addStretch();
    grid->addLayout(move, 2, 1);
    grid->addWidget(current_, 2, 2);
    auto* order = new QVBoxLayout;
    order->addStretch();
    order->addWidget(up_);
    order->addWidget(down_);
    order->addStretch();
    grid->addLayout(order, 2, 3);
    grid->addWidget(default_, 3, 0, Qt::AlignLeft);
    grid->addWidget(display_, 3, 2);
    grid->setColumnStretch(0, 1);
    grid->setColumnStretch(2, 1);

    connect(selector_, &QComboBox::activated, this, [this](int index) { select_toolbar(index); });
    connect(new_, &QPushButton::clicked, this, [this] { new_toolbar(); });
    connect(delete_, &QPushButton::clicked, this, [this] { delete_toolbar(); });
    connect(add_, &QPushButton::clicked, this, [this] { add_command(); });
    connect(remove_, &QPushButton::clicked, this, [this] { remove_command(); });
    connect(up_, &QPushButton::clicked, this, [this] { move_command(-1); });
    connect(down_, &QPushButton::clicked, this, [this] { move_command(1); });
    connect(default_, &QPushButton::clicked, this, [this] { restore_default(); });
    connect(display_, &QComboBox::activated, this, [this](int index) { set_display(index == 1); });
    connect(available_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    connect(current_, &QTreeWidget::itemSelectionChanged, this, [this] { update_buttons(); });
    // A double click does what the arrow button beside the list does.
    connect(available_, &QTreeWidget::itemDoubleClicked, this, [this] { add_command(); });
    connect(current_, &QTreeWidget::itemDoubleClicked, this, [this] { remove_command(); });

    // Starts on the first toolbar. With no toolbars the selector index becomes -1, and both lists
    // stay empty.
    fill_selector(0);
    add_->setFocus();
}

int CCustomToolbarsTab::selected_toolbar() const {
    return selector_ ? selector_->currentIndex() : -1;
}

void CCustomToolbarsTab::fill_selector(int select) {
    // No selector signal goes out while the items are cleared and added again.
    const QSignalBlocker block(selector_);
    selector_->clear();
    const int count = customize_toolbar_count(doc_);
    for (int i = 0; i < count; ++i)
        selector_->addItem(i < MAX_USER_TOOLBARS ? user_toolbar_title(i)
                                                 : user_toolbar_title(0) + QString::number(i));
    // Clamps a stale index. For example, select 7 with 3 toolbars selects index 2.
    selector_->setCurrentIndex(count == 0 ? -1 : std::clamp(select, 0, count - 1));
    fill_lists();
}

void CCustomToolbarsTab::select_toolbar(int toolbar) {
    if (toolbar < 0 || toolbar >= selector_->count()) return;
    {
        const QSignalBlocker block(selector_);
        selector_->setCurrentIndex(toolbar);
    }
    fill_lists();
}

void CCustomToolbarsTab::fill_lists() {
    const QString separator = qtr(SEPARATOR_TEXT);
    available_->clear();
    current_->clear();
    const int toolbar = selected_toolbar();
    if (toolbar >= 0) {
        for (const ToolbarButton& b : customize_buttons(doc_, toolbar))
            add_row(current_, b.cmd_id, separator);
        // The available list is filled only when build_unused returns 0, otherwise it stays empty.
        // unused_ keeps the result of build_unused.
        if (build_unused(doc_, toolbar, imaged_commands(), unused_) == 0)
            for (int id : unused_ids(unused_)) add_row(available_, id, separator);
    }
    update_buttons();
}

int CCustomToolbarsTab::current_row() const {
    return selected_row(current_);
}

void CCustomToolbarsTab::select_current_row(int row) {
    if (QTreeWidgetItem* item = current_->topLevelItem(row)) {
        current_->setCurrentItem(item);
        current_->scrollToItem(item);
    }
    // The focus moves to the current list even when the row does not exist.
    current_->setFocus();
}

void CCustomToolbarsTab::update_buttons() {
    const int toolbar = selected_toolbar();
    const int row = current_row();
    const int rows = current_->topLevelItemCount();
    add_->setEnabled(toolbar >= 0 && selected_row(available_) >= 0);
    remove_->setEnabled(row >= 0);
    // Up is disabled on the first row and Down on the last. With 4 rows, row 3 can only move up.
    up_->setEnabled(row > 0);
    down_->setEnabled(row >= 0 && row < rows - 1);
    new_->setEnabled(customize_toolbar_count(doc_) < MAX_USER_TOOLBARS);
    // Toolbar 0 can never be deleted, and delete_toolbar checks the same rule.
    delete_->setEnabled(toolbar > 0);
    const bool command_row =
        row >= 0 && current_->topLevelItem(row)->data(0, Qt::UserRole).toInt() != SEPARATOR_ID;
    display_->setEnabled(command_row);
    // With no selection, or a separator selected, the display combo is blank (index -1) and
    // disabled.
    if (!command_row) {
        display_->setCurrentIndex(-1);
        return;
    }
    std::vector<ToolbarButton> buttons = customize_buttons(doc_, toolbar);
    // Index 1 means image and text, and index 0 means image only. The index comes from the
    // selected button's has_text in doc_.
    display_->setCurrentIndex(row < static_cast<int>(buttons.size()) &&
                              buttons[static_cast<size_t>(row)].has_text);
}

void CCustomToolbarsTab::new_toolbar() {
    int added = customize_add_toolbar(doc_);
    if (added >= 0) fill_selector(added);
}

void CCustomToolbarsTab::delete_toolbar() {
    const int toolbar = selected_toolbar();
    // A nonzero return from customize_delete_toolbar leaves the selector unchanged. After a
    // deletion, the first toolbar is shown.
    if (toolbar <= 0 || customize_delete_toolbar(doc_, toolbar)) return;
    fill_selector(0);
}

void CCustomToolbarsTab::add_command() {
    const int toolbar = selected_toolbar();
    const int row = selected_row(available_);
    if (toolbar < 0 || row < 0) return;
    const int id = available_->topLevelItem(row)->data(0, Qt::UserRole).toInt();
    // Returns the new button's position, or a negative number when the append is refused. The new
    // row is then selected.
    const int added = customize_append(doc_, toolbar, id);
    if (added < 0) return;
    fill_lists();
    select_current_row(added);
}

void CCustomToolbarsTab::remove_command() {
    const int row = current_row();
    // A nonzero return means nothing was removed. After a removal, no row is selected.
    if (row < 0 || customize_remove(doc_, selected_toolbar(), row)) return;
    fill_lists();
}

void CCustomToolbarsTab::move_command(int delta) {
    // delta -1 moves the button up and +1 moves it down. For example, row 2 moved up returns 1.
    // Selecting that row again lets repeated clicks keep moving the same button.
    const int moved = customize_move(doc_, selected_toolbar(), current_row(), delta);
    if (moved < 0) return;
    fill_lists();
    select_current_row(moved);
}

void CCustomToolbarsTab::set_display(bool has_text) {
    const int row = current_row();
    (void)customize_set_has_text(doc_, selected_toolbar(), row < 0 ? 0 : row, has_text);
}

void CCustomToolbarsTab::restore_default() {
    const int toolbar = selected_toolbar();
    // A nonzero result leaves the lists as they were. Otherwise the same toolbar index is selected
    // again, clamped if the defaults have fewer toolbars.
    if (build_default_customize(defaults_, doc_)) return;
    fill_selector(toolbar);
}
