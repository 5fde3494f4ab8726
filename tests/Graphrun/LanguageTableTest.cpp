// The language name table: its rows, and lookups that must and must not
// find a name.
#include <gtest/gtest.h>

#include <set>
#include <string>

#include "IGraphPlayer.h"
#include "LanguageNames.h"

namespace {

using graphrun::language_letters;
using graphrun::language_names;
using graphrun::lookup_language;

TEST(LanguageTable, HasTheRowsInCodeOrderOnce) {
    const auto rows = language_names();
    ASSERT_EQ(rows.size(), 139u);
    std::set<std::string_view> codes;
    for (std::size_t i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].code.size(), 2u) << i;
        for (char c : rows[i].code) EXPECT_TRUE(c >= 'a' && c <= 'z') << rows[i].code;
        EXPECT_FALSE(rows[i].name.empty()) << rows[i].code;
        EXPECT_LT(rows[i].name.size(), kGraphLanguageNameSize) << rows[i].code;
        if (i > 0) {
            EXPECT_LT(rows[i - 1].code, rows[i].code);
        }
        codes.insert(rows[i].code);
    }
    EXPECT_EQ(codes.size(), rows.size());
}

TEST(LanguageTable, LooksUpExactLowerCaseCodes) {
    struct Case {
        const char* code;
        int found;
        const char* name;
        const char* outCode;
    };
    const Case cases[] = {
        {"en", 1, "English", "en"},
        {"fr", 1, "French", "fr"},
        {"aa", 1, "Afar", "aa"},                  // first row
        {"zu", 1, "Zulu", "zu"},                  // last row
        {"bn", 1, "Bengali; Bangla", "bn"},       // the longest name
        {"om", 1, "(Afan) Oromo", "om"},
        {"he", 1, "Hebrew", "he"},
        {"iw", 0, "Unknown", "xx"},               // the old code for Hebrew is not a row
        {"EN", 0, "Unknown", "xx"},               // upper case is not lowered here
        {"e", 0, "Unknown", "xx"},
        {"eng", 0, "Unknown", "xx"},
        {"", 0, "Unknown", "xx"},
        {"xx", 0, "Unknown", "xx"},
    };
    for (const Case& c : cases) {
        char name[kGraphLanguageNameSize] = "garbage";
        char code[kGraphLanguageCodeSize] = "g";
        EXPECT_EQ(lookup_language(c.code, code, name), c.found) << c.code;
        EXPECT_STREQ(name, c.name) << c.code;
        EXPECT_STREQ(code, c.outCode) << c.code;
    }
    char name[kGraphLanguageNameSize];
    char code[kGraphLanguageCodeSize];
    EXPECT_EQ(lookup_language(nullptr, code, name), 0);
    EXPECT_STREQ(name, "Unknown");
}

TEST(LanguageTable, StreamCodesGiveLowerCaseLettersLowByteFirst) {
    struct Case {
        std::uint16_t language;
        const char* letters;
    };
    const Case cases[] = {
        {'e' | 'n' << 8, "en"},
        {'E' | 'N' << 8, "en"},  // forced to lower case before the lookup
        {'F' | 'r' << 8, "fr"},
        {'n' | 'e' << 8, "ne"},  // byte order matters: "ne" is Nepali
    };
    for (const Case& c : cases) {
        char letters[3];
        language_letters(c.language, letters);
        EXPECT_STREQ(letters, c.letters);
    }
}

}  // namespace
