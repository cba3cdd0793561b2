#include "client/progress_job.h"

#include "client/session_state.h"
#include "core/trace.h"

namespace Progress {
namespace {

using Job = JobState;

// The job of the current session: notify is a plain callback, so it finds its job here.
Job& job() {
    return DataMan::session_state().progress;
}

Clock& clock() {
    return job_host().clock ? *job_host().clock : steady_clock();
}

void release_retired() {
    Job& j = job();
    j.retired_trackers.clear();
    j.retired_windows.clear();
}

void open_window(uint32_t event, int64_t value) {
    Job& j = job();
    const bool opens =
        (j.mode == MODE_SENDING && event == PROGRESS_PACK_START && opens_window(value, j.rates.send)) ||
        (j.mode == MODE_RECEIVING && event == PROGRESS_RECEIVE_START && opens_window(value, j.rates.receive));
    if (!opens || !job_host().open_window) return;
    std::unique_ptr<View> window = job_host().open_window(j.mode);
    if (!window) return;
    j.job_size = value;
    j.window = std::move(window);
    j.tracker =
        std::make_unique<Tracker>(j.mode, *j.window, clock(), job_host().ping, job_host().server_time);
    if (j.cancelled) j.tracker->cancel();
}

// The replace question, asked for every existing file; "yes to all" and cancel are kept
// for the rest of the job. "No" refuses this file only.
bool ask_replace(const char16_t* name) {
    Job& j = job();
    if (j.replace_answer != REPLACE_YES_TO_ALL && j.replace_answer != REPLACE_CANCEL) {
        const int64_t asked = clock().now_ms();
        // The question runs a loop of its own, in which the job may end: its window and
        // tracker stay until the question returns.
        ++j.depth;
        const int answer = job_host().ask_replace ? job_host().ask_replace(name ? name : u"") : REPLACE_YES;
        if (--j.depth == 0) release_retired();
        if (j.mode == MODE_NONE) return answer == REPLACE_YES || answer == REPLACE_YES_TO_ALL;
        j.replace_answer = answer;
        if (j.tracker) j.tracker->exclude_ms(clock().now_ms() - asked);
        if (j.replace_answer == REPLACE_CANCEL) cancel();
    }
    return j.replace_answer == REPLACE_YES || j.replace_answer == REPLACE_YES_TO_ALL;
}

// Hands the event to the window's handler; true without a window.
bool pass(uint32_t event, const char16_t* text, int64_t value) {
    Job& j = job();
    if (!j.tracker) return !j.cancelled;
    ++j.depth;
    // The handler pumps the window system, which may end the job: the tracker stays alive
    // until it returns.
    Tracker* tracker = j.tracker.get();
    const bool answer = tracker->handle(event, text, value);
    if (--j.depth == 0) release_retired();
    return answer;
}

// The start of a transfer: shown first, as a phase's start allows pings again, then pings
// are off while the engine works.
bool engine_works(uint32_t event, const char16_t* text, int64_t value) {
    const bool shown = pass(event, text, value);
    const bool go_on = pass(PROGRESS_TRANSFER_PHASE, nullptr, 0);
    return shown && go_on;
}

}  // namespace

JobHost& job_host() {
    static JobHost host;
    return host;
}

void begin(int mode) {
    Job& j = job();
    if (j.mode != MODE_NONE) end();
    j.mode = mode;
    j.cancelled = false;
    j.replace_answer = REPLACE_UNASKED;
    j.job_size = 0;
    j.build_start.reset();
    j.upload_end.reset();
    j.download_start.reset();
    j.extraction_end.reset();
    if (j.rates.send < kLowestRate || j.rates.receive < kLowestRate) j.rates = load_rates();
}

bool notify(uint32_t event, const char16_t* text, int64_t value) {
    Job& j = job();
    if (j.mode == MODE_NONE) return true;
    if (!j.tracker) open_window(event, value);
    if (event == PROGRESS_ASK_REPLACE) return ask_replace(text) && !j.cancelled;

    const int64_t now = clock().now_ms();
    bool go_on = true;
    if (j.mode == MODE_SENDING) {
        if (event >= PROGRESS_RECEIVE_START && event <= PROGRESS_EXTRACT_FAILURE) return !j.cancelled;
        if (event == PROGRESS_PACK_START) j.build_start = now;
        // The engine works between the sending start and end: no ping may be sent then.
        if (event == PROGRESS_SEND_START) return engine_works(event, text, value);
        if (event == PROGRESS_SEND_END) {
            j.upload_end = now;
            go_on = pass(PROGRESS_TRANSFER_PHASE, nullptr, 1);
        }
    } else {
        if (event >= PROGRESS_PACK_START && event <= PROGRESS_SEND_FAILURE) return !j.cancelled;
        if (event == PROGRESS_RECEIVE_START) {
            j.download_start = now;
            return engine_works(event, text, value);
        }
        if (event == PROGRESS_RECEIVE_END) go_on = pass(PROGRESS_TRANSFER_PHASE, nullptr, 1);
        if (event == PROGRESS_EXTRACT_END) j.extraction_end = now;
    }
    // What the window system ran meanwhile may have ended the job.
    if (j.mode == MODE_NONE) return go_on;
    return pass(event, text, value) && go_on;
}

void end() {
    Job& j = job();
    bool learned = false;
    if (j.mode == MODE_SENDING && j.upload_end && j.build_start) {
        j.rates.send = fold_rate(j.rates.send, j.job_size, (*j.upload_end - *j.build_start) / 1000);
        learned = true;
    } else if (j.mode == MODE_RECEIVING && j.extraction_end && j.download_start) {
        j.rates.receive =
            fold_rate(j.rates.receive, j.job_size, (*j.extraction_end - *j.download_start) / 1000);
        learned = true;
    }
    if (learned && save_rates(j.rates)) trace("Progress::end", "the learned transfer rates were not saved");
    j.mode = MODE_NONE;
    j.upload_end.reset();
    j.extraction_end.reset();
    if (j.depth > 0) {
        if (j.tracker) j.retired_trackers.push_back(std::move(j.tracker));
        if (j.window) j.retired_windows.push_back(std::move(j.window));
    }
    j.tracker.reset();
    j.window.reset();
    j.job_size = 0;
}

void cancel() {
    Job& j = job();
    if (j.mode == MODE_NONE) return;
    j.cancelled = true;
    if (j.tracker) j.tracker->cancel();
}

bool active() {
    return job().mode != MODE_NONE;
}

int mode() {
    return job().mode;
}

bool window_open() {
    return job().window != nullptr;
}

int64_t job_size() {
    return job().job_size;
}

int replace_answer() {
    return job().replace_answer;
}

const Rates& rates() {
    return job().rates;
}

Tracker* tracker() {
    return job().tracker.get();
}

}  // namespace Progress
