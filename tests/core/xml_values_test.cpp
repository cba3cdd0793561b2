/*
 * Tests the document's typed accessors: booleans, integers, times, UTF-16 text, copied and
 * borrowed text, and attributes, each reading or writing a value at a path from a cursor. Every
 * call returns 0 on success, or nonzero with the reason left in the last error, which code() folds
 * into one number; most readers also reset their output when they fail. Setters create the missing
 * steps of a path. The last tests check that rewriting short values many times reuses pool space
 * instead of adding blocks.
 */
#include "core/last_error.h"
#include "core/time_value.h"
#include "core/xml_document.h"
#include "xml_test_util.h"

#include <gtest/gtest.h>

#include <climits>
#include <functional>
#include <optional>
#include <string>

using namespace xmltest;

namespace {

// Only whole yes, y and true match, in any case: "1", "yess", " yes" and "t" read as false, and
// the read still succeeds.
TEST(XmlValues, BooleansReadYesYAndTrueInAnyCase) {
    struct Case {
        const char* text;
        bool value;
    } cases[] = {
        {"yes", true},   {"Yes", true},   {"YES", true}, {"y", true},  {"Y", true},
        {"true", true},  {"TRUE", true},  {"no", false}, {"1", false}, {"", false},
        {"yess", false}, {" yes", false}, {"t", false},
    };
    for (const Case& k : cases) {
        xml doc;
        ASSERT_EQ(doc.create(nullptr, "r"), 0);
        // The same text goes into an element and, through a newly created element e, into an
        // attribute, so both readers see it.
        ASSERT_EQ(doc.set_text(0, "r/flag", k.text), 0);
        ASSERT_EQ(doc.set_attr(0, "r/e/flag", k.text), 0);
        // The output starts at the opposite value, so a reader that wrote nothing would fail the
        // check.
        bool flag = !k.value;
        EXPECT_EQ(doc.get_bool(0, "r/flag", &flag), 0);
        EXPECT_EQ(flag, k.value) << k.text;
        flag = !k.value;
        EXPECT_EQ(doc.get_attr_bool(0, "r/e/flag", &flag), 0);
        EXPECT_EQ(flag, k.value) << k.text;
    }
}

TEST(XmlValues, BooleansWriteYesOrNoAndFailAsFalse) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    EXPECT_EQ(doc.set_bool(0, "r/a", true), 0);
    EXPECT_EQ(doc.set_bool(0, "r/b", false), 0);
    EXPECT_EQ(doc.set_attr_bool(0, "r/c/on", true), 0);
    EXPECT_EQ(compact(doc), "<r><a/>yes<b/>no<c on=\"yes\"></></>");
    bool flag = true;
    EXPECT_EQ(code(doc.get_bool(0, "r/missing", &flag)), ERR_BAD_DATA);
    // A failed read still writes false.
    EXPECT_FALSE(flag);
    flag = true;
    // r/a is an element holding text, not an attribute, so the attribute reader refuses it.
    EXPECT_EQ(code(doc.get_attr_bool(0, "r/a", &flag)), ERR_BAD_DATA);
    EXPECT_FALSE(flag);
}

TEST(XmlValues, IntegersReadLeadingDigits) {
    struct Case {
        const char* text;
        int value;
    } cases[] = {
        {"42", 42},
        {"  -7", -7},
        {"+3", 3},
        {"12abc", 12},
        {"abc", 0},
        {"", 0},
        {"-", 0},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"99999999999999999999", INT_MAX},
        {"-99999999999", INT_MIN},
    };
    // read_int skips leading blanks, takes one sign and the digits after it, stops at the first
    // other character, and gives 0 when no digit follows. Values out of range clamp to INT_MAX or
    // INT_MIN instead of wrapping.
    for (const Case& k : cases) EXPECT_EQ(xml::read_int(k.text), k.value) << k.text;

    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    ASSERT_EQ(doc.set_int(0, "r/i", -12), 0);
    // set_uint writes the full unsigned value, which is larger than an int can hold.
    ASSERT_EQ(doc.set_uint(0, "r/u", 4294967295u), 0);
    EXPECT_EQ(text_at(doc, 0, "r/i"), "-12");
    EXPECT_EQ(text_at(doc, 0, "r/u"), "4294967295");
    int value = 1;
    EXPECT_EQ(doc.get_int(0, "r/i", &value), 0);
    EXPECT_EQ(value, -12);
    value = 1;
    EXPECT_EQ(code(doc.get_int(0, "r/none", &value)), ERR_BAD_DATA);
    // A missing element reads as 0 along with the error.
    EXPECT_EQ(value, 0);
}

