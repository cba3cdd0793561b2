/*
 * Exercises the compressed-file codec end to end: compress_file and decompress_file, and their
 * buffer, handle and stream forms, write and read a text header (method, name, size, datetime and
 * a Base64 SHA-1 checksum, closed by "</>") followed by the payload. Each fixture works in a
 * per-test temporary folder from TempDirTest, and source files get a pinned mtime so headers come
 * out the same on every run. The tests check round trips, the exact byte layout against a shell
 * recipe, and falling back to the stored method. They also check that damaged, crafted or badly
 * named members are refused before any target exists, and cover pipes, progress events, cancelling
 * and nested calls. Failing calls here return 1, and get_last_error is read right after them; a
 * last group drives the command-line tool and compares a pack member decoded from its file with
 * the same member decoded from memory.
 */
#include "codec/compressed_file.h"
#include "codec/compress_method.h"
#include "codec/compress_stream.h"
#include "codec/compressed_buffer.h"
#include "codec/ppmd.h"
#include "codec/restore_target.h"
#include "core/base64.h"
#include "core/last_error.h"
#include "core/sha1.h"
#include "tests/codec/lz_test_data.h"
#include "tests/support/command_runner.h"
#include "tests/support/pipe_watch.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <cstdlib>
#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using lztest::random_bytes;
using lztest::text_bytes;
using testsupport::ProgressRecorder;
using testsupport::read_file;
using testsupport::write_file;

// 2024-03-05 06:07:08 UTC
constexpr time_t kMtimeUnix = 1709618828;
// The header text form of kMtimeUnix as it appears after "<datetime/>"; the shell recipe below
// embeds it, so it has to stay in step with kMtimeUnix.
constexpr const char* kMtimeText = "2024-03-05T06:07:08Z";

// Sets both the access and the modification time (the two timespec entries) to the given seconds,
// so any header built from this file's mtime is reproducible.
void set_mtime(const std::string& path, time_t seconds) {
    timespec times[2] = {{seconds, 0}, {seconds, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, 0), 0);
}

// A failed stat is recorded as a test failure, and the zero-initialised struct then yields 0.
time_t mtime_of(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(stat(path.c_str(), &st), 0);
    return st.st_mtime;
}

// The method text starts right after the 9 characters of "<method/>" and runs to the next '<'. For
// example, "<compress><method/>d o16 m20<name/>..." gives "d o16 m20".
std::string header_method(const std::string& file) {
    size_t a = file.find("<method/>") + 9;
    return file.substr(a, file.find('<', a) - a);
}

class CompressedFile : public testsupport::TempDirTest {
protected:
    // Writes the bytes under the test folder and pins their mtime, so every compressed header made
    // from this source carries the same datetime.
    std::string source(const std::string& name, const std::string& bytes) {
        std::string p = path(name);
        write_file(p, bytes);
        set_mtime(p, kMtimeUnix);
        return p;
    }

    // Compresses and restores through files, returning the restored bytes.
    std::string round_trip(const std::string& data, int type, std::string* compressed = nullptr) {
        // Every call reuses in.bin, in.PCM and out.bin. A caller that needs the compressed bytes
        // must take them through the compressed pointer before the next round trip overwrites
        // them.
        std::string in = source("in.bin", data);
        EXPECT_EQ(compress_file(in.c_str(), path("in.PCM").c_str(), nullptr, nullptr, type), 0)
            << get_last_error();
        if (compressed) *compressed = read_file(path("in.PCM"));
        // The restore reads the file just written, so a compress failure reported above usually
        // shows up here as well.
        EXPECT_EQ(decompress_file(path("in.PCM").c_str(), path("out.bin").c_str(), nullptr), 0)
            << get_last_error();
        return read_file(path("out.bin"));
    }
};

TEST_F(CompressedFile, StoredFileEqualsTheShellRecipe) {
    std::string in = source("note.txt", "hello, vault\n");
    ASSERT_EQ(compress_file(in.c_str(), path("note.PCM").c_str(), nullptr, nullptr, COMPRESS_STORED), 0);
    // Builds the expected stored file without the codec. The header gets 28 '0' characters in its
    // checksum field and is followed by the raw content. That whole file is hashed with SHA-1, the
    // 20-byte digest is Base64-encoded into 28 characters, and those characters replace the zeros.
    // Size 13 is the byte count of "hello, vault\n".
    std::string recipe =
        "cd '" + root() + "' && h='<compress><method/>n<name/>note.txt<size/>13<datetime/>" + kMtimeText +
        "<checksum/>' && { printf '%s0000000000000000000000000000</>' \"$h\"; cat note.txt; } > zeroed && "
        "sum=$(openssl dgst -sha1 -binary zeroed | base64) && "
        "{ printf '%s%s</>' \"$h\" \"$sum\"; cat note.txt; } > expected";
    // Needs a shell with printf, cat, openssl and base64 available; a non-zero exit stops the test
    // before the comparison.
    ASSERT_EQ(std::system(recipe.c_str()), 0);
    EXPECT_EQ(read_file(path("note.PCM")), read_file(path("expected")));
}

