/*
 * Gives a menu bar hover tips of its own. An event filter on the bar hit-tests each mouse move
 * against the bar's actions and shows a label just under the hovered one. A repeating timer polls
 * the cursor, so the tip also goes when the pointer leaves without a move event. hide_tip resets
 * index_, rect_ and the timer together, and the label is made on the first tip and reused after
 * that.
 */
#include "ui/shell/menu_bar_tips.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QEvent>
#include <QLabel>
#include <QMenuBar>
#include <QMouseEvent>
#include <QToolTip>

MenuBarTips::MenuBarTips(QMenuBar* bar) : QObject(bar), bar_(bar) {
    setObjectName(QStringLiteral("menu-bar-tips"));
    timer_.setInterval(CHECK_PERIOD_MS);
    connect(&timer_, &QTimer::timeout, this, [this] { check_pointer(); });
    // Without tracking, MouseMove reaches the filter only while a button is held.
    bar_->setMouseTracking(true);
    bar_->installEventFilter(this);
}

MenuBarTips::~MenuBarTips() {
    timer_.stop();
    // The bar may be going too; the tip is its child and goes with it.
    if (tip_) tip_->hide();
}

QLabel* MenuBarTips::tip_window() const {
    return tip_;
}

bool MenuBarTips::eventFilter(QObject* watched, QEvent* event) {
    // Events of any other object pass through untouched.
    if (watched != bar_) return false;
    switch (event->type()) {
        case QEvent::MouseMove:
            hit_test(static_cast<QMouseEvent*>(event)->position().toPoint());
            break;
        case QEvent::ToolTip:
            // The bar's tip is this one; the toolkit's own never shows.
            return true;
        case QEvent::Leave:
        case QEvent::Hide:
        case QEvent::MouseButtonPress:
        case QEvent::WindowDeactivate:
            hide_tip();
            break;
        default:
            break;
    }
    return false;
}

void MenuBarTips::hit_test(const QPoint& pos) {
    QAction* action = bar_->actionAt(pos);
    // An open popup covers what a tip would say.
    if (!action || QApplication::activePopupWidget()) {
        hide_tip();
        return;
    }
    const int index = static_cast<int>(bar_->actions().indexOf(action));
    // A move within the button already showing its tip changes nothing. Because hide_tip sets
    // index_ to -1, returning to the same button shows the tip again.
    if (index == index_) return;
    const QString text = action->toolTip();
    if (text.isEmpty()) {
        hide_tip();
        return;
    }
    index_ = index;
    const QRect local = bar_->actionGeometry(action);
    // Kept in screen coordinates because check_pointer compares it with QCursor::pos(), which is
    // global.
    rect_ = QRect(bar_->mapToGlobal(local.topLeft()), local.size());
    if (!tip_) {
        // A child of the bar, so it is deleted with it; the QPointer then reads null.
        tip_ = new QLabel(bar_, Qt::ToolTip | Qt::FramelessWindowHint);
        tip_->setObjectName(QStringLiteral("menu-bar-tip"));
        tip_->setForegroundRole(QPalette::ToolTipText);
        tip_->setBackgroundRole(QPalette::ToolTipBase);
        tip_->setAutoFillBackground(true);
        tip_->setFrameShape(QFrame::Box);
        tip_->setMargin(2);
    }
    tip_->setText(text);
    tip_->adjustSize();
    // Two pixels below the button's bottom edge, left-aligned with it.
    tip_->move(rect_.left(), rect_.bottom() + 2);
    tip_->show();
    timer_.start();
}

void MenuBarTips::check_pointer() {
    if (index_ < 0 || rect_.isEmpty() || !rect_.contains(QCursor::pos())) hide_tip();
}

void MenuBarTips::hide_tip() {
    timer_.stop();
    index_ = -1;
    rect_ = QRect();
    if (tip_) tip_->hide();
    // Also closes any tooltip the toolkit still has open.
    QToolTip::hideText();
}
