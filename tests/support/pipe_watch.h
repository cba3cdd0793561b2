// Calls that must refuse a named pipe without waiting on it: the call runs on its own
// thread, and one still blocked after a few seconds is released by opening the pipe's
// other end, so a regression fails the test instead of hanging the suite.
#pragma once

#include <functional>
#include <string>

namespace testsupport {

// The call's result; blocked tells whether it had to be released.
int call_watching_pipe(const std::string& fifo, const std::function<int()>& call, bool& blocked);

}  // namespace testsupport
