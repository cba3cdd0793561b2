// Building packs from file lists and extracting them again: whole trees, the plain layout
// read independently, progress events, cancel points, and crafted packs.
#include "codec/pack_file.h"

#include "codec/compressed_buffer.h"
#include "codec/compressed_file.h"
#include "codec/envelope.h"
#include "codec/pack_header.h"
#include "codec/pack_member.h"
#include "core/last_error.h"
#include "core/replacing_file.h"
#include "core/text_ids.h"
#include "core/xml_document.h"
#include "tests/codec/pack_test_util.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/pipe_watch.h"
#include "tests/support/progress_recorder.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <map>

namespace {

namespace fs = std::filesystem;
using testsupport::ProgressRecorder;
using testsupport::read_file;
using testsupport::write_file;

const std::string KEY = "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345";

class PackFileTest : public packtest::PackTest {
protected:
    // Turns the given paths into a file-list document of the given compression type through
    // filelist_xml, parses it and builds it into out.pck under the test root with KEY; the result
    // is create_from_filelist's own code, which the tests read as 0 for success and 1 for failure.
    int build(const std::vector<std::string>& paths, int type, ProgressCallback callback = nullptr,
              const std::string& title = "T", const std::string& owner = "O") {
        xml doc;
        unsigned short root;
        const std::string text = packtest::filelist_xml(type, paths, title, owner);
        // EXPECT rather than ASSERT because gtest's ASSERT macros can only be used in functions
        // returning void; a parse failure is recorded and the build still runs on whatever the
        // document holds.
        EXPECT_EQ(doc.parse(&root, text.c_str()), 0);
        PackFile pack;
        return pack.create_from_filelist(doc, path("out.pck"), KEY, callback);
    }
    // Restores out.pck into folder with the given key, so a test can pass a wrong one; when first
    // is not null it receives the full path of the first file restored, which the round-trip test
    // expects to be "<folder>/docs/empty".
    int extract(const std::string& folder, ProgressCallback callback = nullptr, std::string* first = nullptr,
                const std::string& key = KEY) {
        PackFile pack;
        return pack.extract(path("out.pck"), folder, key, callback, first);
    }
    // A small tree: nested folders, an empty file, non-ASCII names, text and noise.
    void make_tree() {
        // The empty file gives a zero-length member, and its name sorts ahead of readme.txt inside
        // docs, which makes it the first file restored when docs is listed first.
        make_file("src/docs/readme.txt", packtest::text_bytes(70000));
        make_file("src/docs/empty", "");
        make_file("src/docs/sub/ünïcødé – 名前.txt", "grüße");
        make_file("src/docs/sub/deeper/noise.bin", packtest::random_bytes(50000, 7));
        make_file("src/single.txt", "one file");
    }
    // Called after every build and extraction, failed and cancelled ones included, so any
    // temporary file a run leaves behind fails the test.
    bool no_leftovers() const { return temp_files().empty(); }
    // symlink_status does not follow links, so a link counts as existing even when its target is
    // gone, and a link alone never passes for what it points to.
    bool exists(const std::string& relative) const { return fs::exists(fs::symlink_status(path(relative))); }
    // Defined near the end so both the normal fixture and its slow alias can run it with their own
    // sizes.
    void check_large_file_list(int files, const std::string& folder_name, const std::string& file_name);
};
using PackFileSlowTest = PackFileTest;

// The stored names of the members, walking the length fields; methods collects their method
// texts.
std::vector<std::string> walk_plain_names(const std::string& plain, bool& ends_with_mark,
                                          std::vector<std::string>& methods) {
    // Each record is a 4-byte length decoded by pack_length_decode, then that many bytes of
    // member; a zero length is the end mark, and ends_with_mark is set only when that mark is
    // exactly the last four bytes of plain.
    std::vector<std::string> names;
    size_t at = 0;
    ends_with_mark = false;
    // Fewer than four bytes left stops the walk without an end mark, so a list cut inside a length
    // field leaves ends_with_mark false.
    while (at + 4 <= plain.size()) {
        const uint32_t length = pack_length_decode(reinterpret_cast<const uint8_t*>(plain.data() + at));
        at += 4;
        if (length == 0) {
            ends_with_mark = at == plain.size();
            break;
        }
        // substr clamps to the end of the string, so a length running past the data gives a
        // shorter member instead of throwing; at can never pass size here because the loop
        // condition checked at + 4 first.
        const std::string member = plain.substr(at, length);
        const size_t name = member.find("<name/>"), size = member.find("<size/>");
        // rfind with position 0 is a starts-with test; the prefix is 19 characters long
        // ("<compress>" is 10, "<method/>" is 9), which is where the slices below take their
        // offsets from.
        EXPECT_EQ(member.rfind("<compress><method/>", 0), 0u);
        // The name lies between "<name/>" (7 characters) and "<size/>"; for
        // "<compress><method/>n<name/>a.txt<size/>5" the name is "a.txt" and the method, taken
        // from offset 19 up to "<name/>", is "n".
        names.push_back(member.substr(name + 7, size - name - 7));
        methods.push_back(member.substr(19, name - 19));
        at += length;
    }
    return names;
}

TEST_F(PackFileTest, TreeAndFileRoundTripWithEveryMethod) {
    make_tree();
    // The four compression types share one out.pck, which each round overwrites, while every type
    // extracts into its own folder, x0 to x3, so no round sees another's files.
    for (int type : {0, 1, 2, 3}) {
        SCOPED_TRACE(type);
        // A listed folder is stored under its last component, docs, and a listed file under its
        // own name, so the extracted tree holds docs/... and single.txt directly under the target.
        ASSERT_EQ(build({path("src/docs"), path("src/single.txt")}, type), 0) << get_last_error();
        EXPECT_TRUE(no_leftovers());
        const std::string out = path(std::string("x").append(std::to_string(type)));
        std::string first;
        ASSERT_EQ(extract(out, nullptr, &first), 0) << get_last_error();
        EXPECT_EQ(first, out + "/docs/empty");
        EXPECT_TRUE(packtest::trees_equal(path("src/docs"), out + "/docs"));
        EXPECT_EQ(read_file(out + "/single.txt"), "one file");
        // The pack carries whole seconds; the restored time is the source's.
        struct stat a, b;
        ASSERT_EQ(stat(path("src/docs/sub/deeper/noise.bin").c_str(), &a), 0);
        ASSERT_EQ(stat((out + "/docs/sub/deeper/noise.bin").c_str(), &b), 0);
        // Only the seconds are compared: the nanoseconds of the restored time may differ from the
        // source's.
        EXPECT_EQ(a.st_mtim.tv_sec, b.st_mtim.tv_sec);
        EXPECT_TRUE(no_leftovers());
        // No message was raised for the user in any round, fallbacks to stored included.
        EXPECT_TRUE(messages().empty());
    }
}

// The access times the members record are set back before each build, so two builds of the
// same files record the same ones.
void set_times(const std::vector<std::string>& paths) {
    // times[0] is the access time and times[1] the modification time for utimensat; both get the
    // same fixed value.
    const timespec times[2] = {{1577934245, 0}, {1577934245, 0}};
    // recursive_directory_iterator does not yield its starting folder, so only the entries below
    // each path are touched; an ASSERT failing here returns from set_times alone, and the calling
    // test goes on.
    for (const std::string& p : paths)
        for (const auto& e : fs::recursive_directory_iterator(p, fs::directory_options::none))
            ASSERT_EQ(utimensat(AT_FDCWD, e.path().c_str(), times, 0), 0);
}

TEST_F(PackFileTest, APackBuiltInMemoryIsThePackAFileBuildMakesWithTheSameEvents) {
    make_tree();
    make_file("small/text.txt", packtest::text_bytes(9000));
    make_file("small/noise.bin", packtest::random_bytes(6000, 11));
    make_file("small/sub/more.txt", packtest::text_bytes(500));
    struct Case {
        std::vector<std::string> paths;
        int type;
    };
    // One member compressed, one stored after the method's attempt, several on the workers.
    const std::vector<Case> cases = {{{path("small/text.txt")}, 1},
                                     {{path("small/noise.bin")}, 1},
                                     {{path("small")}, 2},
                                     {{path("small/text.txt")}, 0},
                                     {{path("small")}, 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.paths.front() + " " + std::to_string(c.type));
        const std::string text = packtest::filelist_xml(c.type, c.paths, "T", "O");
        // Each build gets a document of its own, parsed from the same text, so neither build sees
        // what the other may have done to its document.
        xml a, b;
        unsigned short root;
        ASSERT_EQ(a.parse(&root, text.c_str()), 0);
        ASSERT_EQ(b.parse(&root, text.c_str()), 0);
        set_times({path("small")});
        std::vector<testsupport::ProgressRecord> file_events;
        {
            ProgressRecorder rec;
            PackFile pack;
            ASSERT_EQ(pack.create_from_filelist(a, path("file.pck"), KEY, ProgressRecorder::callback()), 0);
            file_events = rec.records();
        }
        // Again before the second build, since the first build's reads can move the access times
        // the pack records.
        set_times({path("small")});
        std::string bytes;
        ProgressRecorder rec;
        PackFile pack;
        ASSERT_EQ(pack.create_in_memory(b, KEY, ProgressRecorder::callback(), bytes), 0) << get_last_error();
        // Equal bytes mean the in-memory build reproduced everything the file build wrote, the
        // recorded times included, which is why both builds start from the same times.
        EXPECT_EQ(bytes, read_file(path("file.pck")));
        EXPECT_EQ(rec.records(), file_events);
        EXPECT_TRUE(no_leftovers());
    }
}

TEST_F(PackFileTest, APackTooLargeForMemoryIsRefusedBeforeAnyEventOrFile) {
    make_tree();  // its 120 KB plus this one pass the bound of a build in memory
    make_file("src/more.bin", packtest::random_bytes(200000, 5));
    const std::string text = packtest::filelist_xml(1, {path("src")}, "T", "O");
    xml doc;
    unsigned short root;
    ASSERT_EQ(doc.parse(&root, text.c_str()), 0);
    ProgressRecorder rec;
    PackFile pack;
    std::string bytes = "old";
    // Refused with 1 and ERR_BUFFER_LENGTH: the bound applies to builds in memory only, since the
    // file builds elsewhere take larger input.
    EXPECT_EQ(pack.create_in_memory(doc, KEY, ProgressRecorder::callback(), bytes), 1);
    EXPECT_EQ(get_last_error(), ERR_BUFFER_LENGTH);
    // The caller's old contents are cleared even on refusal, and no record at all means the size
    // check runs before the first progress event.
    EXPECT_TRUE(bytes.empty());
    EXPECT_TRUE(rec.records().empty());
    EXPECT_TRUE(no_leftovers());
    EXPECT_TRUE(messages().empty());
}

TEST_F(PackFileTest, LargeFileBeyondTheHeaderWindowRoundTrips) {
    // (8u << 20) + 12345 is 8,388,608 + 12,345 = 8,400,953 bytes of noise, so the single member is
    // larger than 8 MiB.
    make_file("big/large.bin", packtest::random_bytes((8u << 20) + 12345, 3));
    ASSERT_EQ(build({path("big/large.bin")}, 0), 0);
    ASSERT_EQ(extract(path("x")), 0) << get_last_error();
    EXPECT_TRUE(packtest::trees_equal(path("big"), path("x")));
}

TEST_F(PackFileTest, PlainLayoutReadIndependently) {
    make_tree();
    // Type 1; single.txt is listed first, so it is the first member, ahead of everything under
    // docs.
    ASSERT_EQ(build({path("src/single.txt"), path("src/docs")}, 1, nullptr, "Title", "alice"), 0);
    const std::string pack = read_file(path("out.pck"));

    // The owner is readable without the key; the pack_info is not.
    PackHeader header;
    // pack_read_header takes no key: the owner is stored in the clear, while the pack_info held in
    // the header must not show the title.
    ASSERT_EQ(pack_read_header(path("out.pck"), header), 0);
    EXPECT_EQ(header.owner, "alice");
    ASSERT_TRUE(header.pack_info);
    EXPECT_EQ(header.pack_info->find("Title"), std::string::npos);
    PackInfo info;
    ASSERT_EQ(pack_read_info(path("out.pck"), KEY, info), 0);
    EXPECT_EQ(info.title, "Title");
    EXPECT_EQ(info.compress, 1);
    std::vector<std::string> expected;
    // The expected order is the member order of pack_info; inside docs the names come in byte
    // order of their paths, so docs/sub/deeper sorts ahead of the non-ASCII name.
    for (const PackMember& m : info.members) expected.push_back(m.name);
    EXPECT_EQ(expected,
              (std::vector<std::string>{"single.txt", "docs/empty", "docs/readme.txt",
                                        "docs/sub/deeper/noise.bin", "docs/sub/ünïcødé – 名前.txt"}));

    // The member stream is decrypted here by openssl, not by the pack code, so the layout is
    // checked against a reader that shares none of it.
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    // The encrypted body starts right after the first "</>" in the file, which closes the header.
    const size_t data = pack.find("</>") + 3;
    const size_t size_at = pack.find("<size/>") + 7;
    // The plain size is the digits after the header's first "<size/>", read up to the next '<'.
    const uint64_t plain_size = std::stoull(pack.substr(size_at, pack.find('<', size_at) - size_at));
    const std::string key_hex = testsupport::to_hex(KEY);
    std::string plain =
        testsupport::run_openssl(root(), "enc -d -aes-256-ecb -nopad -K " + key_hex, pack.substr(data));
    ASSERT_GE(plain.size(), plain_size);
    plain.resize(plain_size);
    bool ends_with_mark = false;
    std::vector<std::string> methods;
    // The names read straight from the length fields must match pack_info's list in order, and the
    // stream must close with the zero mark.
    EXPECT_EQ(walk_plain_names(plain, ends_with_mark, methods), expected);
    EXPECT_TRUE(ends_with_mark);
    // Text goes through PPMd; the empty file and the noise fall back to stored.
    EXPECT_EQ(methods, (std::vector<std::string>{"n", "n", "d o16 m20", "n", "n"}));
}

TEST_F(PackFileTest, BuildAndExtractEventsInOrder) {
    make_file("src/a.txt", packtest::text_bytes(3000));
    make_file("src/b.txt", packtest::text_bytes(5000));
    ProgressRecorder recorder;
    // Two text files of 3000 and 5000 bytes, type 2; their sum, 8000, is the total the first stage
    // event announces.
    ASSERT_EQ(build({path("src/a.txt"), path("src/b.txt")}, 2, ProgressRecorder::callback()), 0);
    const uint64_t pack_size = fs::file_size(path("out.pck"));

    // The stage events of the build with the passes they frame; ticks and busy marks aside.
    using R = testsupport::ProgressRecord;
    using Events = std::vector<std::pair<uint32_t, int64_t>>;
    // Keeps every record except pass ticks and busy marks, as (event, value) pairs in arrival
    // order.
    auto stages = [](const std::vector<R>& all) {
        Events out;
        for (const R& r : all)
            if (r.event != PROGRESS_PASS_POSITION && r.event != PROGRESS_BUSY)
                out.push_back({r.event, r.value});
        return out;
    };
    PackHeader header;
    ASSERT_EQ(pack_read_header(path("out.pck"), header), 0);
    const std::string head = read_file(path("out.pck")).substr(0, 200);
    const size_t size_at = head.find("<size/>") + 7;
    // The plain size is taken from the first 200 bytes of the pack, the header's <size/> field,
    // because the encryption stage announces and passes over exactly that many bytes.
    const int64_t plain_size = std::stoll(head.substr(size_at, head.find('<', size_at) - size_at));
    // Traced values: the total of 8000, then a pass over each file framed by its own size, with a
    // running total of 3000 after a.txt and 8000 after b.txt, then the encryption stage with its
    // single pass over plain_size, and a closing event.
    EXPECT_EQ(stages(recorder.records()), (Events{{3, 8000},
                                                  {27, 3000},
                                                  {30, -1},
                                                  {4, 3000},
                                                  {27, 5000},
                                                  {30, -1},
                                                  {4, 8000},
                                                  {5, -1},
                                                  {7, plain_size},
                                                  {27, plain_size},
                                                  {30, -1},
                                                  {9, -1}}));
    const auto& all = recorder.records();
    const auto end =
        std::find_if(all.begin(), all.end(), [](const R& r) { return r.event == PROGRESS_PACK_END; });
    ASSERT_NE(end, all.end());
    // Right after the pack's end event comes a busy mark with value 0, and the very last record is
    // a busy mark with value 1.
    EXPECT_EQ(*(end + 1), (R{PROGRESS_BUSY, std::nullopt, 0}));
    EXPECT_EQ(all.back(), (R{PROGRESS_BUSY, std::nullopt, 1}));

    recorder.clear();
    ASSERT_EQ(extract(path("x"), ProgressRecorder::callback()), 0);
    // The extraction announces the pack's file size and passes over it once, then restores members
    // with the same running totals as the build: 3000 after a.txt, 8000 after b.txt.
    const Events expected = {{19, static_cast<int64_t>(pack_size)},
                             {27, static_cast<int64_t>(pack_size)},
                             {30, -1},
                             {21, -1},
                             {23, 8000},
                             {27, 3000},
                             {30, -1},
                             {24, 3000},
                             {27, 5000},
                             {30, -1},
                             {24, 8000},
                             {25, -1}};
    EXPECT_EQ(stages(recorder.records()), expected);
    // The extraction opens with a busy mark of value 0 and raises the value 1 exactly once.
    EXPECT_EQ(recorder.records().front(), (R{PROGRESS_BUSY, std::nullopt, 0}));
    const auto busy = recorder.values_of(PROGRESS_BUSY);
    EXPECT_EQ(std::count(busy.begin(), busy.end(), 1), 1);
}

TEST_F(PackFileTest, CancelledBuildLeavesNothing) {
    make_file("src/a.txt", packtest::text_bytes(3000));
    make_file("src/b.txt", packtest::text_bytes(3000));
    // Each point cancels the build at the given zero-based occurrence of an event, under the given
    // compression type.
    const struct {
        uint32_t event;
        int occurrence;
        int type;
    } points[] = {
        {PROGRESS_PACK_POSITION, 0, 1},
        {PROGRESS_PACK_POSITION, 1, 1},  // between and after the files
        {PROGRESS_PASS_POSITION, 0, 0},  // the stored copy
        {PROGRESS_PASS_END, 1, 0},       // the end of a compression
    };
    for (const auto& p : points) {
        SCOPED_TRACE(testing::Message() << p.event << "/" << p.occurrence);
        ProgressRecorder recorder;
        recorder.cancel_at(p.event, p.occurrence);
        // Whatever point cancels, the build returns 1 and neither the target nor a temporary file
        // remains.
        EXPECT_EQ(build({path("src/a.txt"), path("src/b.txt")}, p.type, ProgressRecorder::callback()), 1);
        EXPECT_FALSE(exists("out.pck"));
        EXPECT_TRUE(no_leftovers());
    }
}

TEST_F(PackFileTest, CancelledExtraction) {
    make_file("src/a.txt", packtest::text_bytes(3000));
    make_file("src/b.txt", packtest::text_bytes(3000));
    ASSERT_EQ(build({path("src/a.txt"), path("src/b.txt")}, 0), 0);
    // Decryption ticks come first and cannot cancel; count them to reach the first member's.
    int decrypt_ticks = 0;
    {
        // A run without cancelling, used only to count the pass ticks that come before the first
        // member's start.
        ProgressRecorder dry;
        ASSERT_EQ(extract(path("dry"), ProgressRecorder::callback()), 0);
        for (const auto& r : dry.records()) {
            if (r.event == PROGRESS_EXTRACT_START) break;
            decrypt_ticks += r.event == PROGRESS_PASS_POSITION;
        }
    }
    const struct {
        uint32_t event;
        int occurrence;
        bool first_restored;
    } points[] = {
        {PROGRESS_EXTRACT_START, 0, false},
        {PROGRESS_EXTRACT_POSITION, 0, true},            // the first file stays restored
        {PROGRESS_PASS_POSITION, decrypt_ticks, false},  // inside the first member's stored copy
        {PROGRESS_PASS_END, 1, true},                    // the end of the first member: it stays
    };
    for (const auto& p : points) {
        SCOPED_TRACE(p.event);
        // Each point starts from an absent target so that only this run can have restored a.txt.
        fs::remove_all(path("x"));
        ProgressRecorder recorder;
        recorder.cancel_at(p.event, p.occurrence);
        EXPECT_EQ(extract(path("x"), ProgressRecorder::callback()), 1);
        EXPECT_EQ(get_last_error(), ERR_CANCELLED);
        EXPECT_EQ(exists("x/a.txt"), p.first_restored);
        // b.txt never survives a cancel, whichever of the points stops the extraction.
        EXPECT_FALSE(exists("x/b.txt"));
        EXPECT_TRUE(no_leftovers());
    }
    // Asked before an existing file is replaced: no keeps it, and the other members are
    // restored all the same.
    fs::remove_all(path("x"));
    fs::create_directories(path("x"));
    write_file(path("x/a.txt"), "mine");
    ProgressRecorder recorder;
    recorder.cancel_at(PROGRESS_ASK_REPLACE);
    // Cancelling the question is the answer no: the run still returns 0, asks once because only
    // a.txt existed, and reaches its end event once.
    EXPECT_EQ(extract(path("x"), ProgressRecorder::callback()), 0) << get_last_error();
    EXPECT_EQ(read_file(path("x/a.txt")), "mine");
    EXPECT_EQ(read_file(path("x/b.txt")), packtest::text_bytes(3000));
    EXPECT_EQ(recorder.values_of(PROGRESS_ASK_REPLACE).size(), 1u);
    EXPECT_EQ(recorder.values_of(PROGRESS_EXTRACT_END).size(), 1u);
    EXPECT_TRUE(no_leftovers());
    // Both existing: one kept, one replaced.
    write_file(path("x/a.txt"), "mine");
    write_file(path("x/b.txt"), "theirs");
    ProgressRecorder second;
    // The second question, index 1, is declined: a.txt, asked first, is replaced with the pack's
    // bytes, while b.txt keeps its own.
    second.cancel_at(PROGRESS_ASK_REPLACE, 1);
    EXPECT_EQ(extract(path("x"), ProgressRecorder::callback()), 0);
    EXPECT_EQ(read_file(path("x/a.txt")), packtest::text_bytes(3000));
    EXPECT_EQ(read_file(path("x/b.txt")), "theirs");
    EXPECT_TRUE(no_leftovers());
}

TEST_F(PackFileTest, BuildErrors) {
    make_file("one/same.txt", "1");
    make_file("two/same.txt", "2");
    // Two files of one name from different folders would both be stored as same.txt; an empty list
    // gives no data; a missing path cannot be read.
    const struct {
        std::vector<std::string> paths;
        int code;
        int message;  // text id of the message shown, 0 for none
    } cases[] = {
        {{path("one/same.txt"), path("two/same.txt")}, ERR_ALREADY_EXIST, 0},
        {{}, ERR_NO_DATA, ERR_FAILED},
        {{path("missing.txt")}, ERR_NOT_EXIST, ERR_FILE_NOT_EXIST},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.code);
        // Cleared each round, so the size check counts only this case's messages.
        messages().clear();
        ProgressRecorder recorder;
        EXPECT_EQ(build(c.paths, 1, ProgressRecorder::callback()), 1);
        EXPECT_EQ(get_last_error(), c.code);
        EXPECT_FALSE(exists("out.pck"));
        EXPECT_TRUE(no_leftovers());
        ASSERT_EQ(messages().size(), c.message ? 1u : 0u);
        if (c.code != ERR_NO_DATA) {
            // The failure event is checked for every case but the empty list.
            EXPECT_EQ(recorder.values_of(PROGRESS_PACK_FAILURE).size(), 1u);
        }
    }
    // Only the last case's message is left after the loop, and it must name the missing file.
    EXPECT_NE(messages().front().text.find("missing.txt"), std::string::npos);
}

