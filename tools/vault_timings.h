// Where the time of a put or get went, for --timings: the progress events of the codec and
// of the exchange with the engine end the phases between them, so the slowest step is
// measured, not guessed. Printed as "timing<TAB>PHASE<TAB>SECONDS" lines on standard error.
#pragma once

#include "codec/progress.h"

namespace vault {

// Forgets earlier phases and starts the clock. The engine's own phase (between the request
// file and the response) is given the name.
void timings_start(const char* engine_phase);
// Ends the phase that runs now under the name.
void timings_mark(const char* phase);
// The progress callback that ends phases at the events of a pack build, an envelope, an
// exchange and an extraction. It never cancels.
ProgressCallback timings_progress();
// Prints the phases in order and their total.
void timings_print();

}  // namespace vault