TEST_F(CompressedFile, EveryMethodRoundTripsEverySize) {
    // Covers empty, one and two bytes, both sides of 4096, and one byte past 1048576.
    const size_t sizes[] = {0, 1, 2, 4095, 4096, 4097, 1048577};
    for (int type : {COMPRESS_STORED, COMPRESS_PPMD, COMPRESS_LZSS, COMPRESS_LZARI}) {
        for (size_t size : sizes) {
            for (bool text : {true, false}) {
                SCOPED_TRACE("type " + std::to_string(type) + " size " + std::to_string(size));
                // Each size is tried once as compressible text and once as random bytes; the text
                // flag does not appear in the trace, so a failure shows only type and size.
                std::string data = text ? text_bytes(size) : random_bytes(size);
                std::string compressed;
                EXPECT_EQ(round_trip(data, type, &compressed), data);
                // The restored file gets the source's mtime back from the header's datetime.
                EXPECT_EQ(mtime_of(path("out.bin")), kMtimeUnix);
                // Random bytes never pay; text pays once there is enough of it.
                bool pays = text && size >= 4095 && compress_method_available(type);
                // When compression does not pay, the header says "n" whichever type was asked for,
                // stored included.
                EXPECT_EQ(header_method(compressed), pays ? compress_method_text(type) : "n");
            }
        }
    }
}

// Bytes that do not shrink are stored; PPMd stops coding them once its output has passed
// what storing costs, and the file is the one the stored method writes. A file that
// shrinks, even by little, is coded to its end.
TEST_F(CompressedFile, PpmdStopsOnceTheFileCannotShrink) {
    // Sizes range from 1024 bytes to 2 << 20 = 2097152 bytes, each case with its own seed. Random
    // bytes followed by only 100 text bytes still do not shrink overall, while 3000 text bytes
    // followed by 1500 random ones do.
    const struct {
        const char* name;
        std::string data;
        bool shrinks;
    } cases[] = {
        {"1 KB random", random_bytes(1024, 31), false},
        {"8 KB random", random_bytes(8192, 32), false},
        {"2 MB random", random_bytes(2 << 20, 33), false},
        {"random, then a little text", random_bytes(8000, 34) + text_bytes(100, 35), false},
        {"text, then random", text_bytes(3000, 36) + random_bytes(1500, 37), true},
    };
    // in.bin is rewritten for every case, and both output files are overwritten.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::string in = source("in.bin", c.data);
        ASSERT_EQ(compress_file(in.c_str(), path("ppmd.PCM").c_str(), nullptr, nullptr, COMPRESS_PPMD), 0);
        // Read straight after the PPMd call and before the stored one, so it tells how many input
        // bytes the PPMd coder took in this run.
        const uint64_t coded = ppmd_process_coder().last_input();
        // The stored copy of the same source and mtime is the byte-for-byte reference for the
        // files that do not shrink.
        ASSERT_EQ(compress_file(in.c_str(), path("n.PCM").c_str(), nullptr, nullptr, COMPRESS_STORED), 0);
        const std::string ppmd = read_file(path("ppmd.PCM"));
        if (c.shrinks) {
            // A file that shrinks keeps the PPMd header text, and the coder read all of its bytes.
            EXPECT_EQ(header_method(ppmd), "d o16 m20");
            EXPECT_EQ(coded, c.data.size());
        } else {
            // The PPMd attempt leaves nothing behind: the file is byte-identical to the stored
            // method's output.
            EXPECT_EQ(ppmd, read_file(path("n.PCM")));
            EXPECT_LT(coded, c.data.size());
        }
        // Either way the result still decodes back to the input.
        EXPECT_EQ(round_trip(c.data, COMPRESS_PPMD), c.data);
    }
}

TEST_F(CompressedFile, MegabytesOfTextAndNoiseRoundTrip) {
    // 3,000,000 bytes in all: 2,500,000 text bytes with seed 11, then 500,000 random bytes with
    // seed 12.
    std::string data = text_bytes(2500000, 11) + random_bytes(500000, 12);
    for (int type : {COMPRESS_LZSS, COMPRESS_LZARI}) {
        std::string compressed;
        EXPECT_EQ(round_trip(data, type, &compressed), data);
        // The limit is 60 percent: 3,000,000 * 6 / 10 = 1,800,000 bytes. The 500,000 random bytes
        // barely shrink, so the text part must compress well to stay under it.
        EXPECT_LT(compressed.size(), data.size() * 6 / 10);
    }
}

TEST_F(CompressedFile, CorruptionIsCaughtBeforeTheTargetExists) {
    std::string compressed;
    // Only the compressed bytes of a 100,000-byte LZARI file are kept; the restored output is not
    // checked here.
    round_trip(text_bytes(100000), COMPRESS_LZARI, &compressed);
    // Position of the first byte of the stored name; 7 is the length of "<name/>".
    size_t name_at = compressed.find("<name/>") + 7;
    // Flips the lowest bit in the header's name, in the middle and at the last byte. All three
    // positions lie under the checksum, so each one must give ERR_CHECKSUM.
    for (size_t at : {name_at, compressed.size() / 2, compressed.size() - 1}) {
        std::string bad = compressed;
        bad[at] ^= 0x01;
        write_file(path("bad.PCM"), bad);
        std::string target = path("restored.bin");
        EXPECT_EQ(decompress_file(path("bad.PCM").c_str(), target.c_str(), nullptr), 1);
        EXPECT_EQ(get_last_error(), ERR_CHECKSUM);
        // The checksum is checked before restored.bin is created, so a failed decode leaves no
        // partial target.
        EXPECT_FALSE(fs::exists(target));
        std::string out;
        // The buffer form refuses the same damaged bytes.
        EXPECT_EQ(decompress_buffer(bad, out), 1);
    }
}

// Rebuilds a compressed file from a header text and a payload, with a valid checksum.
std::string sealed(const std::string& header_with_zeros, const std::string& payload) {
    // The header must carry 28 '0' characters in its checksum field, as in the shell recipe,
    // because the hash is taken over the file with those zeros in place.
    std::string file = header_with_zeros + payload;
    std::string sum = sha1_base64(file);
    // 11 is the length of "<checksum/>" and 28 the Base64 length of a 20-byte SHA-1 digest. The
    // replacement keeps the same length, so the payload's offset does not change.
    file.replace(file.find("<checksum/>") + 11, 28, sum);
    return file;
}

