/*
 * Tests saving and loading XML documents in four modes (plain text, compressed, encrypted, and
 * compressed then encrypted) and adding a file's document under a path in another document. The
 * fixture builds a catalog of 200 titles containing '&' and keeps its compact text as the
 * reference that every loaded document must reproduce. Failures are checked through the return
 * value 1, through get_last_error, and through lines in the trace files of the log folder, which
 * trace_init must have started before trace_has can find them. Several tests also require that
 * nothing stays behind: no file in tmp, no raw block in the host's pool, and no root after a
 * failed load.
 */
#include "codec/document_file.h"
#include "codec/envelope.h"
#include "core/last_error.h"
#include "core/trace.h"
#include "core/xml_document.h"
#include "core/xml_nodes.h"
#include "tests/core/xml_test_util.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <cstring>
#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testsupport::read_file;
using testsupport::write_file;

class DocumentFile : public testsupport::TempDirTest {
protected:
    // Every test starts from the same 200-title catalog. The '&' in each title makes serialisation
    // escape an entity.
    void SetUp() override {
        TempDirTest::SetUp();
        ASSERT_EQ(doc.create(&cursor, "store_catalog"), 0);
        for (int i = 0; i < 200; ++i) {
            ASSERT_EQ(doc.set_text(cursor, ("store_catalog/pack" + std::to_string(i) + "/title").c_str(),
                                   "Secret plans & notes"),
                      0);
        }
        // The compact text of the whole catalog, the reference for later comparisons.
        ASSERT_EQ(doc.to_string(cursor, nullptr, text, xml::TEXT_COMPACT), 0);
    }

    static std::string compact(xml& d) {
        std::string t;
        // Serialises from cursor 0 in compact form, the same form as the fixture's reference text.
        EXPECT_EQ(d.to_string(0, nullptr, t, xml::TEXT_COMPACT), 0);
        return t;
    }

    // Error lines go to the day's trace file in the log folder.
    bool trace_has(const std::string& needle) {
        // Scans every file in the log folder, so it finds the line whatever the trace file is
        // called; the test must call trace_init first.
        for (const auto& entry : fs::directory_iterator(path("log")))
            if (read_file(entry.path().string()).find(needle) != std::string::npos) return true;
        return false;
    }

    xml doc;
    // Set by create; passed back to later calls on doc.
    unsigned short cursor = 0;
    std::string text;
};

TEST_F(DocumentFile, EveryModeRoundTrips) {
    for (int mode : {DOC_PLAIN, DOC_COMPRESSED, DOC_ENCRYPTED, DOC_COMPRESSED_ENCRYPTED}) {
        SCOPED_TRACE(mode);
        std::string file = path("doc" + std::to_string(mode) + ".dat");
        // The same pass phrase is used for every mode, including those that do not encrypt.
        ASSERT_EQ(xml_save_to_encrypted_file(doc, cursor, file.c_str(), mode, "pass phrase"), 0);
        struct stat st {};
        ASSERT_EQ(stat(file.c_str(), &st), 0);
        // Saved documents get mode 0600.
        EXPECT_EQ(st.st_mode & 0777, 0600u);
        std::string bytes = read_file(file);
        // A plain file starts with its root element, a compressed one with "<compress>", and both
        // encrypted modes with "<crypt>", so encryption is the outer layer when it is combined
        // with compression.
        const char* wrapper = mode == DOC_PLAIN        ? "<store_catalog>"
                              : mode == DOC_COMPRESSED ? "<compress>"
                                                       : "<crypt>";
        EXPECT_EQ(bytes.substr(0, std::strlen(wrapper)), wrapper);
        if (mode == DOC_PLAIN) {
            // A plain file is exactly the compact text.
            EXPECT_EQ(bytes, text);
        }
        // True for both encrypted modes, whose files must not show the title text.
        if (mode & DOC_ENCRYPTED) {
            EXPECT_EQ(bytes.find("Secret"), std::string::npos);
        }

        xml back;
        // Starts at 99 so the check below proves the load sets the cursor to 0.
        unsigned short c = 99;
        ASSERT_EQ(xml_load_from_encrypted_file(back, &c, file.c_str(), "store_catalog", "pass phrase"), 0);
        EXPECT_EQ(c, 0);
        EXPECT_EQ(compact(back), text);
    }
    // Nothing but the documents themselves was left behind.
    EXPECT_TRUE(fs::is_empty(path("tmp")));
}

