/*
 * Sets up a fixture for the pack tests and gives them helpers that build source data and filelist
 * documents. Each test gets a private temporary folder, and its message boxes go to a shared list
 * through the UI hook instead of being shown. SetUp clears that list and installs the hook, and
 * TearDown removes the hook before the base fixture cleans up. The data helpers are deterministic,
 * so repeated runs build the same packs.
 */
#include "tests/codec/pack_test_util.h"

#include "core/error_codes.h"
#include "core/temp_names.h"
#include "core/text_table.h"
#include "core/translation.h"
#include "core/ui_hooks.h"

#include <cstdlib>
#include <filesystem>

namespace packtest {
namespace {

// Stands in for the message box: it stores the text and flags and answers ID_OK as though the user
// had confirmed. The second argument is ignored.
int record_message(const std::string& text, const std::string&, unsigned flags) {
    PackTest::messages().push_back({text, flags});
    return ID_OK;
}

// Escapes only '&', '<' and '>', which is enough for text placed between tags.
std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&')
            out += "&amp;";
        else if (c == '<')
            out += "&lt;";
        else if (c == '>')
            out += "&gt;";
        else
            out += c;
    }
    return out;
}

}  // namespace

// A function-local static lets the stateless hook reach the list. It is shared by every test, so
// SetUp clears it.
std::vector<MessageRecord>& PackTest::messages() {
    static std::vector<MessageRecord> list;
    return list;
}

void PackTest::SetUp() {
    TempDirTest::SetUp();
    EXPECT_EQ(set_temp_dir(""), 0);
    // Another test may have emptied the search list after the one-time registration.
    if (tr(ERR_FILE_NOT_EXIST).empty()) {
        const auto table = text_table();
        tr_register_table(table.data(), table.size());
    }
    messages().clear();
    ui_hooks().message_box = &record_message;
}

void PackTest::TearDown() {
    // The hook is dropped before the base teardown removes the folder.
    ui_hooks().message_box = nullptr;
    TempDirTest::TearDown();
}

std::vector<std::string> PackTest::temp_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    // If "tmp" cannot be read, the error_code overload yields an empty list instead of throwing.
    // Only bare file names are collected, not their paths.
    for (const auto& e : std::filesystem::recursive_directory_iterator(path("tmp"), ec))
        names.push_back(e.path().filename().string());
    return names;
}

void PackTest::make_file(const std::string& relative, const std::string& bytes) const {
    const std::string full = path(relative);
    std::filesystem::create_directories(std::filesystem::path(full).parent_path());
    testsupport::write_file(full, bytes);
}

std::string random_bytes(size_t n, uint32_t seed) {
    std::string out(n, '\0');
    // xorshift32 never leaves state 0, so a zero seed is replaced by 1. A given seed always yields
    // the same bytes.
    uint32_t x = seed ? seed : 1;
    for (char& c : out) {
        x ^= x << 13, x ^= x >> 17, x ^= x << 5;
        c = static_cast<char>(x >> 24);
    }
    return out;
}

std::string text_bytes(size_t n) {
    static const char words[] = "the vault keeps packs of files and folders in a coffer; ";
    std::string out;
    out.reserve(n);
    // The size minus 1 skips the terminating NUL. The loop can overshoot n by nothing here, and
    // resize also returns an empty string when n is 0.
    for (size_t i = 0; out.size() < n; ++i) out += words[i % (sizeof words - 1)];
    out.resize(n);
    return out;
}

bool trees_equal(const std::string& a, const std::string& b) {
    // Output is discarded, so only diff's exit status counts, and it is 0 exactly when the trees
    // match.
    const std::string command = "diff -r '" + a + "' '" + b + "' > /dev/null 2>&1";
    return std::system(command.c_str()) == 0;
}

std::string filelist_xml(int type, const std::vector<std::string>& paths, const std::string& title,
                         const std::string& owner) {
    // The type is written as a decimal number, while the title, owner and paths are escaped.
    std::string text = "<filelist><compress>" + std::to_string(type) + "</compress><title>" + escape(title) +
                       "</title><owner>" + escape(owner) + "</owner>";
    for (const std::string& p : paths) text += "<file><fullfilename>" + escape(p) + "</fullfilename></file>";
    return text + "</filelist>";
}

}  // namespace packtest