// The default checksum of 28 zeros is the placeholder that sealed overwrites. A case that skips
// sealed keeps the placeholder or another invalid value and has to fail.
std::string header(const std::string& method, const std::string& name, const std::string& size,
                   const std::string& checksum = std::string(28, '0')) {
    return "<compress><method/>" + method + "<name/>" + name + "<size/>" + size +
           "<datetime/>2024-03-05T06:07:08Z<checksum/>" + checksum + "</>";
}

TEST_F(CompressedFile, CraftedMembersFailCleanly) {
    struct Case {
        const char* what;
        std::string file;
        int code;
    };
    // The sealed cases carry valid checksums, so their refusals come from reading the header or
    // the payload, and each expects ERR_BAD_DATA rather than ERR_CHECKSUM. The 23-digit size is
    // past the 20 digits of the largest uint64 (about 1.8e19). The truncated LZSS case claims 100
    // bytes from a one-byte stream.
    const Case cases[] = {
        {"stored payload shorter than its size", sealed(header("n", "a", "10"), "12345"), ERR_BAD_DATA},
        {"unknown method", sealed(header("zz", "a", "1"), "x"), ERR_BAD_DATA},
        {"order out of bounds", sealed(header("d o99 m20", "a", "1"), "x"), ERR_BAD_DATA},
        {"memory out of bounds", sealed(header("d o8 m4000", "a", "1"), "x"), ERR_BAD_DATA},
        {"size not a number", sealed(header("n", "a", "1x"), "x"), ERR_BAD_DATA},
        {"size too large", sealed(header("n", "a", "99999999999999999999999"), "x"), ERR_BAD_DATA},
        {"checksum not Base64", header("n", "a", "1", std::string(28, '!')) + "x", ERR_BAD_DATA},
        {"missing checksum", "<compress><method/>n<name/>a<size/>1</>x", ERR_BAD_DATA},
        {"truncated LZSS stream", sealed(header("lt ", "a", "100"), "\x01"), ERR_BAD_DATA},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        write_file(path("crafted.PCM"), c.file);
        EXPECT_EQ(decompress_file(path("crafted.PCM").c_str(), path("t.bin").c_str(), nullptr), 1);
        EXPECT_EQ(get_last_error(), c.code);
        // No crafted file may leave t.bin behind, even when the header looks acceptable.
        EXPECT_FALSE(fs::exists(path("t.bin")));
        std::string out;
        // The buffer form must refuse every crafted file as well.
        EXPECT_EQ(decompress_buffer(c.file, out), 1);
    }
}

TEST_F(CompressedFile, MutatedPayloadsWithRecomputedChecksumsNeverCrash) {
    std::string data = text_bytes(30000, 5);
    // A fixed seed gives the same 60 mutation rounds on every run.
    uint32_t state = 99;
    // A linear congruential step: the comma operator stores the new state and then returns it
    // shifted right by 8, which drops its low bits.
    auto next = [&] { return state = state * 1103515245u + 12345u, state >> 8; };
    for (int type : {COMPRESS_LZSS, COMPRESS_LZARI}) {
        std::string good;
        // Compressed as a buffer under the stored name "m" with timestamp 0.
        ASSERT_EQ(compress_buffer(data, "m", 0, type, good), 0);
        // The payload starts right after the first "</>", which closes the header; 3 is that tag's
        // length.
        size_t payload_at = good.find("</>") + 3;
        for (int round = 0; round < 60; ++round) {
            // A fresh copy every round, so mutations do not pile up across rounds.
            std::string payload = good.substr(payload_at);
            // Four bytes at pseudo-random positions get pseudo-random values; a position can be
            // hit twice.
            for (int e = 0; e < 4; ++e) payload[next() % payload.size()] = static_cast<char>(next());
            // Rounds 0, 4, 8 and so on also cut the payload to a shorter, possibly empty, length.
            if (round % 4 == 0) payload.resize(next() % payload.size());
            // Rounds 0, 3, 6 and so on claim 300000 bytes, ten times the 30000 that were
            // compressed, so the decoders must stop on their own when the payload runs out.
            uint64_t size = round % 3 == 0 ? 300000 : data.size();
            std::string head = good.substr(0, payload_at);
            // The checksum field is zeroed so that sealed can compute it over the changed payload.
            // The checksum then passes, and only the decoders judge the bytes.
            head.replace(head.find("<checksum/>") + 11, 28, std::string(28, '0'));
            // Replaces the text between "<size/>" (7 characters) and "<datetime/>" with the chosen
            // size.
            head.replace(head.find("<size/>") + 7, head.find("<datetime/>") - head.find("<size/>") - 7,
                         std::to_string(size));
            std::string file = sealed(head, payload);
            std::string out;
            // A decode may succeed only with exactly the declared number of bytes; otherwise it
            // must fail with ERR_BAD_DATA, not crash or report a checksum error.
            if (decompress_buffer(file, out) == 0) {
                EXPECT_EQ(out.size(), size);
            } else {
                EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
            }
            // Rounds 0, 10, 20, 30, 40 and 50 also go through the file path: six per method.
            if (round % 10 == 0) {
                write_file(path("m.PCM"), file);
                if (decompress_file(path("m.PCM").c_str(), path("m.out").c_str(), nullptr) == 0) {
                    EXPECT_EQ(fs::file_size(path("m.out")), size);
                }
            }
        }
    }
}

