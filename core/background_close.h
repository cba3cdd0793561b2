// Closing the last descriptor of an unlinked file frees its blocks, and a file system
// mounted to discard freed blocks makes that close wait for the disk (milliseconds per
// file). A temporary file that is read once and removed (an exchange file, a request's
// pack) loses its name at once and has its last close done by one background thread, so
// the caller never waits for the disk's discard.
#pragma once

#include <string>

// Closes fd on the background thread (at once on the caller's when too many wait or no
// thread can be started).
void close_in_background(int fd);

// Removes the file's name like file_delete (0, or 1 with ERR_DELETE) and leaves the
// freeing of its blocks to the background thread. For temporary files only.
[[nodiscard]] int file_delete_in_background(const std::string& path);

// Waits until every close handed over so far is done (tests; the end of the process).
void background_close_drain();
