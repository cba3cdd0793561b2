// cofferette-tool ppmd encode|decode: the input is read in chunks, and the output replaces
// an existing file only when the run succeeded; a failed or refused run leaves it as it was
// and leaves nothing beside it.
#include "codec/ppmd.h"
#include "tests/codec/pack_test_util.h"
#include "tests/support/command_runner.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <filesystem>
#include <set>

namespace {

using testsupport::read_file;
using testsupport::write_file;

// Fixture that runs the tool's ppmd subcommand inside the per-test temporary folder, with helpers
// to quote paths and to list that folder's entries before and after a run.
class PpmdToolFiles : public testsupport::TempDirTest {
protected:
    int run(const std::string& arguments) { return testsupport::run_tool("ppmd " + arguments).exit_code; }
    // Wraps the path in single quotes so a space in the temporary folder's path does not split the
    // shell argument.
    std::string q(const std::string& name) const { return "'" + path(name) + "'"; }
    // Collects bare names, not full paths, so sets taken at different moments compare directly,
    // and any file a run leaves beside its output shows up as an extra name.
    std::set<std::string> folder_entries() const {
        std::set<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(path("")))
            names.insert(e.path().filename().string());
        return names;
    }
};

// Builds the reference stream through the library in one go: the reader hands out the whole input
// once, then 0, and the tool's chunked output file must equal it byte for byte.
std::string library_encode(const std::string& input) {
    std::string out;
    EXPECT_TRUE(ppmd_start_model(16, 20));
    bool given = false;
    ppmd::ReadChunk in = [&](const uint8_t** data) -> size_t {
        if (given) return 0;
        given = true;
        *data = reinterpret_cast<const uint8_t*>(input.data());
        return input.size();
    };
    ppmd::WriteBytes sink = [&](const uint8_t* data, size_t n) {
        out.append(reinterpret_cast<const char*>(data), n);
    };
    EXPECT_EQ(ppmd_encode(in, sink, input.size()), 0);
    return out;
}

// More than one chunk of input each way.
TEST_F(PpmdToolFiles, StreamsLargeInputsBothWays) {
    // (5 << 19) + 123 is 2,621,563 bytes of text, plus 300,000 random bytes, so 2,921,563 bytes in
    // all.
    const std::string input = packtest::text_bytes((5u << 19) + 123) + packtest::random_bytes(300000, 9);
    write_file(path("in"), input);
    ASSERT_EQ(run("encode " + q("in") + " " + q("packed")), 0);
    EXPECT_TRUE(read_file(path("packed")) == library_encode(input));
    // Decoding needs the original length; without --size the tool refuses with exit code 2, as the
    // next test checks.
    ASSERT_EQ(run("decode " + q("packed") + " " + q("back") + " --size " + std::to_string(input.size())), 0);
    EXPECT_TRUE(read_file(path("back")) == input);
}

TEST_F(PpmdToolFiles, FailedRunKeepsTheOutputAndLeavesNothing) {
    write_file(path("text"), packtest::text_bytes(200000));
    ASSERT_EQ(run("encode " + q("text") + " " + q("good")), 0);
    const std::string stream = read_file(path("good"));
    // Half the stream, decoded with the full size of 200000, runs out of input, which is a failure
    // with exit code 1.
    write_file(path("cut"), stream.substr(0, stream.size() / 2));
    mkdir(path("folder").c_str(), 0700);
    // A FIFO with no writer: the tool must refuse it as input instead of waiting for one.
    ASSERT_EQ(mkfifo(path("fifo").c_str(), 0600), 0);
    struct Case {
        const char* name;
        std::string arguments;
        int exit_code;
    };
    const Case cases[] = {
        {"order out of range", "encode " + q("text") + " " + q("out") + " --order 99", 2},
        {"unknown option", "encode " + q("text") + " " + q("out") + " --fast", 2},
        {"decode without a size", "decode " + q("good") + " " + q("out"), 2},
        {"missing input", "encode " + q("nothing") + " " + q("out"), 1},
        {"folder as input", "encode " + q("folder") + " " + q("out"), 1},
        {"FIFO as input", "encode " + q("fifo") + " " + q("out"), 1},
        {"stream cut short", "decode " + q("cut") + " " + q("out") + " --size 200000", 1},
    };
    // 'out' is written before the snapshot, so it belongs to the expected set, and each case must
    // leave both its content and the folder's names as they were.
    const std::set<std::string> before = [&] {
        write_file(path("out"), "keep me");
        return folder_entries();
    }();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(run(c.arguments), c.exit_code);
        EXPECT_EQ(read_file(path("out")), "keep me");
        EXPECT_EQ(folder_entries(), before);
    }
}

}  // namespace
