// The engine's own folders (its home, the log folder and the control folder) hold the day
// log, the trace and the login state. They must lie inside the private temporary base and
// be ours alone: real folders all the way down from the base (no link), owned by this user,
// writable by nobody else.
#pragma once

#include <string>

// Checks one folder; 0, or 1 with ERR_OPEN (traced when tracing is on).
[[nodiscard]] int check_engine_folder(const std::string& folder);
// Checks the configuration's home, Log and Control folders.
[[nodiscard]] int check_engine_folders();
// At a clean exit, after the engine stopped: the modules' folders go where nothing is left
// in them. A folder that still holds something (a trace file, the logins-disabled marker)
// stays with all it holds.
void remove_empty_engine_folders();