// An encrypted document is written as it is serialised: the very bytes of its whole text
// sealed in memory, for a document of one piece, of many, with entities in its texts and a
// text longer than a piece.
TEST_F(DocumentFile, AnEncryptedDocumentIsTheEnvelopeOfItsWholeText) {
    // 12000 packs whose texts and attribute hold quotes, angle brackets and ampersands, plus one
    // 200000-character text ending in '&'.
    xml large;
    unsigned short top = 0;
    ASSERT_EQ(large.create(&top, "coffer_catalog"), 0);
    for (int i = 0; i < 12000; ++i) {
        xml::node* pack = xml_nodes::add(large, large.root(), "pack");
        ASSERT_EQ(xml_nodes::set_child_text(large, pack, "pack_id", "k" + std::to_string(i) + "-00"), 0);
        ASSERT_EQ(xml_nodes::set_child_text(large, pack, "path", "/a'b/\"c\" <&> " + std::to_string(i % 7)),
                  0);
        ASSERT_EQ(xml_nodes::set_attribute(large, pack, "note", "x&y"), 0);
    }
    ASSERT_EQ(xml_nodes::set_child_text(large, large.root(), "long", std::string(200000, 'L') + "&"), 0);
    for (xml* d : {&doc, &large}) {
        std::string whole;
        ASSERT_EQ(d->to_string(0, nullptr, whole, xml::TEXT_COMPACT), 0);
        std::string sealed;
        // The reference: the envelope of the whole compact text, built in memory.
        ASSERT_EQ(encrypt_to_envelope(whole, "pass phrase", nullptr, nullptr, sealed), 0);
        const std::string file = path("sealed.dat");
        ASSERT_EQ(xml_save_to_encrypted_file(*d, 0, file.c_str(), DOC_ENCRYPTED, "pass phrase"), 0);
        // The file must equal that envelope byte for byte; a failure reports only the text's size.
        EXPECT_TRUE(read_file(file) == sealed) << whole.size();
    }
}

TEST_F(DocumentFile, AnotherPassPhraseFailsWithATraceLine) {
    // Started before the failing load, so the trace line can be found.
    trace_init();
    std::string file = path("doc.dat");
    ASSERT_EQ(xml_save_to_encrypted_file(doc, cursor, file.c_str(), DOC_COMPRESSED_ENCRYPTED, "right"), 0);
    xml back;
    // The wrong pass phrase makes the load return 1 and writes a trace line naming the file and
    // the expected root.
    EXPECT_EQ(xml_load_from_encrypted_file(back, nullptr, file.c_str(), "store_catalog", "wrong"), 1);
    EXPECT_TRUE(trace_has("Decrypt error (file=" + file + ",type=store_catalog)"));
    // A failed load leaves the document without a root.
    EXPECT_EQ(back.root(), nullptr);
}

