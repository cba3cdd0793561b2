// The progress window of a long job ("Packing" or "Unpacking"): three phase rows with an
// icon, a label and a status text, the overall bar, a busy animation and Cancel. It is
// modeless and draws what the job's tracker (client/progress_model) decides; it is opened
// by the job when the first event announces a long job and goes when the job ends.
//
// progress_begin, progress_notify and progress_end are the job's bracket and callback for
// the windows that start long jobs; install_progress_hooks connects the job to these
// windows, the replace question and the keep-alive ping at start-up.
#pragma once

#include "client/progress_model.h"

#include <QDialog>

#include <cstdint>

class CThemedProgressCtrl;
class QLabel;
class QPushButton;
class QTimer;

class CProgressDlg : public QDialog, public Progress::View {
public:
    // The window and its rows are found by these ids; their texts come from other rows, so the text
    // table has none for them.
    static constexpr int TEMPLATE_ID = 27850;
    static constexpr int ANIMATION_ID = 27851;
    static constexpr int BAR_ID = 27861;
    // Per row (1..3): the icon, the label and the status.
    static constexpr int row_icon_id(int row) { return 27852 + 3 * (row - 1); }
    static constexpr int row_label_id(int row) { return 27853 + 3 * (row - 1); }
    static constexpr int row_status_id(int row) { return 27854 + 3 * (row - 1); }

    CProgressDlg(QWidget* parent, int mode);
    ~CProgressDlg() override;

    // Progress::View
    void show_phase(const Progress::Phase& phase, const std::string& label) override;
    void show_status(int row, const std::string& text) override;
    void show_bar(int position) override;
    void show_title(const std::string& title) override;
    void wait_cursor(bool on) override;
    void pump() override;
    void show_server_time(const std::string& text) override;

    int mode() const { return mode_; }
    QPushButton* cancel_button() const { return cancel_; }
    CThemedProgressCtrl* bar() const { return bar_; }
    QLabel* row_label(int row) const;
    QLabel* row_status(int row) const;

    // Cancel and Esc: the job's next answer is false; the window stays until the job ends.
    void reject() override;

protected:
    // The close box cancels as Cancel does.
    void closeEvent(QCloseEvent* event) override;

private:
    int mode_;
    CThemedProgressCtrl* bar_;
    QLabel* animation_;
    QLabel* icons_[3];
    QLabel* labels_[3];
    QLabel* statuses_[3];
    QPushButton* cancel_;
    QTimer* animation_timer_;
    void apply_cursor();

    int frame_ = 0;
    bool cursor_on_ = false;      // the override cursor is set
    bool cursor_wanted_ = false;  // the tracker wants the wait cursor
};

// The window that starts a job (none: the job shows nothing and answers true to every
// event) and its mode, Progress::MODE_SENDING or MODE_RECEIVING.
void progress_begin(QWidget* parent, int mode);
// The progress callback of the job.
bool progress_notify(uint32_t event, const char16_t* text, int64_t value);
void progress_end();
// The open progress window, or null.
CProgressDlg* progress_window();

// Lets the job open CProgressDlg, ask CReplaceDlg, ping and show the engine's clock. The
// windows hand progress_notify to the client's pack transfers themselves.
void install_progress_hooks();
