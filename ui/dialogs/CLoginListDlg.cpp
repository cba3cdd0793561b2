/*
 * Shows the current user's login history. The constructor lays out the read-only login and name
 * fields and a three-column list, then translate sets the texts and fill reads the records from
 * DataMan. fill opens the current user only when it isn't open already, closes it again
 * afterwards, and rebuilds every row. A language change runs translate and fill again, because the
 * status column holds translated texts.
 */
#include "ui/dialogs/CLoginListDlg.h"

#include "client/object_cache.h"
#include "client/session.h"
#include "core/time_format.h"
#include "core/time_value.h"
#include "core/translation.h"
#include "ui/dialogs/dialog_parts.h"
#include "ui/shell/qt_text.h"

#include <QDialogButtonBox>
#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

QString cut(const std::string& text, int characters) {
    // Cuts to the given number of UTF-16 units after conversion.
    return to_qstring(text).left(characters);
}

}  // namespace

CLoginListDlg::CLoginListDlg(QWidget* parent)
    : QDialog(parent),
      user_label_(new QLabel(this)),
      list_label_(new QLabel(this)),
      login_(new QLineEdit(this)),
      user_name_(new QLineEdit(this)),
      list_(new QTreeWidget(this)),
      ok_(nullptr) {
    setObjectName(QString::number(TEMPLATE_ID));
    user_label_->setObjectName(QString::number(USER_LABEL_ID));
    list_label_->setObjectName(QString::number(LIST_LABEL_ID));
    login_->setObjectName(QString::number(LOGIN_ID));
    login_->setReadOnly(true);
    user_name_->setObjectName(QString::number(USER_NAME_ID));
    user_name_->setReadOnly(true);
    list_->setObjectName(QString::number(LIST_ID));
    list_->setRootIsDecorated(false);
    list_->setColumnCount(3);
    // These widths, 125, 150 and 350, are also the minimums that fill keeps after sizing to
    // content.
    list_->setColumnWidth(0, 125);
    list_->setColumnWidth(1, 150);
    list_->setColumnWidth(2, 350);
    list_->header()->setDefaultAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    QPushButton* none = nullptr;
    auto* buttons = ok_cancel_buttons(this, ok_, none, false);
    auto* grid = new QGridLayout;
    grid->addWidget(user_label_, 0, 0);
    grid->addWidget(login_, 0, 1);
    grid->addWidget(user_name_, 0, 2);
    grid->setColumnStretch(2, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(list_label_);
    layout->addWidget(list_, 1);
    layout->addWidget(buttons);
    // Wide enough for all three columns plus 24 pixels of margin.
    list_->setMinimumSize(125 + 150 + 350 + 24, 200);
    translate();
    fill();
    ok_->setFocus();
}

void CLoginListDlg::translate() {
    setWindowTitle(qtr(TEMPLATE_ID));
    user_label_->setText(qtr(USER_LABEL_ID));
    list_label_->setText(qtr(LIST_LABEL_ID));
    login_->setAccessibleName(qtr(USER_LABEL_ID));
    list_->setAccessibleName(qtr(LIST_LABEL_ID));
    list_->setHeaderLabels({qtr(COLUMN_TIME_ID), qtr(COLUMN_LOGIN_ID), qtr(COLUMN_STATUS_ID)});
    ok_->setText(qtr(OK_TEXT_ID));
}

void CLoginListDlg::changeEvent(QEvent* event) {
    if (event->type() == QEvent::LanguageChange) {
        translate();
        fill();
    }
    QDialog::changeEvent(event);
}

void CLoginListDlg::fill() {
    // Cleared first so a repeated fill does not double the rows. If the user can't be opened, the
    // list stays empty and the two fields keep their earlier text.
    list_->clear();
    const bool was_open = DataMan::is_cur_user_open();
    // open_cur_user returns nonzero on failure.
    if (!was_open && DataMan::open_cur_user()) return;
    std::string login, name;
    // A failed read leaves the field empty rather than showing partial text.
    if (DataMan::get_cur_user_login_name(login)) login.clear();
    if (DataMan::get_cur_user_name(name)) name.clear();
    // The login is cut to 16 characters and the name to 40.
    login_->setText(to_qstring(login).left(16));
    user_name_->setText(to_qstring(name).left(40));
    for (const DataMan::LoginRecord& entry : DataMan::login_records()) {
        const Timestamp when = time_parse(entry.local_time);
        // The coffer column reads "login (client)", with the login cut to 16 characters and the
        // client to 64.
        const QString coffer = cut(entry.coffer_login_name, 16) + QStringLiteral(" (") +
                               cut(entry.client_name, 64) + QStringLiteral(")");
        new QTreeWidgetItem(
            list_, {to_qstring(time_format(when, "date shorttime")), coffer, qtr(entry.status_code)});
    }
    // The user is closed only when this fill opened it.
    if (!was_open) DataMan::close_cur_user();
    // The columns are at least as wide as their first layout, wider where a text needs it.
    const int widths[3] = {125, 150, 350};
    for (int c = 0; c < 3; ++c) {
        // Content decides first, then the floor is applied: a column whose text needs 90 pixels
        // stays at 125, while a status needing 400 keeps 400.
        list_->resizeColumnToContents(c);
        if (list_->columnWidth(c) < widths[c]) list_->setColumnWidth(c, widths[c]);
    }
}
