// Hover tips of a menu bar: while the pointer rests on a button with a tip, the tip shows
// just below that button in a small tip window, and it goes as soon as the pointer leaves
// the button (checked every 50 ms, so a pointer that leaves the window is noticed too).
// The toolkit's own tooltips of the bar never show.
#pragma once

#include <QObject>
#include <QPointer>
#include <QRect>
#include <QTimer>

class QLabel;
class QMenuBar;

class MenuBarTips : public QObject {
public:
    static constexpr int CHECK_PERIOD_MS = 50;

    // Watches the bar; owned by it.
    explicit MenuBarTips(QMenuBar* bar);
    ~MenuBarTips() override;

    // The tip window, or null before the first tip.
    QLabel* tip_window() const;
    // The index of the button whose tip shows, -1 for none.
    int tip_index() const { return index_; }
    void hide_tip();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void hit_test(const QPoint& pos);
    void check_pointer();

    QMenuBar* bar_;
    QPointer<QLabel> tip_;
    int index_ = -1;
    QRect rect_;  // the button's rectangle on the screen
    QTimer timer_;
};
