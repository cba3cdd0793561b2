/*
 * Tests the progress tracker against a fake clock and a recording view: the fixed phase table, the
 * texts of sizes, estimates and titles, the stored rates and how finished jobs teach them, when a
 * job opens its window, and how events move the bar, the rows, the title, the server clock and the
 * pings. The fixture installs the job host's hooks, a window factory that hands out RecordingView
 * objects, a queue of replace answers and a ping counter, so the module-level functions begin,
 * notify and end run as in the client. A job is begin(mode), then notify events, then end(). Calls
 * made from inside pump let tests cancel, end or restart a job mid-event.
 */
#include "client/progress_model.h"
#include "client/progress_job.h"
#include "client/session.h"
#include "codec/settings.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "core/utf.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

namespace {

using namespace Progress;

// Time moves only when a test adds to ms, so every elapsed duration in the expectations is exact.
class FakeClock final : public Clock {
public:
    int64_t now_ms() override { return ms; }
    int64_t ms = 1'000'000;
};

// Records what the tracker asks to show.
class RecordingView final : public View {
public:
    void show_phase(const Phase& phase, const std::string& label) override {
        phases.push_back(phase.number);
        labels.push_back(label);
    }
    void show_status(int row, const std::string& text) override {
        statuses.push_back(std::to_string(row) + ":" + text);
    }
    void show_bar(int position) override { bars.push_back(position); }
    void show_title(const std::string& text) override { titles.push_back(text); }
    // Runs on_pump inside the tracker's handling of an event, which stands in for window-system
    // callbacks such as the Cancel button arriving mid-event.
    void pump() override {
        ++pumps;
        if (on_pump) on_pump();
    }
    void show_server_time(const std::string& text) override { server_times.push_back(text); }

    std::vector<int> phases;
    std::vector<std::string> labels;
    std::vector<std::string> statuses;
    std::vector<int> bars;
    std::vector<std::string> titles;
    std::vector<std::string> server_times;
    int pumps = 0;
    std::function<void()> on_pump;
};

class ProgressModelTest : public testsupport::TempDirTest {
protected:
    // The hooks are captureless lambdas, so they report through static members; these are reset
    // here because statics outlive each fixture instance and would otherwise carry counts and
    // answers from one test to the next.
    void SetUp() override {
        TempDirTest::SetUp();
        register_text_table();
        tr_set_language(LANG_ENGLISH);
        opened_ = 0;
        last_view_ = nullptr;
        answers_.clear();
        asked_.clear();
        pings_ = 0;
        // The host is reset to its defaults before the hooks are set, so no hook from an earlier
        // test survives.
        job_host() = JobHost{};
        job_host().clock = &clock_;
        job_host().open_window = [](int) -> std::unique_ptr<View> {
            ++opened_;
            auto view = std::make_unique<RecordingView>();
            last_view_ = view.get();
            return view;
        };
        // Pops the first queued answer; once the queue is empty every further question is answered
        // REPLACE_YES.
        job_host().ask_replace = [](const std::u16string& name) {
            asked_.push_back(utf16_to_utf8(name));
            const int answer = answers_.empty() ? REPLACE_YES : answers_.front();
            if (!answers_.empty()) answers_.erase(answers_.begin());
            return answer;
        };
        job_host().ping = [] { ++pings_; };
        job_host().server_time = [] { return std::string("12:00"); };
    }
    void TearDown() override {
        // The job is ended before the host is cleared, so a job a test left running closes while
        // its clock and window hooks still exist.
        end();
        job_host() = JobHost{};
        TempDirTest::TearDown();
    }

