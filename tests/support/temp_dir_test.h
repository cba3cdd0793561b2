// A test fixture that gives every test a fresh temporary folder and points everything
// that writes outside the test (temp base, settings store, trace/log folder) into it.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

namespace testsupport {

class TempDirTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // The test's own folder; removed after the test.
    const std::string& root() const { return root_; }
    // root() + "/" + name.
    std::string path(const std::string& name) const;

private:
    std::string root_;
};

// Reads a whole file as bytes; an unreadable file gives an empty string and a test failure.
std::string read_file(const std::string& path);
// Writes bytes to a file, replacing it.
void write_file(const std::string& path, const std::string& bytes);
// The names of the regular files directly in the program's temporary folder: what a step
// left behind there.
std::vector<std::string> temp_files();
// The number of file descriptors the process holds now.
size_t open_descriptors();

// Files a request attaches: the engine takes them only from the program's temporary folder
// (and deletes them once it has answered), so tests build them there.
// A new name in the temporary folder; the file is not made.
std::string temp_file_name();
// A new file there holding the bytes.
std::string temp_file_with(const std::string& bytes);
// A copy of the file there under a new name; for a file that does not exist, a new name that
// names nothing (a missing attachment).
std::string temp_copy(const std::string& file);

}  // namespace testsupport
