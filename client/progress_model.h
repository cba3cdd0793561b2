// What a long job's progress looks like, without any window: the six phases of sending and
// receiving a pack with their share of the overall bar, the size and time texts, the
// transfer rates learned over earlier jobs (the "progress" setting), and the tracker that
// turns progress events into bar positions, row texts and time estimates. The desktop's
// progress window and the command line's progress lines both draw what the tracker says.
#pragma once

#include "codec/progress.h"

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace Progress {

enum Mode : int {
    MODE_NONE = 0,
    MODE_SENDING = 1,    // pack build, encryption, upload
    MODE_RECEIVING = 2,  // download, decryption, extraction
};

// The answers of the replace question.
enum ReplaceAnswer : int {
    REPLACE_UNASKED = 0,
    REPLACE_YES = 1,
    REPLACE_YES_TO_ALL = 2,
    REPLACE_NO = 3,
    REPLACE_CANCEL = 4,
};

struct Phase {
    int number;            // 1..6
    int mode;              // Mode
    uint32_t start_event;  // the stage's start event
    int row;               // 1..3, the row of the window it shows in
    int label_text;        // text id of the row's label
    int bar_from;          // the part of the overall bar (0..100) it covers
    int bar_width;
    int end_text;  // text id shown in the row when the phase ends
    int bar_end() const { return bar_from + bar_width; }
};

constexpr int kPhaseCount = 6;
// Phase 1..6.
const Phase& phase(int number);
// The phase whose stage the event belongs to (the stage events 3 to 26); null for others.
const Phase* phase_of_event(uint32_t event);
// The phase of the mode shown in the row (1..3).
const Phase& phase_in_row(int mode, int row);

// The window's caption in the mode: "Packing" or "Unpacking", at most 32 characters.
std::string caption(int mode);
// The title while the bar moves: "42% Packing".
std::string title_text(int bar, int mode);
// The size after a phase's label: "  ( 1.50 KB )" below 1 MiB, else "  ( 3.25 MB )". The
// fraction is the hundredths of the unit, truncated.
std::string size_text(int64_t bytes);
// "Estimated time left 42 sec." below a minute, else the minutes and seconds.
std::string estimate_text(int64_t seconds);

// Learned transfer rates in KB x 3 per second: a job whose announced size in KB is above
// the rate is expected to take more than about three seconds and shows a window.
constexpr uint32_t kDefaultRate = 32;
constexpr uint32_t kLowestRate = 8;  // below it a stored rate reads as the default
struct Rates {
    uint32_t send = kDefaultRate;
    uint32_t receive = kDefaultRate;
    bool operator==(const Rates&) const = default;
};
// "send,receive"; a missing, unreadable or too small part is the default.
Rates parse_rates(std::string_view text);
std::string format_rates(const Rates& rates);
// The "progress" setting (stored encrypted); the defaults when it is missing.
Rates load_rates();
[[nodiscard]] int save_rates(const Rates& rates);
// Whether a job announcing `bytes` is long enough for a window at the learned rate.
bool opens_window(int64_t bytes, uint32_t rate);
// The learned rate after a job of job_size bytes (0 when no window opened) that took
// elapsed_seconds: the measured rate weighs one quarter, the old one three.
uint32_t fold_rate(uint32_t learned, int64_t job_size, int64_t elapsed_seconds);

// Milliseconds on a steady clock; tests put in their own.
class Clock {
public:
    virtual ~Clock() = default;
    virtual int64_t now_ms() = 0;
};
Clock& steady_clock();

// What the tracker has to show; a window or a terminal draws it. The defaults do nothing.
class View {
public:
    virtual ~View() = default;
    // The phase started: its row's label is enabled and reads `label` (text and size).
    virtual void show_phase(const Phase& phase, const std::string& label) = 0;
    // The status text of a row (1..3): an end text, an estimate, or empty.
    virtual void show_status(int row, const std::string& text) = 0;
    // The overall bar, 0..100.
    virtual void show_bar(int position) = 0;
    virtual void show_title(const std::string& title) = 0;
    // The wait cursor on (while an event is handled) or off.
    virtual void wait_cursor(bool /*on*/) {}
    // Lets the window system run: repaints, the Cancel button, timers.
    virtual void pump() {}
    // Every ten seconds: the engine's clock for the status bar.
    virtual void show_server_time(const std::string& /*text*/) {}
};

// The progress window's handler of events, without the window. Its answer is the
// continue flag, which a cancel clears.
class Tracker {
public:
    // ping: sent about every four minutes while pings are allowed (null: none);
    // server_time: the status bar's text every ten seconds (null: none).
    Tracker(int mode, View& view, Clock& clock, void (*ping)() = nullptr,
            std::string (*server_time)() = nullptr);

    bool handle(uint32_t event, const char16_t* text, int64_t value);
    // Cancel or the close box: the next answer is false.
    void cancel() { continue_ = false; }
    bool continuing() const { return continue_; }
    // Time the user spent answering a question is not counted in the estimate.
    void exclude_ms(int64_t ms) { excluded_ms_ += ms; }

    int mode() const { return mode_; }
    int phase() const { return phase_; }
    int bar() const { return bar_; }
    int percent() const { return percent_; }
    bool pings_allowed() const { return pings_allowed_; }
    int64_t stage_total() const { return stage_total_; }

private:
    void move_bar(int percent);
    void keep_alive();
    void estimate();

    int mode_;
    View& view_;
    Clock& clock_;
    void (*ping_)();
    std::string (*server_time_)();
    std::string caption_;
    int titled_bar_ = -1;  // the bar position the title shows
    int phase_ = 0;
    int64_t stage_total_ = 0;
    int64_t stage_position_ = 0;
    int64_t pass_started_ = 0;
    int percent_ = 0;
    int bar_ = 0;
    bool bar_moved_ = false;
    int last_percent_ = 0;
    int64_t excluded_ms_ = 0;
    int64_t phase_start_ms_ = 0;
    bool pings_allowed_ = true;
    bool continue_ = true;
    std::array<int64_t, 4> history_{-1, -1, -1, -1};
    int64_t next_mark_ms_;
    int ticks_ = 0;
};

}  // namespace Progress
