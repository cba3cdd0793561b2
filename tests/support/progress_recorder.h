// Records the progress events an operation sends, and answers false where a test wants
// to cancel. The callback is a plain function, so the recorder in scope is the one that
// records; a nested recorder hides the outer one until it ends.
#pragma once

#include "codec/progress.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace testsupport {

struct ProgressRecord {
    uint32_t event;
    std::optional<std::u16string> text;  // empty when the event carried a null text
    int64_t value;

    bool operator==(const ProgressRecord&) const = default;
};

class ProgressRecorder {
public:
    ProgressRecorder();
    ~ProgressRecorder();
    ProgressRecorder(const ProgressRecorder&) = delete;
    ProgressRecorder& operator=(const ProgressRecorder&) = delete;

    // The callback to hand to the operation under test.
    static ProgressCallback callback();

    // Answers false to the `occurrence`-th (0-based) event of this code; true otherwise.
    void cancel_at(uint32_t event, int occurrence = 0);
    // Answers false to every event.
    void cancel_always();

    const std::vector<ProgressRecord>& records() const { return records_; }
    std::vector<uint32_t> events() const;
    // The values sent with one event code, in order.
    std::vector<int64_t> values_of(uint32_t event) const;
    void clear() { records_.clear(); }

private:
    static bool record(uint32_t event, const char16_t* text, int64_t value);

    std::vector<ProgressRecord> records_;
    std::optional<uint32_t> cancel_event_;
    int cancel_occurrence_ = 0;
    bool cancel_always_ = false;
    ProgressRecorder* outer_;
};

}  // namespace testsupport
