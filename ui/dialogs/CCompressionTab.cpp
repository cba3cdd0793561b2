#include "ui/dialogs/CCompressionTab.h"

#include "core/xml_document.h"
#include "ui/dialogs/default_compression.h"
#include "ui/shell/qt_text.h"

#include <QComboBox>
#include <QLabel>
#include <QVBoxLayout>

namespace {

// Ids given as numbers name controls that show no text of their own, so the text table has no row
// for them.
constexpr int kLabelId = TEXT_COMPRESSION_TAB_LABEL;
constexpr int kListId = 27503;
// The entries in order; an entry's index is its compression type.
constexpr int kMethodTexts[] = {TEXT_COMPRESS_NONE, TEXT_COMPRESS_STANDARD, TEXT_COMPRESS_FAST};

}  // namespace

CCompressionTab::CCompressionTab(QWidget* parent, xml& settings)
    : CTabPage(TEMPLATE_ID, parent), settings_(settings) {}

void CCompressionTab::init_page() {
    auto* label = new QLabel(this);
    label->setObjectName(QString::number(kLabelId));
    label->setText(qtr(kLabelId));
    methods_ = new QComboBox(this);
    methods_->setObjectName(QString::number(kListId));
    for (int id : kMethodTexts) methods_->addItem(qtr(id));
    int method = read_default_compress_method(settings_);
    methods_->setCurrentIndex(method >= 0 && method < methods_->count() ? method : COMPRESS_METHOD_DEFAULT);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(label);
    layout->addWidget(methods_);
    layout->addStretch();
}

void CCompressionTab::save_data() {
    // Only a document without a root refuses the value, and the dialog always has one.
    if (methods_) (void)write_default_compress_method(settings_, methods_->currentIndex());
}

int CCompressionTab::on_show() {
    return 0;
}
