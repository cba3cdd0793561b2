/*
 * Holds the fixed phase table, the window texts (caption, title, size, time left), the learned
 * transfer rates kept in a setting as "send,receive", and Tracker, which turns progress events
 * into bar, status and title updates on its View. A stage start resets Tracker's counters and
 * phase clock; position events move the bar within the phase's span; end and failure set it
 * outright. Every event also runs keep_alive, refreshes the estimate and pumps the View. Tracker
 * reads time only from the Clock it is given, so a test clock can drive it.
 */
#include "client/progress_model.h"

#include "codec/settings.h"
#include "core/last_error.h"
#include "core/text_format.h"
#include "core/text_ids.h"
#include "core/translation.h"
#include "core/utf.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <limits>

namespace Progress {
namespace {

// phase() indexes this table by number minus one and phase_of_event by (event -
// PROGRESS_PACK_START) / 4, so the entries must stay in event order.
constexpr Phase kPhases[kPhaseCount] = {
    {1, MODE_SENDING, PROGRESS_PACK_START, 1, 27930, 0, 75, 27938},
    {2, MODE_SENDING, PROGRESS_ENCRYPT_START, 2, 27931, 75, 5, 27939},
    {3, MODE_SENDING, PROGRESS_SEND_START, 3, 27932, 80, 20, 27940},
    {4, MODE_RECEIVING, PROGRESS_RECEIVE_START, 1, 27933, 0, 20, 27941},
    {5, MODE_RECEIVING, PROGRESS_DECRYPT_START, 2, 27934, 20, 10, 27942},
    {6, MODE_RECEIVING, PROGRESS_EXTRACT_START, 3, 27935, 30, 70, 27943},
};

constexpr const char* kRatesSetting = "progress";
constexpr size_t kCaptionCharacters = 32;
constexpr int64_t kClockMarkMs = 10'000;
// keep_alive adds 10 per ten-second mark and pings once the count exceeds 240, so at the 25th
// mark, about 250 seconds.
constexpr int kTicksPerPing = 240;  // seconds, counted in tens

// The stage events come in fours from the pack build's start: start, position, end, failure.
enum StageStep { STEP_START = 0, STEP_POSITION = 1, STEP_END = 2, STEP_FAILURE = 3 };
// For example PROGRESS_PACK_START + 5 gives 1, a position; callers check that the event is a stage
// event first.
int stage_step(uint32_t event) {
    return static_cast<int>((event - PROGRESS_PACK_START) % 4);
}

// One rate of the setting: digits only, at least the lowest rate, else the default.
uint32_t parse_rate(std::string_view part) {
    while (!part.empty() && part.front() == ' ') part.remove_prefix(1);
    while (!part.empty() && part.back() == ' ') part.remove_suffix(1);
    uint32_t rate = 0;
    // The end check rejects trailing text: "12a" and "-5" both give the default.
    const auto [end, error] = std::from_chars(part.data(), part.data() + part.size(), rate);
    if (part.empty() || error != std::errc() || end != part.data() + part.size() || rate < kLowestRate)
        return kDefaultRate;
    return rate;
}

// The text cut after `characters` characters (UTF-8, cut on a character's start).
std::string cut_characters(std::string text, size_t characters) {
    size_t seen = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        // Continuation bytes (10xxxxxx) are skipped, so only a character's first byte is counted.
        if ((static_cast<unsigned char>(text[i]) & 0xC0) == 0x80) continue;
        // Cut at the start of the character after the limit: "héllo" cut after 2 keeps "hé" (3
        // bytes); shorter texts stay whole.
        if (seen++ == characters) {
            text.resize(i);
            break;
        }
    }
    return text;
}

class SteadyClock final : public Clock {
public:
    int64_t now_ms() override {
        using namespace std::chrono;
        return duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count();
    }
};

}  // namespace

const Phase& phase(int number) {
    // Out-of-range numbers clamp: 0 gives phase 1, 9 gives phase 6.
    return kPhases[std::clamp(number, 1, kPhaseCount) - 1];
}

const Phase* phase_of_event(uint32_t event) {
    // Null marks events that are not stage events, which Tracker::handle then treats by their own
    // value.
    if (event < PROGRESS_PACK_START || event > PROGRESS_EXTRACT_FAILURE) return nullptr;
    return &kPhases[(event - PROGRESS_PACK_START) / 4];
}

const Phase& phase_in_row(int mode, int row) {
    // Receiving rows map to phases 4 to 6; a row outside 1 to 3 clamps.
    return phase((mode == MODE_RECEIVING ? 3 : 0) + std::clamp(row, 1, 3));
}

