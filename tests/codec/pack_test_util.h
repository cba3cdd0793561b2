// Shared pieces of the pack tests: a fixture with a private temporary folder whose message
// boxes are recorded, and helpers that make and compare small file trees.
#pragma once

#include "tests/support/temp_dir_test.h"

#include <cstdint>
#include <string>
#include <vector>

namespace packtest {

struct MessageRecord {
    std::string text;
    unsigned flags;
};

class PackTest : public testsupport::TempDirTest {
public:
    // The message boxes shown so far.
    static std::vector<MessageRecord>& messages();

protected:
    void SetUp() override;
    void TearDown() override;
    // The files left in the private temporary folder.
    std::vector<std::string> temp_files() const;
    // Writes a file, creating its folders.
    void make_file(const std::string& relative, const std::string& bytes) const;
};

// Bytes that do not compress.
std::string random_bytes(size_t n, uint32_t seed);
// Bytes that compress well.
std::string text_bytes(size_t n);

// True when both trees hold the same files with the same bytes (diff -r).
bool trees_equal(const std::string& a, const std::string& b);

// A "filelist" document text with the given compress type and one "file" per path.
std::string filelist_xml(int type, const std::vector<std::string>& paths, const std::string& title = "T",
                         const std::string& owner = "O");

}  // namespace packtest
