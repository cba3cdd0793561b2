// The trace log: the last 256 lines in memory, written to the day's trace file in the
// log folder whenever an error line is logged; and fatal errors, which end the process.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#define COFFERETTE_PRINTF(fmt_index, first_arg) __attribute__((format(printf, fmt_index, first_arg)))

// Logs an ordinary line while tracing is on.
void trace(const char* tag, const char* format, ...) COFFERETTE_PRINTF(2, 3);

// Logs an error line carrying the last-error code and writes the ring to the trace file.
void trace_error(const char* tag, const char* format, ...) COFFERETTE_PRINTF(2, 3);

// Logs the message as an error line and ends the process at once, without clean-up and
// without a core file (it could hold keys). The process exits with FATAL_EXIT_CODE.
constexpr int FATAL_EXIT_CODE = 70;
[[noreturn]] void fatal_error(const char* tag, const char* format, ...) COFFERETTE_PRINTF(2, 3);

// A trace line holds at most this many bytes; longer ones are cut.
constexpr std::size_t TRACE_LINE_MAX = 16383;

// Starts and ends tracing (the engine's log module does both). The start deletes
// "*-00.trace.store" in the log folder and makes today's trace file empty; the end deletes
// the trace file and forgets the ring and the file-state block (core/log_file_state.h);
// with keep_file the trace file stays, for an end that must leave its reason behind.
void trace_init();
void trace_end(bool keep_file = false);
bool trace_enabled();

// The log folder is owned by the engine configuration, which installs this provider.
// Without one, the trace has no folder and error lines are dropped.
using LogFolderProvider = std::string (*)();
void set_log_folder_provider(LogFolderProvider provider);
std::string trace_log_folder();

// The lines now held in memory, oldest first (for diagnosis and tests).
std::vector<std::string> trace_ring_lines();