TEST(XmlValues, AddIntCountsAMissingOrUnreadableValueAsZero) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    // The current value is read by the leading-digits rule: a missing one is 0, so 0+5=5; then
    // 5+(-8)=-3; "word" reads as 0, so adding 2 gives 2.
    EXPECT_EQ(doc.add_int(0, "r/n", 5), 0);
    EXPECT_EQ(text_at(doc, 0, "r/n"), "5");
    EXPECT_EQ(doc.add_int(0, "r/n", -8), 0);
    EXPECT_EQ(text_at(doc, 0, "r/n"), "-3");
    ASSERT_EQ(doc.set_text(0, "r/x", "word"), 0);
    EXPECT_EQ(doc.add_int(0, "r/x", 2), 0);
    EXPECT_EQ(text_at(doc, 0, "r/x"), "2");
    ASSERT_EQ(doc.set_int(0, "r/big", INT_MAX), 0);
    // INT_MAX+1 stays INT_MAX: the sum clamps instead of overflowing.
    EXPECT_EQ(doc.add_int(0, "r/big", 1), 0);
    EXPECT_EQ(text_at(doc, 0, "r/big"), "2147483647");
}

TEST(XmlValues, TimesUseTheDocumentForm) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    DateTime dt{};
    // A leap day checks that 29 February is built and written correctly.
    dt.year = 2024;
    dt.month = 2;
    dt.day = 29;
    dt.hour = 13;
    dt.minute = 5;
    dt.second = 9;
    Timestamp t = time_build(dt);
    ASSERT_EQ(doc.set_time(0, "r/t", &t), 0);
    // Times are written as date, 'T', time and a trailing 'Z', with fields padded with zeros.
    EXPECT_EQ(text_at(doc, 0, "r/t"), "2024-02-29T13:05:09Z");
    Timestamp back = 1;
    EXPECT_EQ(doc.get_time(0, "r/t", &back), 0);
    EXPECT_EQ(back, t);

    Timestamp zero = 0;
    // Timestamp zero writes empty text.
    ASSERT_EQ(doc.set_time(0, "r/t", &zero), 0);
    EXPECT_EQ(text_at(doc, 0, "r/t"), "");
    // An empty time is "no value": failure, but the last error is left alone.
    set_last_error(ERR_CANCELLED);
    back = 1;
    // ERR_CANCELLED was set beforehand as a marker; finding it still there shows that get_time
    // left the last error alone, while it still cleared the output to 0.
    EXPECT_EQ(doc.get_time(0, "r/t", &back), 1);
    EXPECT_EQ(get_last_error(), ERR_CANCELLED);
    EXPECT_EQ(back, 0u);
    back = 1;
    EXPECT_EQ(code(doc.get_time(0, "r/none", &back)), ERR_BAD_DATA);
    EXPECT_EQ(back, 0u);
    // A null timestamp pointer is refused.
    EXPECT_EQ(code(doc.set_time(0, "r/t", nullptr)), ERR_BAD_PARAMETER);
}

TEST(XmlValues, WideTextsRoundTripAndCutWhole) {
    xml doc;
    ASSERT_EQ(doc.create(nullptr, "r"), 0);
    const char16_t wide[] = u"\u00e9t\u00e9 \U0001F600!";
    ASSERT_EQ(doc.set_text_w(0, "r/w", wide), 0);
    // set_text_w stores the text as UTF-8, so the check is on the encoded bytes; the surrogate
    // pair becomes a single four-byte sequence.
    EXPECT_EQ(text_at(doc, 0, "r/w"), "\xc3\xa9t\xc3\xa9 \xf0\x9f\x98\x80!");
    char16_t buffer[16];
    EXPECT_EQ(doc.get_text_w(0, "r/w", buffer, 16), 0);
    EXPECT_EQ(std::u16string(buffer), wide);
    // Six units fit into 7; the pair would be cut in half, so it is left out whole.
    EXPECT_EQ(doc.get_text_w(0, "r/w", buffer, 6), 0);
    // Counted: é, t, é and the blank are four units, and the pair would take units five and six.
    // Six slots must leave one for the terminator, so the text ends before the pair, and the call
    // still succeeds.
    EXPECT_EQ(std::u16string(buffer), u"\u00e9t\u00e9 ");
    // A null wide text is stored as empty text, whereas set_attr_w below refuses null.
    ASSERT_EQ(doc.set_text_w(0, "r/n", nullptr), 0);
    EXPECT_EQ(text_at(doc, 0, "r/n"), "");

    ASSERT_EQ(doc.set_attr_w(0, "r/a/v", u"\u0151"), 0);
    EXPECT_EQ(doc.get_attr_w(0, "r/a/v", buffer, 16), 0);
    EXPECT_EQ(std::u16string(buffer), u"\u0151");
    EXPECT_EQ(code(doc.set_attr_w(0, "r/a/v", nullptr)), ERR_BAD_PARAMETER);

    // Only a text element gives a UTF-16 text; get_text also takes an empty element.
    ASSERT_EQ(doc.parse(nullptr, "<r><e></e><p><c/></p></r>"), 0);
    buffer[0] = u'x';
    EXPECT_EQ(code(doc.get_text_w(0, "r/e", buffer, 16)), ERR_BAD_DATA);
    // On failure the first unit is set to the terminator.
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(text_at(doc, 0, "r/e"), "");
    EXPECT_EQ(code(doc.get_text_w(0, "r/p", buffer, 16)), ERR_BAD_DATA);
    // A zero-length buffer is refused as a bad parameter.
    EXPECT_EQ(code(doc.get_text_w(0, "r/e", buffer, 0)), ERR_BAD_PARAMETER);
}

