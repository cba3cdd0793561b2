// Progress a person can see at a terminal: while put, get, backup and restore run, one line
// on standard error, rewritten in place, drawn from the client's progress model (its phases,
// learned transfer rates and estimates), the same the desktop's progress window shows. Only
// when standard error is a terminal and not with --quiet. The same callback feeds --timings
// and turns Ctrl-C into a cancel.
#pragma once

#include "client/progress_bar.h"
#include "codec/progress.h"
#include "tools/vault_frame.h"

#include <memory>
#include <string>

namespace vault {

// Whether progress lines are drawn for these options (a terminal, no --quiet).
bool progress_lines_wanted(const Options& options);

// One pack sent (put) or received (get): a progress job of the model for its lifetime. The
// line appears when the model would open its window, for jobs of more than a few seconds.
class PackProgress {
public:
    // mode: Progress::MODE_SENDING or MODE_RECEIVING; engine_phase names the engine's
    // part for --timings.
    PackProgress(const Options& options, int mode, const char* engine_phase);
    ~PackProgress();  // ends the job: the rate is learned, the line finished
    PackProgress(const PackProgress&) = delete;
    PackProgress& operator=(const PackProgress&) = delete;

    // The callback for the pack build or extraction and for the transfer.
    ProgressCallback callback() const;
};

// The bar of a backup or restore run drawn as a line ("Backing up docs  42%" and the time
// left); a null bar() when no line is wanted.
class RunProgress {
public:
    RunProgress(const Options& options, const std::string& what);
    ~RunProgress();
    RunProgress(const RunProgress&) = delete;
    RunProgress& operator=(const RunProgress&) = delete;
    ProgressBar* bar();

private:
    struct Lines;
    std::unique_ptr<Lines> lines_;
};

}  // namespace vault
