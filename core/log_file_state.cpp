/*
 * Keeps the log and trace file state in one block that the first accessor call creates. The
 * accessors that return references let callers change fields in place. After
 * log_file_state_discard, a reference taken earlier must not be used; the next call builds a block
 * with zero dates and empty strings.
 */
#include "core/log_file_state.h"

#include <memory>

namespace {

struct LogFileState {
    Timestamp log_current_date = 0;
    Timestamp log_next_backup = 0;
    std::string log_name;
    std::string log_path;
    Timestamp trace_date = 0;
    std::string trace_name;
    std::string trace_path;
};

std::unique_ptr<LogFileState> g_state;

LogFileState& state() {
    // This lazy creation is why a discarded block comes back empty.
    if (!g_state) g_state = std::make_unique<LogFileState>();
    return *g_state;
}

}  // namespace

void log_state_get_dates(Timestamp& current_date, Timestamp& next_backup) {
    current_date = state().log_current_date;
    next_backup = state().log_next_backup;
}

void log_state_set_dates(Timestamp current_date, Timestamp next_backup) {
    state().log_current_date = current_date;
    state().log_next_backup = next_backup;
}

std::string& log_state_name() {
    return state().log_name;
}
std::string& log_state_path() {
    return state().log_path;
}
Timestamp& trace_state_date() {
    return state().trace_date;
}
std::string& trace_state_name() {
    return state().trace_name;
}
std::string& trace_state_path() {
    return state().trace_path;
}

void log_file_state_discard() {
    g_state.reset();
}
