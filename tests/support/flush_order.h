// The order of a run's container calls (recorded through container_faults) checked against
// the flush-by-purpose guarantees, for tests where a cut cannot show a missing flush (a
// killed process keeps its cached writes).
#pragma once

#include "engine/containers/container_faults.h"

#include <string>
#include <vector>

namespace testsupport {

// What the recorded container calls did against the flush-by-purpose guarantees: every
// file renamed from its "-$" name into place was on disk first (its own flush, or a flush
// of its file system after its last write), and no other store file (a catalog) is
// renamed into place while a pack renamed before it waits for the flush of its file
// system. Of a run that ended without a fault, every rename into place reached the disk
// too (a flush of its folder or of its file system). placed counts the renames into place.
std::vector<std::string> flush_order_faults(const std::vector<container_faults::Call>& calls, bool complete,
                                            int& placed);

// Stops the recording and checks the calls recorded so far as those of a run that ended
// without a fault, each fault a test failure; the renames into place.
int expect_recorded_flush_order();

}  // namespace testsupport
