// The progress control a long client run drives (backup, restore): a range, a step and a
// position, as a common progress control takes them. The interface wraps its own bar; a
// run given none moves nothing. RecordingProgressBar keeps every call, for tests.
#pragma once

#include <vector>

class ProgressBar {
public:
    virtual ~ProgressBar() = default;
    virtual void set_range(int low, int high) = 0;
    virtual void set_step(int step) = 0;
    virtual void set_pos(int pos) = 0;
};

// Null-safe calls for the runs: a null bar is no bar.
inline void progress_set_range(ProgressBar* bar, int low, int high) {
    if (bar) bar->set_range(low, high);
}
inline void progress_set_step(ProgressBar* bar, int step) {
    if (bar) bar->set_step(step);
}
inline void progress_set_pos(ProgressBar* bar, int pos) {
    if (bar) bar->set_pos(pos);
}

// Records the range, the step and every position in the order they were set.
class RecordingProgressBar : public ProgressBar {
public:
    void set_range(int low_value, int high_value) override {
        low = low_value;
        high = high_value;
        ++range_calls;
    }
    void set_step(int step_value) override { step = step_value; }
    void set_pos(int pos) override { positions.push_back(pos); }

    int low = 0;
    int high = 0;
    int step = 0;
    int range_calls = 0;
    std::vector<int> positions;
};