TEST_F(CompressedFile, BufferFormEqualsFileForm) {
    std::string data = text_bytes(50000, 3);
    std::string in = source("doc.xml", data);
    ASSERT_EQ(compress_file(in.c_str(), path("doc.PCM").c_str(), nullptr, nullptr, COMPRESS_LZSS), 0);
    std::string from_file = read_file(path("doc.PCM"));
    std::string from_buffer;
    // The same seconds, scaled into Timestamp units. The two outputs are equal only if this value
    // gives the same datetime that compress_file reads from the source's mtime.
    ASSERT_EQ(compress_buffer(data, "doc.xml", static_cast<Timestamp>(kMtimeUnix + 11644473600LL) * 10000000,
                              COMPRESS_LZSS, from_buffer),
              0);
    // Equal as whole files, header and checksum included.
    EXPECT_EQ(from_buffer, from_file);
    std::string back;
    CompressHeader h;
    // The optional third argument receives the parsed header; its name must be the one compressed
    // with.
    ASSERT_EQ(decompress_buffer(from_file, back, &h), 0);
    EXPECT_EQ(back, data);
    EXPECT_EQ(h.name, "doc.xml");
}

TEST_F(CompressedFile, ZeroBytesAreStoredAndLongHeadersRefused) {
    // An empty source, used by the long-name case below.
    std::string in = source("empty", "");
    std::string compressed;
    // LZARI was asked for, but zero bytes are written with the stored method and a size of 0.
    EXPECT_EQ(round_trip("", COMPRESS_LZARI, &compressed), "");
    EXPECT_EQ(header_method(compressed), "n");
    EXPECT_NE(compressed.find("<size/>0<"), std::string::npos);

    // Parts within the file system's limit, but too long together for a header.
    std::string long_name = std::string(250, 'n') + "/" + std::string(250, 'n') + "/" +
                            std::string(250, 'n') + "/" + std::string(250, 'n');
    // The third argument gives the name to store. Four 250-character parts and three '/' make 1003
    // characters, which is refused with ERR_BUFFER_LENGTH before any output file is made.
    EXPECT_EQ(compress_file(in.c_str(), path("x.PCM").c_str(), long_name.c_str(), nullptr, COMPRESS_LZSS), 1);
    EXPECT_EQ(get_last_error(), ERR_BUFFER_LENGTH);
    EXPECT_FALSE(fs::exists(path("x.PCM")));
}

TEST_F(CompressedFile, DefaultOutputStripsOnlyTheFileNamesExtension) {
    // Only the last path component's extension is replaced: a dot in a folder name is ignored, a
    // name that starts with a dot counts as having no extension, and only the final extension of
    // "a.tar.gz" goes.
    EXPECT_EQ(compress_default_output("/dir/file.txt"), "/dir/file.PCM");
    EXPECT_EQ(compress_default_output("/dir.v2/file"), "/dir.v2/file.PCM");
    EXPECT_EQ(compress_default_output("/dir/.profile"), "/dir/.profile.PCM");
    EXPECT_EQ(compress_default_output(".profile"), ".profile.PCM");  // a bare name is a file name too
    EXPECT_EQ(compress_default_output("a.tar.gz"), "a.tar.PCM");

    std::string in = source("report.txt", text_bytes(5000));
    // With a null output path, the output goes next to the source under the default name.
    ASSERT_EQ(compress_file(in.c_str(), nullptr, nullptr, nullptr, COMPRESS_LZSS), 0);
    EXPECT_TRUE(fs::exists(path("report.PCM")));
}