    // Each test's jobs run in a session of its own, which has learned no rates yet.
    DataMan::Session session_;
    FakeClock clock_;
    static inline int opened_ = 0;
    static inline RecordingView* last_view_ = nullptr;
    static inline std::vector<int> answers_;
    static inline std::vector<std::string> asked_;
    static inline int pings_ = 0;
};

// Bar spans chain to 100 in each mode: sending 0+75, 75+5, 80+20; receiving 0+20, 20+10, 30+70.
TEST_F(ProgressModelTest, PhaseTable) {
    const struct {
        uint32_t start;
        int mode, row, label, from, width, end_text;
    } table[] = {
        {PROGRESS_PACK_START, MODE_SENDING, 1, 27930, 0, 75, 27938},
        {PROGRESS_ENCRYPT_START, MODE_SENDING, 2, 27931, 75, 5, 27939},
        {PROGRESS_SEND_START, MODE_SENDING, 3, 27932, 80, 20, 27940},
        {PROGRESS_RECEIVE_START, MODE_RECEIVING, 1, 27933, 0, 20, 27941},
        {PROGRESS_DECRYPT_START, MODE_RECEIVING, 2, 27934, 20, 10, 27942},
        {PROGRESS_EXTRACT_START, MODE_RECEIVING, 3, 27935, 30, 70, 27943},
    };
    // Each phase owns four consecutive event codes starting at its start event; the loop checks
    // that every one of them maps back to the phase.
    for (int n = 1; n <= kPhaseCount; ++n) {
        const auto& want = table[n - 1];
        const Phase& p = phase(n);
        EXPECT_EQ(p.start_event, want.start);
        EXPECT_EQ(p.mode, want.mode);
        EXPECT_EQ(p.row, want.row);
        EXPECT_EQ(p.label_text, want.label);
        EXPECT_EQ(p.bar_from, want.from);
        EXPECT_EQ(p.bar_width, want.width);
        EXPECT_EQ(p.end_text, want.end_text);
        EXPECT_EQ(&phase_in_row(want.mode, want.row), &p);
        // Every event of the stage belongs to the phase.
        for (uint32_t e = want.start; e < want.start + 4; ++e) EXPECT_EQ(phase_of_event(e), &p);
    }
    EXPECT_EQ(phase(3).bar_end(), 100);
    EXPECT_EQ(phase(6).bar_end(), 100);
    EXPECT_EQ(phase_of_event(PROGRESS_PASS_START), nullptr);
    EXPECT_EQ(phase_of_event(2), nullptr);
}

// Sizes are shown with truncated hundredths and no unit above MB: 2047 bytes is 1.999 KB shown as
// 1.99; 1023*1024+1023 bytes stays in KB; 5 GiB plus 512 KiB is 5120.50 MB.
TEST_F(ProgressModelTest, TextsOfSizesEstimatesAndTitles) {
    const struct {
        int64_t bytes;
        const char* text;
    } sizes[] = {
        {0, "  ( 0.00 KB )"},
        {1536, "  ( 1.50 KB )"},
        {2047, "  ( 1.99 KB )"},  // hundredths, never three fraction digits
        {1023 * 1024 + 1023, "  ( 1023.99 KB )"},
        {1 << 20, "  ( 1.00 MB )"},
        {(13 << 20) / 4, "  ( 3.25 MB )"},
        {(int64_t{5} << 30) + (1 << 19), "  ( 5120.50 MB )"},
    };
    for (const auto& s : sizes) EXPECT_EQ(size_text(s.bytes), s.text) << s.bytes;

    EXPECT_EQ(estimate_text(0), "Estimated time left 0 sec.");
    EXPECT_EQ(estimate_text(59), "Estimated time left 59 sec.");
    EXPECT_EQ(estimate_text(60), "Estimated time left 1 min 0 sec.");
    // Minutes are not folded into hours: 3725 s is 62 min 5 s.
    EXPECT_EQ(estimate_text(3725), "Estimated time left 62 min 5 sec.");
    EXPECT_EQ(title_text(100, MODE_SENDING), "100% Packing");
    EXPECT_EQ(title_text(7, MODE_RECEIVING), "7% Unpacking");
    // The language switch takes effect on the next text built, with no restart of the tracker.
    tr_set_language(LANG_HUNGARIAN);
    EXPECT_EQ(estimate_text(61), "Hátralévő idő kb. 1 perc 1 mp.");
    EXPECT_EQ(caption(MODE_SENDING), "Csomagolás");
}

// Each rate falls back to 32 on its own when its part is missing, not a number, has trailing
// characters, is below 8 or is out of range; 8 itself is accepted and spaces around a number are
// trimmed.
TEST_F(ProgressModelTest, RatesOfTheSetting) {
    const struct {
        const char* text;
        Rates rates;
    } table[] = {
        {"5,100", {32, 100}},  // a rate below 8 is the default
        {"100,5", {100, 32}},
        {"8,7", {8, 32}},
        {"1200,300", {1200, 300}},
        {" 50 , 60 ", {50, 60}},
        {"", {32, 32}},
        {"77", {77, 32}},
        {"x,40", {32, 40}},
        {"40,4x", {40, 32}},
        {",", {32, 32}},
        {"-50,99999999999", {32, 32}},
    };
    for (const auto& c : table) EXPECT_EQ(parse_rates(c.text), c.rates) << c.text;
    EXPECT_EQ(format_rates({1200, 300}), "1200,300");

    // The setting does not exist yet in this test's temp directory, so both rates are the
    // defaults.
    EXPECT_EQ(load_rates(), (Rates{32, 32}));  // no setting yet
    ASSERT_EQ(save_rates({1200, 9}), 0);
    EXPECT_EQ(load_rates(), (Rates{1200, 9}));
    std::u16string plain;
    EXPECT_EQ(settings_get_string("progress", plain, nullptr, false), 0);
    EXPECT_EQ(plain.find(u"1200"), std::u16string::npos);  // stored encrypted
}

TEST_F(ProgressModelTest, LearningAndThresholds) {
    // 3,000 KB in 2 seconds with an old rate of 100: (4,500 + 300) / 4.
    EXPECT_EQ(fold_rate(100, 3000 * 1024, 2), 1200u);
    // A job without a window counts as size 0: three quarters of the old rate.
    EXPECT_EQ(fold_rate(100, 0, 5), 75u);
    EXPECT_EQ(fold_rate(100, 3000 * 1024, 0), 100u);                      // under a second: nothing learned
    // The fold saturates at the largest 32-bit value instead of wrapping to a small rate.
    EXPECT_EQ(fold_rate(0xFFFFFFFFu, int64_t{1} << 62, 1), 0xFFFFFFFFu);  // never wraps

    // The window opens when the size in whole kilobytes exceeds the rate: 33791 bytes is 32 KB,
    // not above 32, while 33792 bytes is 33 KB.
    EXPECT_FALSE(opens_window(33791, 32));
    EXPECT_TRUE(opens_window(33792, 32));
    EXPECT_FALSE(opens_window(-1, 0));
}

// The saved send rate of 32 makes 33792 bytes the first size that opens a window; the receive rate
// of 100 makes 101 KB the first for receiving.
TEST_F(ProgressModelTest, WindowOpensAboveTheLearnedRate) {
    ASSERT_EQ(save_rates({32, 100}), 0);
    begin(MODE_SENDING);
    EXPECT_EQ(rates(), (Rates{32, 100}));
    EXPECT_TRUE(notify(PROGRESS_PACK_START, nullptr, 33791));
    EXPECT_FALSE(window_open());
    end();

    begin(MODE_SENDING);
    EXPECT_TRUE(notify(PROGRESS_PACK_START, nullptr, 33792));
    EXPECT_TRUE(window_open());
    EXPECT_EQ(job_size(), 33792);
    EXPECT_EQ(opened_, 1);
    EXPECT_EQ(last_view_->phases, std::vector<int>{1});
    EXPECT_EQ(last_view_->labels, std::vector<std::string>{"1. Compressing  ( 33.00 KB )"});
    end();
    EXPECT_FALSE(window_open());

    // Receiving opens on the download's start against the receive rate; the sending
    // events of a receiving job go nowhere.
    begin(MODE_RECEIVING);
    EXPECT_TRUE(notify(PROGRESS_PACK_START, nullptr, 1 << 30));
    EXPECT_FALSE(window_open());
    EXPECT_TRUE(notify(PROGRESS_RECEIVE_START, nullptr, 100 * 1024));
    EXPECT_FALSE(window_open());
    end();
    begin(MODE_RECEIVING);
    EXPECT_TRUE(notify(PROGRESS_RECEIVE_START, nullptr, 101 * 1024));
    EXPECT_TRUE(window_open());
    end();

    // Without a job the callback does nothing.
    EXPECT_TRUE(notify(PROGRESS_PACK_START, nullptr, 1 << 30));
    // Only the second sending job and the 101 KB receiving job opened a window.
    EXPECT_EQ(opened_, 2);
}

// The sending job, 3000 KB with a window, spans 1.5 s plus 0.5 s from pack start to send end, so
// the fold gives 1200 as in the previous test and the result is saved at end().
TEST_F(ProgressModelTest, JobsTeachTheRates) {
    ASSERT_EQ(save_rates({100, 100}), 0);
    begin(MODE_SENDING);
    notify(PROGRESS_PACK_START, nullptr, 3000 * 1024);
    clock_.ms += 1500;
    notify(PROGRESS_SEND_START, nullptr, 100);
    clock_.ms += 500;
    notify(PROGRESS_SEND_END, nullptr, -1);
    end();
    EXPECT_EQ(rates(), (Rates{1200, 100}));
    EXPECT_EQ(load_rates(), (Rates{1200, 100}));

    // A job of two seconds without a window lowers the rate to three quarters.
    begin(MODE_RECEIVING);
    // 10 KB is below the receive rate of 100, so no window opens and the job counts as size 0: 100
    // folds to 75.
    notify(PROGRESS_RECEIVE_START, nullptr, 10 * 1024);
    clock_.ms += 2000;
    notify(PROGRESS_EXTRACT_END, nullptr, -1);
    end();
    EXPECT_EQ(rates(), (Rates{1200, 75}));
    EXPECT_EQ(load_rates(), (Rates{1200, 75}));

    // A job that never reached its end learns nothing.
    begin(MODE_SENDING);
    notify(PROGRESS_PACK_START, nullptr, 100);
    clock_.ms += 5000;
    end();
    EXPECT_EQ(rates().send, 1200u);
}

// 1000 KB opens a window at the default send rate of 32; the packing phase fills bar positions 0
// to 75.
TEST_F(ProgressModelTest, BarTitlesAndEstimatesOfASendingJob) {
    begin(MODE_SENDING);
    notify(PROGRESS_PACK_START, nullptr, 1000 * 1024);
    RecordingView& v = *last_view_;
    Tracker& t = *tracker();
    clock_.ms += 10'000;
    // 50 % of the 75-wide packing span is 37.5, truncated to 37; 10 s for half gives 20 s in all,
    // 10 left.
    notify(PROGRESS_PACK_POSITION, nullptr, 500 * 1024);  // 50 % after 10 s
    EXPECT_EQ(t.percent(), 50);
    EXPECT_EQ(t.bar(), 37);
    EXPECT_EQ(v.titles.back(), "37% Packing");
    EXPECT_EQ(v.statuses.back(), "1:Estimated time left 10 sec.");
    clock_.ms += 5'000;
    // Within the last file's pass: 500 KB done before it, 250 KB of it now.
    notify(PROGRESS_PASS_START, u"big.txt", 500 * 1024);
    notify(PROGRESS_PASS_POSITION, nullptr, 250 * 1024);
    EXPECT_EQ(t.percent(), 75);
    EXPECT_EQ(v.bars.back(), 56);
    // (15 s x 100 / 75 = 20 and the 20 before) x 25 / 200.
    EXPECT_EQ(v.statuses.back(), "1:Estimated time left 5 sec.");
    notify(PROGRESS_PACK_END, nullptr, -1);
    EXPECT_EQ(v.statuses.back(), "1:Compressing has finished.");
    EXPECT_EQ(v.bars.back(), 75);

    // Encrypting fills 75 to 80: 600 of 1000 is 60 % of 5, so the bar reads 78.
    notify(PROGRESS_ENCRYPT_START, nullptr, 1000);
    EXPECT_EQ(t.phase(), 2);
    notify(PROGRESS_PASS_START, nullptr, 1000);
    notify(PROGRESS_PASS_POSITION, nullptr, 600);
    EXPECT_EQ(v.bars.back(), 78);
    notify(PROGRESS_ENCRYPT_END, nullptr, -1);
    EXPECT_EQ(v.statuses.back(), "2:Encrypting has finished.");

    const size_t titles = v.titles.size();
    // The title is rebuilt when the upload finishes, ending at 100 %.
    notify(PROGRESS_SEND_START, nullptr, 2000);
    EXPECT_FALSE(t.pings_allowed());  // the engine is working
    notify(PROGRESS_SEND_END, nullptr, -1);
    EXPECT_TRUE(t.pings_allowed());
    EXPECT_EQ(v.titles.back(), "100% Packing");
    EXPECT_GT(v.titles.size(), titles);
    EXPECT_EQ(v.statuses.back(), "3:Uploading has finished.");
    EXPECT_EQ(v.phases, (std::vector<int>{1, 2, 3}));
    EXPECT_GE(v.pumps, 10);

    // A failure empties the first row and the bar.
    notify(PROGRESS_PACK_FAILURE, nullptr, -1);
    EXPECT_EQ(v.bars.back(), 0);
    EXPECT_EQ(v.statuses.back(), "1:");
}

// A tracker built directly, outside the job host, with its own clock and view, in receiving mode.
TEST_F(ProgressModelTest, EstimatesInMinutesAndStagesWithoutTotal) {
    FakeClock clock;
    RecordingView view;
    Tracker t(MODE_RECEIVING, view, clock);
    t.handle(PROGRESS_EXTRACT_START, nullptr, 100);
    clock.ms += 100'000;
    t.handle(PROGRESS_EXTRACT_POSITION, nullptr, 1);
    // 100 s for 1 %: 10,000 s in all, 99 % of it left.
    EXPECT_EQ(view.statuses.back(), "3:Estimated time left 165 min 0 sec.");
    // The extract phase spans 30 to 100, and 1 % of its 70 positions truncates to 0, leaving the
    // bar at 30.
    EXPECT_EQ(view.bars.back(), 30);
    // The same percent again is not estimated again.
    const size_t statuses = view.statuses.size();
    t.handle(PROGRESS_EXTRACT_POSITION, nullptr, 1);
    EXPECT_EQ(view.statuses.size(), statuses);

    // A stage announced with no size moves nothing.
    t.handle(PROGRESS_DECRYPT_START, nullptr, 0);
    const size_t bars = view.bars.size();
    t.handle(PROGRESS_DECRYPT_POSITION, nullptr, 50);
    t.handle(PROGRESS_PASS_START, nullptr, 10);
    t.handle(PROGRESS_PASS_POSITION, nullptr, 5);
    EXPECT_EQ(view.bars.size(), bars);
    // Positions in 64 bits: a stage of 40 GiB half done is 50 %.
    t.handle(PROGRESS_EXTRACT_START, nullptr, int64_t{40} << 30);
    t.handle(PROGRESS_EXTRACT_POSITION, nullptr, int64_t{20} << 30);
    EXPECT_EQ(t.percent(), 50);
    EXPECT_EQ(view.bars.back(), 65);
}

// The cancel recorded during the pass start does not change that event's answer; the following
// events answer false until end(), and the next job starts uncancelled.
TEST_F(ProgressModelTest, CancelMakesTheNextAnswerFalse) {
    begin(MODE_SENDING);
    EXPECT_TRUE(notify(PROGRESS_PACK_START, nullptr, 1 << 20));
    ASSERT_TRUE(window_open());
    // The window's Cancel button runs while the window system is pumped.
    last_view_->on_pump = [] { cancel(); };
    EXPECT_TRUE(notify(PROGRESS_PASS_START, nullptr, 10));
    last_view_->on_pump = nullptr;
    EXPECT_FALSE(notify(PROGRESS_PASS_POSITION, nullptr, 5));
    EXPECT_FALSE(notify(PROGRESS_BUSY, nullptr, PROGRESS_BUSY_ON));
    end();
    begin(MODE_SENDING);
    EXPECT_TRUE(notify(PROGRESS_PACK_START, nullptr, 10));  // a new job goes on
}

// end() or a new begin() run from inside pump while an event is being handled; the tracker must
// not touch the job it was handling afterwards.
TEST_F(ProgressModelTest, TheWindowMayGoWhileItsEventIsHandled) {
    begin(MODE_RECEIVING);
    notify(PROGRESS_RECEIVE_START, nullptr, 1 << 20);
    ASSERT_TRUE(window_open());
    // A command run from the pumped window system ends the job, or starts another.
    last_view_->on_pump = [] { end(); };
    notify(PROGRESS_DECRYPT_START, nullptr, 100);
    EXPECT_FALSE(active());
    EXPECT_FALSE(window_open());

    begin(MODE_SENDING);
    notify(PROGRESS_PACK_START, nullptr, 1 << 20);
    ASSERT_TRUE(window_open());
    last_view_->on_pump = [] {
        begin(MODE_RECEIVING);
        EXPECT_TRUE(notify(PROGRESS_RECEIVE_START, nullptr, 1 << 20));
    };
    notify(PROGRESS_PACK_POSITION, nullptr, 100);
    EXPECT_EQ(mode(), MODE_RECEIVING);
    EXPECT_TRUE(window_open());
    // Windows opened: the first receive, the send, and the receive begun inside the pump.
    EXPECT_EQ(opened_, 3);
}

// REPLACE_YES_TO_ALL answers every later question true without asking; REPLACE_CANCEL answers its
// own question false and makes every later event false, so no more questions are asked. Window or
// not, the answers are the same.
TEST_F(ProgressModelTest, ReplaceQuestionForEveryFileOfTheJob) {
    const struct {
        std::vector<int> answers;
        std::vector<bool> replies;  // to four questions, each followed by a position event
        std::vector<bool> go_on;    // the answer to the position event after each
        size_t asked;
    } cases[] = {
        {{REPLACE_YES, REPLACE_NO, REPLACE_YES, REPLACE_NO},
         {true, false, true, false},
         {true, true, true, true},
         4},
        {{REPLACE_NO, REPLACE_YES_TO_ALL}, {false, true, true, true}, {true, true, true, true}, 2},
        {{REPLACE_YES, REPLACE_CANCEL}, {true, false, false, false}, {true, false, false, false}, 2},
    };
    for (bool with_window : {false, true}) {
        for (const auto& c : cases) {
            answers_ = c.answers;
            asked_.clear();
            begin(MODE_RECEIVING);
            notify(PROGRESS_RECEIVE_START, nullptr, with_window ? 1 << 20 : 10);
            ASSERT_EQ(window_open(), with_window);
            for (size_t i = 0; i < 4; ++i) {
                clock_.ms += 1000;  // the user thinks
                EXPECT_EQ(notify(PROGRESS_ASK_REPLACE, u"a.txt", -1), c.replies[i]) << i;
                EXPECT_EQ(notify(PROGRESS_EXTRACT_POSITION, nullptr, 1), c.go_on[i]) << i;
            }
            EXPECT_EQ(asked_.size(), c.asked);
            EXPECT_EQ(asked_.front(), "a.txt");
            end();
        }
    }
}

// 250 one-second steps give a server time every 10 s, 25 in all, and a single ping.
TEST_F(ProgressModelTest, ClockEveryTenSecondsAndPingEveryFourMinutes) {
    begin(MODE_SENDING);
    notify(PROGRESS_PACK_START, nullptr, 1 << 20);
    RecordingView& v = *last_view_;
    for (int s = 1; s <= 250; ++s) {
        clock_.ms += 1000;
        notify(PROGRESS_PASS_POSITION, nullptr, 0);
    }
    EXPECT_EQ(v.server_times.size(), 25u);
    EXPECT_EQ(v.server_times.front(), "12:00");
    EXPECT_EQ(pings_, 1);  // after the 25th mark, 250 s in

    // While the engine works on the upload no ping is sent.
    notify(PROGRESS_SEND_START, nullptr, 10);
    for (int s = 1; s <= 250; ++s) {
        clock_.ms += 1000;
        notify(PROGRESS_KEEP_ALIVE, nullptr, 0);
    }
    EXPECT_EQ(pings_, 1);
    notify(PROGRESS_SEND_END, nullptr, -1);
    for (int s = 1; s <= 250; ++s) {
        clock_.ms += 1000;
        notify(PROGRESS_KEEP_ALIVE, nullptr, 0);
    }
    EXPECT_EQ(pings_, 2);
}

}  // namespace
