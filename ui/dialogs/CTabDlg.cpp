#include "ui/dialogs/CTabDlg.h"

#include "core/text_ids.h"
#include "ui/dialogs/CTabPage.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

namespace {

// The frame and its tab control show no text of their own, so the text table has no row for these
// ids.
constexpr int kTemplateId = 26600;
constexpr int kTabControlId = 26601;

}  // namespace

CTabDlg::CTabDlg(QWidget* parent, const UiSeams& seams)
    : QDialog(parent), seams_(seams), tabs_(new QTabWidget(this)), buttons_(new QDialogButtonBox(this)) {
    setObjectName(QString::number(kTemplateId));
    tabs_->setObjectName(QString::number(kTabControlId));
    QPushButton* ok = buttons_->addButton(QDialogButtonBox::Ok);
    ok->setObjectName(QStringLiteral("1"));
    ok->setDefault(true);
    buttons_->addButton(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    connect(buttons_, &QDialogButtonBox::accepted, this, &CTabDlg::accept);
    connect(buttons_, &QDialogButtonBox::rejected, this, &CTabDlg::reject);
    connect(tabs_, &QTabWidget::currentChanged, this, [this](int index) { switch_to(index); });
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(tabs_);
    layout->addWidget(buttons_);
}

CTabDlg::~CTabDlg() = default;

void CTabDlg::init_dialog() {
    initialised_ = true;
    ok_button()->setText(qtr(TEXT_OK));
    cancel_button()->setText(qtr(TEXT_CANCEL));
}

void CTabDlg::showEvent(QShowEvent* event) {
    if (!initialised_) init_dialog();
    QDialog::showEvent(event);
}

void CTabDlg::add_page(CTabPage* page) {
    page->init_page();
    // Adding the first tab makes it current; it is shown by the derived dialog.
    const QSignalBlocker block(tabs_);
    tabs_->addTab(page, qtr(page->template_id()));
    // Pages come once the dialog is being shown, sized without them: it grows to hold the
    // page, or the page's controls are squeezed below their height.
    resize(size().expandedTo(sizeHint()));
}

int CTabDlg::show_page(CTabPage* page) {
    if (!page || tabs_->indexOf(page) < 0) return 0;
    if (tabs_->currentWidget() != page) {
        const QSignalBlocker block(tabs_);
        tabs_->setCurrentWidget(page);
    }
    visible_ = page;
    page->show();
    page->raise();
    return page->on_show();
}

void CTabDlg::hide_page(CTabPage* page) {
    if (!page || tabs_->indexOf(page) < 0) return;
    page->save_data();
    page->hide();
    if (visible_ == page) visible_ = nullptr;
}

void CTabDlg::switch_to(int index) {
    hide_page(visible_);
    show_page(static_cast<CTabPage*>(tabs_->widget(index)));
}

CTabPage* CTabDlg::current_page() const {
    return visible_;
}

QPushButton* CTabDlg::ok_button() const {
    return buttons_->button(QDialogButtonBox::Ok);
}

QPushButton* CTabDlg::cancel_button() const {
    return buttons_->button(QDialogButtonBox::Cancel);
}

void CTabDlg::accept() {
    on_ok();
}

void CTabDlg::on_ok() {
    if (visible_) visible_->save_data();
    end_ok();
}

void CTabDlg::end_ok() {
    QDialog::accept();
}
