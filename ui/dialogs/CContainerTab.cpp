/*
 * Builds and runs the one page of the container dialog on the dialog's copy of the store.
 * init_page lays out seven labelled fields in a grid, all read only except two. The name is
 * editable unless the dialog is read only, and for a new container the folder is editable too,
 * with a Browse button. An existing container's figures come from the copy's store view. save_data
 * writes back into the same copy: a changed name for an existing container, or a new container
 * entry with its folder and today's date, which the dialog then checks and sends.
 */
#include "ui/dialogs/CContainerTab.h"

#include "client/first_store.h"
#include "client/setup_checks.h"
#include "core/path_ops.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/xml_document.h"
#include "ui/dialogs/CFolderDialog.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/dialogs/store_figures.h"
#include "ui/shell/qt_text.h"

#include <QEvent>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <optional>

namespace {

using namespace store_figures;

// This order indexes EDIT_IDS, LABEL_IDS, labels_ and edits_ alike, and FIELD_COUNT, placed last,
// sizes them all.
enum Field { NAME, DRIVE_SIZE, FREE, CREATED, FOLDER, FILES, USED, FIELD_COUNT };
constexpr int EDIT_IDS[FIELD_COUNT] = {
    CContainerTab::NAME_ID,   CContainerTab::DRIVE_SIZE_ID, CContainerTab::FREE_ID, CContainerTab::CREATED_ID,
    CContainerTab::FOLDER_ID, CContainerTab::FILES_ID,      CContainerTab::USED_ID};
constexpr int LABEL_IDS[FIELD_COUNT] = {TEXT_CONTAINER_TAB_NAME_LABEL,   TEXT_CONTAINER_TAB_DRIVE_SIZE_LABEL,
                                        TEXT_STORE_FREE_LABEL,           TEXT_STORE_CREATED_LABEL,
                                        TEXT_CONTAINER_TAB_FOLDER_LABEL, TEXT_CONTAINER_TAB_FILES_LABEL,
                                        TEXT_CONTAINER_TAB_USED_LABEL};
// Room for a folder path and the figures beside their labels.
constexpr int MINIMUM_WIDTH = 520;
// The page's layout margin on each side, which the note's width leaves out.
constexpr int NOTE_MARGIN = 20;

// A folder made only of blanks counts as none, so save_data stores an empty path, which the dialog
// refuses as mandatory.
bool blank(const QString& text) {
    return text.trimmed().isEmpty();
}

}  // namespace

CContainerTab::CContainerTab(QWidget* parent, xml& store, xml& copy, int index, bool read_only,
                             const UiSeams& seams)
    : CTabPage(TEMPLATE_ID, parent),
      store_(store),
      copy_(copy),
      index_(index),
      read_only_(read_only),
      seams_(seams) {}

// Finds an edit by its control id by walking EDIT_IDS; an id not in the table gives null.
QLineEdit* CContainerTab::field(int id) const {
    for (int i = 0; i < FIELD_COUNT; ++i)
        if (EDIT_IDS[i] == id) return edits_[i];
    return nullptr;
}

void CContainerTab::init_page() {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        labels_[i] = new QLabel(this);
        labels_[i]->setObjectName(QString::number(LABEL_IDS[i]));
        edits_[i] = new QLineEdit(this);
        edits_[i]->setObjectName(QString::number(EDIT_IDS[i]));
        // Every field starts read only; the name and folder edits are opened further down as the
        // dialog's mode allows.
        edits_[i]->setReadOnly(true);
        labels_[i]->setBuddy(edits_[i]);
    }
    browse_ = new QPushButton(this);
    browse_->setObjectName(QString::number(BROWSE_ID));
    browse_->setAutoDefault(false);
    connect(browse_, &QPushButton::clicked, this, &CContainerTab::on_browse);
    edits_[NAME]->setMaxLength(NAME_LIMIT);
    edits_[NAME]->setReadOnly(read_only_);
    edits_[FOLDER]->setMaxLength(FOLDER_LIMIT);

    auto* layout = new QGridLayout(this);
    layout->addWidget(labels_[NAME], 0, 0);
    layout->addWidget(edits_[NAME], 0, 1, 1, 3);
    layout->addWidget(labels_[FOLDER], 1, 0);
    const bool fresh = index_ < 0;
    // An existing container's folder takes the whole row; Browse is for a new one only.
    layout->addWidget(edits_[FOLDER], 1, 1, 1, fresh ? 2 : 3);
    if (fresh) layout->addWidget(browse_, 1, 3);
    // The dialog may be showing already when it builds its page: controls made now are
    // shown explicitly.
    for (int i = 0; i < FIELD_COUNT; ++i) {
        labels_[i]->show();
        edits_[i]->show();
    }
    // setVisible rather than show, because Browse is made in every case and must stay hidden for
    // an existing container.
    browse_->setVisible(fresh);
    layout->addWidget(labels_[DRIVE_SIZE], 2, 0);
    layout->addWidget(edits_[DRIVE_SIZE], 2, 1);
    layout->addWidget(labels_[FREE], 2, 2);
    layout->addWidget(edits_[FREE], 2, 3);
    layout->addWidget(labels_[USED], 3, 0);
    layout->addWidget(edits_[USED], 3, 1);
    layout->addWidget(labels_[FILES], 3, 2);
    layout->addWidget(edits_[FILES], 3, 3);
    layout->addWidget(labels_[CREATED], 4, 0);
    layout->addWidget(edits_[CREATED], 4, 1);
    layout->setColumnStretch(1, 1);
    layout->setColumnStretch(3, 1);
    if (fresh) {
        // Said before it happens: the addition is no change the store window's Cancel drops.
        at_once_ = new QLabel(this);
        at_once_->setObjectName(QString::number(TEXT_NEW_CONTAINER_AT_ONCE));
        at_once_->setWordWrap(true);
        layout->addWidget(at_once_, 5, 0, 1, 4);
        at_once_->show();
    }
    layout->setRowStretch(6, 1);

    if (fresh) {
        // A new container has no figures yet; only today's date is shown, and the folder is
        // editable unless the dialog is read only.
        Timestamp today = seams_.clock->now();
        edits_[CREATED]->setText(to_qstring(time_format(today, "date")));
        edits_[FOLDER]->setReadOnly(read_only_);
    } else {
        const std::vector<DataMan::ContainerView> all = DataMan::store_view(copy_).containers;
        const DataMan::ContainerView c =
            index_ < static_cast<int>(all.size()) ? all[index_] : DataMan::ContainerView{};
        edits_[NAME]->setText(to_qstring(c.name));
        edits_[CREATED]->setText(to_qstring(date_text(c.created_on)));
        edits_[DRIVE_SIZE]->setText(to_qstring(mb_text(c.drive_total_size)));
        edits_[FREE]->setText(to_qstring(drive_free_text(c.drive_free_size, c.drive_total_size)));
        // A file count of zero shows as an empty field, not as 0.
        edits_[FILES]->setText(c.no_of_files ? QString::number(c.no_of_files) : QString());
        edits_[USED]->setText(to_qstring(used_size_text(c.used_size, c.undersize)));
        edits_[FOLDER]->setText(to_qstring(chosen_folder(c.path)));
    }
    // Long folders and figures read from their start.
    for (QLineEdit* e : edits_) e->setCursorPosition(0);
    setMinimumWidth(MINIMUM_WIDTH);
    translate();
}

