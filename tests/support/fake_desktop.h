// A desktop of the test's own for file associations: a small shared MIME database (globs,
// subclasses and aliases as shared-mime-info ships them, programs, scripts and packages
// among them), and one handler registered as the default application of every type in it.
// The handler appends the path it is given to a marker file, so a test sees whether it ran.
#pragma once

#include <map>
#include <optional>
#include <string>

namespace testsupport {

// Points the XDG variables into folder (created) and writes the database and the handler
// there; nothing of the machine's or the user's desktop is read while it lives. The
// variables are as they were again when it goes.
class FakeDesktop {
public:
    explicit FakeDesktop(const std::string& folder);
    ~FakeDesktop();
    FakeDesktop(const FakeDesktop&) = delete;
    FakeDesktop& operator=(const FakeDesktop&) = delete;

    // The handler's record: one line per file it was started with.
    const std::string& marker() const { return marker_; }

private:
    std::string marker_;
    std::map<std::string, std::optional<std::string>> saved_;
};

}  // namespace testsupport
