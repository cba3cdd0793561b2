/*
 * Exercises the settings layer over the settings store: strings saved plain or encrypted and read
 * back, XML documents saved encrypted, and what the output holds when a value is empty, missing,
 * foreign or unreadable as a document.
 */
#include "codec/settings.h"
#include "core/last_error.h"
#include "core/settings_store.h"
#include "core/xml_document.h"
#include "tests/support/temp_dir_test.h"

#include <gtest/gtest.h>

namespace {

using Settings = testsupport::TempDirTest;

TEST_F(Settings, StringsPlainAndEncrypted) {
    const std::u16string text = u"C:\\Vault – Ünïcödé 東京";
    for (bool encrypt : {false, true}) {
        ASSERT_EQ(settings_set_string("Login", text, nullptr, encrypt), 0);
        std::string stored;
        ASSERT_EQ(settings_store_read(nullptr, "Login", stored), 0);
        // Encrypted text must hide the plain word and plain text must contain it, so one check
        // covers both rounds.
        EXPECT_EQ(stored.find("Vault") == std::string::npos, encrypt);
        std::u16string back = u"junk";
        ASSERT_EQ(settings_get_string("Login", back, nullptr, encrypt), 0);
        EXPECT_EQ(back, text);
    }
    ASSERT_EQ(settings_set_string("Login", u"", nullptr, false), 0);
    std::u16string back = u"junk";
    set_last_error(0);
    // An empty plain string reads as failure with last error 1, and the output is cleared rather
    // than left as junk.
    EXPECT_EQ(settings_get_string("Login", back, nullptr, false), 1);
    EXPECT_EQ(get_last_error(), 1);
    EXPECT_TRUE(back.empty());

    // Written straight into the store, bypassing the setter; read as encrypted, the empty value
    // gives success and an empty result, unlike the plain empty string above.
    ASSERT_EQ(settings_store_write(nullptr, "Empty", ""), 0);
    EXPECT_EQ(settings_get_string("Empty", back, nullptr, true), 0);
    EXPECT_TRUE(back.empty());
}

TEST_F(Settings, DocumentsAreStoredEncrypted) {
    xml doc;
    unsigned short c = 0;
    ASSERT_EQ(doc.create(&c, "Settings"), 0);
    ASSERT_EQ(doc.set_text(c, "Settings/compress/default_compress_method", "2"), 0);
    ASSERT_EQ(settings_save_xml("Settings", doc), 0);
    std::string stored;
    ASSERT_EQ(settings_store_read(nullptr, "Settings", stored), 0);
    // The element names must not appear in what the store holds.
    EXPECT_EQ(stored.find("compress"), std::string::npos);

    xml back;
    ASSERT_EQ(settings_load_xml("Settings", back, "Settings"), 0);
    std::string text;
    ASSERT_EQ(back.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    // The compact form prints closing tags without a name.
    EXPECT_EQ(text, "<Settings><compress><default_compress_method/>2</></>");

    // A foreign root gives an empty document with the expected root and success.
    ASSERT_EQ(settings_load_xml("Settings", back, "Config"), 0);
    ASSERT_EQ(back.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(text, "<Config></>");

    // A missing value leaves the caller's document alone.
    set_last_error(0);
    EXPECT_EQ(settings_load_xml("Nothing", doc, "Settings"), 1);
    EXPECT_EQ(get_last_error(), 1);
    ASSERT_EQ(doc.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(text, "<Settings><compress><default_compress_method/>2</></>");

    // Text that decrypts but does not parse gives the expected root and failure.
    ASSERT_EQ(settings_set_string("Broken", u"not a document", nullptr, true), 0);
    EXPECT_EQ(settings_load_xml("Broken", back, "Settings"), 1);
    ASSERT_EQ(back.to_string(0, nullptr, text, xml::TEXT_COMPACT), 0);
    EXPECT_EQ(text, "<Settings></>");
}

}  // namespace
