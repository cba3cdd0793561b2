// The status bar of a dialog: panes of text, no size grip and no context menu. Pane 0 shows
// the tip of the menu item or command under the pointer (up to its first line feed) and,
// when there is none, the window's own idle text.
#pragma once

#include <QStatusBar>

#include <vector>

class QLabel;

class CDialogStatusBar : public QStatusBar {
public:
    // A bar of `panes` panes for the window, which it watches for command tips. The window
    // places the bar (at its bottom) in its layout.
    explicit CDialogStatusBar(QWidget* window, int panes = 1);

    int pane_count() const { return static_cast<int>(panes_.size()); }
    QString pane_text(int pane) const;
    void set_pane_text(int pane, const QString& text);

    // The text pane 0 shows while no tip is up; shown at once unless a tip is up.
    void set_idle_text(const QString& text);
    const QString& idle_text() const { return idle_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    std::vector<QLabel*> panes_;
    QString idle_;
    bool tip_shown_ = false;
};
