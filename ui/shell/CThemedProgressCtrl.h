// The progress bar of the main window's status bar, 0..100, drawn on the bar's own
// background in the theme's colours.
#pragma once

#include <QProgressBar>

class CThemedProgressCtrl : public QProgressBar {
public:
    explicit CThemedProgressCtrl(QWidget* parent = nullptr);

    // Advances by the step (1), wrapping to the start at the end as a progress control does.
    void step_it();
};
