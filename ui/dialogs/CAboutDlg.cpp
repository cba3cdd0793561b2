/*
 * Builds the about dialog: the program's icon, its name and version in bold, one further text line
 * and a single OK button, in a layout sized to fit. The window title, the version line and the
 * extra line come from the text table by their ids. Each control takes its id as its object name,
 * so it can be found by number. The version label is kept for version_line.
 */
#include "ui/dialogs/CAboutDlg.h"

#include "core/program_version.h"
#include "core/text_ids.h"
#include "ui/shell/qt_text.h"

#include <QApplication>
#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStyle>
#include <QVBoxLayout>

CAboutDlg::CAboutDlg(QWidget* parent) : QDialog(parent), version_(new QLabel(this)) {
    const QString name = QString::fromLatin1(PROGRAM_NAME);
    setObjectName(QString::number(TEMPLATE_ID));
    setWindowTitle(qtr_format(TEMPLATE_ID, name));

    auto* icon = new QLabel(this);
    icon->setObjectName(QString::number(ICON_ID));
    // When no application icon is set, a standard drive icon stands in.
    const QIcon program_icon = QApplication::windowIcon().isNull()
                                   ? style()->standardIcon(QStyle::SP_DriveHDIcon)
                                   : QApplication::windowIcon();
    icon->setPixmap(program_icon.pixmap(48, 48));

    version_->setObjectName(QString::number(VERSION_ID));
    version_->setText(qtr_format(VERSION_ID, name, QString::fromLatin1(PROGRAM_VERSION)));
    QFont bold = version_->font();
    bold.setBold(true);
    version_->setFont(bold);
    auto* line = new QLabel(qtr(LINE_ID), this);
    line->setObjectName(QString::number(LINE_ID));

    auto* texts = new QVBoxLayout;
    texts->addWidget(version_);
    texts->addWidget(line);
    texts->addStretch(1);
    auto* top = new QHBoxLayout;
    top->addWidget(icon, 0, Qt::AlignTop);
    top->addSpacing(12);
    top->addLayout(texts, 1);

    auto* buttons = new QDialogButtonBox(QDialogButtonBox::Ok, this);
    QPushButton* ok = buttons->button(QDialogButtonBox::Ok);
    // The OK button is named "1", like the other controls' numeric names.
    ok->setObjectName(QStringLiteral("1"));
    ok->setText(qtr(TEXT_OK));
    connect(buttons, &QDialogButtonBox::accepted, this, &QDialog::accept);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addSpacing(8);
    layout->addWidget(buttons);
    // The fixed size constraint makes the dialog exactly as large as its layout needs, and it
    // cannot be resized.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    ok->setFocus();
}
