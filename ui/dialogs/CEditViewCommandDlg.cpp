/*
 * A modal editor for one command line: a line edit seeded with the given text, plus OK and Cancel
 * buttons. The text is copied back only in accept, so after Cancel command_line() still returns
 * the text the dialog was made with.
 */
#include "ui/dialogs/CEditViewCommandDlg.h"

#include "core/text_ids.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {}  // namespace

CEditViewCommandDlg::CEditViewCommandDlg(const QString& command_line, QWidget* parent)
    : QDialog(parent), command_line_(command_line), edit_(new QLineEdit(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    setWindowTitle(qtr(TEMPLATE_ID));
    edit_->setObjectName(QString::number(EDIT_ID));
    // At most MAX_COMMAND_LINE - 1 characters can be entered, which is 1151. A longer starting
    // text is cut by setText to that length.
    edit_->setMaxLength(MAX_COMMAND_LINE - 1);
    edit_->setText(command_line_);
    edit_->setMinimumWidth(420);
    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok | QDialogButtonBox::Cancel, this);
    // The buttons get the object names "1" and "2", in the same way the other controls are named
    // by their numbers.
    buttons->button(QDialogButtonBox::Ok)->setObjectName(QStringLiteral("1"));
    buttons->button(QDialogButtonBox::Ok)->setText(qtr(TEXT_OK));
    buttons->button(QDialogButtonBox::Cancel)->setObjectName(QStringLiteral("2"));
    buttons->button(QDialogButtonBox::Cancel)->setText(qtr(TEXT_CANCEL));
    connect(buttons, &QDialogButtonBox::accepted, this, &CEditViewCommandDlg::accept);
    connect(buttons, &QDialogButtonBox::rejected, this, &CEditViewCommandDlg::reject);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(edit_);
    layout->addWidget(buttons);
}

void CEditViewCommandDlg::accept() {
    command_line_ = edit_->text();
    QDialog::accept();
}
