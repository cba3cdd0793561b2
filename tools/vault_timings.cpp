/*
 * Measures the phases of a run as names and seconds taken between successive marks. timings_start
 * clears the list and sets both the start and the last mark to now. Each timings_mark closes the
 * time since the previous mark under a name. The progress callback marks a phase at the events
 * listed in phase_ended_by. timings_print writes every phase and the total from the start to the
 * last mark. All state is file-global, so it holds one measurement at a time.
 */
#include "tools/vault_timings.h"

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

namespace vault {
namespace {

using Clock = std::chrono::steady_clock;

struct Phase {
    std::string name;
    double seconds;
};

Clock::time_point g_start;
Clock::time_point g_last;
std::vector<Phase> g_phases;
std::string g_engine_phase;

// The phase each event ends; null for events inside a phase.
const char* phase_ended_by(uint32_t event) {
    switch (event) {
        case PROGRESS_PACK_START:
            return "list files";
        case PROGRESS_PACK_END:
            return "pack build";
        case PROGRESS_ENCRYPT_END:
            return "envelope";
        case PROGRESS_SEND_START:
            return "client";
        case PROGRESS_SEND_END:
            return "request file";
        case PROGRESS_RECEIVE_START:
            // This returns a pointer into g_engine_phase, which timings_mark copies into a string.
            return g_engine_phase.c_str();
        case PROGRESS_RECEIVE_END:
            return "response";
        case PROGRESS_DECRYPT_START:
            return "open pack";
        case PROGRESS_DECRYPT_END:
            return "envelope";
        case PROGRESS_EXTRACT_START:
            return "check members";
        case PROGRESS_EXTRACT_END:
            return "extract";
        default:
            return nullptr;
    }
}

bool record(uint32_t event, const char16_t*, int64_t) {
    if (const char* phase = phase_ended_by(event)) timings_mark(phase);
    // The callback always returns true, so it never cancels.
    return true;
}

}  // namespace

void timings_start(const char* engine_phase) {
    g_phases.clear();
    g_engine_phase = engine_phase;
    g_start = g_last = Clock::now();
}

void timings_mark(const char* phase) {
    const Clock::time_point now = Clock::now();
    // Marks at 1.2 s and 3.7 s after the start give phases of 1.2 and 2.5 seconds.
    g_phases.push_back({phase, std::chrono::duration<double>(now - g_last).count()});
    g_last = now;
}

ProgressCallback timings_progress() {
    return &record;
}

void timings_print() {
    for (const Phase& p : g_phases) std::fprintf(stderr, "timing\t%s\t%.3f\n", p.name.c_str(), p.seconds);
    // The total stops at the last mark, so time after the last event is not counted.
    std::fprintf(stderr, "timing\ttotal\t%.3f\n", std::chrono::duration<double>(g_last - g_start).count());
}

}  // namespace vault
