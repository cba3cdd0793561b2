#include "ui/shell/CDialogStatusBar.h"

#include <QContextMenuEvent>
#include <QLabel>
#include <QStatusTipEvent>

#include <algorithm>

CDialogStatusBar::CDialogStatusBar(QWidget* window, int panes) : QStatusBar(window) {
    setSizeGripEnabled(false);
    for (int i = 0; i < std::max(panes, 1); ++i) {
        auto* label = new QLabel(this);
        label->setObjectName(QStringLiteral("pane%1").arg(i));
        label->setTextInteractionFlags(Qt::NoTextInteraction);
        // Pane 0 takes the room the others leave.
        addWidget(label, i == 0 ? 1 : 0);
        panes_.push_back(label);
    }
    if (window) window->installEventFilter(this);
}

QString CDialogStatusBar::pane_text(int pane) const {
    return pane >= 0 && pane < pane_count() ? panes_[pane]->text() : QString();
}

void CDialogStatusBar::set_pane_text(int pane, const QString& text) {
    if (pane >= 0 && pane < pane_count()) panes_[pane]->setText(text);
}

void CDialogStatusBar::set_idle_text(const QString& text) {
    idle_ = text;
    if (!tip_shown_) set_pane_text(0, idle_);
}

// Menu items and commands send their status tip up to the window as they come under the
// pointer, and an empty one as they leave.
bool CDialogStatusBar::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::StatusTip) {
        QString tip = static_cast<QStatusTipEvent*>(event)->tip();
        if (qsizetype lf = tip.indexOf(QLatin1Char('\n')); lf >= 0) tip.truncate(lf);
        tip_shown_ = !tip.isEmpty();
        set_pane_text(0, tip_shown_ ? tip : idle_);
        return true;
    }
    return QStatusBar::eventFilter(watched, event);
}

void CDialogStatusBar::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}
