// The trace log: the last 256 lines in memory, written to the day's trace file in the
// log folder whenever an error line is logged; and fatal errors, which end the process.
#pragma once

#include <string>
#include <vector>

#define COFFERETTE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// Logs an ordinary line while tracing is on.
void trace(const char* tag, const char* format, ...) COFFERETTE_PRINTF(2, 3);

// Logs an error line carrying the last-error code and writes the ring to the trace file.
void trace_error(const char* tag, const char* format, ...) COFFERETTE_PRINTF(2, 3);

// Logs the message as an error line and ends the process at once, without clean-up.
[[noreturn]] void fatal_error(const char* tag, const char* format, ...) COFFERETTE_PRINTF(2, 3);

// Starts and ends tracing (the engine's log module does both).
void trace_init();
void trace_end();
bool trace_enabled();

// The log folder is owned by the engine configuration, which installs this provider.
// Without one, the trace has no folder and error lines are dropped.
using LogFolderProvider = std::string (*)();
void set_log_folder_provider(LogFolderProvider provider);
std::string trace_log_folder();

// The lines now held in memory, oldest first (for diagnosis and tests).
std::vector<std::string> trace_ring_lines();
