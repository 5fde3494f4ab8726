/*
 * Checks lookups by code and by row in the language and country tables, and the text that
 * describes an audio stream.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "IfoBuilder.h"
#include "LanguageTables.h"

namespace helmsman {
namespace {

using test::code;

TEST(LanguageTables, NamesByCodeAndRow) {
    EXPECT_STREQ(language_name(code("en")), "English");
    // The old and the new code for Hebrew are separate rows with the same name.
    EXPECT_STREQ(language_name(code("iw")), "Hebrew");
    EXPECT_STREQ(language_name(code("he")), "Hebrew");
    EXPECT_STREQ(language_name(code("zu")), "Zulu");
    EXPECT_EQ(language_name(code("EN")), nullptr);  // codes are lower case
    EXPECT_EQ(language_name(0), nullptr);
    EXPECT_EQ(language_code_at(0), code("aa"));
    EXPECT_STREQ(language_name_at(164), "Zulu");
    // Row 164 is the last language, so 165 is one past the end: the code is 0 and the name null.
    EXPECT_EQ(language_code_at(165), 0);
    EXPECT_EQ(language_name_at(165), nullptr);
    EXPECT_EQ(country_code_at(0), code("AD"));
    EXPECT_STREQ(country_name_at(238), "ZIMBABWE");
    EXPECT_EQ(country_code_at(239), 0);
    EXPECT_EQ(country_name_at(239), nullptr);
    // Both tables are sorted by code and hold each code once.
    for (unsigned r = 1; r < kLanguageCount; ++r) EXPECT_LT(language_code_at(r - 1), language_code_at(r));
    // A strict comparison of neighbours proves both order and uniqueness.
    for (unsigned r = 1; r < kCountryCount; ++r) EXPECT_LT(country_code_at(r - 1), country_code_at(r));
}

TEST(LanguageTables, AudioDescriptions) {
    // An unknown language still gets its extension's text, leading space included, while extension
    // 1 adds nothing to the name.
    struct Case {
        const char* language;
        unsigned extension;
        const char* text;
    } cases[] = {
        {"ja", 3, "Japanese (Director's comments1)"},
        {"de", 4, "German (Director's comments2)"},
        {"qq", 2, " (Audio for visually impaired)"},
        {"fr", 1, "French"},
        {"qq", 0, ""},
    };
    for (const auto& c : cases) EXPECT_EQ(describe_audio_stream(code(c.language), c.extension), c.text);
}

}  // namespace
}  // namespace helmsman
