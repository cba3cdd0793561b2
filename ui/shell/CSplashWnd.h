// The picture shown while the program starts: a frameless window in the middle of the
// screen with the version text at the top and the maker's line at the bottom. Clicks and
// closing do nothing; the wait cursor shows over it. Start-up keeps it on screen for a
// minimum time counted on the clock it is given, waiting in an event loop, never by
// sleeping, so the program stays responsive.
#pragma once

#include "ui/shell/ui_seams.h"

#include <QPixmap>
#include <QWidget>

class CSplashWnd : public QWidget {
public:
    // The id of the picture, not of a text.
    static constexpr int BITMAP_ID = 26930;

    explicit CSplashWnd(Clock& clock);

    // Shows the splash centred in the available area of the screen. The parent only owns it
    // in the desktop's eyes (it may be null). Always true: the picture is drawn in memory.
    bool create(QWidget* parent);

    // Milliseconds left until the splash has been visible for minimum_ms; 0 when that has passed.
    qint64 remaining_ms(qint64 minimum_ms) const;
    // Waits until then, handling events meanwhile; nothing when the time has passed.
    void wait(qint64 minimum_ms);
    // Hides the splash, lets pending events run and destroys its window.
    void remove();

    Timestamp shown_at() const { return shown_; }
    const QString& version_text() const { return version_; }
    const QString& notice_text() const { return notice_; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;

private:
    Clock& clock_;
    QPixmap picture_;
    QString version_;
    QString notice_;
    Timestamp shown_ = 0;
    bool removing_ = false;
};
