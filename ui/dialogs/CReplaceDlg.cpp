/*
 * Builds the replace question: a question icon, a message holding the path shortened for display,
 * and four buttons that each put one Progress answer into the caller's integer. Yes, Yes to all
 * and No go through answer_with, which stores the answer and then accepts. Cancel goes through
 * reject, which stores REPLACE_CANCEL. Buttons are named by their numeric ids, and button() finds
 * them again by that name, which is how Yes becomes the default and gets the focus.
 */
#include "ui/dialogs/CReplaceDlg.h"

#include "client/progress_model.h"
#include "core/path_ops.h"
#include "core/text_ids.h"
#include "ui/shell/qt_text.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CReplaceDlg::CReplaceDlg(QWidget* parent, const QString& path, int* answer)
    : QDialog(parent), answer_(answer), message_(new QLabel(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    setWindowTitle(qtr(TEMPLATE_ID));

    // The message gets the path shortened to SHOWN_PATH_CHARACTERS characters, while the tooltip
    // gets the full path.
    const std::string shown = path_shorten(to_utf8(path), SHOWN_PATH_CHARACTERS);
    // The table's text breaks its lines the Windows way.
    QString text = qtr_format(MESSAGE_ID, shown_name(shown));
    text.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    message_->setObjectName(QString::number(MESSAGE_ID));
    message_->setText(text);
    message_->setToolTip(shown_name(to_utf8(path)));
    message_->setTextFormat(Qt::PlainText);
    message_->setCursor(Qt::ArrowCursor);
    // Leaves room for 46 + 4 = 50 average characters, so the shortened path fits; at an average
    // width of 7 pixels that is 350 pixels.
    message_->setMinimumWidth(message_->fontMetrics().averageCharWidth() * (SHOWN_PATH_CHARACTERS + 4));

    auto* icon = new QLabel(this);
    icon->setPixmap(style()->standardIcon(QStyle::SP_MessageBoxQuestion).pixmap(32, 32));
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addWidget(message_, 1);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    // Each button's object name (id), its text id and its answer; Cancel's text is TEXT_CANCEL
    // while its object name is CANCEL_ID.
    const struct {
        int id;
        int text;
        int answer;
    } answers[] = {
        {YES_ID, YES_ID, Progress::REPLACE_YES},
        {YES_TO_ALL_ID, YES_TO_ALL_ID, Progress::REPLACE_YES_TO_ALL},
        {NO_ID, NO_ID, Progress::REPLACE_NO},
        {CANCEL_ID, TEXT_CANCEL, Progress::REPLACE_CANCEL},
    };
    for (const auto& a : answers) {
        auto* b = new QPushButton(qtr(a.text), this);
        b->setObjectName(QString::number(a.id));
        // Without this, a focused button would become the default for Enter in place of Yes.
        b->setAutoDefault(false);
        // Copied by value into the lambda, because the loop's reference points into an array that
        // is gone once the constructor returns.
        const int given = a.answer;
        if (given == Progress::REPLACE_CANCEL)
            connect(b, &QPushButton::clicked, this, &CReplaceDlg::reject);
        else
            connect(b, &QPushButton::clicked, this, [this, given] { answer_with(given); });
        buttons->addWidget(b);
    }
    button(YES_ID)->setDefault(true);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addLayout(buttons);
    // The dialog keeps its layout's size and cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    button(YES_ID)->setFocus();
}

QPushButton* CReplaceDlg::button(int id) const {
    return findChild<QPushButton*>(QString::number(id));
}

void CReplaceDlg::answer_with(int answer) {
    // With a null pointer the answer is dropped and only the dialog's accept result remains.
    if (answer_) *answer_ = answer;
    accept();
}

// Cancel, Esc and the close box all answer "cancel".
void CReplaceDlg::reject() {
    if (answer_) *answer_ = Progress::REPLACE_CANCEL;
    QDialog::reject();
}
