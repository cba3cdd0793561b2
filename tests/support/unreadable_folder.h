// A folder that cannot be listed, as a folder of another user, one removed while it is read or
// a process out of file handles would be, also where the tests run as root.
#pragma once

#include <string>

namespace testsupport {

// While it lives, the folder has no permissions and the calling thread has none of the
// rights that let root read past them; both come back when it goes. ok() is false where the
// rights could not be given up (nothing changed then).
class UnreadableFolder {
public:
    explicit UnreadableFolder(std::string folder);
    ~UnreadableFolder();
    UnreadableFolder(const UnreadableFolder&) = delete;
    UnreadableFolder& operator=(const UnreadableFolder&) = delete;
    bool ok() const { return ok_; }

private:
    std::string folder_;
    unsigned mode_ = 0;
    bool rights_dropped_ = false;
    bool ok_ = false;
};

}  // namespace testsupport
