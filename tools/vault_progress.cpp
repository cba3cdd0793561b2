/*
 * Shows progress as one line on standard error that is rewritten in place. PackProgress registers
 * open_line with the model's job host, so the model creates a PackLineView only when it opens its
 * window. PackProgress's callback, pack_event, feeds --timings, turns an interrupt into a cancel
 * and forwards the event to Progress::notify. RunProgress instead owns a Lines object that is both
 * the run's ProgressBar and the view of its own Tracker, so bar positions become tracker events
 * and the tracker's status text comes back into the line. Both views draw through a TerminalLine,
 * which throttles redraws. g_timings is one global, set by the PackProgress constructor and
 * cleared by its destructor.
 */
#include "tools/vault_progress.h"

#include "client/progress_job.h"
#include "client/progress_model.h"
#include "client/session.h"
#include "core/utf.h"
#include "tools/vault_timings.h"

#include <sys/ioctl.h>
#include <unistd.h>
#include <algorithm>
#include <cstdio>

namespace vault {
namespace {

constexpr int64_t REDRAW_MS = 100;
constexpr std::size_t NARROWEST = 20;

std::size_t terminal_width() {
    winsize size{};
    // A failed ioctl, for example when standard error is not a terminal, or a width under
    // NARROWEST, falls back to 80 columns.
    if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col >= NARROWEST) return size.ws_col;
    return 80;
}

// One line on standard error, rewritten in place, at most every REDRAW_MS unless asked now;
// it never reaches the last column, where a terminal would wrap it.
class TerminalLine {
public:
    // Destruction ends a drawn line with a newline, so output that follows starts on its own line.
    ~TerminalLine() { finish(); }

    void draw(const std::string& text, bool now) {
        pending_ = text;
        const int64_t t = Progress::steady_clock().now_ms();
        // After a draw at 1000 ms, a draw at 1050 ms only stores the text. last_ms_ of -1 lets the
        // first draw through.
        if (!now && last_ms_ >= 0 && t - last_ms_ < REDRAW_MS) return;
        flush_pending(t);
    }

    // Draws what is pending and ends the line, so what follows starts on its own.
    void finish() {
        if (pending_ != shown_) flush_pending(Progress::steady_clock().now_ms());
        // The newline is written only when something was drawn, so a line that was never shown
        // prints nothing.
        if (drawn_) std::fputc('\n', stderr);
        drawn_ = false;
        shown_.clear();
        pending_.clear();
    }

private:
    void flush_pending(int64_t t) {
        if (pending_ == shown_) return;
        // With 80 columns at most 79 characters are drawn. "\r" returns to the first column and
        // "\033[K" erases what remains of a longer earlier text.
        const std::string line = utf8_cut(pending_, terminal_width() - 1);
        std::fprintf(stderr, "\r%s\033[K", line.c_str());
        std::fflush(stderr);
        shown_ = pending_;
        drawn_ = true;
        last_ms_ = t;
    }

    std::string shown_;
    std::string pending_;
    bool drawn_ = false;
    int64_t last_ms_ = -1;
};

// The model's window, drawn as a line: "42% Packing  1. Compressing  ( 3.25 MB )  Estimated
// time left 12 sec."
class PackLineView : public Progress::View {
public:
    // The title starts as the model's title text for the mode until show_title replaces it.
    explicit PackLineView(int mode) : title_(Progress::title_text(0, mode)) {}

    void show_phase(const Progress::Phase& phase, const std::string& label) override {
        // A new phase drops the old phase's status and is drawn at once. Later statuses count only
        // for this phase's row.
        row_ = phase.row;
        label_ = label;
        status_.clear();
        redraw(true);
    }
    void show_status(int row, const std::string& text) override {
        if (row != row_) return;
        status_ = text;
        redraw(false);
    }
    void show_bar(int) override {}
    void show_title(const std::string& title) override {
        title_ = title;
        redraw(false);
    }
    void pump() override {
        // The model calls pump while it runs, so Ctrl-C cancels even between events.
        if (interrupted()) Progress::cancel();
    }

private:
    void redraw(bool now) {
        line_.draw(title_ + "  " + label_ + (status_.empty() ? "" : "  " + status_), now);
    }

    TerminalLine line_;
    std::string title_;
    std::string label_;
    std::string status_;
    int row_ = 0;
};

std::unique_ptr<Progress::View> open_line(int mode) {
    return std::make_unique<PackLineView>(mode);
}

bool g_timings = false;

bool pack_event(uint32_t event, const char16_t* text, int64_t value) {
    // The timings callback's result is ignored.
    if (g_timings) (void)timings_progress()(event, text, value);
    if (interrupted()) Progress::cancel();
    return Progress::notify(event, text, value);
}

}  // namespace

bool progress_lines_wanted(const Options& options) {
    return !options.quiet && ::isatty(STDERR_FILENO);
}

PackProgress::PackProgress(const Options& options, int mode, const char* engine_phase) {
    g_timings = options.timings;
    if (g_timings) timings_start(engine_phase);
    Progress::JobHost& host = Progress::job_host();
    // Without a terminal, or with --quiet, open_window is null and no line is ever created.
    host.open_window = progress_lines_wanted(options) ? &open_line : nullptr;
    host.ping = &DataMan::ping;
    Progress::begin(mode);
}

PackProgress::~PackProgress() {
    // The job ends while open_window is still set, and only then is the hook cleared.
    Progress::end();
    Progress::job_host().open_window = nullptr;
    g_timings = false;
}

ProgressCallback PackProgress::callback() const {
    return &pack_event;
}

// The run's bar goes 0 to 100 by the work done; the model's tracker, fed it as one stage,
// gives the time left as it does for a pack.
struct RunProgress::Lines : ProgressBar, Progress::View {
    explicit Lines(const std::string& what_running)
        : what(what_running), tracker(Progress::MODE_SENDING, *this, Progress::steady_clock()) {}

    void set_range(int, int) override {}
    void set_step(int) override {}
    void set_pos(int pos) override {
        // The first position starts the tracker with a total of 100, so later positions are
        // percentages.
        if (!started) {
            started = true;
            (void)tracker.handle(PROGRESS_PACK_START, nullptr, 100);
        }
        // The runs end by setting 0; the line keeps what was reached.
        if (pos <= reached) return;
        // A position of 130 is kept as 100. Only increases reach the tracker, so the closing 0
        // leaves the line as it was.
        reached = std::min(pos, 100);
        (void)tracker.handle(PROGRESS_PACK_POSITION, nullptr, reached);
        // Reaching 100 draws at once instead of waiting out the throttle, and redraw then leaves
        // out the status.
        redraw(reached == 100);
    }

    void show_phase(const Progress::Phase&, const std::string&) override {}
    // The tracker's text, such as the time left, is stored here and drawn at the next set_pos.
    void show_status(int, const std::string& text) override { status = text; }
    void show_bar(int) override {}
    void show_title(const std::string&) override {}

    void redraw(bool now) {
        line.draw(what + "  " + std::to_string(reached) + "%" +
                      (status.empty() || reached == 100 ? "" : "  " + status),
                  now);
    }

    std::string what;
    Progress::Tracker tracker;
    TerminalLine line;
    std::string status;
    bool started = false;
    int reached = 0;
};

RunProgress::RunProgress(const Options& options, const std::string& what) {
    // Without a line, lines_ stays null and bar() returns null.
    if (progress_lines_wanted(options)) lines_ = std::make_unique<Lines>(what);
}

RunProgress::~RunProgress() = default;

ProgressBar* RunProgress::bar() {
    return lines_.get();
}

}  // namespace vault
