/*
 * Lists in one column what the clipboard holds: the program's own cut item, else local files, else
 * a single "nothing" line. refresh rebuilds the list on construction and on each dataChanged
 * signal. It calls cut_item_ each time, so it always uses the current cut item. Each row stores
 * its Image value under IMAGE_ROLE, which row_images reads back. The destructor removes the
 * connection to the clipboard.
 */
#include "ui/dialogs/CShowClipboardDlg.h"

#include "client/catalog_items.h"
#include "client/catalog_views.h"
#include "client/selections.h"
#include "core/text_ids.h"
#include "ui/shell/CSelKeepListCtrl.h"
#include "ui/shell/exchange_formats.h"
#include "ui/shell/qt_text.h"

#include <QApplication>
#include <QClipboard>
#include <QDialogButtonBox>
#include <QHeaderView>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

namespace {

// Holds the row's Image value, IMAGE_NONE (-1) included.
constexpr int IMAGE_ROLE = Qt::UserRole + 1;

}  // namespace

CShowClipboardDlg::CShowClipboardDlg(QWidget* parent, std::function<Item()> cut_item)
    : QDialog(parent), cut_item_(std::move(cut_item)), list_(new CSelKeepListCtrl(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    setWindowTitle(qtr(TEMPLATE_ID));
    // images_ is indexed by the Image values 0 to 3; IMAGE_NONE has no icon.
    images_[IMAGE_PACK] = style()->standardIcon(QStyle::SP_DriveHDIcon);
    images_[IMAGE_PASSWORD_FILE] = style()->standardIcon(QStyle::SP_MessageBoxInformation);
    images_[IMAGE_FILE] = style()->standardIcon(QStyle::SP_FileIcon);
    images_[IMAGE_FOLDER] = style()->standardIcon(QStyle::SP_DirIcon);

    list_->setObjectName(QString::number(LIST_ID));
    list_->setColumnCount(1);
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setIconSize(QSize(16, 16));
    list_->setColumnWidth(0, COLUMN_WIDTH);
    list_->setMinimumSize(COLUMN_WIDTH + 24, 140);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    ok->setText(qtr(TEXT_OK));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);

    // The clipboard's changes arrive as a signal; the dialog follows them until it closes.
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &CShowClipboardDlg::refresh);
    refresh();
}

CShowClipboardDlg::~CShowClipboardDlg() {
    // The clipboard belongs to the application and outlives the dialog, so every connection from
    // it to this dialog is removed at the start of destruction.
    disconnect(QApplication::clipboard(), nullptr, this, nullptr);
}

void CShowClipboardDlg::refresh() {
    // Exactly one of the branches below adds rows, so the list shows only the current contents.
    list_->clear();
    const QMimeData* data = QApplication::clipboard()->mimeData();
    auto add = [this](const QString& text, int image) {
        auto* row = new QTreeWidgetItem(list_, QStringList{text});
        row->setData(0, IMAGE_ROLE, image);
        // A negative image is stored but gets no icon.
        if (image >= 0) row->setIcon(0, images_[image]);
    };
    // Only our own item counts as the program's; another program's data carrying the
    // private type is not shown as an item of this coffer.
    const Item item = cut_item_ ? cut_item_() : Item{};
    if (exchange::is_own(data) && !item.id.empty()) {
        std::string title_path;
        (void)DataMan::get_pack_title_path(item.id, title_path);
        int image = IMAGE_FOLDER;
        // Any kind other than "folder" is treated as a pack; a subtype outside the three cases
        // keeps the folder image.
        if (item.kind != "folder") {
            switch (DataMan::pack_subtype_by_id(item.id)) {
                case DataMan::PackSubtype::password_file:
                    image = IMAGE_PASSWORD_FILE;
                    break;
                case DataMan::PackSubtype::file:
                    image = IMAGE_FILE;
                    break;
                case DataMan::PackSubtype::several_files:
                    image = IMAGE_PACK;
                    break;
            }
        }
        add(to_qstring(title_path), image);
        // Returning here keeps files from also being listed beside the program's item.
        return;
    }
    const std::vector<std::string> files = exchange::local_files(data);
    if (!files.empty()) {
        for (const std::string& f : files) add(QString::fromStdString(f), IMAGE_NONE);
        return;
    }
    // Neither the program's item nor any files: the list gets this single row.
    add(qtr(TEXT_CLIPBOARD_NOTHING), IMAGE_NONE);
}

std::vector<int> CShowClipboardDlg::row_images() const {
    std::vector<int> out;
    for (int i = 0; i < list_->topLevelItemCount(); ++i)
        out.push_back(list_->topLevelItem(i)->data(0, IMAGE_ROLE).toInt());
    return out;
}
