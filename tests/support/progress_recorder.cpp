/*
 * Keeps the innermost live recorder in one file-wide pointer. Each constructor saves the previous
 * pointer and installs itself, and each destructor puts the saved one back. The static record
 * function writes to whichever recorder is current, so recorders have to end in the reverse order
 * of their creation.
 */
#include "tests/support/progress_recorder.h"

#include <algorithm>

namespace testsupport {
namespace {

ProgressRecorder* g_current = nullptr;

}  // namespace

ProgressRecorder::ProgressRecorder() : outer_(g_current) {
    g_current = this;
}

ProgressRecorder::~ProgressRecorder() {
    g_current = outer_;
}

ProgressCallback ProgressRecorder::callback() {
    return &ProgressRecorder::record;
}

void ProgressRecorder::cancel_at(uint32_t event, int occurrence) {
    cancel_event_ = event;
    cancel_occurrence_ = occurrence;
}

void ProgressRecorder::cancel_always() {
    cancel_always_ = true;
}

std::vector<uint32_t> ProgressRecorder::events() const {
    std::vector<uint32_t> codes;
    for (const ProgressRecord& r : records_) codes.push_back(r.event);
    return codes;
}

std::vector<int64_t> ProgressRecorder::values_of(uint32_t event) const {
    std::vector<int64_t> values;
    for (const ProgressRecord& r : records_)
        if (r.event == event) values.push_back(r.value);
    return values;
}

bool ProgressRecorder::record(uint32_t event, const char16_t* text, int64_t value) {
    ProgressRecorder* self = g_current;
    // With no recorder live, the callback answers true and the operation goes on.
    if (!self) return true;
    // seen counts this code's earlier events before the new one is added. So cancel_at(e) cancels
    // the first e, and cancel_at(e, 2) cancels the third.
    const auto seen = std::count_if(self->records_.begin(), self->records_.end(),
                                    [event](const ProgressRecord& r) { return r.event == event; });
    self->records_.push_back({event, text ? std::optional<std::u16string>(text) : std::nullopt, value});
    // Even a cancelled event is recorded first.
    if (self->cancel_always_) return false;
    return !(self->cancel_event_ == event && seen == self->cancel_occurrence_);
}

}  // namespace testsupport
