#include "ui/shell/CThemedProgressCtrl.h"

CThemedProgressCtrl::CThemedProgressCtrl(QWidget* parent) : QProgressBar(parent) {
    setRange(0, 100);
    setValue(0);
    setTextVisible(false);
    // The status bar's background shows through around the bar.
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
}

void CThemedProgressCtrl::step_it() {
    int next = value() + 1;
    setValue(next > maximum() ? minimum() : next);
}
