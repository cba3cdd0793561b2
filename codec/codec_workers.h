// How many worker threads the codec may spread the members of one pack over. A setting,
// as the default key is: COFFERETTE_CODEC_WORKERS limits it (a positive number), a limit
// set by the program overrides that, and without either there is one worker per core the
// process may run on.
#pragma once

constexpr const char* CODEC_WORKERS_VARIABLE = "COFFERETTE_CODEC_WORKERS";

// The CPUs the calling thread may run on (its affinity mask), 0 when unknown.
unsigned usable_cpu_count();

// The limit in force: codec_set_worker_limit's, else the variable's, else the usable CPUs.
// Always at least 1.
unsigned codec_worker_count();

// Sets the limit (0: back to the variable or the core count).
void codec_set_worker_limit(unsigned limit);
