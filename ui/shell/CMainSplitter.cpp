#include "ui/shell/CMainSplitter.h"

CMainSplitter::CMainSplitter(QWidget* parent) : QSplitter(Qt::Horizontal, parent) {
    setHandleWidth(7);
    // The bottom border is not drawn: the status bar follows directly.
    setContentsMargins(4, 3, 4, 0);
    setAutoFillBackground(true);
    setBackgroundRole(QPalette::Window);
    setChildrenCollapsible(false);
}
