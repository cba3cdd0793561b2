/*
 * Shows the progress of a long client job and is the job host's way of reaching the user
 * interface. install_progress_hooks hands the host functions to open a window, ask whether to
 * replace a file, ping, and read the server time. progress_begin records the parent window in
 * job_parent before Progress::begin. When the job calls open_window, a CProgressDlg is made over
 * that parent, registered in open_dialog and wrapped in a WindowHold, through which the job sets
 * phases, statuses, the bar, the title and the cursor and pumps events. Destroying the hold hides
 * the window and schedules its deletion; Cancel and closing only ask Progress to cancel.
 */
#include "ui/dialogs/CProgressDlg.h"

#include "client/client_host.h"
#include "client/progress_job.h"
#include "client/session.h"
#include "core/text_ids.h"
#include "ui/dialogs/CReplaceDlg.h"
#include "ui/shell/CThemedProgressCtrl.h"
#include "ui/shell/qt_text.h"

#include <QApplication>
#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QVBoxLayout>

namespace {

constexpr int ICON_SIZE = 32;
constexpr int ANIMATION_FRAMES = 12;
constexpr int ANIMATION_MS = 120;

// The phase icons, rows 1..3 of each mode.
QIcon phase_icon(const QStyle* style, int mode, int row) {
    static constexpr QStyle::StandardPixmap sending[3] = {QStyle::SP_FileIcon, QStyle::SP_DialogSaveButton,
                                                          QStyle::SP_ArrowUp};
    static constexpr QStyle::StandardPixmap receiving[3] = {QStyle::SP_ArrowDown, QStyle::SP_DialogOpenButton,
                                                            QStyle::SP_FileIcon};
    // Rows run 1 to 3 and index row - 1; any mode other than MODE_RECEIVING uses the sending
    // icons.
    return style->standardIcon((mode == Progress::MODE_RECEIVING ? receiving : sending)[row - 1]);
}

// One frame of the busy animation: a sheet travelling from one folder to the other, up
// for packing, down for unpacking.
QPixmap animation_frame(const QPalette& palette, int mode, int frame) {
    QPixmap pixmap(272, 40);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    const QColor folder = palette.color(QPalette::Highlight);
    p.setPen(folder.darker(130));
    p.setBrush(folder.lighter(150));
    p.drawRoundedRect(QRectF(4, 10, 40, 26), 3, 3);
    p.drawRoundedRect(QRectF(228, 10, 40, 26), 3, 3);
    // Receiving runs the steps backwards, so the sheet crosses right to left.
    const int step = mode == Progress::MODE_RECEIVING ? ANIMATION_FRAMES - 1 - frame : frame;
    // The sheet's left edge goes from 48, just past the left folder, to 48 + 162 = 210, so its 18
    // pixels end at 228 where the right folder starts; with 12 frames each step is 162 / 11, about
    // 14.7 pixels.
    const qreal x = 48 + (228 - 48 - 18) * step / qreal(ANIMATION_FRAMES - 1);
    p.setPen(palette.color(QPalette::WindowText));
    p.setBrush(palette.color(QPalette::Base));
    p.drawRect(QRectF(x, 8, 18, 24));
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(x + 4, 14 + 5 * line), QPointF(x + 14, 14 + 5 * line));
    return pixmap;
}

QPointer<QWidget>& job_parent() {
    // A QPointer turns null by itself when its widget is destroyed, so a parent that went away
    // reads as none.
    static QPointer<QWidget> parent;
    return parent;
}

QPointer<CProgressDlg>& open_dialog() {
    static QPointer<CProgressDlg> dialog;
    return dialog;
}

