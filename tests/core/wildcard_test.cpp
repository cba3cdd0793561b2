/*
 * Tests wildcard_match over UTF-16 text, where '*' is the only wildcard and '?' is literal. One
 * flag folds ASCII letters only, and another lets a trailing space go unmatched. A null text
 * matches a null pattern, a star-heavy case checks speed, and the UTF-8 wrapper gets one check.
 */
#include "core/wildcard.h"

#include <gtest/gtest.h>

// "abcabc" failing "*abd" while "abcabd" matches shows the star extending past a first partial
// match.
TEST(Wildcard, MatchTable) {
    struct Case {
        const char16_t* text;
        const char16_t* pattern;
        unsigned flags;
        bool match;
    } cases[] = {
        {u"report.TXT", u"*.txt", 0, false},
        {u"report.TXT", u"*.txt", WILDCARD_NOCASE, true},
        {u"abc", u"a*c*", 0, true},
        {u"abc ", u"abc", 0, false},
        {u"abc ", u"abc", WILDCARD_IGNORE_TRAILING, true},
        {u"Abc Def", u": Def", 0, true},
        {u"Abc Def", u":*", 0, true},
        {u"Abc Def", u":", 0, false},
        {u"", u"*", 0, true},
        {u"", u"**", 0, true},
        {u"", u"", 0, true},
        {u"", u"a*", 0, false},
        {nullptr, nullptr, 0, true},
        {u"a", nullptr, 0, false},
        {u"a", u"", 0, false},
        {u"a?c", u"a?c", 0, true},  // '?' is an ordinary character
        {u"abc", u"a?c", 0, false},
        {u"aXbXc", u"a**b*c", 0, true},
        {u"abcabd", u"*abd", 0, true},
        {u"abcabc", u"*abd", 0, false},
        {u"\u00e9t\u00e9.txt", u"*.txt", 0, true},
        {u"\u00c9", u"\u00e9", WILDCARD_NOCASE, false},  // only ASCII letters fold
    };
    for (const Case& c : cases)
        EXPECT_EQ(wildcard_match(c.text, c.pattern, c.flags), c.match)
            << (c.text ? "text" : "null") << " flags " << c.flags;
}

// Three hundred 'a's against thirty "*a" pairs: with "b" appended no placement of the stars can
// match, and the test expects that false answer without a long search.
TEST(Wildcard, ManyStarsFinishQuickly) {
    // Without remembering failed retries this is exponential in the number of stars.
    std::u16string text(300, u'a');
    std::u16string pattern;
    for (int i = 0; i < 30; ++i) pattern += u"*a";
    EXPECT_FALSE(wildcard_match(text, pattern + u"b", 0));
    EXPECT_TRUE(wildcard_match(text, pattern, 0));
}

TEST(Wildcard, Utf8Convenience) {
    EXPECT_TRUE(wildcard_match_utf8("na\xc3\xafve.TXT", "*.txt", WILDCARD_NOCASE));
}
