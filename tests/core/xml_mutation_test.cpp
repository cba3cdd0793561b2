// Damaged documents: thousands of small mutations of a real document must each either parse
// or fail with a syntax error, never crash; what parses must write a compact form that reads
// back to itself.
#include "core/xml_document.h"

#include "core/last_error.h"
#include "tests/support/temp_dir_test.h"
#include "tests/support/test_paths.h"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace {

std::string mutate(const std::string& text, std::mt19937& random) {
    static const char bytes[] = "<>/=\"'&!-: \t\r\nax;";
    std::string out = text;
    int edits = 1 + static_cast<int>(random() % 4);
    for (int i = 0; i < edits && !out.empty(); ++i) {
        size_t at = random() % out.size();
        char byte = bytes[random() % (sizeof bytes - 1)];
        switch (random() % 4) {
            case 0:
                out.erase(at, 1);
                break;
            case 1:
                out.insert(out.begin() + static_cast<long>(at), byte);
                break;
            case 2:
                out[at] = byte;
                break;
            default:
                out.resize(at);
                break;
        }
    }
    return out;
}

TEST(XmlMutation, DamagedDocumentsParseOrFailCleanly) {
    const std::string original = testsupport::read_file(testsupport::fixtures_dir() + "/xml/catalog.xml");
    ASSERT_FALSE(original.empty());
    std::mt19937 random(20261212);
    int parsed = 0;
    for (int round = 0; round < 3000; ++round) {
        std::string damaged = mutate(original, random);
        xml doc;
        set_last_error(0);
        if (doc.parse(nullptr, damaged.c_str()) != 0) {
            ASSERT_EQ(get_last_error(), ERR_SYNTAX) << damaged;
            continue;
        }
        ++parsed;
        std::string compact, again;
        ASSERT_EQ(doc.to_string(0, nullptr, compact, xml::TEXT_COMPACT), 0);
        xml reread;
        ASSERT_EQ(reread.parse(nullptr, compact.c_str()), 0) << compact;
        ASSERT_EQ(reread.to_string(0, nullptr, again, xml::TEXT_COMPACT), 0);
        ASSERT_EQ(again, compact) << damaged;
    }
    EXPECT_GT(parsed, 100);  // the mutations must not all be fatal, or nothing was tested
}

}  // namespace