// The job's hold on its window. When the job ends the window is hidden at once and deleted
// once the event loop is back where it was, so a window ended from a nested loop (a
// question asked over it, a command run while its events pumped) is never deleted under
// that loop.
class WindowHold final : public Progress::View {
public:
    explicit WindowHold(CProgressDlg* dialog) : dialog_(dialog) {}
    ~WindowHold() override {
        if (!dialog_) return;
        QWidget* parent = dialog_->parentWidget();
        // The parent takes the activation back from the window that goes.
        const bool parent_disabled = parent && !parent->isEnabled();
        if (parent) parent->setEnabled(true);
        dialog_->hide();
        if (parent) {
            parent->activateWindow();
            if (parent_disabled) parent->setEnabled(false);
        }
        // Cleared only if it still names this window, so a newer window registered meanwhile
        // stays.
        if (open_dialog() == dialog_) open_dialog() = nullptr;
        dialog_->deleteLater();
    }
    void show_phase(const Progress::Phase& phase, const std::string& label) override {
        // Every forward checks dialog_, which the QPointer nulls if the window was destroyed
        // first.
        if (dialog_) dialog_->show_phase(phase, label);
    }
    void show_status(int row, const std::string& text) override {
        if (dialog_) dialog_->show_status(row, text);
    }
    void show_bar(int position) override {
        if (dialog_) dialog_->show_bar(position);
    }
    void show_title(const std::string& title) override {
        if (dialog_) dialog_->show_title(title);
    }
    void wait_cursor(bool on) override {
        if (dialog_) dialog_->wait_cursor(on);
    }
    void pump() override {
        if (dialog_) dialog_->pump();
    }
    void show_server_time(const std::string& text) override {
        if (dialog_) dialog_->show_server_time(text);
    }

private:
    QPointer<CProgressDlg> dialog_;
};

std::unique_ptr<Progress::View> open_window(int mode) {
    QWidget* parent = job_parent();
    // With no parent recorded, or one already destroyed, the job runs with no window.
    if (!parent) return nullptr;
    auto* dialog = new CProgressDlg(parent, mode);
    open_dialog() = dialog;
    dialog->show();
    // Painted at once: the job may not pump again for a while.
    dialog->repaint();
    // User input is left queued, so nothing can be clicked before the job goes on.
    QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    return std::make_unique<WindowHold>(dialog);
}

int ask_replace(const std::u16string& name) {
    // The question sits over the progress window when one is open, otherwise over the job's
    // parent.
    QWidget* owner = open_dialog() ? static_cast<QWidget*>(open_dialog().data()) : job_parent().data();
    // Stays REPLACE_CANCEL unless the dialog stores another answer.
    int answer = Progress::REPLACE_CANCEL;
    CReplaceDlg dialog(owner, QString::fromStdU16String(name), &answer);
    dialog.exec();
    return answer;
}

std::string server_time() {
    return DataMan::format_server_time();
}

}  // namespace

