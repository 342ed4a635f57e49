/*
 * Checks the conversions between UTF-8, UTF-16 and Latin-1 against byte sequences written out by
 * hand. Whole-string functions are tested for exact results and for U+FFFD in place of bad input,
 * and the bounded ones for cutting at a character boundary with room kept for the terminator.
 */
#include "platform/utf.h"

#include <gtest/gtest.h>

using namespace adec::platform;

TEST(Utf, RoundTripsBmpAndSupplementaryCharacters) {
    const std::string text = "Caf\xC3\xA9 \xE6\x97\xA5\xE6\x9C\xAC \xF0\x9F\x8E\xB5";  // Café 日本 🎵
    const std::u16string wide = Utf8ToUtf16String(text);
    EXPECT_EQ(wide, u"Caf\u00E9 \u65E5\u672C \U0001F3B5");
    EXPECT_EQ(Utf16ToUtf8String(wide), text);
}

// The number of replacements matters too: the overlong pair gives two, while the three bytes of an
// encoded surrogate give one. Literals such as "a\xFF" "b" are split because b would otherwise be
// read as another hex digit.
TEST(Utf, InvalidUtf8BecomesReplacementCharacters) {
    struct Case {
        std::string in;
        std::u16string out;
    } cases[] = {
        {"a\xFF" "b", u"a\uFFFDb"},          // a byte that never starts a sequence
        {"\xC3", u"\uFFFD"},                 // a sequence cut by the end
        {"\xE6\x97" "x", u"\uFFFDx"},        // a sequence cut by an ASCII byte
        {"\xC0\xAF", u"\uFFFD\uFFFD"},       // overlong form
        {"\xED\xA0\x80", u"\uFFFD"},         // an encoded surrogate
    };
    for (const auto& c : cases) EXPECT_EQ(Utf8ToUtf16String(c.in), c.out) << c.in;
}

TEST(Utf, LoneSurrogatesBecomeReplacementCharacters) {
    const char16_t high[] = {u'a', 0xD83C, u'b', 0};
    const char16_t low[] = {0xDF75, 0};
    char out[16];
    // The length 16 exceeds the array, so conversion has to stop at the zero unit. The b after the
    // unpaired surrogate must survive.
    Utf16ToUtf8(high, 16, out, sizeof out);
    EXPECT_STREQ(out, "a\xEF\xBF\xBD" "b");
    Utf16ToUtf8(low, 16, out, sizeof out);
    EXPECT_STREQ(out, "\xEF\xBF\xBD");
    EXPECT_EQ(Utf16ToUtf8String(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(Utf, BoundedConversionsNeverSplitACharacter) {
    char narrow[5];
    auto r = Utf16ToUtf8(u"ab\u65E5", 8, narrow, sizeof narrow);  // needs 2 + 3 bytes, room for 4
    EXPECT_TRUE(r.truncated);
    EXPECT_STREQ(narrow, "ab");

    char16_t wide[3];
    // One of the three units goes to the terminator; a and the pair would need three more.
    auto w = Utf8ToUtf16("a\xF0\x9F\x8E\xB5", wide, 3);  // a surrogate pair does not fit after 'a'
    EXPECT_TRUE(w.truncated);
    EXPECT_EQ(std::u16string(wide), u"a");

    char field[4];
    CopyUtf8Field(field, sizeof field, "x\xC3\xA9\xC3\xA9");
    EXPECT_STREQ(field, "x\xC3\xA9");
    // Three bytes are usable: ab fits, but the next character needs three more and is dropped
    // whole.
    CopyUtf8Field(field, sizeof field, "ab\xE6\x97\xA5");
    EXPECT_STREQ(field, "ab");
}

TEST(Utf, Latin1Conversions) {
    EXPECT_EQ(Latin1ToUtf8("Caf\xE9"), "Caf\xC3\xA9");
    // The three-byte character has no Latin-1 form and becomes a single question mark, not one per
    // byte.
    EXPECT_EQ(Utf8ToLatin1("Caf\xC3\xA9 \xE6\x97\xA5"), "Caf\xE9 ?");
    EXPECT_TRUE(IsLatin1Text("Caf\xC3\xA9"));
    EXPECT_FALSE(IsLatin1Text("\xE6\x97\xA5"));
}