void CContainerTab::translate() {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        labels_[i]->setText(dialog_text(LABEL_IDS[i]));
        edits_[i]->setAccessibleName(qtr(LABEL_IDS[i]));
    }
    browse_->setText(qtr(BROWSE_ID));
    browse_->setAccessibleName(qtr(BROWSE_ID));
    // The note exists only for a new container, so an existing one skips its text and height.
    if (at_once_) {
        at_once_->setText(qtr(TEXT_NEW_CONTAINER_AT_ONCE));
        // The tab's size leaves a wrapped text out of account: room for its lines at the
        // page's narrowest.
        at_once_->setMinimumHeight(at_once_->heightForWidth(MINIMUM_WIDTH - 2 * NOTE_MARGIN));
    }
}

void CContainerTab::changeEvent(QEvent* event) {
    // browse_ is set only by init_page, so a language change that arrives before the page is built
    // translates nothing.
    if (event->type() == QEvent::LanguageChange && browse_) translate();
    CTabPage::changeEvent(event);
}

void CContainerTab::on_browse() {
    CFolderDialog picker(QString(), std::nullopt, this,
                         FOLDER_EDIT_BOX | FOLDER_NEW_DIALOG_STYLE | FOLDER_SHAREABLE, seams_);
    // Cancel in the picker leaves the folder edit as it was.
    if (picker.do_modal() == CFolderDialog::RESULT_OK) edits_[FOLDER]->setText(picker.chosen_folder());
}

QString CContainerTab::typed_folder() const {
    // The text is cut to FOLDER_LIMIT, then trailing blanks are removed while leading ones stay: "
    // /data/store  " becomes "  /data/store".
    QString typed = edits_[FOLDER]->text().left(FOLDER_LIMIT);
    while (!typed.isEmpty() && typed.back().isSpace()) typed.chop(1);
    return typed;
}

void CContainerTab::save_data() {
    // Nothing is saved before init_page has built the controls, or when the dialog is read only.
    if (!browse_ || read_only_) return;
    // The name is cut to NAME_LIMIT characters before name_within receives it.
    const std::string name = name_within(to_utf8(edits_[NAME]->text().left(NAME_LIMIT)), NAME_LIMIT);
    if (index_ >= 0) {
        // The name is written with store_ given alongside; the dialog tests the copy's difference
        // marks on OK before it sends a rename.
        const std::string path = xml::format_path("store/container[%d]/name", index_);
        (void)copy_.set_text_diff(0, store_, 0, path.c_str(), name.c_str());
        return;
    }
    const QString typed = edits_[FOLDER]->text().left(FOLDER_LIMIT);
    // A typed folder goes through new_container_folder before it is stored as the entry's path.
    const std::string path = blank(typed) ? std::string() : DataMan::new_container_folder(to_utf8(typed));
    // The new entry's creation stamp is the clock's current time passed through time_date_only.
    Timestamp today = seams_.clock->now();
    time_date_only(today);
    (void)DataMan::add_container_entry(copy_, name, path, time_format(today));
}

int CContainerTab::on_show() {
    return 0;
}