TEST_F(DocumentFile, AWrongRootEmptiesTheDocument) {
    trace_init();
    std::string file = path("cfg.dat");
    xml config;
    unsigned short c = 0;
    ASSERT_EQ(config.create(&c, "Config"), 0);
    // A null pass phrase is accepted for an encrypted save.
    ASSERT_EQ(xml_save_to_encrypted_file(config, c, file.c_str(), DOC_ENCRYPTED, nullptr), 0);
    xml back;
    // The root is checked by name after decryption; a mismatch returns ERR_BAD_DATA and leaves the
    // document empty.
    EXPECT_EQ(xml_load_from_encrypted_file(back, nullptr, file.c_str(), "Settings", nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_DATA);
    EXPECT_EQ(back.root(), nullptr);
    EXPECT_TRUE(trace_has("xml root error (expected=Settings,actual=Config)"));

    // A null file name is refused with ERR_BAD_PARAMETER.
    EXPECT_EQ(xml_load_from_encrypted_file(back, nullptr, nullptr, "Settings", nullptr), 1);
    EXPECT_EQ(get_last_error(), ERR_BAD_PARAMETER);
}

// The plain text ends where the envelope's fill begins, whether its last block is full or
// not: nothing of the fill is read as text.
TEST_F(DocumentFile, AnEncryptedFileIsAddedToItsPlainSizeWhateverItsFill) {
    xml host;
    unsigned short c = 0;
    ASSERT_EQ(host.create(&c, "host"), 0);
    // Sixteen consecutive title lengths, 1 to 16, move the end of the text through sixteen
    // positions within the envelope's blocks.
    for (size_t extra = 0; extra < 16; ++extra) {
        SCOPED_TRACE(extra);
        xml part;
        unsigned short p = 0;
        ASSERT_EQ(part.create(&p, "store_catalog"), 0);
        ASSERT_EQ(part.set_text(p, "store_catalog/title", std::string(extra + 1, 'x').c_str()), 0);
        const std::string file = path("fill.dat");
        ASSERT_EQ(xml_save_to_encrypted_file(part, p, file.c_str(), DOC_ENCRYPTED, "pass phrase"), 0);
        // Read as it is, then once more after its checksum was checked (and not computed again).
        for (int round = 0; round < 2; ++round) {
            ASSERT_EQ(
                xml_add_from_encrypted_file(host, c, "host", file.c_str(), "store_catalog", "pass phrase"),
                0);
            // The host holds the part's whole text under its root, with nothing of the fill after
            // it.
            EXPECT_EQ(compact(host), "<host>" + compact(part) + "</>");
            // Removing the added element restores the host for the next round.
            ASSERT_EQ(host.delete_element(c, "host/store_catalog"), 0);
            // Checks the file's checksum between rounds, so the second add reads a file that has
            // already been checked.
            ASSERT_EQ(verify_encrypted_file(file), 0);
        }
    }
}

TEST_F(DocumentFile, AFileIsAddedUnderAPathInEveryModeAndNothingWhenItDoesNotRead) {
    trace_init();
    xml host;
    unsigned short c = 0;
    ASSERT_EQ(host.create(&c, "host"), 0);
    // An existing child that every add must keep.
    ASSERT_EQ(host.set_text(c, "host/before", "kept"), 0);
    for (int mode : {DOC_PLAIN, DOC_COMPRESSED, DOC_ENCRYPTED, DOC_COMPRESSED_ENCRYPTED}) {
        SCOPED_TRACE(mode);
        const std::string file = path("part" + std::to_string(mode) + ".dat");
        ASSERT_EQ(xml_save_to_encrypted_file(doc, cursor, file.c_str(), mode, "pass phrase"), 0);
        ASSERT_EQ(xml_add_from_encrypted_file(host, c, "host", file.c_str(), "store_catalog", "pass phrase"),
                  0);
        // "<before/>kept" is the compact form of the before element with its text; the file's
        // document follows it.
        EXPECT_TRUE(compact(host) == "<host><before/>kept" + text + "</>");
        ASSERT_EQ(host.delete_element(c, "host/store_catalog"), 0);
        // The file's text, read in place, went with the element.
        EXPECT_EQ(xml_test_access::pool(host).raw_block_count(), 0u);
    }
    // Created when missing.
    const std::string file = path("part.dat");
    ASSERT_EQ(xml_save_to_encrypted_file(doc, cursor, file.c_str(), DOC_ENCRYPTED, nullptr), 0);
    // The path host/parts does not exist yet, so it is created and the document goes under it.
    ASSERT_EQ(xml_add_from_encrypted_file(host, c, "host/parts", file.c_str(), "store_catalog", nullptr), 0);
    EXPECT_TRUE(compact(host) == "<host><before/>kept<parts>" + text + "</></>");
    ASSERT_EQ(host.delete_element(c, "host/parts"), 0);

    // Another root, a damaged envelope, a file that is no document: nothing is added.
    const std::string whole = read_file(file);
    std::string damaged = whole;
    // Flips the lowest bit of the fifth byte from the end, inside the envelope.
    damaged[damaged.size() - 5] ^= 1;
    const struct {
        const char* name;
        std::string bytes;
        const char* root;
        int code;
    } cases[] = {
        {"other-root", whole, "coffer_catalog", ERR_BAD_DATA},
        {"damaged", damaged, "store_catalog", ERR_BAD_DATA},
        {"garbage", "no document here", "store_catalog", -1},
    };
    for (const auto& k : cases) {
        SCOPED_TRACE(k.name);
        write_file(path(k.name), k.bytes);
        // Cleared so the non-zero check below sees only this add.
        set_last_error(0);
        EXPECT_EQ(xml_add_from_encrypted_file(host, c, "host", path(k.name).c_str(), k.root, nullptr), 1);
        if (k.code >= 0) {
            EXPECT_EQ(get_last_error(), k.code);
        }
        EXPECT_NE(get_last_error(), 0);
        // A failed add leaves the host exactly as it was.
        EXPECT_EQ(compact(host), "<host><before/>kept</>");
        EXPECT_EQ(xml_test_access::pool(host).raw_block_count(), 0u);  // nothing read stays behind
    }
    // The root mismatch in the first case leaves a trace line naming both roots.
    EXPECT_TRUE(trace_has("xml root error (expected=coffer_catalog,actual=store_catalog)"));
}

}  // namespace
