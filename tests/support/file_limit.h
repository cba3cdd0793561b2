// Runs a write in a child process whose files may not grow past a limit, as a full disk
// would stop it part way, without limiting the test process itself.
#pragma once

#include <functional>

namespace testsupport {

// The child runs body and reports its last-error code when body returns 1, or 0 when it
// returns 0; -1 when the child could not run or report.
int last_error_with_file_limit(long limit, const std::function<int()>& body);

}  // namespace testsupport
