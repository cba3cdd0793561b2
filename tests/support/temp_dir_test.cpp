/*
 * Gives each test a fresh folder, made by mkdtemp under TMPDIR or /tmp, with tmp, config and log
 * subfolders. SetUp points the program's temp and config variables and its log-folder provider
 * there. TearDown ends tracing, removes the provider and deletes the whole folder. The free
 * functions read, write, list and copy files for tests and report failures as non-fatal
 * expectations.
 */
#include "tests/support/temp_dir_test.h"

#include "core/last_error.h"
#include "core/temp_names.h"
#include "core/trace.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace testsupport {
namespace {

// Kept at file scope because the provider is a plain function pointer with no context, so it
// serves one test at a time.
std::string g_log_folder;

std::string log_folder() {
    return g_log_folder;
}

}  // namespace

void TempDirTest::SetUp() {
    const char* base = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset; mkdtemp replaces the six X's in place.
    std::string pattern = std::string(base && *base ? base : "/tmp") + "/cofferette-test-XXXXXX";
    char* made = mkdtemp(pattern.data());
    ASSERT_NE(made, nullptr);
    root_ = made;
    // create_directory is called without an error_code, so a failure throws.
    for (const char* sub : {"tmp", "config", "log"}) std::filesystem::create_directory(root_ + "/" + sub);
    setenv("COFFERETTE_TMP_DIR", (root_ + "/tmp").c_str(), 1);
    setenv("COFFERETTE_CONFIG_DIR", (root_ + "/config").c_str(), 1);
    g_log_folder = root_ + "/log";
    set_log_folder_provider(&log_folder);
    // Clears any last error left by an earlier test.
    set_last_error(0);
}

void TempDirTest::TearDown() {
    // Tracing is ended before the log-folder provider is removed and the folder deleted.
    if (trace_enabled()) trace_end();
    set_log_folder_provider(nullptr);
    std::error_code ec;
    // The error_code form makes a failed removal silent instead of throwing.
    std::filesystem::remove_all(root_, ec);
}

std::string TempDirTest::path(const std::string& name) const {
    return root_ + "/" + name;
}

std::string read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    EXPECT_TRUE(in.good()) << "cannot read " << path;
    // A missing file gives an empty string together with a failed expectation.
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void write_file(const std::string& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    EXPECT_TRUE(out.good()) << "cannot write " << path;
}

std::vector<std::string> temp_files() {
    std::string folder;
    EXPECT_EQ(get_temp_dir(folder), 0);
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& e : std::filesystem::directory_iterator(folder, ec))
        if (e.is_regular_file()) names.push_back(e.path().filename().string());
    return names;
}

size_t open_descriptors() {
    size_t n = 0;
    // Counts the entries of /proc/self/fd. The iterator's own descriptor on that folder is among
    // them, so compare two counts rather than expect a fixed number.
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++n;
    }
    return n;
}

std::string temp_file_name() {
    std::string name;
    EXPECT_EQ(make_temp_file_name(name), 0);
    return name;
}

std::string temp_file_with(const std::string& bytes) {
    const std::string name = temp_file_name();
    write_file(name, bytes);
    return name;
}

std::string temp_copy(const std::string& file) {
    std::error_code ec;
    // For a missing source, only a fresh name is returned and nothing is written.
    if (!std::filesystem::exists(file, ec)) return temp_file_name();
    return temp_file_with(read_file(file));
}

}  // namespace testsupport
