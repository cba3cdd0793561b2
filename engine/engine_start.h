// Engine start and stop: the store catalog is loaded, then the log, store, authentication
// and control modules start in that order; a failure stops what had started, in reverse.
// Stop ends the modules in the reverse order of their start.
#pragma once

// 0 when the store catalog and all four modules are up; 1 when none is (the trace names
// the step that failed, and its file is kept).
[[nodiscard]] int engine_start();
// Only after a successful start. Returns the result of closing the store catalog.
[[nodiscard]] int engine_stop();

// The steps of start and stop. Tests replace some of them to see the order or to make one
// fail; every field must be set.
struct EngineSteps {
    int (*check_folders)();
    int (*load_store_catalog)();
    int (*close_store_catalog)();
    int (*log_init)();
    void (*log_end)(bool keep_trace_file);
    int (*store_init)();
    void (*store_end)();
    int (*authent_init)();
    void (*authent_end)();
    int (*control_init)();
    void (*control_end)();
};
// The engine's own steps.
EngineSteps engine_default_steps();
// Replaces the steps; null restores the engine's own.
void set_engine_steps(const EngineSteps* steps);
