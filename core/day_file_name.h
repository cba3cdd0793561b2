// Names of the per-day files in the log folder (the engine's day log and the trace file):
// "<day code>-yyyymmdd-00<extension>", from the UTC date.
#pragma once

#include "core/time_value.h"

#include <string>
#include <string_view>

// The engine's day log and the trace file.
constexpr const char* DAY_LOG_EXTENSION = ".log";
constexpr const char* TRACE_EXTENSION = ".trace";

// Three base-36 digits, least significant first, of
// (year mod 100) x 372 + month x 31 + day - 32: 5 January 2024 gives "4w6".
std::string day_code(unsigned year, unsigned month, unsigned day);

// day_file_name(t, ".trace") gives e.g. "4w6-20240105-00.trace".
std::string day_file_name(Timestamp t, const char* extension);
// True for a name of exactly that form with the extension: a day code of three digits or
// lower-case letters, "-", eight digits of the date and "-00" before the extension.
bool is_day_file_name(std::string_view name, std::string_view extension);
