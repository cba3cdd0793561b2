// Shown names: characters that reorder or hide text are written visibly; the rest is kept.
#include "core/visible_text.h"

#include <gtest/gtest.h>

#include <string>

// Characters that hide or reorder text, controls included, become <U+hex> with at least four
// digits. Each byte of invalid UTF-8, an encoded surrogate or a cut sequence becomes <0xHH>.
// Ordinary letters, dashes, CJK and emoji pass unchanged, and empty stays empty.
TEST(VisibleText, HiddenAndReorderingCharactersAreEscaped) {
    const struct {
        std::string in;
        std::string shown;
    } cases[] = {
        {"report.pdf", "report.pdf"},
        {"Számlák – 名前 😀.txt", "Számlák – 名前 😀.txt"},
        {"evil\u202Etxt.sh", "evil<U+202E>txt.sh"},
        {"a\u202Ab\u202Bc\u202Cd\u202De", "a<U+202A>b<U+202B>c<U+202C>d<U+202D>e"},
        {"\u2066x\u2067y\u2068z\u2069", "<U+2066>x<U+2067>y<U+2068>z<U+2069>"},
        {"l\u200Er\u200Fa\u061C", "l<U+200E>r<U+200F>a<U+061C>"},
        {"zero\u200Bwidth\u200C\u200D\u2060\uFEFF", "zero<U+200B>width<U+200C><U+200D><U+2060><U+FEFF>"},
        {"soft\u00ADhyphen", "soft<U+00AD>hyphen"},
        {"tab\tline\nend\r", "tab<U+0009>line<U+000A>end<U+000D>"},
        {std::string("nul\0x", 5), "nul<U+0000>x"},
        {"del\x7F c1\u0085\u009B", "del<U+007F> c1<U+0085><U+009B>"},
        {"tag\U000E0041", "tag<U+E0041>"},
        {"bad\xFF\xC0\xAF"
         "cut\xE2\x80",
         "bad<0xFF><0xC0><0xAF>cut<0xE2><0x80>"},
        {"surrogate\xED\xA0\x80", "surrogate<0xED><0xA0><0x80>"},
        {"", ""},
    };
    // A failure prints the expected form.
    for (const auto& c : cases) EXPECT_EQ(visible_text(c.in), c.shown) << c.shown;
}
