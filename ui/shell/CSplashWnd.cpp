/*
 * The start-up splash. create loads the picture, sizes the window to it, centres it, paints the
 * texts, records the show time from the injected clock and installs an application-wide event
 * filter. wait runs a local loop, without user input, until a minimum time after the show has
 * passed. While the filter is in place, any modal window or dialog that appears hides the splash
 * and is tracked in questions_; once all of them are hidden or destroyed, the splash comes back.
 * remove is the only path that closes it, because closeEvent refuses otherwise. Mouse and key
 * events are swallowed.
 */
#include "ui/shell/CSplashWnd.h"

#include "core/program_version.h"
#include "ui/shell/program_pictures.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QTimer>

namespace {

const QColor kTextColour(16, 0, 0);

}  // namespace

CSplashWnd::CSplashWnd(Clock& clock) : QWidget(nullptr), clock_(clock) {
    setObjectName(QString::number(BITMAP_ID));
    setWindowFlags(Qt::SplashScreen | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    // Shown without taking the focus from other windows.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setCursor(Qt::WaitCursor);
}

bool CSplashWnd::create(QWidget* parent) {
    picture_ = splash_picture();
    setFixedSize(picture_.size());
    // Reparenting passes the current flags, so the splash keeps its window flags under the parent.
    if (parent) setParent(parent, windowFlags());
    // Centred in the available area; a smaller screen puts it partly off screen.
    QScreen* screen = parent && parent->screen() ? parent->screen() : QGuiApplication::primaryScreen();
    const QRect area =
        screen ? screen->availableGeometry() : QRect(0, 0, picture_.width(), picture_.height());
    move(area.x() + (area.width() - picture_.width()) / 2,
         area.y() + (area.height() - picture_.height()) / 2);
    show();
    raise();
    // Lets the window paint before start-up continues, while still refusing clicks and keys.
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    notice_ = QStringLiteral("Quillmark Cofferette for Linux");
    version_ = QStringLiteral("Cofferette  Version ") + QString::fromLatin1(PROGRAM_VERSION);
    repaint();
    shown_ = clock_.now();
    qApp->installEventFilter(this);
    return true;
}

qint64 CSplashWnd::remaining_ms(qint64 minimum_ms) const {
    // Before create records a time, there is nothing to wait for.
    if (!shown_) return 0;
    // With a minimum of 2000 and 500 ms elapsed, 1500 remains; past 2000 the result is 0.
    const qint64 left = minimum_ms - time_diff_ms(clock_.now(), shown_);
    return left > 0 ? left : 0;
}

void CSplashWnd::wait(qint64 minimum_ms) {
    const qint64 left = remaining_ms(minimum_ms);
    // A splash hidden behind a question does not hold start-up back.
    if (left <= 0 || !isVisible()) return;
    QEventLoop loop;
    QTimer::singleShot(static_cast<int>(left), &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

void CSplashWnd::remove() {
    // A second call does nothing, and removing_ also stops the filter and the return of the
    // splash.
    if (removing_) return;
    removing_ = true;
    qApp->removeEventFilter(this);
    hide();
    QApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    close();
}

bool CSplashWnd::is_question(QObject* watched) const {
    // The splash itself and non-widget objects never count. A window counts when it is modal or is
    // a QDialog.
    if (watched == this || !watched->isWidgetType()) return false;
    const auto* w = static_cast<const QWidget*>(watched);
    return w->isWindow() && (w->isModal() || qobject_cast<const QDialog*>(w));
}

bool CSplashWnd::eventFilter(QObject* watched, QEvent* event) {
    if (removing_ || (event->type() != QEvent::Show && event->type() != QEvent::Hide) ||
        !is_question(watched))
        return false;
    auto* question = static_cast<QWidget*>(watched);
    if (event->type() == QEvent::Show) {
        // The same window is tracked only once.
        if (!questions_.contains(question)) questions_.append(question);
        hide();
    } else if (questions_.removeAll(question) > 0) {
        return_when_free();
    }
    // Always false, so the watched window still receives its own event.
    return false;
}

void CSplashWnd::return_when_free() {
    // Deferred to the next turn of the event loop. Destroyed or hidden questions are then dropped,
    // and the splash reappears only when none remain, it is not being removed and it is not
    // already shown.
    QTimer::singleShot(0, this, [this] {
        questions_.removeIf([](const QPointer<QWidget>& q) { return !q || !q->isVisible(); });
        if (removing_ || !questions_.isEmpty() || isVisible()) return;
        show();
        raise();
    });
}

void CSplashWnd::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.drawPixmap(0, 0, picture_);
    p.setPen(kTextColour);
    p.setFont(QApplication::font());
    const QFontMetrics metrics(p.font());
    if (!notice_.isEmpty()) {
        // The notice sits in a 20-pixel strip along the bottom, with 16-pixel margins at the left
        // and right.
        const QRect r(16, height() - 20, width() - 32, 20);
        p.drawText(r, Qt::AlignLeft | Qt::AlignVCenter,
                   metrics.elidedText(notice_, Qt::ElideRight, r.width()));
    }
    if (!version_.isEmpty()) {
        // The version is centred in the box from x 190 to 5 pixels short of the right edge,
        // between y 5 and 25.
        const QRect r(QPoint(190, 5), QPoint(width() - 5, 25));
        p.drawText(r, Qt::AlignCenter, metrics.elidedText(version_, Qt::ElideRight, r.width()));
    }
}

void CSplashWnd::mousePressEvent(QMouseEvent* event) {
    event->accept();
}

void CSplashWnd::mouseReleaseEvent(QMouseEvent* event) {
    event->accept();
}

void CSplashWnd::mouseDoubleClickEvent(QMouseEvent* event) {
    event->accept();
}

void CSplashWnd::keyPressEvent(QKeyEvent* event) {
    event->accept();
}

void CSplashWnd::closeEvent(QCloseEvent* event) {
    // Only start-up removes the splash; Alt+F4 over it does nothing.
    if (removing_)
        event->accept();
    else
        event->ignore();
}
