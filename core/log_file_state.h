// The file-state block shared by the engine's day log and the trace: which day file each
// of them writes and since when. Made empty on first use; the trace end discards it.
#pragma once

#include "core/time_value.h"

#include <string>

// The day log's current date and its next backup time (0 before the first record).
void log_state_get_dates(Timestamp& current_date, Timestamp& next_backup);
void log_state_set_dates(Timestamp current_date, Timestamp next_backup);
// The day log's file name and path; empty while no file is named.
std::string& log_state_name();
std::string& log_state_path();

// The day the trace file belongs to (0 before the first day roll), its name and path.
Timestamp& trace_state_date();
std::string& trace_state_name();
std::string& trace_state_path();

// Drops the block; the next accessor makes a fresh, empty one.
void log_file_state_discard();
