/*
 * Tests the encrypted envelope format. An envelope is a text header giving the method, the plain
 * size and a base64 SHA-1 checksum, followed by the plain text zero-padded to 16-byte blocks and
 * encrypted with AES-256 in ECB mode. A temp-dir fixture writes inputs to files and calls the
 * file, handle, chunk, piece and in-memory forms of encryption and decryption. It compares their
 * bytes with each other and with an envelope built by the openssl command line. Other tests
 * damage, cut or re-seal envelopes, then check get_last_error, that no target or half-written
 * temporary file remains, and the exact sequence of progress events a recorder sees.
 */
#include "codec/envelope.h"
#include "codec/cipher.h"
#include "core/last_error.h"
#include "core/sha1.h"
#include "core/strbuf.h"
#include "tests/support/file_limit.h"
#include "tests/support/openssl_runner.h"
#include "tests/support/progress_recorder.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <filesystem>
#include <functional>
#include <random>
#include <string>

using testsupport::from_hex;
using testsupport::ProgressRecorder;
using testsupport::read_file;
using testsupport::to_hex;
using testsupport::write_file;

namespace {

// One MiB, 1,048,576 bytes. Sizes just under, at and over it probe chunk boundaries, and the
// progress positions asserted in EncryptionEvents advance in steps of this size.
constexpr size_t MiB = 1048576;

// Deterministic for a given seed, so a failing size reproduces exactly. Each 32-bit generator
// output is cut to its low byte by the char cast.
std::string random_bytes(size_t n, unsigned seed) {
    std::mt19937 gen(seed);
    std::string s(n, '\0');
    for (char& c : s) c = static_cast<char>(gen());
    return s;
}

// Runs the library's own key derivation for a pass phrase and returns the resulting key material.
// reference_envelope hands it to openssl's -K option, which takes a key in hex, so the bytes
// compared only match if this text is in that form.
std::string key_material_of(const char* pass) {
    Cipher cipher;
    derive_key_material(pass, &cipher);
    return cipher.key_material;
}

// Every helper works on fixed names under the temp root ("plain", "sealed", "opened"), so each
// call overwrites the last one's files. Several tests rely on path("plain") and path("sealed")
// holding the most recent input and envelope after encrypt().
class Envelope : public testsupport::TempDirTest {
protected:
    // Encrypts `plain` from a file and returns the envelope's bytes.
    std::string encrypt(const std::string& plain, const char* pass = "coffer-key",
                        const char* pack_info = nullptr, const char* owner = nullptr) {
        write_file(path("plain"), plain);
        // EXPECT rather than ASSERT, so a failed encryption is reported but whatever file exists
        // is still read and returned for the caller's comparison.
        EXPECT_EQ(encrypt_file(path("plain"), path("sealed"), pass, pack_info, owner, nullptr), 0);
        return read_file(path("sealed"));
    }
    // With a nonzero expect the call must fail, and an empty string is returned instead of reading
    // an output that should not exist.
    std::string decrypt(const std::string& envelope, const char* pass = "coffer-key", int expect = 0) {
        write_file(path("sealed"), envelope);
        // Removes the previous output so that a failing call cannot leave an old "opened" file
        // that looks like its result.
        std::filesystem::remove(path("opened"));
        // Cleared so a later get_last_error check reflects only this decryption.
        set_last_error(0);
        EXPECT_EQ(decrypt_file(path("sealed"), path("opened"), pass, nullptr), expect);
        if (expect) return {};
        return read_file(path("opened"));
    }
    // An envelope assembled from openssl's encryption and digest, as the format describes it.
    std::string reference_envelope(const std::string& plain, const char* pass,
                                   const std::string& extra = "") {
        // A base64 SHA-1 digest is 28 characters: 20 bytes make 7 groups of 3, each written as 4
        // characters. The checksum is computed with this placeholder in the header and then
        // swapped in.
        const std::string zeros(28, '0');
        const std::string header = "<crypt><method/>AES<size/>" + std::to_string(plain.size()) +
                                   "<checksum/>" + zeros + extra + "</>";
        std::string filled = plain;
        // Zero padding up to the next 16-byte block: 1000 bytes end at 8 past a block, so 8 zeros
        // are added, making 1008; 16 bytes give (16 - 0) % 16 = 0 and stay as they are.
        filled.append((16 - plain.size() % 16) % 16, '\0');
        // -nopad because the zero padding is already applied; openssl's own block padding would
        // add a full extra block whenever the input is block-aligned.
        const std::string data =
            testsupport::run_openssl(root(), "enc -aes-256-ecb -nopad -K " + key_material_of(pass), filled);
        std::string whole = header + data;
        // The digest covers the whole envelope, the header with its zero placeholder followed by
        // the encrypted data.
        const std::string digest = testsupport::run_openssl(root(), "dgst -sha1 -binary", whole);
        const std::string checksum = testsupport::run_openssl(root(), "base64 -A", digest);
        // find returns the first run of 28 zeros, which is the placeholder, since the header,
        // placeholder included, precedes the extra fields and the data.
        whole.replace(whole.find(zeros), 28, checksum);
        return whole;
    }
};

TEST_F(Envelope, EqualsAnEnvelopeAssembledWithOpenssl) {
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    // One byte, one block, an unaligned size, and sizes either side of one MiB.
    for (size_t size : {size_t(1), size_t(16), size_t(1000), MiB - 16, MiB, MiB + 1}) {
        SCOPED_TRACE(size);
        const std::string plain = random_bytes(size, unsigned(size));
        EXPECT_EQ(encrypt(plain), reference_envelope(plain, "coffer-key"));
    }
    const std::string plain = "pack bytes";
    // A null pass phrase is passed to both sides, so both must derive the same key from it. The
    // owner's &, < and > are escaped as entities, and the owner field precedes pack_info in the
    // header.
    EXPECT_EQ(encrypt(plain, nullptr, "cGFjaw==", "a&b <owner>"),
              reference_envelope(plain, nullptr, "<owner/>a&amp;b &lt;owner&gt;<pack_info/>cGFjaw=="));
    // Without pack_info, only the owner field follows the checksum.
    EXPECT_EQ(encrypt(plain, "pw", nullptr, "me"), reference_envelope(plain, "pw", "<owner/>me"));
}

TEST_F(Envelope, RoundTripsEveryChunkBoundary) {
    for (size_t size : {size_t(1), size_t(15), size_t(16), size_t(17), MiB - 17, MiB - 16, MiB - 15, MiB,
                        MiB + 1, 3 * MiB + 5}) {
        SCOPED_TRACE(size);
        const std::string plain = random_bytes(size, unsigned(size) + 1);
        const std::string sealed = encrypt(plain);
        // The bytes after the first "</>" are the size rounded up to a whole block: 17 gives 32,
        // and MiB - 17 gives (MiB - 2) / 16 * 16 = MiB - 16. The first "</>" is the header's end,
        // because the header precedes the data.
        EXPECT_EQ(sealed.size() - sealed.find("</>") - 3, (size + 15) / 16 * 16);
        EXPECT_EQ(decrypt(sealed), plain);
        // Verification takes no pass phrase, so it can only check the header and checksum, not the
        // plain text.
        EXPECT_EQ(verify_encrypted_file(path("sealed")), 0);
    }
}

TEST_F(Envelope, MemoryFormsMatchTheFileForms) {
    const std::string plain = random_bytes(MiB + 100, 11);
    const std::string sealed = encrypt(plain, "pw", "info", "owner");
    std::string in_memory;
    // The in-memory form must produce the same bytes as the file form for the same inputs.
    ASSERT_EQ(encrypt_to_envelope(plain, "pw", "info", "owner", in_memory), 0);
    EXPECT_EQ(in_memory, sealed);
    std::string back;
    ASSERT_EQ(decrypt_envelope(sealed, "pw", back), 0);
    EXPECT_EQ(back, plain);
    std::string damaged = sealed;
    // A one-bit flip in the middle of the envelope lands in the encrypted data, which only the
    // checksum can catch.
    damaged[damaged.size() / 2] ^= 1;
    EXPECT_EQ(decrypt_envelope(damaged, "pw", back), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    // back still held the plain text from the successful call above, so the failure must clear it.
    EXPECT_TRUE(back.empty());
}

// A document held in a string builder's chunks is sealed into its file a piece at a time:
// the same bytes as the file form (and openssl's) wherever the chunks and the pieces end,
// and an empty text gives an empty file.
TEST_F(Envelope, ChunksSealIntoTheirFileAsTheFileFormDoes) {
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    for (size_t size :
         {size_t(0), size_t(1), size_t(15), size_t(16), size_t(17), MiB - 17, MiB, MiB + 1, 2 * MiB + 33}) {
        SCOPED_TRACE(size);
        std::string plain = random_bytes(size, unsigned(size) + 7);
        // Maps every byte to a lowercase letter, so no NUL is present: chunks.append takes a C
        // string, which would end at the first NUL.
        for (char& c : plain) c = static_cast<char>('a' + static_cast<unsigned char>(c) % 26);
        StrBuf chunks(StrBuf::FILE_CHUNK);
        // Seeded by size and drawn on again by the producer below, so the producer's pieces are
        // split at other places than the appended chunks.
        std::mt19937 gen(static_cast<unsigned>(size));
        for (size_t at = 0; at < size;) {
            // Pieces of 1 to 100000 bytes. substr clips the last piece at the end of the text.
            const std::string piece = plain.substr(at, 1 + gen() % 100000);
            ASSERT_EQ(chunks.append(piece.c_str()), 0);
            at += piece.size();
        }
        ASSERT_EQ(chunks.length(), size);
        // path("chunks") is the name of the target file here; it has no relation to the StrBuf
        // variable of the same name.
        ASSERT_EQ(encrypt_chunks_to_file(chunks, path("chunks"), "coffer-key"), 0);
        const std::string sealed = read_file(path("chunks"));
        // Pieces handed over as they are made seal the same bytes.
        const auto pieces = [&](const PlainSink& sink) {
            for (size_t at = 0; at < size;) {
                // Pieces of 1 to 70000 bytes, clipped so the last one ends exactly at size.
                const size_t n = std::min<size_t>(size - at, 1 + gen() % 70000);
                // A nonzero answer from the sink stops the producer, and 1 is handed back as its
                // failure.
                if (sink(plain.data() + at, n)) return 1;
                at += n;
            }
            return 0;
        };
        ASSERT_EQ(encrypt_pieces_to_file(size, pieces, path("pieces"), "coffer-key"), 0);
        EXPECT_EQ(read_file(path("pieces")), sealed);
        // For an empty text the chunk and piece forms write an empty file. encrypt_file is not
        // compared here, because it leaves no target for an empty source.
        if (size == 0) {
            EXPECT_TRUE(sealed.empty());
            continue;
        }
        EXPECT_EQ(sealed, encrypt(plain));
        // openssl is only consulted below one MiB. Larger sizes rest on equality with encrypt(),
        // which the first test ties to openssl.
        if (size < MiB) {
            EXPECT_EQ(sealed, reference_envelope(plain, "coffer-key"));
        }
        EXPECT_EQ(verify_encrypted_file(path("chunks")), 0);
    }
}

// The header holds the size given first: pieces that come to more or fewer bytes leave no
// file and the old one as it was.
TEST_F(Envelope, PiecesThatDoNotMakeTheGivenSizeLeaveNoFile) {
    write_file(path("target"), "the old file");
    const std::string plain(3000, 'p');
    const struct {
        size_t size;
        size_t given;
    } cases[] = {{3000, 2999}, {3000, 3001}, {0, 1}, {2 * MiB, 3000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        set_last_error(0);
        EXPECT_EQ(encrypt_pieces_to_file(
                      c.size,
                      [&](const PlainSink& sink) { return sink(std::string(c.given, 'p').data(), c.given); },
                      path("target"), "coffer-key"),
                  1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        // The mismatch is refused before the target is replaced.
        EXPECT_EQ(read_file(path("target")), "the old file");
    }
    // A sink refusal (the disk) or the producer's own failure keep their codes.
    set_last_error(0);
    EXPECT_EQ(encrypt_pieces_to_file(
                  3000, [&](const PlainSink&) { return fail(ERR_MEMORY); }, path("target"), "coffer-key"),
              1);
    EXPECT_EQ(get_last_error(), ERR_MEMORY);
    EXPECT_EQ(read_file(path("target")), "the old file");
    EXPECT_EQ(encrypt_pieces_to_file(
                  plain.size(), [&](const PlainSink& sink) { return sink(plain.data(), plain.size()); },
                  path("target"), "coffer-key"),
              0);
    // encrypt() writes only to "plain" and "sealed", so "target" still holds this call's output
    // for the comparison.
    EXPECT_EQ(read_file(path("target")), encrypt(plain, "coffer-key"));
}

// A file without a name is sealed through its handle: the same bytes as from a path,
// whatever the handle's position (which stays), and the handle stays open; so it is into an
// empty file written in place, and only into an empty one.
TEST_F(Envelope, AnOpenHandleSealsAsItsFileDoes) {
    for (const size_t size : {size_t(1), size_t(4000), MiB + 100}) {
        SCOPED_TRACE(size);
        const std::string plain = random_bytes(size, 5);
        // Writes the plain text to path("plain"), which the handle below opens, and records the
        // envelope from the path form.
        const std::string sealed = encrypt(plain, "pw", "info", "owner");
        const int fd = ::open(path("plain").c_str(), O_RDONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // Moves the handle to the middle. The whole file must still be sealed, and the position
        // must be the same afterwards.
        ASSERT_EQ(::lseek(fd, off_t(size / 2), SEEK_SET), off_t(size / 2));
        std::filesystem::remove(path("sealed"));
        EXPECT_EQ(encrypt_file_from_handle(fd, path("sealed"), "pw", "info", "owner", nullptr), 0);
        EXPECT_EQ(read_file(path("sealed")), sealed);
        EXPECT_EQ(::lseek(fd, 0, SEEK_CUR), off_t(size / 2));

        // The in-place form writes into an empty file that is already open.
        write_file(path("in-place"), "");
        const int target = ::open(path("in-place").c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(target, 0);
        EXPECT_EQ(encrypt_handle_in_place(fd, target, "pw", "info", "owner", nullptr), 0);
        EXPECT_EQ(read_file(path("in-place")), sealed);
        // The target now holds the envelope, so a second call is refused and the content it holds
        // is left untouched.
        EXPECT_EQ(encrypt_handle_in_place(fd, target, "pw", "info", "owner", nullptr), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
        EXPECT_EQ(read_file(path("in-place")), sealed);
        EXPECT_EQ(::close(target), 0);
        EXPECT_EQ(::close(fd), 0);
    }
    int pipe_fds[2];
    ASSERT_EQ(::pipe(pipe_fds), 0);
    // A pipe's read end is refused with ERR_OPEN.
    EXPECT_EQ(encrypt_file_from_handle(pipe_fds[0], path("sealed"), "pw", nullptr, nullptr, nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
    // An invalid descriptor also fails. No error code is asserted here.
    EXPECT_EQ(encrypt_file_from_handle(-1, path("sealed"), "pw", nullptr, nullptr, nullptr), 1);
    ::close(pipe_fds[0]);
    ::close(pipe_fds[1]);
}

// A file that passed the check is known as checked while it stays as it was; a file changed
// since, or one never checked, is not.
TEST_F(Envelope, AFileIsKnownAsCheckedOnlyWhileItStaysAsItWasChecked) {
    // encrypt() leaves this envelope at path("sealed"). "other" receives the identical bytes as a
    // separate file.
    const std::string sealed = encrypt(random_bytes(5000, 21));
    write_file(path("other"), sealed);
    auto status = [&](const char* name) {
        struct stat st {};
        EXPECT_EQ(::stat(path(name).c_str(), &st), 0);
        return st;
    };
    // Not yet verified, so not known as checked.
    EXPECT_FALSE(envelope_checked_already(status("sealed")));
    ASSERT_EQ(verify_encrypted_file(path("sealed")), 0);
    EXPECT_TRUE(envelope_checked_already(status("sealed")));
    // Same bytes, but a different file: being checked is tied to the file's status, not to its
    // contents.
    EXPECT_FALSE(envelope_checked_already(status("other")));

    // Damaged in place with the same size: its times move on (here a second back, so a coarse
    // clock cannot hide the change) and it is checked again, and refused.
    std::string damaged = sealed;
    damaged[damaged.size() / 2] ^= 1;
    write_file(path("sealed"), damaged);
    const struct stat st = status("sealed");
    // Sets the modification time one second before what the write left. The status then differs
    // from the one recorded at the check, even on a file system whose times are too coarse to tell
    // the write apart.
    const timespec times[2] = {st.st_atim, {st.st_mtim.tv_sec - 1, st.st_mtim.tv_nsec}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path("sealed").c_str(), times, 0), 0);
    EXPECT_FALSE(envelope_checked_already(status("sealed")));
    // The damage is in the data, so the checksum refuses it. A failed check does not mark the file
    // as checked.
    EXPECT_EQ(verify_encrypted_file(path("sealed")), 1);
    EXPECT_FALSE(envelope_checked_already(status("sealed")));
}

TEST_F(Envelope, EmptySourceLeavesNoTarget) {
    write_file(path("sealed"), "old");
    write_file(path("plain"), "");
    // An empty source succeeds but leaves no target, removing the old one.
    EXPECT_EQ(encrypt_file(path("plain"), path("sealed"), "k", nullptr, nullptr, nullptr), 0);
    EXPECT_FALSE(std::filesystem::exists(path("sealed")));
    write_file(path("empty"), "");
    // An empty file is not an envelope: both decryption and verification refuse it.
    EXPECT_EQ(decrypt_file(path("empty"), path("opened"), "k", nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_EQ(verify_encrypted_file(path("empty")), 1);
}

TEST_F(Envelope, AnyChangedByteIsCaughtAndLeavesNoTarget) {
    const std::string plain = random_bytes(100, 3);
    const std::string sealed = encrypt(plain);
    const size_t header_end = sealed.find("</>") + 3;
    std::vector<size_t> positions;
    // Every header byte, then the first data byte, one in the middle and the last.
    for (size_t i = 0; i < header_end; ++i) positions.push_back(i);
    for (size_t i : {header_end, header_end + 50, sealed.size() - 1}) positions.push_back(i);
    for (size_t i : positions) {
        SCOPED_TRACE(i);
        std::string damaged = sealed;
        damaged[i] ^= 0x01;
        write_file(path("damaged"), damaged);
        set_last_error(0);
        EXPECT_EQ(decrypt_file(path("damaged"), path("opened"), "coffer-key", nullptr), 1);
        // The checksum catches it; a header broken beyond reading fails with the reader's code.
        EXPECT_TRUE(get_last_error() == ERR_BAD_DATA || get_last_error() == ERR_SYNTAX) << get_last_error();
        EXPECT_FALSE(std::filesystem::exists(path("opened")));
        EXPECT_EQ(verify_encrypted_file(path("damaged")), 1);
    }
}

TEST_F(Envelope, CraftedSizesAndCutDataAreRefused) {
    const std::string plain = random_bytes(40, 4);
    const std::string sealed = encrypt(plain);
    const size_t header_end = sealed.find("</>") + 3;
    // Re-sealed with a fresh checksum, so only the size check can catch them.
    ASSERT_TRUE(testsupport::openssl_available()) << "openssl is missing (scripts/setup installs it)";
    // 11 is the length of "<checksum/>". The checksum is redone over the edited envelope with the
    // placeholder in place, as reference_envelope does.
    auto reseal = [&](std::string envelope) {
        const size_t at = envelope.find("<checksum/>") + 11;
        envelope.replace(at, 28, std::string(28, '0'));
        const std::string digest = testsupport::run_openssl(root(), "dgst -sha1 -binary", envelope);
        envelope.replace(at, 28, testsupport::run_openssl(root(), "base64 -A", digest));
        return envelope;
    };
    struct Case {
        const char* what;
        std::string envelope;
    } cases[] = {
        {"size beyond the data",
         [&] {
             std::string e = sealed;
             // "<size/>40" is 9 characters. 40 bytes are stored as 48, while 99 would need 112.
             e.replace(e.find("<size/>40"), 9, "<size/>99");
             return reseal(e);
         }()},
        {"size not a number",
         [&] {
             std::string e = sealed;
             e.replace(e.find("<size/>40"), 9, "<size/>4x");
             return reseal(e);
         }()},
        {"size overflows",
         [&] {
             std::string e = sealed;
             // A 20-digit number above the largest unsigned 64-bit value, 18446744073709551615.
             e.replace(e.find("<size/>40"), 9, "<size/>99999999999999999999");
             return reseal(e);
         }()},
        {"data cut to a partial block", reseal(sealed.substr(0, sealed.size() - 3))},
        {"data cut by whole blocks", reseal(sealed.substr(0, header_end + 32))},
        {"no data at all", reseal(sealed.substr(0, header_end))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        decrypt(c.envelope, "coffer-key", 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
        EXPECT_FALSE(std::filesystem::exists(path("opened")));
    }
}

// Nothing in the envelope checks the key, so a wrong pass phrase decrypts to other bytes of the
// declared size, and verification still passes.
TEST_F(Envelope, WrongPassPhraseGivesWrongBytesOfTheRightLength) {
    const std::string plain = random_bytes(1000, 5);
    const std::string sealed = encrypt(plain, "right");
    const std::string opened = decrypt(sealed, "wrong");
    EXPECT_EQ(opened.size(), plain.size());
    EXPECT_NE(opened, plain);
    EXPECT_EQ(verify_encrypted_file(path("sealed")), 0);  // no pass phrase needed
}

TEST_F(Envelope, RefusesToWriteAFileOntoItselfOrThroughBadPaths) {
    const std::string sealed = encrypt("some plain text");
    std::filesystem::create_symlink(path("sealed"), path("alias"));
    struct Case {
        const char* what;
        int result;
    } cases[] = {
        {"encrypt onto itself", encrypt_file(path("plain"), path("plain"), "k", nullptr, nullptr, nullptr)},
        {"decrypt onto itself", decrypt_file(path("sealed"), path("sealed"), "k", nullptr)},
        {"decrypt onto a link to itself", decrypt_file(path("sealed"), path("alias"), "k", nullptr)},
        {"empty target", encrypt_file(path("plain"), "", "k", nullptr, nullptr, nullptr)},
        {"target with a star", decrypt_file(path("sealed"), path("a*b"), "k", nullptr)},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.result, 1) << c.what;
    }
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
    EXPECT_EQ(read_file(path("plain")), "some plain text");
    EXPECT_EQ(read_file(path("sealed")), sealed);
    set_last_error(0);
    // A missing source fails with ERR_OPEN rather than ERR_BAD_PARAMETER.
    EXPECT_EQ(decrypt_file(path("missing"), path("opened"), "k", nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_OPEN);
}

TEST_F(Envelope, APipeInPlaceOfTheSourceIsRefusedWithoutWaitingForAWriter) {
    // A named pipe with no writer: opening it for reading in blocking mode would wait.
    ASSERT_EQ(::mkfifo(path("pipe").c_str(), 0600), 0);
    write_file(path("opened"), "previous content");
    struct Case {
        const char* what;
        std::function<int()> call;
    } cases[] = {
        {"encrypt",
         [&] { return encrypt_file(path("pipe"), path("opened"), "k", nullptr, nullptr, nullptr); }},
        {"decrypt", [&] { return decrypt_file(path("pipe"), path("opened"), "k", nullptr); }},
        {"verify", [&] { return verify_encrypted_file(path("pipe")); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // In a child that an alarm ends, so a wait for a writer fails the test instead of hanging it.
        const int code = testsupport::last_error_with_file_limit(1 << 20, [&] {
            ::alarm(5);
            return c.call();
        });
        EXPECT_EQ(code, ERR_OPEN);
        // The refused call must not touch the existing target.
        EXPECT_EQ(read_file(path("opened")), "previous content");
    }
}

TEST_F(Envelope, FailureKeepsTheOldTargetWhole) {
    std::string damaged = encrypt("secret");
    // Flips a bit in the last data byte, which only the checksum catches.
    damaged.back() ^= 1;
    write_file(path("damaged"), damaged);
    write_file(path("opened"), "previous content");
    EXPECT_EQ(decrypt_file(path("damaged"), path("opened"), "coffer-key", nullptr), 1);
    EXPECT_EQ(read_file(path("opened")), "previous content");
    // Nothing half-written is left beside it.
    for (auto& e : std::filesystem::directory_iterator(root()))
        EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
}

TEST_F(Envelope, TargetsWithNamesOf250BytesAreWrittenAndReplaced) {
    write_file(path("plain"), "long named");
    // Names of 250 bytes, close to the 255-byte name limit of common Linux file systems.
    const std::string sealed = path(std::string(250, 's'));
    const std::string opened = path(std::string(250, 'o'));
    // The second round replaces the targets written by the first, taking the replacement path
    // instead of the creation path.
    for (int round = 0; round < 2; ++round) {  // a new target, then replacing it
        SCOPED_TRACE(round);
        ASSERT_EQ(encrypt_file(path("plain"), sealed, "k", nullptr, nullptr, nullptr), 0) << get_last_error();
        EXPECT_EQ(verify_encrypted_file(sealed), 0);
        ASSERT_EQ(decrypt_file(sealed, opened, "k", nullptr), 0) << get_last_error();
        EXPECT_EQ(read_file(opened), "long named");
    }
    size_t entries = 0;
    for (auto& e : std::filesystem::directory_iterator(root())) {
        EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
        ++entries;
    }
    // Only the fixture's own entries, the source and the two targets. No temporary file from
    // either round may remain.
    EXPECT_EQ(entries, 6u);  // tmp, config, log, plain and the two targets
}

TEST_F(Envelope, AFailedWriteKeepsTheOldTargetWhole) {
    const std::string sealed = encrypt("small");
    write_file(path("opened"), "previous content");
    // 200000 bytes is far above the 65536-byte file limit used below, so writing any output of it
    // fails.
    write_file(path("big"), random_bytes(200000, 6));
    ASSERT_EQ(encrypt_file(path("big"), path("big.sealed"), "k", nullptr, nullptr, nullptr), 0);
    // Written in place, the target is empty again after the failure.
    write_file(path("in-place"), "");
    const int big_fd = ::open(path("big").c_str(), O_RDONLY | O_CLOEXEC);
    const int in_place_fd = ::open(path("in-place").c_str(), O_WRONLY | O_CLOEXEC);
    ASSERT_GE(big_fd, 0);
    ASSERT_GE(in_place_fd, 0);
    struct Case {
        const char* what;
        std::function<int()> write;
        std::string target;
        std::string old;
    } cases[] = {
        {"encrypt", [&] { return encrypt_file(path("big"), path("sealed"), "k", nullptr, nullptr, nullptr); },
         path("sealed"), sealed},
        {"decrypt", [&] { return decrypt_file(path("big.sealed"), path("opened"), "k", nullptr); },
         path("opened"), "previous content"},
        {"encrypt in place",
         [&] { return encrypt_handle_in_place(big_fd, in_place_fd, "k", nullptr, nullptr, nullptr); },
         path("in-place"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Under the limit each write fails with ERR_WRITE, and the target keeps its old content in
        // full.
        EXPECT_EQ(testsupport::last_error_with_file_limit(65536, c.write), ERR_WRITE);
        EXPECT_EQ(read_file(c.target), c.old);
    }
    ::close(big_fd);
    ::close(in_place_fd);
    for (auto& e : std::filesystem::directory_iterator(root()))
        EXPECT_EQ(e.path().filename().string().find(".~"), std::string::npos) << e.path();
}

TEST_F(Envelope, DecryptedFilesAreForTheOwnerOnly) {
    decrypt(encrypt("secret"));
    const auto perms = std::filesystem::status(path("opened")).permissions();
    // The decrypted file grants no read, write or execute to group or others.
    EXPECT_EQ(perms & (std::filesystem::perms::group_all | std::filesystem::perms::others_all),
              std::filesystem::perms::none);
}

TEST_F(Envelope, EncryptionEvents) {
    const std::string plain = random_bytes(3 * MiB, 6);
    write_file(path("plain"), plain);
    ProgressRecorder recorder;
    recorder.cancel_always();  // not a cancel point: the answers are ignored
    ASSERT_EQ(encrypt_file(path("plain"), path("sealed"), "k", nullptr, nullptr, recorder.callback()), 0);
    // 3 MiB is read in three one-MiB chunks, so the pair 34, 28 appears three times between the
    // opening and closing events.
    EXPECT_EQ(recorder.events(), (std::vector<uint32_t>{7, 27, 34, 28, 34, 28, 34, 28, 30, 9}));
    EXPECT_EQ(recorder.values_of(7), (std::vector<int64_t>{int64_t(3 * MiB)}));
    EXPECT_EQ(recorder.values_of(27), (std::vector<int64_t>{int64_t(3 * MiB)}));
    // Event 28 carries the starting position of each chunk.
    EXPECT_EQ(recorder.values_of(28), (std::vector<int64_t>{0, int64_t(MiB), int64_t(2 * MiB)}));
    EXPECT_EQ(recorder.values_of(34), (std::vector<int64_t>{0, 0, 0}));
    EXPECT_EQ(recorder.values_of(30), (std::vector<int64_t>{-1}));
    EXPECT_EQ(recorder.values_of(9), (std::vector<int64_t>{-1}));

    // A target that cannot be created: the failure pair.
    recorder.clear();
    write_file(path("blocker"), "a file, not a folder");
    EXPECT_EQ(encrypt_file(path("plain"), path("blocker/sealed"), "k", nullptr, nullptr, recorder.callback()),
              1);
    EXPECT_EQ(get_last_error(), ERR_CREATE);
    // Creation fails after the source is opened: 30 is still sent, followed by 10 instead of the 9
    // of the successful run.
    EXPECT_EQ(recorder.events(), (std::vector<uint32_t>{7, 27, 30, 10}));
}

// No event of the envelope is a cancel point: a false answer at any one of them changes
// neither the result nor the file.
TEST_F(Envelope, FalseAnswersAtEachEventAreIgnored) {
    // MiB + 10 bytes spans two chunks, so the run has more than one occurrence of the repeated
    // events.
    write_file(path("plain"), random_bytes(MiB + 10, 8));
    ASSERT_EQ(encrypt_file(path("plain"), path("sealed"), "k", nullptr, nullptr, nullptr), 0);
    const std::string sealed = read_file(path("sealed"));
    ASSERT_EQ(decrypt_file(path("sealed"), path("opened"), "k", nullptr), 0);
    const std::string opened = read_file(path("opened"));

    for (bool decrypting : {false, true}) {
        ProgressRecorder baseline;
        if (decrypting)
            ASSERT_EQ(decrypt_file(path("sealed"), path("opened"), "k", baseline.callback()), 0);
        else
            ASSERT_EQ(encrypt_file(path("plain"), path("sealed"), "k", nullptr, nullptr, baseline.callback()),
                      0);
        const auto events = baseline.events();
        for (size_t k = 0; k < events.size(); ++k) {
            SCOPED_TRACE(testing::Message() << (decrypting ? "decrypt" : "encrypt") << " event #" << k);
            ProgressRecorder recorder;
            int occurrence = 0;
            // Counts earlier events with the same number, so cancel_at targets exactly the k-th
            // event. In the sequence 7, 27, 34, 28, 34, 28, k = 4 is the second 34, which is
            // occurrence 1.
            for (size_t j = 0; j < k; ++j) occurrence += events[j] == events[k];
            recorder.cancel_at(events[k], occurrence);
            if (decrypting) {
                ASSERT_EQ(decrypt_file(path("sealed"), path("opened"), "k", recorder.callback()), 0);
                EXPECT_EQ(read_file(path("opened")), opened);
            } else {
                ASSERT_EQ(
                    encrypt_file(path("plain"), path("sealed"), "k", nullptr, nullptr, recorder.callback()),
                    0);
                EXPECT_EQ(read_file(path("sealed")), sealed);
            }
            // The refusal changes neither the result nor the bytes written, nor even the sequence
            // of events.
            EXPECT_EQ(recorder.events(), events);
        }
    }
}

TEST_F(Envelope, DecryptionEvents) {
    const std::string sealed = encrypt(random_bytes(3 * MiB, 7));
    write_file(path("sealed"), sealed);
    // The size of the envelope file, which is what the decryption events report, not the plain
    // size.
    const int64_t file_size = int64_t(sealed.size());
    for (bool answer : {true, false}) {
        ProgressRecorder recorder;
        if (!answer) recorder.cancel_always();
        ASSERT_EQ(decrypt_file(path("sealed"), path("opened"), "coffer-key", recorder.callback()), 0);
        const auto events = recorder.events();
        ASSERT_GE(events.size(), 4u);
        // The run opens with 19 and 27 and ends with 30 and 21, whatever the recorder answers.
        EXPECT_EQ(std::vector<uint32_t>(events.begin(), events.begin() + 2), (std::vector<uint32_t>{19, 27}));
        EXPECT_EQ(std::vector<uint32_t>(events.end() - 2, events.end()), (std::vector<uint32_t>{30, 21}));
        EXPECT_EQ(recorder.values_of(19), (std::vector<int64_t>{file_size}));
        // Four chunks for the checksum (3 MiB and the header), three for the data;
        // positions rise to the file size.
        const auto positions = recorder.values_of(28);
        // Seven chunk events: four for the checksum pass over the header and 3 MiB, three for the
        // data.
        ASSERT_EQ(positions.size(), 7u);
        EXPECT_EQ(recorder.values_of(34).size(), 7u);
        EXPECT_EQ(positions[3], file_size / 12);
        EXPECT_TRUE(std::is_sorted(positions.begin(), positions.end()));
        EXPECT_EQ(positions.back(), file_size);
        EXPECT_EQ(read_file(path("opened")).size(), 3 * MiB);
    }
    // A damaged envelope: the failure pair after the checksum pass.
    std::string damaged = sealed;
    // A data byte near the end, so the checksum pass reads the whole file before the failure is
    // found.
    damaged[sealed.size() - 5] ^= 1;
    write_file(path("damaged"), damaged);
    ProgressRecorder recorder;
    EXPECT_EQ(decrypt_file(path("damaged"), path("opened2"), "coffer-key", recorder.callback()), 1);
    const auto events = recorder.events();
    // The failure ends with 30 and 22, and the 21 of a successful run never appears.
    EXPECT_EQ(std::vector<uint32_t>(events.end() - 2, events.end()), (std::vector<uint32_t>{30, 22}));
    EXPECT_EQ(recorder.values_of(21).size(), 0u);
}

}  // namespace

namespace {

// A header of size 0 with no data after it, under a checksum that fits: nothing to decrypt,
// and nothing read from an empty buffer.
TEST(EnvelopeMemory, SizeZeroWithoutData) {
    // Size 0 and no data. The checksum is computed over this text with the zero placeholder and
    // then written into it.
    std::string sealed = "<crypt><method/>AES<size/>0<checksum/>0000000000000000000000000000</>";
    sealed.replace(sealed.find("<checksum/>") + 11, 28, sha1_base64(sealed));
    // The output starts non-empty, so a successful call is seen to clear it.
    std::string plain = "stale";
    ASSERT_EQ(decrypt_envelope(sealed, "pw", plain), 0);
    EXPECT_TRUE(plain.empty());
}

// Random damage and cuts, with and without a repaired checksum, must end in a clean error
// or in success within the data: never a crash or an overrun.
TEST(EnvelopeMemory, RandomDamageNeverCrashes) {
    std::string sealed;
    ASSERT_EQ(encrypt_to_envelope(random_bytes(300, 9), "pw", "info", "owner", sealed), 0);
    std::mt19937 gen(12345);
    // Cycles through three kinds of damage: one overwritten byte, a cut, and an insertion.
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = sealed;
        const int kind = round % 3;
        if (kind == 0) {
            damaged[gen() % damaged.size()] = static_cast<char>(gen());
        } else if (kind == 1) {
            // Cuts to a length below the full size, possibly inside the header.
            damaged.resize(gen() % damaged.size());
        } else {
            const size_t at = gen() % 120;
            // Inserts 1 to 4 copies of one character from a short set of markup characters within
            // the first 120 bytes, where the header lies.
            damaged.insert(at, std::string(1 + gen() % 4, static_cast<char>("<>/0a&;"[gen() % 7])));
        }
        // Every other round gets a checksum that fits, so the checks after it are reached.
        const size_t tag = damaged.find("<checksum/>");
        // Every odd round gets its checksum repaired when the field still has 28 characters after
        // its tag. The size and length checks are then the ones that must refuse the damage.
        if (round % 2 && tag != std::string::npos && tag + 11 + 28 <= damaged.size()) {
            damaged.replace(tag + 11, 28, std::string(28, '0'));
            damaged.replace(tag + 11, 28, sha1_base64(damaged));
        }
        std::string plain;
        set_last_error(0);
        if (decrypt_envelope(damaged, "pw", plain) == 0) {
            // 300 bytes are stored as 19 blocks, 304 bytes, so no success may yield more.
            EXPECT_LE(plain.size(), 304u);  // never more than the data holds
        } else {
            EXPECT_NE(get_last_error(), 0);
        }
    }
}

}  // namespace

namespace {

// In place, the plain text comes out where the data lay, equal to the copying form's; the
// checksum is computed unless the caller says it checked these bytes, and the size and
// length checks hold either way.
TEST(EnvelopeMemory, InPlaceDecryptionMatchesTheCopyingForm) {
    // Sizes within the first block, across a block boundary, and past one MiB.
    for (size_t size : {size_t{1}, size_t{15}, size_t{16}, size_t{17}, size_t{1048576 + 100}}) {
        SCOPED_TRACE(size);
        const std::string plain = random_bytes(size, static_cast<unsigned>(size));
        std::string sealed;
        ASSERT_EQ(encrypt_to_envelope(plain, "pw", nullptr, nullptr, sealed), 0);
        // With checked set, the checksum is skipped, and the result must still be the same plain
        // text.
        for (bool checked : {false, true}) {
            std::string bytes = sealed;
            size_t offset = 0, length = 0;
            ASSERT_EQ(decrypt_envelope_in_place(bytes, "pw", checked, offset, length), 0);
            // The plain text is written over the encrypted data, starting right after the header.
            EXPECT_EQ(offset, sealed.find("</>") + 3);
            EXPECT_EQ(bytes.substr(offset, length), plain);
        }
        std::string damaged = sealed;
        damaged[damaged.size() - 1] ^= 1;
        size_t offset = 0, length = 0;
        set_last_error(0);
        // Unchecked, a flipped last byte is caught by the checksum.
        EXPECT_EQ(decrypt_envelope_in_place(damaged, "pw", false, offset, length), 1);
        EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    }

    // Without the checksum, damage to sizes and cuts still ends in a clean error or in plain
    // text within the data.
    std::string sealed;
    ASSERT_EQ(encrypt_to_envelope(random_bytes(300, 9), "pw", "info", "owner", sealed), 0);
    std::mt19937 gen(54321);
    for (int round = 0; round < 2000; ++round) {
        std::string damaged = sealed;
        if (round % 2)
            damaged[gen() % damaged.size()] = static_cast<char>("0123456789<>/"[gen() % 13]);
        else
            damaged.resize(gen() % damaged.size());
        size_t offset = 0, length = 0;
        set_last_error(0);
        // Checked is set, so no checksum runs and only the size and length checks stand between
        // the damage and a read past the data.
        if (decrypt_envelope_in_place(damaged, "pw", true, offset, length) == 0)
            EXPECT_LE(offset + length, damaged.size());
        else
            EXPECT_NE(get_last_error(), 0);
    }
}

}  // namespace
