// Where a container may lie. Two containers of one place (the same folder under two
// spellings, or one folder inside the other) would look like two copies while being one:
// removing either would delete the store. Every way a container comes into being (a new
// store, a new container, the first store of an installation) asks this one check.
#pragma once

#include <string>
#include <vector>

namespace container_folders {

// The folder in one form: absolute, no empty, "." or ".." step, no trailing "/". Empty
// when the path has another form (relative, ".." inside, too long, a NUL).
std::string clean(const std::string& path);

// The folder with its existing part resolved through links, so that two names of one place
// compare equal. The part that does not exist yet is kept as written.
std::string resolved(const std::string& folder);

// True when the two resolved folders are the same or one lies inside the other.
bool overlap(const std::string& a, const std::string& b);

// The index of the first candidate that cannot be a container: not in the clean form, or
// the same as, inside or around an earlier candidate or one of the occupied folders (the
// other containers and the engine's home; resolved here). -1 when every candidate is clear.
int first_unusable(const std::vector<std::string>& candidates, const std::vector<std::string>& occupied);

}  // namespace container_folders
