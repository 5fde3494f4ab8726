// The platform's resource reader on a test library whose texts lie around
// the 1023-byte limit: cuts fall on character boundaries, missing ids give
// the empty text, and a library without a table reads as empty.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Library.h"
#include "Resources.h"

namespace {

std::unique_ptr<platform::Library> LoadLimits() {
    // A fatal ASSERT needs a function returning void, so a failed load is only recorded here and a
    // null pointer goes back. Each test therefore asserts on the library before it dereferences
    // it.
    auto library = platform::Library::load(std::string(RESOURCE_TEST_FOLDER) + "/limits.so");
    EXPECT_NE(library, nullptr) << platform::last_library_error();
    return library;
}

// The longest prefix of `text` of at most `limit` bytes that ends on a
// character boundary: what a cut must give, worked out from the text.
std::string BoundaryPrefix(const std::string& text, std::size_t limit) {
    std::size_t end = 0;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        // The lead byte alone gives the character's length, so the text must be well-formed UTF-8.
        // With a limit of 1023, "a" and 340 three-byte characters end at 1021; one more would end
        // at 1024, so the loop stops there.
        const std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (i + length > limit) break;
        i += length;
        end = i;
    }
    return text.substr(0, end);
}

bool IsUtf8(const std::string& s) {
    for (std::size_t i = 0; i < s.size();) {
        const auto lead = static_cast<unsigned char>(s[i]);
        // A stray continuation byte matches none of the lead patterns and gets length 0, which
        // fails the text. Only the byte structure is checked, not which code point it encodes.
        const std::size_t length = lead < 0x80 ? 1 : (lead >> 5) == 6 ? 2 : (lead >> 4) == 14 ? 3 : (lead >> 3) == 30 ? 4 : 0;
        // Testing the length first keeps the inner loop inside the string and rejects a text cut
        // in the middle of its last character.
        if (length == 0 || i + length > s.size()) return false;
        for (std::size_t k = 1; k < length; ++k) {
            if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return false;
        }
        i += length;
    }
    return true;
}

std::string Repeat(const std::string& piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) out += piece;
    return out;
}

struct LongText {
    std::uint32_t id;
    std::string full;  // as written in the manifest
};

TEST(ResourceReader, LongTextsAreCutAt1023BytesOnACharacterBoundary) {
    auto library = LoadLimits();
    ASSERT_TRUE(library);
    // Id 1 has no boundary to respect, and id 6 fits exactly and must come back whole. In id 3 the
    // 341 characters fill all 1023 bytes, so just the final "b" goes.
    const LongText cases[] = {
        {1, std::string(1100, 'a')},
        {2, "a" + Repeat("あ", 400)},
        {3, Repeat("あ", 341) + "b"},
        {4, "aa" + Repeat("😀", 300)},
        {6, std::string(1023, 'a')},
    };
    for (const LongText& c : cases) {
        SCOPED_TRACE("id " + std::to_string(c.id));
        const std::string text = platform::LoadString(*library, c.id);
        EXPECT_LE(text.size(), platform::kMaxResourceText);
        EXPECT_TRUE(IsUtf8(text));
        EXPECT_EQ(text, BoundaryPrefix(c.full, platform::kMaxResourceText));
    }
    // The straddling cases really lose their last partial character.
    EXPECT_EQ(platform::LoadString(*library, 2).size(), 1021u);
    // 2 + 255 * 4 = 1022; another four-byte character would end at 1026.
    EXPECT_EQ(platform::LoadString(*library, 4).size(), 1022u);
    EXPECT_EQ(platform::LoadString(*library, 3).size(), 1023u);
}

TEST(ResourceReader, SmallBuffersHoldTheLongestWholeCharacterPrefix) {
    auto library = LoadLimits();
    ASSERT_TRUE(library);
    const std::string full = "aあ😀é";
    // The text has 1 + 3 + 4 + 2 = 10 bytes, so 11 is the first size that holds it with its
    // terminator, and 12 leaves a byte over. The guard byte at index 12 still lies inside the
    // 16-byte array.
    for (std::size_t size = 1; size <= full.size() + 2; ++size) {
        SCOPED_TRACE("buffer of " + std::to_string(size));
        char buffer[16];
        std::memset(buffer, 'X', sizeof buffer);
        const std::size_t length = platform::LoadString(*library, 5, buffer, size);
        // One byte is kept for the terminator. A buffer of 8 leaves 7, so the result is the first
        // 4 bytes: the four-byte character would need 8.
        const std::string expected = BoundaryPrefix(full, size - 1);
        EXPECT_EQ(length, expected.size());
        EXPECT_EQ(std::string(buffer, length), expected);
        EXPECT_EQ(buffer[length], '\0');
        EXPECT_EQ(buffer[size], 'X') << "wrote past the buffer";
    }
    // With size 0 there is no room even for a terminator, so nothing may be written.
    char untouched = 'X';
    EXPECT_EQ(platform::LoadString(*library, 5, &untouched, 0), 0u);
    EXPECT_EQ(untouched, 'X');
}