TEST_F(PackFileTest, FailedBuildKeepsAnExistingTargetAndASuccessReplacesIt) {
    write_file(path("out.pck"), "the old pack");
    // A failed build leaves a target that was already there untouched.
    EXPECT_EQ(build({path("missing.txt")}, 1), 1);
    EXPECT_EQ(read_file(path("out.pck")), "the old pack");
    make_file("a.txt", "a");
    // A successful build over the old file replaces it with a pack that extracts.
    ASSERT_EQ(build({path("a.txt")}, 1), 0);
    ASSERT_EQ(extract(path("x")), 0);
    EXPECT_EQ(read_file(path("x/a.txt")), "a");
}

TEST_F(PackFileTest, NoPrivateTemporaryFileMeansNoBuildAndNoPlainFileBesideTheTarget) {
    make_file("src/a.txt", "secret");
    // A temporary base that is a link is refused, and with it every temporary name.
    fs::create_directory_symlink(path("tmp"), path("tmp-link"));
    setenv("COFFERETTE_TMP_DIR", path("tmp-link").c_str(), 1);
    EXPECT_EQ(build({path("src/a.txt")}, 0), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    // Restored at once, so the checks below and the rest of the test use the real temporary folder
    // again.
    setenv("COFFERETTE_TMP_DIR", path("tmp").c_str(), 1);
    EXPECT_FALSE(exists("out.pck"));
    // Neither the target nor the second name beside it may exist, so no plain content was written
    // next to the target.
    EXPECT_FALSE(exists("out.pck.~~~"));
    EXPECT_TRUE(no_leftovers());
}

// A run's pack file, made empty in the private temporary folder to hold its name, is written
// where it is: the same bytes as a pack built anywhere else, and a failed build leaves it
// empty. Elsewhere, and over a file that is not empty, the pack still replaces the target.
TEST_F(PackFileTest, AnEmptyPackFileOfThePrivateFolderIsWrittenInPlace) {
    make_file("src/a.txt", packtest::text_bytes(5000));
    ASSERT_EQ(build({path("src/a.txt")}, 1), 0) << get_last_error();
    // The reference bytes of a pack built outside the private folder.
    const std::string elsewhere = read_file(path("out.pck"));
    auto build_into = [&](const std::string& target, const std::string& source) {
        xml doc;
        unsigned short root;
        EXPECT_EQ(doc.parse(&root, packtest::filelist_xml(1, {source}, "T", "O").c_str()), 0);
        PackFile pack;
        return pack.create_from_filelist(doc, target, KEY, nullptr);
    };
    auto inode = [](const std::string& file) {
        struct stat st {};
        // Yields inode 0 when stat fails, so a missing file never matches the inode saved earlier.
        return ::stat(file.c_str(), &st) == 0 ? st.st_ino : ino_t(0);
    };
    const std::string run_file = path("tmp/run.pck");
    // The run file's folder must count as the private temporary base for the in-place case to
    // apply.
    ASSERT_TRUE(in_private_temp_base(path("tmp")));
    write_file(run_file, "");
    const ino_t made = inode(run_file);
    ASSERT_EQ(build_into(run_file, path("src/a.txt")), 0) << get_last_error();
    // The same inode shows that the pack was written into the file that already stood there.
    EXPECT_EQ(inode(run_file), made);
    EXPECT_EQ(read_file(run_file), elsewhere);
    // Not empty: replaced as before, by another file.
    ASSERT_EQ(build_into(run_file, path("src/a.txt")), 0) << get_last_error();
    // The file now holds a pack and is no longer empty, so this build replaces it and a new inode
    // takes its name.
    EXPECT_NE(inode(run_file), made);
    EXPECT_EQ(read_file(run_file), elsewhere);

    write_file(run_file, "");
    EXPECT_EQ(build_into(run_file, path("src/gone.txt")), 1);
    // A failed build leaves the empty file in place and still empty.
    EXPECT_EQ(read_file(run_file), "");
    fs::remove(run_file);
    EXPECT_TRUE(no_leftovers());

    // Handed over open by its maker: written where it is, and closed by the build whether it
    // succeeds or not.
    auto open_fds = [] { return std::distance(fs::directory_iterator("/proc/self/fd"), {}); };
    const auto fds_before = open_fds();
    for (const char* source : {"src/a.txt", "src/gone.txt"}) {
        SCOPED_TRACE(source);
        // O_EXCL makes each round create the file anew; it is removed at the end of the round.
        const int fd = ::open(run_file.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        xml doc;
        unsigned short root;
        ASSERT_EQ(doc.parse(&root, packtest::filelist_xml(1, {path(source)}, "T", "O").c_str()), 0);
        PackFile pack;
        // The build writes through the handed descriptor instead of opening run_file itself.
        pack.write_into(fd);
        const bool whole = std::string(source) == "src/a.txt";
        EXPECT_EQ(pack.create_from_filelist(doc, run_file, KEY, nullptr), whole ? 0 : 1);
        EXPECT_EQ(read_file(run_file), whole ? elsewhere : "");
        fs::remove(run_file);
    }
    // An unchanged count means the build closed the handed descriptor, on success and on failure
    // alike.
    EXPECT_EQ(open_fds(), fds_before);
    EXPECT_TRUE(no_leftovers());
}

// A pack that builds but cannot be restored loses the files it was trusted with: every name
// the builder takes must come back out, or the build must fail and leave nothing.
TEST_F(PackFileTest, EveryNameTheBuilderTakesComesBackOut) {
    // Names holding a colon, XML special characters, raw non-ASCII bytes, a space before the
    // extension, and printf directives.
    const char* names[] = {"10:30 notes.txt", "a&b<c>.txt", "\xff\xfe.bin", "trail .txt", "%s%n.txt"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        fs::remove_all(path("src"));
        fs::remove_all(path("x"));
        make_file(std::string("src/d/") + name, "content");
        // A builder may refuse a name, but then it must leave neither a pack nor a temporary file;
        // if it builds, the name must restore.
        if (build({path("src/d")}, 1) != 0) {
            EXPECT_FALSE(exists("out.pck"));
            EXPECT_TRUE(no_leftovers());
            continue;
        }
        EXPECT_EQ(extract(path("x")), 0) << get_last_error();
        EXPECT_EQ(read_file(path("x/d/") + name), "content");
        // Removed so the next name starts without an old pack.
        fs::remove(path("out.pck"));
    }
}

// A folder holds more than files on Linux: links, pipes and sockets are no files to pack
// and must not make the whole folder impossible to pack.
TEST_F(PackFileTest, FolderWithLinksAndPipesPacksItsFiles) {
    make_file("src/d/a.txt", "alpha");
    make_file("src/elsewhere.txt", "linked");
    fs::create_symlink(path("src/elsewhere.txt"), path("src/d/link.txt"));
    // A link whose target does not exist, and a named pipe below, must be skipped without a
    // message.
    fs::create_symlink(path("src/gone.txt"), path("src/d/dangling"));
    ASSERT_EQ(mkfifo(path("src/d/pipe").c_str(), 0600), 0);
    ASSERT_EQ(build({path("src/d")}, 1), 0) << get_last_error();
    EXPECT_TRUE(messages().empty());
    ASSERT_EQ(extract(path("x")), 0);
    EXPECT_EQ(read_file(path("x/d/a.txt")), "alpha");
    // The link's target contents were packed under the link's own name.
    EXPECT_EQ(read_file(path("x/d/link.txt")), "linked");  // a link to a file packs the file
    EXPECT_FALSE(exists("x/d/dangling"));
    EXPECT_FALSE(exists("x/d/pipe"));
}

TEST_F(PackFileTest, TitleAndOwnerAreCutAtACharacterBoundary) {
    make_file("a.txt", "a");
    // 254 bytes of 't' plus the two-byte é make 256, so the limit falls inside é and the é goes
    // whole.
    const std::string title = std::string(254, 't') + "é";  // 256 bytes, the é across the limit
    // 30 bytes of 'o' plus the two-byte ő make 32; the owner comes back as its 30 ASCII bytes, the
    // ő not split.
    const std::string owner = std::string(30, 'o') + "ő";
    ASSERT_EQ(build({path("a.txt")}, 0, nullptr, title, owner), 0);
    PackInfo info;
    ASSERT_EQ(pack_read_info(path("out.pck"), KEY, info), 0);
    EXPECT_EQ(info.title, std::string(254, 't'));
    EXPECT_EQ(info.owner, std::string(30, 'o'));
}

// Packs made by hand: members compressed as usual, but lengths, names and pack_info chosen
// by the test, encrypted under the right key so only the pack's own checks can catch them.
class CraftedPack : public PackFileTest {
protected:
    // Made in memory: the file operations refuse the unsafe names these tests need.
    std::string member(const std::string& name, const std::string& bytes) {
        // A stored member of the given name and bytes, in the form the builder would write one.
        std::string file;
        EXPECT_EQ(compress_buffer(bytes, name, 0, COMPRESS_STORED, file), 0);
        return file;
    }
    // Prefixes a member with its 4-byte length from pack_length_encode, the same record layout
    // walk_plain_names reads.
    static std::string record(const std::string& m) {
        uint8_t field[4];
        pack_length_encode(static_cast<uint32_t>(m.size()), field);
        return std::string(reinterpret_cast<char*>(field), 4) + m;
    }
    // Writes out.pck from plain as it stands, with a pack_info listing the given names and sizes
    // sealed under KEY; with_info false writes no pack_info at all.
    void seal(const std::string& plain, const std::vector<std::pair<std::string, uint64_t>>& entries,
              bool with_info = true) {
        PackInfo info;
        for (const auto& [name, size] : entries) {
            PackMember m;
            m.name = name;
            m.size = size;
            info.members.push_back(m);
        }
        std::string text, sealed;
        ASSERT_EQ(pack_info_build(info, text), 0);
        ASSERT_EQ(pack_info_seal(text, KEY.c_str(), sealed), 0);
        write_file(path("plain"), plain);
        ASSERT_EQ(encrypt_file(path("plain").c_str(), path("out.pck").c_str(), KEY.c_str(),
                               with_info ? sealed.c_str() : nullptr, "O", nullptr),
                  0);
        // The scratch files are removed so the leftover checks that follow see none of them.
        fs::remove(path("plain"));
        fs::remove(path("m.src"));
        fs::remove(path("m.pcm"));
    }
};

TEST_F(CraftedPack, RefusedWithClearCodesAndNothingWrittenOutside) {
    const std::string good = member("a.txt", "alpha");
    const std::string evil = member("../evil.txt", "evil");
    // Four zero bytes: the end mark of the member list.
    const std::string zero = std::string(4, '\0');
    const struct {
        const char* what;
        std::string plain;
        std::vector<std::pair<std::string, uint64_t>> info;
        bool with_info;
    } cases[] = {
        {"parent in pack_info", record(evil) + zero, {{"../evil.txt", 4}}, true},
        {"absolute in pack_info", record(good) + zero, {{"/tmp/evil.txt", 5}}, true},
        {"member name differs", record(good) + record(evil) + zero, {{"a.txt", 5}, {"b.txt", 4}}, true},
        {"length beyond the end", record(good).substr(0, 3) + "\xff" + good + zero, {{"a.txt", 5}}, true},
        {"cut inside a length", record(good) + "\0\0", {{"a.txt", 5}, {"b.txt", 1}}, true},
        {"no pack_info", record(good) + zero, {{"a.txt", 5}}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("x"));
        seal(c.plain, c.info, c.with_info);
        EXPECT_EQ(extract(path("x")), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        // evil.txt would land at the test root, one level above x, had the parent name been
        // followed.
        EXPECT_FALSE(exists("evil.txt"));
        EXPECT_FALSE(exists("x/a.txt"));  // what was restored before the fault is removed
        EXPECT_TRUE(no_leftovers());
    }
}

TEST_F(CraftedPack, RefusedMemberTakesTheFoldersMadeBeforeItAlong) {
    const std::string good = member("d/sub/a.txt", "alpha");
    const std::string evil = member("../evil.txt", "evil");
    // The good member creates d/sub below x before the parent-named member is reached.
    seal(record(good) + record(evil) + std::string(4, '\0'), {{"d/sub/a.txt", 5}, {"b.txt", 4}});
    fs::create_directories(path("x/d"));  // was there before: stays
    EXPECT_EQ(extract(path("x")), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    // d existed before the extraction and stays; sub, made by this run, is removed with the
    // refused pack.
    EXPECT_TRUE(exists("x/d"));
    EXPECT_FALSE(exists("x/d/sub"));
    fs::remove_all(path("x"));
    EXPECT_EQ(extract(path("x")), 1);
    // With x absent beforehand, the extraction created it and then removes it again.
    EXPECT_FALSE(exists("x"));  // made for this extraction, nothing left in it
    EXPECT_TRUE(no_leftovers());
}

TEST_F(CraftedPack, UnsafeNamesAreLeftOutOnRequestAndTheRestComesOut) {
    const std::string first = member("a.txt", "alpha");
    const std::string up = member("../x", "up");
    const std::string climb = member("a/../../b", "climb");
    const std::string abs = member("/tmp/abs", "abs");
    const std::string last = member("d/c.txt", "gamma");
    seal(record(first) + record(up) + record(climb) + record(abs) + record(last) + std::string(4, '\0'),
         {{"a.txt", 5}, {"../x", 2}, {"a/../../b", 5}, {"/tmp/abs", 3}, {"d/c.txt", 5}});
    fs::create_directories(path("out/x"));
    PackFile pack;
    // Unsafe members are skipped and recorded in pack order with a reason, instead of failing the
    // whole extraction.
    pack.leave_out_unsafe_names();
    std::string first_path;
    ASSERT_EQ(pack.extract(path("out.pck"), path("out/x"), KEY, nullptr, &first_path), 0) << get_last_error();
    EXPECT_EQ(read_file(path("out/x/a.txt")), "alpha");
    EXPECT_EQ(read_file(path("out/x/d/c.txt")), "gamma");
    EXPECT_EQ(first_path, path("out/x/a.txt"));
    ASSERT_EQ(pack.left_out().size(), 3u);
    EXPECT_EQ(pack.left_out()[0].name, "../x");
    EXPECT_EQ(pack.left_out()[0].reason, TEXT_NAME_LEAVES_FOLDER);
    EXPECT_EQ(pack.left_out()[1].name, "a/../../b");
    EXPECT_EQ(pack.left_out()[1].reason, TEXT_NAME_LEAVES_FOLDER);
    // Only the reason of the absolute name is checked.
    EXPECT_EQ(pack.left_out()[2].reason, TEXT_NAME_ABSOLUTE);
    // Nothing beside or above the target: only what the good members made.
    std::vector<std::string> made;
    // Walks all of out, so anything a climbing name had placed beside x would show up here.
    for (const auto& e : fs::recursive_directory_iterator(path("out")))
        made.push_back(fs::relative(e.path(), path("out")).string());
    std::sort(made.begin(), made.end());
    EXPECT_EQ(made, (std::vector<std::string>{"x", "x/a.txt", "x/d", "x/d/c.txt"}));
    EXPECT_FALSE(exists("b"));
    EXPECT_TRUE(no_leftovers());
}

// pack_member_name_fault returns 0 or the text id of the reason, and pack_member_name_is_safe must
// agree with it exactly.
TEST(PackMemberName, FaultsSayWhy) {
    const struct {
        std::string name;
        int fault;
    } cases[] = {
        {"a/b.txt", 0},
        {"a\\b.txt", 0},
        {"", TEXT_NAME_EMPTY},
        {std::string(1001, 'n'), TEXT_NAME_TOO_LONG},
        {"a/" + std::string(256, 'n'), TEXT_NAME_TOO_LONG},
        {"/etc/passwd", TEXT_NAME_ABSOLUTE},
        {"\\x", TEXT_NAME_ABSOLUTE},
        {"../x", TEXT_NAME_LEAVES_FOLDER},
        {"a\\..\\..\\b", TEXT_NAME_LEAVES_FOLDER},
        {"a//b", TEXT_NAME_EMPTY_PART},
        {"a/./b", TEXT_NAME_EMPTY_PART},
        {"a/", TEXT_NAME_EMPTY_PART},
        {"line\nbreak", TEXT_MEMBER_NAME_CONTROL},
    };
    // The cases treat a backslash as a folder separator: "\\x" counts as absolute, and a climb
    // written with backslashes leaves the folder.
    for (const auto& c : cases) {
        EXPECT_EQ(pack_member_name_fault(c.name), c.fault) << c.name;
        EXPECT_EQ(pack_member_name_is_safe(c.name), c.fault == 0) << c.name;
    }
}

TEST_F(PackFileTest, WrongKeyTruncatedAndFlippedPacksWriteNothing) {
    make_file("src/a.txt", packtest::text_bytes(4000));
    ASSERT_EQ(build({path("src/a.txt")}, 1), 0);
    const std::string pack = read_file(path("out.pck"));

    ProgressRecorder recorder;
    // A wrong key gives ERR_BAD_DATA, and the only busy marks are 0 and then 1.
    EXPECT_EQ(extract(path("x"), ProgressRecorder::callback(), nullptr, "not the key"), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_EQ(recorder.values_of(PROGRESS_BUSY), (std::vector<int64_t>{0, 1}));

    std::string flipped = pack;
    // One bit of a byte near the end is flipped, and another copy is cut 16 bytes short; each is
    // written over out.pck and must fail with ERR_BAD_DATA.
    flipped[flipped.size() - 7] ^= 0x20;
    for (const std::string& damaged : {pack.substr(0, pack.size() - 16), flipped}) {
        write_file(path("out.pck"), damaged);
        EXPECT_EQ(extract(path("x")), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    }
    // The three failed runs all targeted x, which each of them removes again.
    EXPECT_FALSE(exists("x"));  // the folder made for the extraction goes again
    EXPECT_TRUE(no_leftovers());
}

// A whole pack held in memory comes out as its file does, the larger members too; bytes that
// are no sound pack write nothing.
TEST_F(PackFileTest, APackInMemoryExtractsAsItsFileDoes) {
    make_tree();
    ASSERT_EQ(build({path("src/docs"), path("src/single.txt")}, 1), 0);
    const std::string pack = read_file(path("out.pck"));
    PackFile whole;
    std::string first;
    // "p" is passed as the pack's name; the tree must come out as it does from the file, with
    // docs/empty first.
    ASSERT_EQ(whole.extract_in_memory(pack, "p", path("x"), KEY, nullptr, &first), 0) << get_last_error();
    EXPECT_EQ(first, path("x") + "/docs/empty");
    EXPECT_TRUE(packtest::trees_equal(path("src/docs"), path("x/docs")));
    EXPECT_EQ(read_file(path("x/single.txt")), "one file");

    std::string flipped = pack;
    flipped[flipped.size() - 7] ^= 0x20;
    // An empty string and text that is no pack join the cut and flipped copies.
    for (const std::string& damaged :
         {std::string(), std::string("not a pack"), pack.substr(0, pack.size() - 16), flipped}) {
        PackFile reader;
        EXPECT_EQ(reader.extract_in_memory(damaged, "p", path("y"), KEY, nullptr, nullptr), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    }
    PackFile wrong_key;
    EXPECT_EQ(wrong_key.extract_in_memory(pack, "p", path("y"), "not the key", nullptr, nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    // None of the failed runs leaves its target folder behind.
    EXPECT_FALSE(exists("y"));
    EXPECT_TRUE(no_leftovers());
}

// The caller decides on the members as the extraction reads the pack's description: a pack
// it declines writes nothing and is no failure; one it takes comes out whole.
TEST_F(PackFileTest, AnExtractionAsksAboutTheMembersBeforeItWritesAnything) {
    make_file("src/a.txt", packtest::text_bytes(4000));
    make_file("src/b.bin", packtest::random_bytes(3000, 5));
    ASSERT_EQ(build({path("src/a.txt"), path("src/b.bin")}, 1), 0);
    for (const bool take : {false, true}) {
        SCOPED_TRACE(take);
        PackFile pack;
        std::vector<std::string> seen;
        // The callback gets the full member list from the pack's description before anything is
        // written; returning false declines the pack.
        pack.approve_members_with([&](const std::vector<PackMember>& members) {
            for (const PackMember& m : members) seen.push_back(m.name);
            return take;
        });
        // Declining is no failure: extract still returns 0, and declined() reports it.
        ASSERT_EQ(pack.extract(path("out.pck"), path("x"), KEY, nullptr, nullptr), 0) << get_last_error();
        EXPECT_EQ(seen, (std::vector<std::string>{"a.txt", "b.bin"}));
        EXPECT_EQ(pack.declined(), !take);
        // A declined pack does not even create the target folder.
        EXPECT_EQ(exists("x"), take);
        if (take) {
            EXPECT_TRUE(packtest::trees_equal(path("src"), path("x")));
        }
        EXPECT_TRUE(no_leftovers());
    }
}

TEST_F(PackFileTest, NothingIsWrittenThroughALinkInTheTargetFolder) {
    make_file("src/docs/a.txt", "a");
    ASSERT_EQ(build({path("src/docs")}, 0), 0);
    fs::create_directories(path("x"));
    fs::create_directories(path("elsewhere"));
    // The pack's docs folder would land on a link that points outside the target.
    fs::create_directory_symlink(path("elsewhere"), path("x/docs"));
    EXPECT_EQ(extract(path("x")), 1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    // Refused with ERR_CREATE, and nothing reached the link's target.
    EXPECT_TRUE(fs::is_empty(path("elsewhere")));
    EXPECT_TRUE(no_leftovers());
}

// Everything under a folder, links not followed: kind, permission bits, modification time,
// and the bytes of a file or the target of a link. An absent folder is one entry.
std::map<std::string, std::string> snapshot(const std::string& root) {
    std::map<std::string, std::string> out;
    struct stat st;
    // An absent root is recorded as a single entry under the empty key, so a missing folder
    // compares unequal to an empty one.
    if (::lstat(root.c_str(), &st) != 0) {
        out[""] = "absent";
        return out;
    }
    // recursive_directory_iterator does not follow folder links by default, so a linked folder is
    // recorded as a link with its target and never walked.
    for (auto it = fs::recursive_directory_iterator(root); it != fs::recursive_directory_iterator(); ++it) {
        const std::string p = it->path().string();
        EXPECT_EQ(::lstat(p.c_str(), &st), 0);
        std::string d = std::to_string(st.st_mode) + " " + std::to_string(st.st_mtim.tv_sec) + "." +
                        std::to_string(st.st_mtim.tv_nsec) + " ";
        if (S_ISREG(st.st_mode)) d += read_file(p);
        if (S_ISLNK(st.st_mode)) d += fs::read_symlink(p).string();
        // Keys are the paths with the root prefix cut off, so root/d/b.txt becomes "/d/b.txt".
        out[p.substr(root.size())] = d;
    }
    return out;
}

// A failed extraction leaves the target folder exactly as it was, whatever it held, wherever
// the pack is damaged, and whatever links stand on the way.
TEST_F(CraftedPack, AFailedExtractionLeavesTheFolderAsItWas) {
    const std::vector<std::pair<std::string, std::string>> files = {
        {"a.txt", "alpha"}, {"d/b.txt", "beta"}, {"d/e/c.txt", "gamma"}, {"f.txt", "delta"}};
    std::vector<std::string> members;
    for (const auto& [name, bytes] : files) members.push_back(member(name, bytes));
    std::vector<std::pair<std::string, uint64_t>> info;
    for (const auto& [name, bytes] : files) info.emplace_back(name, bytes.size());
    const std::string other_name = member("zz.txt", "beta");
    const std::string zero(4, '\0');

    enum Fault { NONE, WRONG_NAME, LENGTH_PAST_END, CUT_LENGTH, EARLY_END, DAMAGED_PAYLOAD };
    // The plain content with the fault at member k.
    auto plain_with = [&](Fault fault, size_t k) {
        std::string plain;
        for (size_t i = 0; i < members.size(); ++i) {
            if (i != k || fault == NONE) {
                plain += record(members[i]);
            } else if (fault == WRONG_NAME) {
                // The member is replaced by one named zz.txt with the same bytes, so only its name
                // disagrees with pack_info.
                plain += record(files[i].first == "d/b.txt" ? other_name : member("zz.txt", files[i].second));
            } else if (fault == LENGTH_PAST_END) {
                // The length field is replaced by one far larger than what follows it.
                plain += std::string("\x7f\xff\xff\xff", 4) + members[i];
            } else if (fault == CUT_LENGTH) {
                // The content ends with two zero bytes after the members before k, cut inside the
                // next length field.
                return plain + std::string(2, '\0');
            } else if (fault == EARLY_END) {
                // The end mark comes after the members before k, while pack_info still lists them
                // all.
                return plain + zero;
            } else {
                std::string damaged = members[i];
                // The low bit of the member's last byte is flipped, leaving its length and name as
                // they were.
                damaged.back() ^= 0x01;
                plain += record(damaged);
            }
        }
        return plain + zero;
    };
    // What the folder holds before the extraction.
    enum State { ABSENT, OLD_VERSIONS, SOME_FOLDERS };
    enum Links { NO_LINK, FOLDER_LINK, FILE_LINK };
    // Rebuilds the outside folder each time; ABSENT leaves x missing, while the other states hold
    // d and an extra file of their own.
    auto prepare = [&](State state, Links links) {
        fs::remove_all(path("x"));
        fs::remove_all(path("elsewhere"));
        fs::create_directories(path("elsewhere/e"));
        write_file(path("elsewhere/file"), "not yours");
        if (state == ABSENT) return;
        fs::create_directories(path("x/d"));
        write_file(path("x/mine.txt"), "mine");
        if (state == OLD_VERSIONS) {
            fs::create_directories(path("x/d/e"));
            for (const auto& [name, bytes] : files) write_file(path("x/" + name), "old " + name);
            ::chmod(path("x/a.txt").c_str(), 0640);
        }
        if (links == FOLDER_LINK) {
            // With SOME_FOLDERS, d/e did not exist yet, and remove_all on an absent path does
            // nothing.
            fs::remove_all(path("x/d/e"));
            fs::create_directory_symlink(path("elsewhere/e"), path("x/d/e"));
        }
        if (links == FILE_LINK) {
            fs::remove(path("x/f.txt"));
            fs::create_symlink(path("elsewhere/file"), path("x/f.txt"));
        }
    };

    // The undamaged pack restores: the faults below are what make the runs fail.
    seal(plain_with(NONE, 0), info);
    prepare(OLD_VERSIONS, NO_LINK);
    ASSERT_EQ(extract(path("x")), 0) << get_last_error();
    for (const auto& [name, bytes] : files) EXPECT_EQ(read_file(path("x/" + name)), bytes);

    // Counted: for NONE only k = 0 runs, in four link combinations; each other fault runs at 4
    // members in 7 state and link combinations, 5 × 28 = 140, so there are 144 failing runs in
    // all.
    for (Fault fault : {NONE, WRONG_NAME, LENGTH_PAST_END, CUT_LENGTH, EARLY_END, DAMAGED_PAYLOAD}) {
        for (size_t k = 0; k < files.size(); ++k) {
            seal(plain_with(fault, k), info);
            for (State state : {ABSENT, OLD_VERSIONS, SOME_FOLDERS}) {
                for (Links links : {NO_LINK, FOLDER_LINK, FILE_LINK}) {
                    // An undamaged pack with a link on the way must still fail, so it stays in the
                    // loop.
                    if (fault == NONE && links == NO_LINK) continue;  // that one succeeds
                    // With x absent there is no folder to hold a link.
                    if (state == ABSENT && links != NO_LINK) continue;
                    SCOPED_TRACE(testing::Message() << "fault " << fault << " at member " << k << ", state "
                                                    << state << ", links " << links);
                    prepare(state, links);
                    const auto before = snapshot(path("x"));
                    const auto outside = snapshot(path("elsewhere"));
                    EXPECT_EQ(extract(path("x")), 1);
                    // The folder and the outside folder must both be exactly as before: modes,
                    // times, bytes and link targets.
                    EXPECT_EQ(snapshot(path("x")), before);
                    EXPECT_EQ(snapshot(path("elsewhere")), outside);
                    EXPECT_TRUE(no_leftovers());
                }
            }
            if (fault == NONE) break;  // no member to place it at
        }
    }
}

// A pack that names one file twice, or a file and a folder alike, or whose members end
// before its file list does, cannot have come from a builder: it is damaged, and nothing
// of it is restored.
TEST_F(CraftedPack, MissingAndTwiceNamedMembersAreDamage) {
    const std::string a = member("a.txt", "alpha");
    const std::string b = member("b.txt", "beta");
    const std::string a_again = member("a.txt", "other");
    const std::string d = member("d", "file");
    const std::string dx = member("d/x", "below");
    const std::string zero(4, '\0');
    const struct {
        const char* what;
        std::string plain;
        std::vector<std::pair<std::string, uint64_t>> info;
    } cases[] = {
        {"members end early", record(a) + zero, {{"a.txt", 5}, {"b.txt", 4}}},
        {"members end at once", zero, {{"a.txt", 5}}},
        {"one name twice", record(a) + record(a_again) + zero, {{"a.txt", 5}, {"a.txt", 5}}},
        {"a file and a folder", record(d) + record(dx) + zero, {{"d", 4}, {"d/x", 5}}},
        {"a folder and a file", record(dx) + record(d) + zero, {{"d/x", 5}, {"d", 4}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        fs::remove_all(path("x"));
        fs::create_directories(path("x"));
        // A file of the user's that shares a name with a member; it must keep its content.
        write_file(path("x/a.txt"), "mine");
        seal(c.plain, c.info);
        EXPECT_EQ(extract(path("x")), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        EXPECT_EQ(read_file(path("x/a.txt")), "mine");
        // x holds exactly one entry afterwards, so nothing the damaged pack named was created.
        EXPECT_EQ(std::distance(fs::directory_iterator(path("x")), fs::directory_iterator()), 1);
        EXPECT_TRUE(no_leftovers());
    }
    // Members after the file list's last entry are ignored, as before.
    fs::remove_all(path("x"));
    // pack_info lists only a.txt, so the b.txt member that follows is not restored.
    seal(record(a) + record(b) + zero, {{"a.txt", 5}});
    EXPECT_EQ(extract(path("x")), 0);
    EXPECT_FALSE(exists("x/b.txt"));
}

// A name made where '\' separates folders comes out in subfolders here.
TEST_F(CraftedPack, ABackslashInANameMadeElsewhereSeparatesFolders) {
    // The stored name uses a backslash; it restores as d/x.txt.
    seal(record(member("d\\x.txt", "deep")) + std::string(4, '\0'), {{"d\\x.txt", 4}});
    ASSERT_EQ(extract(path("x")), 0) << get_last_error();
    EXPECT_EQ(read_file(path("x/d/x.txt")), "deep");
}

TEST_F(PackFileTest, AFileAndAFolderOfOneNameMakeNoPack) {
    make_file("other/d", "a file named d");
    make_file("src/d/x.txt", "inside the folder d");
    // Both orders are tried, so the clash is caught whichever of the two comes first.
    for (const auto& order : {std::vector<std::string>{path("other/d"), path("src/d")},
                              std::vector<std::string>{path("src/d"), path("other/d")}}) {
        EXPECT_EQ(build(order, 0), 1);
        EXPECT_EQ(get_last_error(), ERR_ALREADY_EXIST);
        EXPECT_FALSE(exists("out.pck"));
        EXPECT_TRUE(no_leftovers());
    }
}

// A pipe named in the file list is refused at once, not read until a writer comes.
TEST_F(PackFileTest, APipeInTheFileListIsRefusedWithoutWaiting) {
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    bool blocked = false;
    // call_watching_pipe reports in blocked whether the build waited on the pipe.
    EXPECT_EQ(testsupport::call_watching_pipe(
                  path("pipe"), [&] { return build({path("pipe")}, 1); }, blocked),
              1);
    EXPECT_FALSE(blocked);
    // Refused with ERR_OPEN, and neither a pack nor a temporary file is left.
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    EXPECT_FALSE(exists("out.pck"));
    EXPECT_TRUE(no_leftovers());
}

// A file list far beyond the first MiB of the pack is built, listed and extracted again:
// by default from about 2,000 files under long names, in the slow run from 20,000 short ones.
void PackFileTest::check_large_file_list(int files, const std::string& folder_name,
                                         const std::string& file_name) {
    // Spreads the files over 10 folders by i % 10, each name carrying i; with the long parts a
    // path is 251 + 1 + 240 + up to four digits, each part under the 256 bytes tested as too long.
    const auto relative = [&](int i) {
        return folder_name + std::to_string(i % 10) + "/" + file_name + std::to_string(i);
    };
    for (int i = 0; i < 10; ++i) fs::create_directories(path("src/many/" + folder_name + std::to_string(i)));
    for (int i = 0; i < files; ++i) write_file(path("src/many/" + relative(i)), std::to_string(i));
    // About 2,000 names of some 500 bytes come to nearly a million bytes; the header's list must
    // exceed 1 << 20 = 1,048,576 bytes.
    ASSERT_EQ(build({path("src/many")}, 0), 0) << get_last_error();
    PackHeader header;
    ASSERT_EQ(pack_read_header(path("out.pck"), header), 0) << get_last_error();
    ASSERT_TRUE(header.pack_info);
    EXPECT_GT(header.pack_info->size(), 1u << 20);
    PackInfo info;
    ASSERT_EQ(pack_read_info(path("out.pck"), KEY, info), 0);
    EXPECT_EQ(info.members.size(), static_cast<size_t>(files));
    // The whole file must pass verify_encrypted_file as well as reopen and extract.
    EXPECT_EQ(verify_encrypted_file(path("out.pck")), 0);
    ASSERT_EQ(extract(path("x")), 0) << get_last_error();
    size_t extracted = 0;
    for (const auto& entry : fs::recursive_directory_iterator(path("x/many")))
        if (entry.is_regular_file()) ++extracted;
    EXPECT_EQ(extracted, static_cast<size_t>(files));
    const int last = files - 1;
    // The last file, index files - 1, must hold its own index as text.
    EXPECT_EQ(read_file(path("x/many/" + relative(last))), std::to_string(last));
    EXPECT_TRUE(no_leftovers());
}

TEST_F(PackFileTest, AFileListBeyondTheFirstMebibyteOpensAgain) {
    // 2,000 files under folder parts of 250 'd' plus a digit and file names of 240 'f' plus the
    // index.
    check_large_file_list(2000, std::string(250, 'd'), std::string(240, 'f'));
}

TEST_F(PackFileSlowTest, APackOfTwentyThousandFilesOpensAgain) {
    // 20,000 files with one-letter names: many entries, short ones.
    check_large_file_list(20000, "d", "f");
}

// A header no reader would look that far for is refused before anything is written.
TEST_F(PackFileTest, AHeaderBeyondTheBoundIsRefusedBeforeWriting) {
    write_file(path("plain"), "content");
    // A pack_info of ENVELOPE_HEADER_MAX bytes, too large for the header.
    const std::string pack_info(ENVELOPE_HEADER_MAX, 'A');
    // Refused with ERR_BUFFER_LENGTH.
    EXPECT_EQ(encrypt_file(path("plain"), path("sealed"), KEY.c_str(), pack_info.c_str(), "O", nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_BUFFER_LENGTH);
    // Only the plain file and folders may remain at the test root, so the sealed file was never
    // created.
    for (const auto& e : fs::directory_iterator(root()))
        EXPECT_TRUE(e.path().filename() == "plain" || fs::is_directory(e.path())) << e.path();
}
}  // namespace
