// Where the tests find their files and the programs they start. The paths are written into
// one generated source file of the build folder, so that no other test object depends on
// where the tree or the build lies.
#pragma once

#include <string>

namespace testsupport {

std::string fixtures_dir();  // tests/fixtures
std::string tests_dir();     // tests/
std::string tool_path();     // the built cofferette-tool

// The interface tests' own: the desktop program, where widget grabs go, the runtime folder.
std::string program_path();
std::string ui_grab_dir();
std::string ui_runtime_dir();

}  // namespace testsupport
