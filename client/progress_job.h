// The one long job of the current client session and where its progress events go. A window that starts
// a job brackets it with begin and end and hands notify (a ProgressCallback) to the codec
// and to pack transfers. A window is opened only when the start event announces more than
// the learned rate expects in about three seconds; the rates are learned from each job's
// measured time. The replace question is asked for every existing file of the job, window
// or not, and a "yes to all" or a cancel holds for the rest of the job.
#pragma once

#include "client/progress_model.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace Progress {

// What the job needs of the window system. Without open_window no window is shown (the
// events are still routed and timed); without ask_replace every file is replaced.
struct JobHost {
    // Opens the job's window in the mode; it is destroyed when the job ends.
    std::unique_ptr<View> (*open_window)(int mode) = nullptr;
    // Asks whether the existing file may be replaced; returns a ReplaceAnswer.
    int (*ask_replace)(const std::u16string& name) = nullptr;
    // The keep-alive request of a long job, and the engine's clock for the status bar.
    void (*ping)() = nullptr;
    std::string (*server_time)() = nullptr;
    // The clock of stamps and estimates; null is the steady clock.
    Clock* clock = nullptr;
};
JobHost& job_host();

// A job's state, owned by the current client session (a fresh session knows no rates yet).
struct JobState {
    int mode = MODE_NONE;
    bool cancelled = false;
    int replace_answer = REPLACE_UNASKED;
    int64_t job_size = 0;
    Rates rates{0, 0};  // unknown until the first job loads them
    std::optional<int64_t> build_start, upload_end, download_start, extraction_end;
    std::unique_ptr<View> window;
    std::unique_ptr<Tracker> tracker;
    // Windows ended while one of their events was being handled (a command run from the
    // pumped window system ended or restarted the job): they go when the events return.
    std::vector<std::unique_ptr<View>> retired_windows;
    std::vector<std::unique_ptr<Tracker>> retired_trackers;
    int depth = 0;  // notify calls on the stack
};

// Ends any job still open, then starts one in the mode (MODE_SENDING or MODE_RECEIVING),
// loading the learned rates unless both are in use already.
void begin(int mode);
// The progress callback of the job: true goes on, false cancels. Without a job: true.
bool notify(uint32_t event, const char16_t* text, int64_t value);
// Learns the job's rate, saves the rates, closes the window and clears the job. A window
// asked to close while its own events are being handled goes once they return.
void end();
// Cancel or the window's close box: the next answer is false.
void cancel();

// The state, for windows and tests.
bool active();
int mode();
bool window_open();
// The size announced by the event that opened the window; 0 without one.
int64_t job_size();
int replace_answer();
const Rates& rates();
// The tracker of the open window; null without one.
Tracker* tracker();

}  // namespace Progress