TEST(XmlValues, TextDupAndPointerTellNoTextFromEmptyText) {
    xml doc;
    parse(doc, "<r a=\"1\"><t>x</t><e></e><z></z><p><c/></p></r>");
    // An empty string makes z a text element with empty text, unlike e, which has no text at all.
    ASSERT_EQ(doc.set_text(0, "r/z", ""), 0);
    std::optional<std::string> text;
    EXPECT_EQ(doc.get_text_dup(0, "r/t", text), 0);
    EXPECT_EQ(text, "x");
    EXPECT_EQ(doc.get_text_dup(0, "r/e", text), 0);
    // An element without text is a success with no value, which is not the same as an empty
    // string.
    EXPECT_FALSE(text.has_value());
    EXPECT_EQ(doc.get_text_dup(0, "r/z", text), 0);
    EXPECT_EQ(text, "");
    EXPECT_EQ(code(doc.get_text_dup(0, "r/a", text)), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.get_text_dup(0, "r/p", text)), ERR_BAD_DATA);
    EXPECT_EQ(code(doc.get_text_dup(0, "r/none", text)), ERR_BAD_DATA);
    // A failed read also resets the optional to no value.
    EXPECT_FALSE(text.has_value());

    const char* stored = nullptr;
    // get_text_ptr returns a pointer to the text, and a null pointer for an element without text.
    EXPECT_EQ(doc.get_text_ptr(0, "r/t", &stored), 0);
    EXPECT_STREQ(stored, "x");
    EXPECT_EQ(doc.get_text_ptr(0, "r/e", &stored), 0);
    EXPECT_EQ(stored, nullptr);
    EXPECT_EQ(code(doc.get_text_ptr(0, "r/a", &stored)), ERR_BAD_DATA);
}

TEST(XmlValues, AttributesOfTextElements) {
    xml doc;
    parse(doc, "<list><item>text</item></list>");
    // Adding an attribute to a text element keeps its text, and the compact form puts the
    // attribute inside the '<item id="7"/>' tag.
    EXPECT_EQ(doc.set_attr(0, "list/item/id", "7"), 0);
    char value[8];
    EXPECT_EQ(doc.get_attr(0, "list/item/id", value, sizeof value), 0);
    EXPECT_STREQ(value, "7");
    EXPECT_EQ(text_at(doc, 0, "list/item"), "text");
    EXPECT_EQ(compact(doc), "<list><item id=\"7\"/>text</>");
    // Further steps below a text element are not created.
    EXPECT_EQ(code(doc.set_attr(0, "list/item/x/y", "1")), ERR_BAD_DATA);
}

TEST(XmlValues, SetAttrRefusesWhatIsNotAnAttribute) {
    xml doc;
    parse(doc, "<r><t>x</t><p><c>1</c></p><e></e></r>");
    // r/t holds text, so it is an element and not an attribute.
    EXPECT_EQ(code(doc.set_attr(0, "r/t", "v")), ERR_BAD_DATA);
    // An element with children keeps them: as an attribute it would lose them on save.
    EXPECT_EQ(code(doc.set_attr(0, "r/p", "v")), ERR_BAD_DATA);
    EXPECT_EQ(text_at(doc, 0, "r/p/c"), "1");
    // A null value is a bad parameter.
    EXPECT_EQ(code(doc.set_attr(0, "r/q", nullptr)), ERR_BAD_PARAMETER);
    // An empty element may become one.
    EXPECT_EQ(doc.set_attr(0, "r/e", "v"), 0);
    // The empty element e is removed and becomes the attribute e of r.
    EXPECT_EQ(compact(doc), "<r e=\"v\"><t/>x<p><c/>1</></>");

    char value[4];
    EXPECT_EQ(code(doc.get_attr(0, "r/t", value, sizeof value)), ERR_BAD_DATA);
    // A failed read leaves an empty string in the buffer.
    EXPECT_STREQ(value, "");
    ASSERT_EQ(doc.set_attr(0, "r/long", "abcdef"), 0);
    EXPECT_EQ(doc.get_attr(0, "r/long", value, sizeof value), 0);
    // A value longer than the buffer is cut to the buffer size minus one, and the read still
    // succeeds.
    EXPECT_STREQ(value, "abc");
}

