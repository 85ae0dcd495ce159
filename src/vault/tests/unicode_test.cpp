#include "vault/base/unicode.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace qv::vault;

TEST(ToLowerFull, UsesTheFullMappingWhateverTheLocale) {
    const std::pair<std::string, std::string> cases[] = {
        {"Bank", "bank"},
        {"\xc3\x89"
         "cole",
         "\xc3\xa9"
         "cole"},  // École
        {"\xce\x9f\xce\x94\xce\x9f\xce\xa3",
         "\xce\xbf\xce\xb4\xce\xbf\xcf\x82"},      // ΟΔΟΣ: final sigma
        {"\xce\xa3\xce\x91", "\xcf\x83\xce\xb1"},  // ΣΑ: sigma not final
        {"\xc4\xb0", "i\xcc\x87"},                 // İ: full mapping, two code points
        {"ISTANBUL", "istanbul"},                  // no Turkish rule in the root locale
        {"@AZ[`az{\x01\x7f", "@az[`az{\x01\x7f"},  // ASCII: only A to Z change
        {"", ""},
        {"a\xff"
         "B",
         "a\xef\xbf\xbd"
         "b"},  // invalid byte becomes U+FFFD
    };
    for (const auto& [text, lowered] : cases) {
        EXPECT_EQ(to_lower_full(text), lowered) << text;
    }
}

TEST(TrimUnicodeSpace, TrimsEveryWhiteSpaceCharacterAtTheEnds) {
    const std::pair<std::string, std::string> cases[] = {
        {"  Ann  ", "Ann"},
        {"\t\r\n\v\fAnn\x20", "Ann"},
        {"\xc2\xa0"
         "Ann"
         "\xe3\x80\x80",
         "Ann"},  // no-break space, ideographic space
        {"\xe2\x80\xa8"
         "A n"
         "\xc2\x85",
         "A n"},  // line separator, next line
        {"\xe2\x80\x8b"
         "Ann",
         "\xe2\x80\x8b"
         "Ann"},  // zero-width space is not white space
        {"   ", ""},
        {"", ""},
        {"\xa0"
         "Ann",
         "\xa0"
         "Ann"},  // a stray continuation byte stays
    };
    for (const auto& [text, trimmed] : cases) {
        EXPECT_EQ(trim_unicode_space(text), trimmed) << text;
    }
}

TEST(IsUnicodeSpace, MatchesTheWhiteSpaceProperty) {
    int count = 0;
    for (char32_t c = 0; c <= 0x3000; ++c) {
        count += is_unicode_space(c) ? 1 : 0;
    }
    EXPECT_EQ(count, 25);
    EXPECT_FALSE(is_unicode_space(0x200B));
    EXPECT_FALSE(is_unicode_space(0xFEFF));
}

TEST(IsValidUtf8, RefusesEveryIllFormedSequence) {
    const std::pair<std::string, bool> cases[] = {
        {"", true},
        {"GEZDGNBV", true},
        {"\xc3\xa9\xe2\x80\x83\xf0\x9f\x94\x91", true},  // é, em space, a key emoji
        {"\xf4\x8f\xbf\xbf", true},                      // U+10FFFF
        {"\xff", false},
        {"\x80", false},  // a continuation byte alone
        {"\xc3", false},  // cut short
        {"\xe2\x80", false},
        {"\xc0\xaf", false},  // overlong
        {"\xe0\x80\xaf", false},
        {"\xed\xa0\x80", false},          // a surrogate
        {"\xf4\x90\x80\x80", false},      // above U+10FFFF
        {"\xf8\x88\x80\x80\x80", false},  // five-byte form
        {"ok\xc3(", false},
        // Long runs of ASCII around what is not, on either side of every
        // eighth byte.
        {"0123456789abcdefgh", true},
        {"01234567\xff", false},
        {"0123456\xc3\xa9xyzabcdefgh", true},
        {"0123456789abcde\xc3", false},
        {"0123456789abcdef\xed\xa0\x80", false},
        {"\xe2\x80\x83"
         "0123456789abcdef\xc3\xa9",
         true},
    };
    for (const auto& [text, valid] : cases) {
        EXPECT_EQ(is_valid_utf8(text), valid) << ::testing::PrintToString(text);
    }
}

}  // namespace