std::string caption(int mode) {
    return cut_characters(
        std::string(tr(mode == MODE_RECEIVING ? TEXT_CAPTION_RECEIVING : TEXT_CAPTION_SENDING)),
        kCaptionCharacters);
}

std::string title_text(int bar, int mode) {
    return std::to_string(bar) + "% " + caption(mode);
}

std::string size_text(int64_t bytes) {
    const uint64_t size = bytes < 0 ? 0 : static_cast<uint64_t>(bytes);
    // Below 1 MiB in KB, else in MB; hundredths truncate: 1536 bytes gives 1 and 512*100>>10 = 50,
    // "1.50 KB".
    const bool kb = size < (uint64_t{1} << 20);
    const unsigned shift = kb ? 10 : 20;
    const uint64_t whole = size >> shift;
    const uint64_t hundredths = ((size & ((uint64_t{1} << shift) - 1)) * 100) >> shift;
    char text[64];
    std::snprintf(text, sizeof text, "  ( %" PRIu64 ".%02" PRIu64 " %s )", whole, hundredths,
                  kb ? "KB" : "MB");
    return text;
}

std::string estimate_text(int64_t seconds) {
    // For example 125 seconds gives 2 minutes and 5 seconds.
    if (seconds < 60) return tr_format_args(TEXT_ESTIMATE_SECONDS, {seconds});
    return tr_format_args(TEXT_ESTIMATE_MINUTES, {seconds / 60, seconds % 60});
}

Rates parse_rates(std::string_view text) {
    Rates rates;
    // Without a comma the whole text is the send rate and receive takes the default: "300" gives
    // 300 and the default.
    const size_t comma = text.find(',');
    rates.send = parse_rate(text.substr(0, comma));
    rates.receive = comma == std::string_view::npos ? kDefaultRate : parse_rate(text.substr(comma + 1));
    return rates;
}

std::string format_rates(const Rates& rates) {
    return std::to_string(rates.send) + "," + std::to_string(rates.receive);
}

Rates load_rates() {
    std::u16string text;
    // When the setting can't be read, a default-constructed Rates is returned.
    if (settings_get_string(kRatesSetting, text, nullptr, true)) return Rates{};
    return parse_rates(utf16_to_utf8(text));
}

int save_rates(const Rates& rates) {
    return settings_set_string(kRatesSetting, utf8_to_utf16(format_rates(rates)), nullptr, true);
}

bool opens_window(int64_t bytes, uint32_t rate) {
    // fold_rate keeps three times the measured KB per second, so the rate is KB per three seconds;
    // a window opens when more KB than that are announced.
    return bytes / 1024 > static_cast<int64_t>(rate);
}

uint32_t fold_rate(uint32_t learned, int64_t job_size, int64_t elapsed_seconds) {
    // Elapsed time is whole seconds, so a job under a second keeps the learned rate.
    if (elapsed_seconds <= 0) return learned;
    const uint64_t kb = job_size < 0 ? 0 : static_cast<uint64_t>(job_size) >> 10;
    // The new rate weighs the old three quarters: learned 400, 2048 KB in 2 s gives (3072 + 1200)
    // >> 2 = 1068.
    const uint64_t folded = (kb * 3 / static_cast<uint64_t>(elapsed_seconds) + 3 * uint64_t{learned}) >> 2;
    return static_cast<uint32_t>(std::min<uint64_t>(folded, std::numeric_limits<uint32_t>::max()));
}

Clock& steady_clock() {
    static SteadyClock clock;
    return clock;
}

Tracker::Tracker(int mode, View& view, Clock& clock, void (*ping)(), std::string (*server_time)())
    : mode_(mode),
      view_(view),
      clock_(clock),
      ping_(ping),
      server_time_(server_time),
      caption_(caption(mode)) {
    phase_start_ms_ = clock_.now_ms();
    // The first status-bar clock mark comes ten seconds after construction.
    next_mark_ms_ = phase_start_ms_ + kClockMarkMs;
}

void Tracker::move_bar(int percent) {
    percent_ = std::min(percent, 100);
    const Phase& p = Progress::phase(phase_);
    // The bar stays within the phase's span: from 80 and width 20 at 50% gives 90.
    bar_ = p.bar_from + p.bar_width * percent_ / 100;
    bar_moved_ = true;
    view_.show_bar(bar_);
}

// The status bar's clock every ten seconds, and a ping about every four minutes so a long
// job does not outlive the session.
void Tracker::keep_alive() {
    const int64_t now = clock_.now_ms();
    if (now < next_mark_ms_) return;
    if (server_time_) view_.show_server_time(server_time_());
    // Marks advance from the previous mark, not from now, so late calls catch up one mark at a
    // time.
    next_mark_ms_ += kClockMarkMs;
    ticks_ += 10;
    if (ticks_ > kTicksPerPing) {
        ticks_ = 0;
        // The count resets even while pings are off, so a skipped ping waits for the next full
        // count.
        if (pings_allowed_ && ping_) ping_();
    }
}