TEST(XmlValues, SetAttrDropsThePrefixAndReusesThePool) {
    xml doc;
    parse(doc, "<s:r s:a=\"1\"></s:r>");
    // The attribute is found by its name without the prefix and is written back without it.
    ASSERT_EQ(doc.set_attr(0, "r/a", "2"), 0);
    EXPECT_EQ(compact(doc), "<s:r a=\"2\"></>");
    size_t blocks = xml_test_access::pool(doc).block_count();
    // Values of two different lengths alternate, and 20000 rewrites must not add any pool block.
    for (int i = 0; i < 20000; ++i)
        ASSERT_EQ(doc.set_attr(0, "r/a", i % 2 ? "a longer value" : "another value"), 0);
    EXPECT_EQ(xml_test_access::pool(doc).block_count(), blocks);
}

TEST(XmlValues, CommonErrors) {
    xml doc;
    parse(doc, "<r><t>1</t></r>");
    char buffer[8];
    char16_t wide[8];
    int n;
    bool flag;
    Timestamp t = 0;
    std::optional<std::string> dup;
    struct Case {
        const char* name;
        std::function<int(unsigned short, const char*)> op;
    } cases[] = {
        {"get_text_w", [&](unsigned short c, const char* p) { return doc.get_text_w(c, p, wide, 8); }},
        {"get_text_dup", [&](unsigned short c, const char* p) { return doc.get_text_dup(c, p, dup); }},
        {"get_int", [&](unsigned short c, const char* p) { return doc.get_int(c, p, &n); }},
        {"get_bool", [&](unsigned short c, const char* p) { return doc.get_bool(c, p, &flag); }},
        {"get_time", [&](unsigned short c, const char* p) { return doc.get_time(c, p, &t); }},
        {"get_attr", [&](unsigned short c, const char* p) { return doc.get_attr(c, p, buffer, 8); }},
        {"set_int", [&](unsigned short c, const char* p) { return doc.set_int(c, p, 1); }},
        {"set_bool", [&](unsigned short c, const char* p) { return doc.set_bool(c, p, true); }},
        {"set_time", [&](unsigned short c, const char* p) { return doc.set_time(c, p, &t); }},
        {"set_attr", [&](unsigned short c, const char* p) { return doc.set_attr(c, p, "v"); }},
        {"add_int", [&](unsigned short c, const char* p) { return doc.add_int(c, p, 1); }},
    };
    for (const Case& k : cases) {
        // Each accessor refuses, as bad parameters, cursor 40, an empty or null path, and a path
        // with a bracketed index.
        EXPECT_EQ(code(k.op(40, "r/t")), ERR_BAD_PARAMETER) << k.name;
        EXPECT_EQ(code(k.op(0, "")), ERR_BAD_PARAMETER) << k.name;
        EXPECT_EQ(code(k.op(0, nullptr)), ERR_BAD_PARAMETER) << k.name;
        EXPECT_EQ(code(k.op(0, "r/t[3]")), ERR_BAD_PARAMETER) << k.name;
    }
}

}  // namespace

// Short values are the common case (flags, counters, ids): rewriting them must reuse the
// pool too, and pieces the reader cut must be freed without reaching into their neighbours.
TEST(XmlValues, ShortValuesRewrittenReuseThePool) {
    xml doc;
    parse(doc, "<r><t>1</t><b>no</b><n>7</n><e x=\"1\"></e><f/></r>");
    // Each rewrite switches between two values of different lengths, including empty and null
    // text.
    const std::function<int(int)> rewrites[] = {
        [&](int i) { return doc.set_text(0, "r/t", i % 2 ? "" : "ab"); },
        [&](int i) { return doc.set_bool(0, "r/b", i % 2); },
        [&](int i) { return doc.set_int(0, "r/n", i % 100); },
        [&](int) { return doc.add_int(0, "r/c", 1); },
        [&](int i) { return doc.set_attr(0, "r/e/x", i % 2 ? "y" : "1234"); },
        [&](int i) { return doc.set_text(0, "r/f", i % 2 ? nullptr : "z"); },
    };
    size_t blocks = xml_test_access::pool(doc).block_count();
    for (int i = 0; i < 20000; ++i)
        for (const auto& rewrite : rewrites) ASSERT_EQ(rewrite(i), 0) << i;
    EXPECT_EQ(xml_test_access::pool(doc).block_count(), blocks);
    // The last round has i=19999, which is odd: t is empty, b is yes, n is 99 and x is y. c was
    // created by the first add_int after the existing children and counts to 20000, and null text
    // leaves f as '<f/>'.
    EXPECT_EQ(compact(doc), "<r><t/><b/>yes<n/>99<e x=\"y\"></><f/><c/>20000</>");
}