TEST_F(CompressedFile, CompressingAFileOntoItselfIsRefused) {
    std::string in = source("self.bin", text_bytes(5000));
    // alias.bin is a symlink to the source itself.
    fs::create_symlink(in, path("alias.bin"));
    for (std::string out : {in, path("alias.bin")}) {
        // Refused whether the output names the source directly or through the link, so the
        // comparison is not made on the path text alone.
        EXPECT_EQ(compress_file(in.c_str(), out.c_str(), nullptr, nullptr, COMPRESS_LZSS), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    }
    // The refused calls left the input untouched.
    EXPECT_EQ(read_file(in), text_bytes(5000));
}

TEST_F(CompressedFile, StoredNamesLandInsideTheTargetFolderOnly) {
    std::string data = text_bytes(3000);
    fs::create_directory(path("out"));
    // Compresses the data into a buffer under the given stored name with timestamp 0, writes it to
    // member.PCM, and restores it into the folder out. The lambda returns decompress_file's
    // result.
    auto member = [&](const std::string& name) {
        std::string file;
        EXPECT_EQ(compress_buffer(data, name, 0, COMPRESS_LZSS, file), 0);
        write_file(path("member.PCM"), file);
        return decompress_file(path("member.PCM").c_str(), path("out").c_str(), nullptr);
    };
    // When the target is a folder, the stored name's subfolders are created under it.
    EXPECT_EQ(member("docs/deep/file.txt"), 0);
    EXPECT_EQ(read_file(path("out/docs/deep/file.txt")), data);
    struct stat st {};
    ASSERT_EQ(stat(path("out/docs/deep/file.txt").c_str(), &st), 0);
    // Restored files are created with mode 0600.
    EXPECT_EQ(st.st_mode & 0777, 0600u);

    // ':' is an ordinary character here, and a '\\' from elsewhere separates folders.
    EXPECT_EQ(member("10:30 c:x"), 0);
    EXPECT_EQ(read_file(path("out/10:30 c:x")), data);
    // The backslash is read as a folder separator, so the file lands in out/win.
    EXPECT_EQ(member("win\\sub.txt"), 0);
    EXPECT_EQ(read_file(path("out/win/sub.txt")), data);

    // Refused names: empty, absolute, climbing with ".." by either separator, holding a tab, an
    // empty part, a "." part, or ending in a separator.
    for (const char* bad : {"", "/etc/passwd", "../escape", "a/../../escape", "a\\..\\..\\escape", "a\tb",
                            "a//b", "a/./b", "dir/"}) {
        SCOPED_TRACE(bad);
        EXPECT_EQ(member(bad), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    }
    // None of the refused names wrote anything outside the target folder.
    EXPECT_FALSE(fs::exists(path("escape")));

    // A symlink planted inside the target folder is not followed.
    fs::create_directory(path("elsewhere"));
    // A directory symlink inside the target folder that points outside it.
    fs::create_directory_symlink(path("elsewhere"), path("out/link"));
    // Refused, and nothing was written through the link.
    EXPECT_EQ(member("link/file.txt"), 1);
    EXPECT_TRUE(fs::is_empty(path("elsewhere")));
    // A dangling symlink in the target folder whose target lies in elsewhere.
    fs::create_symlink(path("elsewhere/victim"), path("out/victim"));
    // The restore succeeds, but a regular file replaces the link and the link's target is never
    // created.
    EXPECT_EQ(member("victim"), 0);
    EXPECT_FALSE(fs::exists(path("elsewhere/victim")));
    EXPECT_FALSE(fs::is_symlink(path("out/victim")));
}

// One rule for stored names on both sides: what compress takes, decompress restores, and
// what decompress would refuse, compress refuses up front.
TEST_F(CompressedFile, CompressTakesTheNamesDecompressRestores) {
    fs::create_directory(path("out"));
    const struct {
        const char* name;
        bool taken;
    } cases[] = {{"Meeting 10:30.txt", true}, {"tab\there.txt", false}, {"bell\a.txt", false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The source file carries the case's name, so that name is the stored name.
        write_file(path(c.name), "content");
        const std::string packed = path("named.PCM");
        // Removes the previous round's output, so the exists check below sees only this round.
        fs::remove(packed);
        EXPECT_EQ(compress_file(path(c.name).c_str(), packed.c_str(), nullptr, nullptr, COMPRESS_LZSS),
                  c.taken ? 0 : 1);
        if (!c.taken) {
            // compress refuses such a name with ERR_BAD_PARAMETER, whereas decompress refuses
            // stored names like "a\tb" with ERR_BAD_DATA in the test above.
            EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
            EXPECT_FALSE(fs::exists(packed));
            continue;
        }
        ASSERT_EQ(decompress_file(packed.c_str(), path("out").c_str(), nullptr), 0) << get_last_error();
        // Restored under the stored name inside out.
        EXPECT_EQ(read_file(path("out/") + c.name), "content");
    }
}

// A pipe in place of a file is refused at once: reading it would wait for a writer forever.
TEST_F(CompressedFile, PipesAreRefusedWithoutWaiting) {
    // A FIFO with no writer: opening it for reading would block.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    fs::create_directory(path("out"));
    const std::string pipe = path("pipe"), out = path("out"), packed = path("p.PCM");
    // Both compress paths tried here, PPMd and stored, read the pipe as a source; decompress reads
    // it as a compressed file.
    const std::function<int()> calls[] = {
        [&] { return compress_file(pipe.c_str(), packed.c_str(), nullptr, nullptr, COMPRESS_PPMD); },
        [&] { return compress_file(pipe.c_str(), packed.c_str(), nullptr, nullptr, COMPRESS_STORED); },
        [&] { return decompress_file(pipe.c_str(), out.c_str(), nullptr); },
    };
    for (const auto& call : calls) {
        bool blocked = false;
        // call_watching_pipe runs the call and sets blocked. The call must return 1 without
        // blocked being set.
        EXPECT_EQ(testsupport::call_watching_pipe(pipe, call, blocked), 1);
        EXPECT_FALSE(blocked);
        // Each refusal is reported as ERR_OPEN.
        EXPECT_EQ(get_last_error(), ERR_OPEN);
    }
    EXPECT_FALSE(fs::exists(packed));
    // The decompress attempt created nothing in the target folder.
    EXPECT_TRUE(fs::is_empty(out));
}

TEST_F(CompressedFile, MembersInsideAnOpenFile) {
    std::string a = text_bytes(70000, 1), b = random_bytes(3000, 2);
    std::string ina = source("a.txt", a), inb = source("b.bin", b);
    // The pack file starts with a 4-byte prefix, so the first member begins at offset 4.
    int fd = ::open(path("pack").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "HEAD", 4), 4);
    // Appends at the handle's current position and stores the name "x/a.txt".
    ASSERT_EQ(compress_file_to_handle(ina.c_str(), fd, "x/a.txt", nullptr, COMPRESS_LZARI), 0);
    // The position after the first member is where the second one begins.
    off_t middle = lseek(fd, 0, SEEK_CUR);
    // With a null name, the source's own name b.bin is stored, as the restore below shows.
    ASSERT_EQ(compress_file_to_handle(inb.c_str(), fd, nullptr, nullptr, COMPRESS_LZSS), 0);
    off_t end = lseek(fd, 0, SEEK_CUR);
    // After writing, the handle stands at the end of what was written, which is the end of the
    // file.
    EXPECT_EQ(end, static_cast<off_t>(fs::file_size(path("pack"))));

    fs::create_directory(path("out"));
    // Each member is decoded from its offset and length within the shared handle.
    EXPECT_EQ(decompress_from_handle(fd, 4, static_cast<uint64_t>(middle - 4), path("out").c_str(), nullptr),
              0);
    EXPECT_EQ(decompress_from_handle(fd, static_cast<uint64_t>(middle), static_cast<uint64_t>(end - middle),
                                     path("out").c_str(), nullptr),
              0);
    ::close(fd);
    EXPECT_EQ(read_file(path("out/x/a.txt")), a);
    EXPECT_EQ(read_file(path("out/b.bin")), b);
    std::string pack = read_file(path("pack"));
    // The 3000 random bytes did not shrink, so the second member's header reads "n".
    EXPECT_EQ(header_method(pack.substr(static_cast<size_t>(middle))), "n");  // random bytes are stored
}

// A write buffer is sized to what the caller expects, and more may be written: a stream that
// outgrows its buffer reads its start back from the file to put the checksum in place.
TEST_F(CompressedFile, AWriteStreamOutgrowsTheSizeItExpected) {
    // Three times the minimum capacity, so the payload outgrows a write buffer sized to any of the
    // expected values below.
    const std::string payload = random_bytes(3 * CompressStream::MIN_WRITE_CAPACITY, 3);
    const auto time = static_cast<Timestamp>(kMtimeUnix + 11644473600LL) * 10000000;
    // Expected sizes of 0, of the payload alone, and of the payload plus the largest header. The
    // first two cannot hold both header and payload.
    for (uint64_t expected : {uint64_t(0), uint64_t(payload.size()), payload.size() + COMPRESS_HEADER_MAX}) {
        SCOPED_TRACE(expected);
        int fd = ::open(path("member").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        ASSERT_GE(fd, 0);
        // With the 4-byte prefix the member starts at offset 4, so any read-back of the member's
        // start must seek there rather than to offset 0.
        ASSERT_EQ(write(fd, "HEAD", 4), 4);
        {
            // The stream lives in its own block, so it is destroyed before the file is read back.
            CompressStream out;
            ASSERT_EQ(out.attach(fd, expected), 0);
            // Declares method "n" and the payload size, with the same time conversion as in
            // BufferFormEqualsFileForm.
            ASSERT_EQ(out.write_header("m.bin", "n", payload.size(), time), 0);
            out.write(reinterpret_cast<const uint8_t*>(payload.data()), payload.size());
            // close must succeed at every expected size, including those the payload outgrew.
            ASSERT_EQ(out.close(), 0);
        }
        // The handle's position after close marks the member's end.
        const auto end = static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR));
        fs::create_directories(path("out"));
        EXPECT_EQ(decompress_from_handle(fd, 4, end - 4, path("out").c_str(), nullptr), 0)
            << get_last_error();
        ::close(fd);
        EXPECT_EQ(read_file(path("out/m.bin")), payload);
        // Removed so the next round restores into an empty place.
        fs::remove(path("out/m.bin"));
    }
}

TEST_F(CompressedFile, ProgressEventsAndCancel) {
    std::string small = source("small.txt", text_bytes(100000));
    // 2 * 1048576 + 100 = 2,097,252 bytes, just over twice the first position threshold checked
    // below.
    std::string big = source("big.txt", text_bytes(2 * 1048576 + 100));
    {
        ProgressRecorder rec;
        ASSERT_EQ(
            compress_file(small.c_str(), path("small.PCM").c_str(), nullptr, rec.callback(), COMPRESS_LZSS),
            0);
        // For 100000 bytes only the start and end events arrive, with no position in between.
        EXPECT_EQ(rec.events(), (std::vector<uint32_t>{PROGRESS_PASS_START, PROGRESS_PASS_END}));
        // The start event carries the source's file name as text and its byte count as value.
        EXPECT_EQ(rec.records()[0].text, std::u16string(u"small.txt"));
        EXPECT_EQ(rec.records()[0].value, 100000);
    }
    {
        ProgressRecorder rec;
        ASSERT_EQ(compress_file(big.c_str(), path("big.PCM").c_str(), nullptr, rec.callback(), COMPRESS_LZSS),
                  0);
        // The big file reports exactly two positions, the first at 1048576 bytes or later.
        std::vector<int64_t> positions = rec.values_of(PROGRESS_PASS_POSITION);
        ASSERT_EQ(positions.size(), 2u);
        EXPECT_GE(positions[0], 1048576);
        rec.clear();
        // Decompressing the same file reports two positions as well and finishes with a pass end.
        ASSERT_EQ(decompress_file(path("big.PCM").c_str(), path("big.out").c_str(), rec.callback()), 0);
        EXPECT_EQ(rec.values_of(PROGRESS_PASS_POSITION).size(), 2u);
        EXPECT_EQ(rec.events().back(), PROGRESS_PASS_END);
    }
    {
        // Cancelling the method stores the file instead; cancelling the stored copy fails.
        ProgressRecorder rec;
        // Cancelling the LZARI pass at a position event still lets compress_file return 0, with a
        // stored file written instead.
        rec.cancel_at(PROGRESS_PASS_POSITION, 0);
        ASSERT_EQ(compress_file(big.c_str(), path("c.PCM").c_str(), nullptr, rec.callback(), COMPRESS_LZARI),
                  0);
        EXPECT_EQ(header_method(read_file(path("c.PCM"))), "n");
        // Two pass starts: the stored copy runs as a pass of its own after the cancelled one.
        EXPECT_EQ(rec.values_of(PROGRESS_PASS_START).size(), 2u);

        ProgressRecorder refuse;
        // Refusing every event cancels the stored copy as well, so the call fails and no d.PCM is
        // left.
        refuse.cancel_always();
        EXPECT_EQ(
            compress_file(big.c_str(), path("d.PCM").c_str(), nullptr, refuse.callback(), COMPRESS_LZSS), 1);
        EXPECT_EQ(get_last_error(), ERR_CANCELLED);
        EXPECT_FALSE(fs::exists(path("d.PCM")));
    }
    {
        // A cancelled decoder leaves no target.
        ProgressRecorder rec;
        // Decompression cancelled at a position event: ERR_CANCELLED, and e.out is not created.
        rec.cancel_at(PROGRESS_PASS_POSITION, 0);
        EXPECT_EQ(decompress_file(path("big.PCM").c_str(), path("e.out").c_str(), rec.callback()), 1);
        EXPECT_EQ(get_last_error(), ERR_CANCELLED);
        EXPECT_FALSE(fs::exists(path("e.out")));
    }
}

TEST_F(CompressedFile, ReplacingAFileAsksOnlyOutsideTheTemporaryFolder) {
    std::string in = source("f.txt", text_bytes(2000));
    ASSERT_EQ(compress_file(in.c_str(), path("f.PCM").c_str(), nullptr, nullptr, COMPRESS_LZSS), 0);
    write_file(path("existing"), "old");
    // Files with the same name outside and inside the tmp folder, both holding "old".
    write_file(path("tmp/existing"), "old");
    {
        ProgressRecorder rec;
        // Answers no when asked whether to replace.
        rec.cancel_at(PROGRESS_ASK_REPLACE);
        EXPECT_EQ(decompress_file(path("f.PCM").c_str(), path("existing").c_str(), rec.callback()), 1);
        EXPECT_EQ(get_last_error(), ERR_CANCELLED);
        EXPECT_EQ(read_file(path("existing")), "old");
        // The replace question carries the stored name f.txt, not the target's name.
        EXPECT_EQ(rec.records()[0].text, std::u16string(u"f.txt"));
    }
    {
        ProgressRecorder rec;
        // Under tmp the existing file is replaced without a question being asked.
        EXPECT_EQ(decompress_file(path("f.PCM").c_str(), path("tmp/existing").c_str(), rec.callback()), 0);
        EXPECT_EQ(rec.values_of(PROGRESS_ASK_REPLACE).size(), 0u);
        EXPECT_EQ(read_file(path("tmp/existing")), text_bytes(2000));
    }
    // With no callback, the file outside tmp is replaced without asking.
    EXPECT_EQ(decompress_file(path("f.PCM").c_str(), path("existing").c_str(), nullptr), 0);
    EXPECT_EQ(read_file(path("existing")), text_bytes(2000));
}

// Globals, because the callback is a plain function pointer with no context argument.
std::string g_nested_source;
int g_nested_result = -1;
int g_nested_code = 0;

// On the first pass start, starts a second compress_file from inside the callback and records its
// result and error. The g_nested_result < 0 guard limits this to one attempt, and returning true
// lets the outer call go on.
bool nested_call(uint32_t event, const char16_t*, int64_t) {
    if (event == PROGRESS_PASS_START && g_nested_result < 0) {
        g_nested_result = compress_file(g_nested_source.c_str(), (g_nested_source + ".2").c_str(), nullptr,
                                        nullptr, COMPRESS_LZSS);
        g_nested_code = get_last_error();
    }
    return true;
}

TEST_F(CompressedFile, ACallFromInsideACallbackIsRefused) {
    g_nested_source = source("n.txt", text_bytes(3000));
    // Resets the guard so the callback tries the nested call once in this test.
    g_nested_result = -1;
    ASSERT_EQ(
        compress_file(g_nested_source.c_str(), path("n.PCM").c_str(), nullptr, &nested_call, COMPRESS_LZSS),
        0);
    // The inner call was refused with ERR_BAD_PARAMETER while the outer one still succeeded.
    EXPECT_EQ(g_nested_result, 1);
    EXPECT_EQ(g_nested_code, ERR_BAD_PARAMETER);
    // Once the outer call has returned, an ordinary call works again.
    EXPECT_EQ(compress_file(g_nested_source.c_str(), path("n2.PCM").c_str(), nullptr, nullptr, COMPRESS_LZSS),
              0);
}

TEST(CompressMethod, TextsAreReadWithBoundsAndWithoutCase) {
    struct Case {
        const char* text;
        int result;
        MethodKind kind;
        int order, memory;
    };
    // Order 12 and memory 40 are filled in when absent, and letters are read without regard to
    // case. "lt " needs its trailing space and "lt" is refused. Orders 2 and 16 pass while 1 and
    // 17 fail; memory 256 passes while 0 and 257 fail. An overflowing or non-numeric value fails,
    // and in "d o9/ o3" the order stays 9. The kind, order and memory fields are not checked for
    // the failing rows.
    const Case cases[] = {
        {"n", 0, MethodKind::Stored, 12, 40},       {"N", 0, MethodKind::Stored, 12, 40},
        {"lt ", 0, MethodKind::Lzss, 12, 40},       {"LZ ", 0, MethodKind::Lzari, 12, 40},
        {"d o16 m20", 0, MethodKind::Ppmd, 16, 20}, {"d o8", 0, MethodKind::Ppmd, 8, 40},
        {"d ", 0, MethodKind::Ppmd, 12, 40},        {"D O2 M256", 0, MethodKind::Ppmd, 2, 256},
        {"d o9/ o3", 0, MethodKind::Ppmd, 9, 40},   {"d o1", 1, MethodKind::Ppmd, 0, 0},
        {"d o17", 1, MethodKind::Ppmd, 0, 0},       {"d m0", 1, MethodKind::Ppmd, 0, 0},
        {"d m257", 1, MethodKind::Ppmd, 0, 0},      {"d o99999999999", 1, MethodKind::Ppmd, 0, 0},
        {"d ox", 1, MethodKind::Ppmd, 0, 0},        {"lt", 1, MethodKind::Stored, 0, 0},
        {"nn", 1, MethodKind::Stored, 0, 0},        {"", 1, MethodKind::Stored, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        MethodSpec method;
        // Cleared so the ERR_BAD_DATA checked below comes from this parse.
        set_last_error(0);
        EXPECT_EQ(compress_method_parse(c.text, method), c.result);
        if (c.result == 0) {
            EXPECT_EQ(method.kind, c.kind);
            EXPECT_EQ(method.order, c.order);
            EXPECT_EQ(method.memory_mb, c.memory);
        } else {
            EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        }
    }
}

}  // namespace

namespace {

class CompressTool : public testsupport::TempDirTest {
protected:
    // Runs the tool with the given argument text and returns only its exit code.
    int tool(const std::string& arguments) { return testsupport::run_tool(arguments).exit_code; }
};

TEST_F(CompressTool, CompressAndDecompressEveryMethod) {
    std::string data = text_bytes(40000, 8);
    write_file(path("in.txt"), data);
    fs::create_directory(path("out"));
    for (const char* method : {"n", "lt", "lz", "d"}) {
        SCOPED_TRACE(method);
        ASSERT_EQ(tool("compress '" + path("in.txt") + "' '" + path("in.PCM") + "' --method " + method), 0);
        std::string compressed = read_file(path("in.PCM"));
        // Only the first character of the header's method is compared, so "lt" and "lz" both give
        // "l".
        EXPECT_EQ(header_method(compressed).substr(0, 1), method[0] == 'd'   ? "d"
                                                          : method[0] == 'n' ? "n"
                                                                             : "l");
        // Decompressing into a folder restores under the stored name in.txt.
        ASSERT_EQ(tool("decompress '" + path("in.PCM") + "' '" + path("out") + "'"), 0);
        EXPECT_EQ(read_file(path("out/in.txt")), data);
    }
    // An unknown method exits with 2, and an input file that does not exist exits with 1.
    EXPECT_EQ(tool("compress '" + path("in.txt") + "' '" + path("x.PCM") + "' --method zz"), 2);
    EXPECT_EQ(tool("decompress '" + path("missing.PCM") + "' '" + path("out") + "'"), 1);
}

}  // namespace

namespace {

// A member restored into a new file of the caller's, its bytes given as MemberBytes.
struct MemberRun {
    // Starts at the failure value, so a run that never reaches the decode reads as failed.
    int result = 1;
    int code = 0;
    // Set by decompress_member_into; it must be true only when the member decoded and checked out.
    bool completed = false;
    std::string restored;
};

}  // namespace

// A pack member decodes alike from its file (read at its offsets: the handle's position is
// left where it was) and from memory (a small pack's plain content), over every buffer a
// big member needs; a damaged byte is found either way and nothing counts as complete.
TEST_F(CompressedFile, AMemberDecodesAlikeFromItsFileAndFromMemory) {
    // 1,000,000 bytes compressed with LZARI, a member large enough to need many read buffers.
    const std::string payload = text_bytes(700000, 4) + random_bytes(300000, 5);
    const std::string in = source("m.bin", payload);
    int fd = ::open(path("pack").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(write(fd, "HEAD", 4), 4);
    // Written after a 4-byte prefix, so the member lies at offset 4 with length end - 4.
    ASSERT_EQ(compress_file_to_handle(in.c_str(), fd, "m.bin", nullptr, COMPRESS_LZARI), 0);
    const auto end = static_cast<uint64_t>(lseek(fd, 0, SEEK_CUR));
    ::close(fd);
    const std::string intact = read_file(path("pack"));
    std::string damaged = intact;
    // Flips bit 0x20 of the middle byte, inside the member's bytes.
    damaged[damaged.size() / 2] ^= 0x20;

    // Rewrites the pack with the given bytes, then restores the member into a freshly truncated
    // file named out and reports result, error, completion and the restored bytes.
    auto run = [&](const std::string& bytes, bool from_memory) {
        write_file(path("pack"), bytes);
        MemberRun r;
        const int pack = ::open(path("pack").c_str(), O_RDONLY);
        EXPECT_GE(pack, 0);
        // Moves the pack's position to 1 so the check below can tell whether the decoder moved it.
        EXPECT_EQ(lseek(pack, 1, SEEK_SET), 1);
        const int out = ::open(path("out").c_str(), O_RDWR | O_CREAT | O_TRUNC, 0600);
        // The memory form passes -1 as the handle and points at the whole pack's bytes; the file
        // form passes the handle. Both use offset 4 and length end - 4.
        const MemberBytes member =
            from_memory ? MemberBytes{-1, reinterpret_cast<const uint8_t*>(bytes.data()), 4, end - 4}
                        : MemberBytes{pack, nullptr, 4, end - 4};
        r.result = decompress_member_into(member, "m.bin", out, MemberRestore{}, nullptr, r.completed);
        r.code = get_last_error();
        EXPECT_EQ(lseek(pack, 0, SEEK_CUR), 1) << "the pack's position moved";
        ::close(out);
        ::close(pack);
        r.restored = read_file(path("out"));
        return r;
    };
    for (const bool from_memory : {false, true}) {
        SCOPED_TRACE(from_memory ? "from memory" : "from the file");
        const MemberRun whole = run(intact, from_memory);
        EXPECT_EQ(whole.result, 0) << whole.code;
        EXPECT_TRUE(whole.completed);
        // EXPECT_TRUE on == reports only true or false on failure, not both megabyte strings.
        EXPECT_TRUE(whole.restored == payload);
        // The restored file gets the member's datetime as its mtime.
        EXPECT_EQ(mtime_of(path("out")), kMtimeUnix);

        const MemberRun broken = run(damaged, from_memory);
        EXPECT_EQ(broken.result, 1);
        // A damaged byte is reported as ERR_CHECKSUM from both sources.
        EXPECT_EQ(broken.code, ERR_CHECKSUM);
        EXPECT_FALSE(broken.completed);
    }
}