CProgressDlg::CProgressDlg(QWidget* parent, int mode)
    : QDialog(parent),
      mode_(mode),
      bar_(new CThemedProgressCtrl(this)),
      animation_(new QLabel(this)),
      cancel_(new QPushButton(qtr(TEXT_CANCEL), this)),
      animation_timer_(new QTimer(this)) {
    setObjectName(QString::number(TEMPLATE_ID));
    // Shown, not run with exec, so the job goes on driving it.
    setModal(false);
    // Deletion is left to WindowHold's deleteLater, not to closing.
    setAttribute(Qt::WA_DeleteOnClose, false);
    setWindowTitle(to_qstring(Progress::caption(mode)));

    animation_->setObjectName(QString::number(ANIMATION_ID));
    animation_->setAlignment(Qt::AlignCenter);
    animation_->setAttribute(Qt::WA_TranslucentBackground);
    animation_->setPixmap(animation_frame(palette(), mode_, 0));
    connect(animation_timer_, &QTimer::timeout, this, [this] {
        // Frame 11 wraps to 0, so the animation loops every 12 ticks of 120 ms.
        frame_ = (frame_ + 1) % ANIMATION_FRAMES;
        animation_->setPixmap(animation_frame(palette(), mode_, frame_));
    });
    animation_timer_->start(ANIMATION_MS);

    bar_->setObjectName(QString::number(BAR_ID));
    bar_->setRange(0, 100);
    bar_->setValue(0);
    bar_->setMinimumWidth(360);

    auto* rows = new QGridLayout;
    rows->setHorizontalSpacing(10);
    rows->setColumnStretch(1, 1);
    // Each row takes two grid rows, its label above its status, with its icon spanning both; row 2
    // uses grid rows 2 and 3.
    for (int row = 1; row <= 3; ++row) {
        QLabel*& icon = icons_[row - 1];
        QLabel*& label = labels_[row - 1];
        QLabel*& status = statuses_[row - 1];
        icon = new QLabel(this);
        icon->setObjectName(QString::number(row_icon_id(row)));
        icon->setPixmap(phase_icon(style(), mode_, row).pixmap(ICON_SIZE, ICON_SIZE));
        label = new QLabel(qtr(Progress::phase_in_row(mode_, row).label_text), this);
        label->setObjectName(QString::number(row_label_id(row)));
        label->setEnabled(false);
        status = new QLabel(this);
        status->setObjectName(QString::number(row_status_id(row)));
        // A status may run long (an estimate in minutes); it never widens the window.
        status->setMinimumWidth(300);
        rows->addWidget(icon, 2 * (row - 1), 0, 2, 1, Qt::AlignTop);
        rows->addWidget(label, 2 * (row - 1), 1);
        rows->addWidget(status, 2 * (row - 1) + 1, 1);
    }

    cancel_->setObjectName(QStringLiteral("2"));
    connect(cancel_, &QPushButton::clicked, this, &CProgressDlg::reject);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(cancel_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(animation_);
    layout->addLayout(rows);
    layout->addSpacing(6);
    layout->addWidget(bar_);
    layout->addLayout(buttons);
    // The window takes its layout's size and can't be resized by the user.
    layout->setSizeConstraint(QLayout::SetFixedSize);

    // Centred over the window that started the job when it shows, as every dialog.
    adjustSize();
}

CProgressDlg::~CProgressDlg() {
    // Balances a wait cursor still set, since each set must be matched by one restore.
    if (cursor_on_) QApplication::restoreOverrideCursor();
}

QLabel* CProgressDlg::row_label(int row) const {
    // Rows outside 1..3 are clamped: 0 gives row 1, 5 gives row 3.
    return labels_[std::clamp(row, 1, 3) - 1];
}

QLabel* CProgressDlg::row_status(int row) const {
    return statuses_[std::clamp(row, 1, 3) - 1];
}

void CProgressDlg::show_phase(const Progress::Phase& phase, const std::string& label) {
    QLabel* row = row_label(phase.row);
    row->setEnabled(true);
    row->setText(to_qstring(label));
}

void CProgressDlg::show_status(int row, const std::string& text) {
    row_status(row)->setText(to_qstring(text));
}

void CProgressDlg::show_bar(int position) {
    // Positions are clamped, so 150 shows 100 and -5 shows 0.
    bar_->setValue(std::clamp(position, 0, 100));
}

void CProgressDlg::show_title(const std::string& title) {
    setWindowTitle(to_qstring(title));
}

// The cursor only shows what it was when the window system last ran, so the wanted one is
// put in place when it runs next, and only when it changed: a job sends thousands of events.
void CProgressDlg::wait_cursor(bool on) {
    cursor_wanted_ = on;
}

void CProgressDlg::apply_cursor() {
    // A repeated request changes nothing, so each setOverrideCursor is paired with one restore.
    if (cursor_wanted_ == cursor_on_) return;
    cursor_on_ = cursor_wanted_;
    if (cursor_on_)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void CProgressDlg::pump() {
    apply_cursor();
    // All events are processed, user input included, which is how a click on Cancel reaches reject
    // during the job.
    QCoreApplication::processEvents();
}

void CProgressDlg::show_server_time(const std::string& text) {
    // Shown only when the parent's top-level window is a QMainWindow.
    auto* frame = qobject_cast<QMainWindow*>(parentWidget() ? parentWidget()->window() : nullptr);
    if (frame) frame->statusBar()->showMessage(to_qstring(text));
}

void CProgressDlg::reject() {
    // The window stays open: this only asks the job to stop, and it shows the wait cursor at once
    // instead of at the next pump.
    Progress::cancel();
    wait_cursor(true);
    apply_cursor();
}

void CProgressDlg::closeEvent(QCloseEvent* event) {
    Progress::cancel();
    // Closing the window is refused; it is hidden when the job's hold ends.
    event->ignore();
}

void progress_begin(QWidget* parent, int mode) {
    // Any earlier job is ended first; with a null parent no job begins, and later window requests
    // get nothing.
    Progress::end();
    job_parent() = parent;
    if (parent) Progress::begin(mode);
}

bool progress_notify(uint32_t event, const char16_t* text, int64_t value) {
    return Progress::notify(event, text, value);
}

void progress_end() {
    Progress::end();
    // Clearing the parent makes a later open_window return nullptr.
    job_parent() = nullptr;
}

CProgressDlg* progress_window() {
    return open_dialog();
}

void install_progress_hooks() {
    Progress::JobHost& host = Progress::job_host();
    host.open_window = &open_window;
    host.ask_replace = &ask_replace;
    host.ping = &DataMan::ping;
    host.server_time = &server_time;
}
