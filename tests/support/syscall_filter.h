// Makes system calls fail in the calling process from now on, as a full disk, a failing
// device or a thread limit would; meant for a child process of a test (fork or death test).
#pragma once

#include <initializer_list>

namespace testsupport {

// Every call among calls (SYS_* numbers) fails with error from now on; false where the
// system refuses filters (then nothing changed).
bool forbid_calls(std::initializer_list<long> calls, int error);

// Unnamed files (open with O_TMPFILE) are refused from now on, as by a file system that has
// none; false where the system refuses filters.
bool forbid_unnamed_files();

}  // namespace testsupport