// The phase's whole duration estimated from the time so far, smoothed over the last four
// estimates, and the time left shown in the phase's row.
void Tracker::estimate() {
    // An estimate is made only when the percentage rose within a started, unfinished phase.
    if (phase_ == 0 || percent_ >= 100 || percent_ <= last_percent_) return;
    const int64_t elapsed_ms = clock_.now_ms() - phase_start_ms_ - excluded_ms_;
    // For example 30 seconds at 25% estimates a whole of 120 seconds; history entries are newest
    // first, and -1 marks the empty slots a stage start leaves.
    const int64_t whole = elapsed_ms / 1000 * 100 / percent_;
    std::copy_backward(history_.begin(), history_.end() - 1, history_.end());
    history_[0] = whole;
    int64_t sum = 0;
    int64_t count = 0;
    for (const int64_t entry : history_) {
        if (entry < 0) break;
        sum += entry;
        ++count;
    }
    // With only the entry 120 at 25%, 75*120/100 = 90 seconds are left.
    const int64_t left = (100 - percent_) * sum / (count * 100);
    view_.show_status(Progress::phase(phase_).row, estimate_text(left));
    last_percent_ = percent_;
}

bool Tracker::handle(uint32_t event, const char16_t* /*text*/, int64_t value) {
    view_.wait_cursor(true);
    keep_alive();
    bool answer = continue_;
    bar_moved_ = false;
    bool title_anyway = false;
    // Transfer-phase and busy events leave the wait cursor as it was; every other event clears it
    // at the end.
    const bool keeps_cursor = event >= PROGRESS_TRANSFER_PHASE && event <= PROGRESS_BUSY;

    if (const Phase* of = phase_of_event(event)) {
        switch (stage_step(event)) {
            case STEP_START:
                // A stage start resets the counters and the phase clock and allows pings again.
                stage_total_ = value;
                stage_position_ = 0;
                pass_started_ = 0;
                percent_ = 0;
                last_percent_ = 0;
                excluded_ms_ = 0;
                phase_start_ms_ = clock_.now_ms();
                pings_allowed_ = true;
                history_.fill(-1);
                phase_ = of->number;
                view_.show_phase(*of, std::string(tr(of->label_text)) + size_text(value));
                break;
            case STEP_POSITION:
                if (stage_total_ > 0 && phase_ != 0) {
                    stage_position_ = value;
                    // For example 300 of a total of 1200 moves the bar to 25% of the phase.
                    move_bar(static_cast<int>(std::min<int64_t>(value * 100 / stage_total_, 100)));
                }
                break;
            case STEP_END:
                percent_ = 100;
                view_.show_status(of->row, std::string(tr(of->end_text)));
                bar_ = of->bar_end();
                bar_moved_ = true;
                view_.show_bar(bar_);
                title_anyway = of->number == 3 || of->number == 6;
                break;
            case STEP_FAILURE:
                bar_ = 0;
                bar_moved_ = true;
                view_.show_bar(0);
                // A failure empties the bar and clears row 1's status.
                view_.show_status(1, std::string());
                break;
        }
    } else {
        switch (event) {
            case PROGRESS_PASS_START:
                pass_started_ = value;
                break;
            case PROGRESS_PASS_POSITION:
                // Pass positions count from the stage position: 400 plus 200 of 1000 gives 60%.
                if (pass_started_ != 0 && stage_total_ > 0 && phase_ != 0)
                    move_bar(static_cast<int>(
                        std::min<int64_t>((value + stage_position_) * 100 / stage_total_, 100)));
                break;
            case PROGRESS_TRANSFER_PHASE:
                // Zero turns pings off while the engine works; any other value allows them.
                pings_allowed_ = value != 0;
                break;
            case PROGRESS_BUSY:
                if (value == PROGRESS_BUSY_DONE) view_.wait_cursor(false);
                break;
            default:
                break;
        }
    }

    // The title is rewritten only when the bar value differs from the last one titled.
    if ((bar_moved_ || title_anyway) && bar_ != titled_bar_) {
        titled_bar_ = bar_;
        view_.show_title(std::to_string(bar_) + "% " + caption_);
    }
    estimate();
    if (!keeps_cursor) view_.wait_cursor(false);
    // Every event lets the window system run: the window repaints and Cancel is heard.
    view_.pump();
    return answer;
}

}  // namespace Progress
