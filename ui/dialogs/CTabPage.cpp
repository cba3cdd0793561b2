#include "ui/dialogs/CTabPage.h"

#include "ui/dialogs/CTabDlg.h"

#include <QChildEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTextEdit>

CTabPage::CTabPage(int template_id, QWidget* parent) : QWidget(parent), template_id_(template_id) {
    setObjectName(QString::number(template_id));
    // Pages look like part of the tab's white display area, statics included.
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Base);
}

void CTabPage::childEvent(QChildEvent* event) {
    if (event->type() == QEvent::ChildAdded) watch(event->child());
    QWidget::childEvent(event);
}

void CTabPage::watch(QObject* object) {
    if (!object->isWidgetType()) return;
    object->installEventFilter(this);
    // Grandchildren added later announce themselves to their own parent, not to the page.
    for (QObject* child : object->children()) watch(child);
}

bool CTabPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::ChildAdded) {
        watch(static_cast<QChildEvent*>(event)->child());
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    auto* key = static_cast<QKeyEvent*>(event);
    if (key->modifiers() & ~Qt::KeypadModifier) return false;
    return forward_key(qobject_cast<QWidget*>(watched), key->key());
}

bool CTabPage::forward_key(QWidget* from, int key) {
    if (key != Qt::Key_Return && key != Qt::Key_Enter && key != Qt::Key_Escape) return false;
    // Keys in a pop-up of a control (an open drop-down list) belong to the pop-up.
    if (!from || from->window() != window()) return false;
    // A multi-line edit keeps Enter for its line breaks, and a button with the focus is
    // the one Enter presses, as anywhere in a dialog.
    if (key != Qt::Key_Escape && (qobject_cast<QPlainTextEdit*>(from) || qobject_cast<QTextEdit*>(from) ||
                                  qobject_cast<QPushButton*>(from)))
        return false;
    auto* dialog = dynamic_cast<CTabDlg*>(window());
    if (!dialog) return false;
    if (key == Qt::Key_Escape)
        dialog->reject();
    else
        dialog->accept();
    return true;
}