TEST(ResourceReader, MissingIdsGiveEmptyResults) {
    auto library = LoadLimits();
    ASSERT_TRUE(library);
    // The filler shows that a missing id still writes a terminator at the front instead of leaving
    // the old contents.
    char buffer[8] = "XXXXXXX";
    EXPECT_EQ(platform::LoadString(*library, 12345, buffer, sizeof buffer), 0u);
    EXPECT_STREQ(buffer, "");
    EXPECT_EQ(platform::LoadString(*library, 12345), "");
    EXPECT_FALSE(platform::HasString(*library, 12345));
    // An empty text that exists is told apart from a missing one.
    EXPECT_TRUE(platform::HasString(*library, 7));
    EXPECT_EQ(platform::LoadString(*library, 7), "");
    EXPECT_FALSE(platform::HasBitmap(*library, 12345));
    EXPECT_TRUE(platform::LoadBitmap(*library, 12345).empty());
    // Texts and images have ids of their own.
    EXPECT_FALSE(platform::HasBitmap(*library, 3));
    EXPECT_TRUE(platform::LoadBitmap(*library, 3).empty());
    // Id 1 is also the first long text, so the same number can name one of each kind.
    EXPECT_TRUE(platform::HasBitmap(*library, 1));
    EXPECT_FALSE(platform::HasString(*library, 12));
}

TEST(ResourceReader, ImagesDecodeToStraightArgbPixels) {
    auto library = LoadLimits();
    ASSERT_TRUE(library);
    // pixels.png: red, green, blue; white at half alpha, black, clear.
    const platform::Bitmap bitmap = platform::LoadBitmap(*library, 1);
    ASSERT_EQ(bitmap.width, 3);
    ASSERT_EQ(bitmap.height, 2);
    // Rows run from the top, with alpha in the high byte. Half-transparent white keeps full colour
    // channels, where premultiplied pixels would hold 0x80808080, and the clear pixel keeps its
    // colour under zero alpha.
    const std::vector<std::uint32_t> expected = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu,
                                                 0x80FFFFFFu, 0xFF000000u, 0x000A141Eu};
    EXPECT_EQ(bitmap.pixels, expected);
}

TEST(ResourceReader, ADamagedImageReadsAsEmpty) {
    auto library = LoadLimits();
    ASSERT_TRUE(library);
    // The entry exists although its data cannot be decoded, so presence does not promise a usable
    // image.
    EXPECT_TRUE(platform::HasBitmap(*library, 2));
    const platform::Bitmap bitmap = platform::LoadBitmap(*library, 2);
    EXPECT_TRUE(bitmap.empty());
    EXPECT_EQ(bitmap.width, 0);
}

TEST(ResourceReader, EscapesAndNumbersReadBack) {
    auto library = LoadLimits();
    ASSERT_TRUE(library);
    EXPECT_EQ(platform::LoadString(*library, 11), "Line one\nline two");
    EXPECT_EQ(platform::LoadString(*library, 8), "-42");
    EXPECT_EQ(platform::LoadString(*library, 10), "1234567");
}

TEST(ResourceReader, ALibraryWithoutATableReadsAsEmpty) {
    // The platform library itself holds no resource table.
    auto library = platform::Library::load("liborvex_platform.so");
    ASSERT_TRUE(library) << platform::last_library_error();
    EXPECT_EQ(platform::LoadString(*library, 3001), "");
    EXPECT_FALSE(platform::HasString(*library, 3001));
    EXPECT_TRUE(platform::LoadBitmap(*library, 2261).empty());
}

TEST(ResourceReader, ThreadsReadOneLibraryTogether) {
    auto library = LoadLimits();
    ASSERT_TRUE(library);
    const std::string expected = platform::LoadString(*library, 2);
    // Each thread adds to its own element and the vector never grows while they run, so the counts
    // need no lock.
    std::vector<int> matches(4, 0);
    std::vector<std::thread> readers;
    for (int t = 0; t < 4; ++t) {
        // The index is captured by value because the loop goes on changing it; the rest is
        // captured by reference and outlives the threads, which are joined below.
        readers.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) matches[t] += platform::LoadString(*library, 2) == expected;
        });
    }
    // The counts may be read only after every join.
    for (std::thread& reader : readers) reader.join();
    for (int count : matches) EXPECT_EQ(count, 200);
}

}  // namespace
