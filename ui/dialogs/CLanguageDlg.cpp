/*
 * Builds the language chooser, with one row per language from tr_language_names in table order, so
 * a row's index is the language number that tr_get_language and tr_set_language use. Rows whose
 * text matches one of the four known names get a flag icon, and the current language starts
 * selected. OK and a double-click both go through accept, which switches the language only when a
 * different row is chosen.
 */
#include "ui/dialogs/CLanguageDlg.h"

#include "core/translation.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/flag_images.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QHeaderView>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

CLanguageDlg::CLanguageDlg(QWidget* parent) : QDialog(parent), list_(new QTreeWidget(this)), ok_(nullptr) {
    setObjectName(QString::number(TEMPLATE_ID));
    setWindowTitle(qtr(TEMPLATE_ID));
    list_->setObjectName(QString::number(LIST_ID));
    list_->setAccessibleName(qtr(TEMPLATE_ID));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    list_->setColumnCount(1);
    list_->setColumnWidth(0, 300);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setIconSize(QSize(FLAG_WIDTH, FLAG_HEIGHT));
    // With no name table the list stays empty, and the selection lookup below then finds no item.
    if (auto names = tr_language_names()) {
        for (unsigned i = 0; i < kLanguageCount; ++i) {
            auto* item = new QTreeWidgetItem(list_, {to_qstring((*names)[i])});
            const int flag = flag_for_name(item->text(0));
            if (flag >= 0) item->setIcon(0, QIcon(flag_image(flag)));
        }
    }
    // topLevelItem gives null for an index past the last row, so in that case no row starts
    // selected.
    if (QTreeWidgetItem* current = list_->topLevelItem(static_cast<int>(tr_get_language())))
        list_->setCurrentItem(current);
    connect(list_, &QTreeWidget::itemDoubleClicked, this, [this] { accept(); });
    QPushButton* none = nullptr;
    auto* buttons = ok_cancel_buttons(this, ok_, none, false);
    ok_->setText(qtr(OK_TEXT_ID));
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(list_);
    layout->addWidget(buttons);
    list_->setMinimumSize(300, 4 * 24);
    resize(330, 190);
    ok_->setFocus();
}

int CLanguageDlg::flag_for_name(const QString& name) {
    static const char16_t* const kNames[4] = {u"English", u"Magyar", u"Italiano", u"Česky"};
    for (int i = 0; i < 4; ++i)
        if (name.compare(QString::fromUtf16(kNames[i]), Qt::CaseInsensitive) == 0) return i;
    return -1;
}

void CLanguageDlg::accept() {
    const int row = list_->indexOfTopLevelItem(list_->currentItem());
    // row is -1 when nothing is selected; that case and choosing the current language both end
    // like Cancel, so no retranslation runs.
    if (row < 0 || static_cast<unsigned>(row) == tr_get_language()) {
        reject();
        return;
    }
    // The language is set before the open windows are asked to retranslate, so they read the new
    // texts.
    tr_set_language(static_cast<unsigned>(row));
    retranslate_open_windows();
    QDialog::accept();
}
