// Every language library and skin the program ships holds every id the
// program asks for, read from the program's own tables, and the skins'
// images fit the frame counts and positions the panel expects.
#include <gtest/gtest.h>

#include <charconv>
#include <memory>
#include <string>

#include "Library.h"
#include "ResourceIds.h"
#include "Resources.h"
#include "SkinLibraries.h"

namespace {

using res::SkinControlKind;

// EXPECT rather than ASSERT, because gtest's fatal checks only work in functions that return void.
// A failed load is therefore reported here and the null pointer still goes back, so each caller
// follows with ASSERT_TRUE before it dereferences the library.
std::unique_ptr<platform::Library> Load(const std::string& name) {
    auto library = platform::Library::load(name);
    EXPECT_NE(library, nullptr) << name << ": " << platform::last_library_error();
    return library;
}

// The language libraries the program can load: by the choice rule's
// names, from the program folder.
const char* const kLanguageLibraries[] = {"japanese.dll", "korean.dll", "orvex.dll"};

// The choices are reached by index, since SkinLibraryPath takes a position in SkinChoices. The
// fallback skin comes last, by its own file name.
std::vector<std::string> SkinPaths() {
    std::vector<std::string> paths;
    for (int i = 0; i < static_cast<int>(res::SkinChoices().size()); ++i) {
        paths.push_back(res::SkinLibraryPath(platform::program_folder(), i));
    }
    paths.push_back(platform::program_folder() + "/" + res::kFallbackSkin);
    return paths;
}

TEST(LanguageLibraries, HoldEveryTextTheProgramAsksFor) {
    for (const char* name : kLanguageLibraries) {
        SCOPED_TRACE(name);
        auto library = Load(name);
        ASSERT_TRUE(library);
        for (const res::TextEntry& text : res::LanguageTexts()) {
            SCOPED_TRACE(text.name);
            // Optional texts have their own test below, which expects them to be absent.
            if (text.use == res::TextUse::Optional) continue;
            // Asked apart from the value, because LoadString also gives an empty string for an id
            // that is not there.
            EXPECT_TRUE(platform::HasString(*library, text.id));
            // 3131 keeps a trailing space; no text is blank.
            const std::string value = platform::LoadString(*library, text.id);
            // "Play " passes because a letter is found, while "" and "   " both give npos and
            // fail.
            EXPECT_NE(value.find_first_not_of(' '), std::string::npos) << "blank text";
        }
    }
}

// The two halves belong together: the id is really absent, and reading it still gives an empty
// string that callers can use. Adding such a text to japanese.dll fails here until its use in the
// table changes.
TEST(LanguageLibraries, OptionalTextsMayBeMissingAndReadEmpty) {
    auto library = Load("japanese.dll");
    ASSERT_TRUE(library);
    for (const res::TextEntry& text : res::LanguageTexts()) {
        if (text.use != res::TextUse::Optional) continue;
        EXPECT_FALSE(platform::HasString(*library, text.id)) << text.name;
        EXPECT_EQ(platform::LoadString(*library, text.id), "") << text.name;
    }
}

// The sizes come from the table, so an image redrawn at another size needs its table entry changed
// too, and in all three libraries alike.
TEST(LanguageLibraries, HoldTheirTwoImagesAtTheirSizes) {
    for (const char* name : kLanguageLibraries) {
        SCOPED_TRACE(name);
        auto library = Load(name);
        ASSERT_TRUE(library);
        for (const res::LanguageBitmapEntry& image : res::LanguageBitmaps()) {
            const platform::Bitmap bitmap = platform::LoadBitmap(*library, image.id);
            EXPECT_EQ(bitmap.width, image.width) << image.name;
            EXPECT_EQ(bitmap.height, image.height) << image.name;
        }
    }
}

TEST(LanguageLibraries, TheLanguagesDifferButShareTheirShortcutKeys) {
    auto english = Load("orvex.dll");
    ASSERT_TRUE(english);
    for (const char* name : {"japanese.dll", "korean.dll"}) {
        SCOPED_TRACE(name);
        auto library = Load(name);
        ASSERT_TRUE(library);
        // One text stands for the whole language: a library that holds a copy of the English texts
        // fails here.
        EXPECT_NE(platform::LoadString(*library, res::text::HintPlay), platform::LoadString(*english, res::text::HintPlay));
        // Shortcuts are the same keys in every language.
        for (const res::TextEntry& text : res::LanguageTexts()) {
            if (text.use != res::TextUse::Shortcut) continue;
            // The raw texts are compared, not the parsed keys, so even a difference in letter case
            // fails.
            EXPECT_EQ(platform::LoadString(*library, text.id), platform::LoadString(*english, text.id)) << text.name;
        }
    }
}

// Accepts a text only if all of it is one decimal number of at most seven characters. "120" gives
// 120, while "", "12 " and "12345678" give nothing. "-5" does parse, so callers that need a place
// in the panel must check the sign themselves.
std::optional<int> Number(const platform::Library& library, res::Id id) {
    const std::string text = platform::LoadString(library, id);
    int value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (text.empty() || text.size() > 7 || ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

TEST(Skins, HoldEveryImageAndPositionTheLayoutReads) {
    for (const std::string& path : SkinPaths()) {
        SCOPED_TRACE(path);
        auto skin = Load(path);
        ASSERT_TRUE(skin);
        for (res::Id id : res::SkinBitmapIds()) {
            EXPECT_FALSE(platform::LoadBitmap(*skin, id).empty()) << "image " << id;
        }
        for (res::Id id : res::SkinPositionIds()) {
            EXPECT_TRUE(Number(*skin, id).has_value()) << "position " << id;
        }
    }
}

// Width and height start as the whole strip and are cut down to one frame, which must then fit at
// its position. A vertical strip 40 by 120 with 4 frames leaves 40 by 30, and at top 200 it needs
// a panel at least 230 high.
TEST(Skins, StripsHoldWholeFramesInsideThePanel) {
    for (const std::string& path : SkinPaths()) {
        SCOPED_TRACE(path);
        auto skin = Load(path);
        ASSERT_TRUE(skin);
        const platform::Bitmap panel = platform::LoadBitmap(*skin, res::skin::Panel);
        ASSERT_FALSE(panel.empty());
        for (const res::SkinControlEntry& control : res::SkinControls()) {
            SCOPED_TRACE(control.name);
            const platform::Bitmap strip = platform::LoadBitmap(*skin, control.bitmap);
            ASSERT_FALSE(strip.empty());
            int width = strip.width, height = strip.height;
            // The kind is tested before the direction, so gauges and animations are cut by their
            // own rules and their frame count and direction are not read here.
            if (control.kind == SkinControlKind::Gauge) {
                // Two images, empty above full.
                EXPECT_EQ(height % 2, 0);
                height /= 2;
            } else if (control.kind == SkinControlKind::Animation) {
                // A strip of logo frames, or a still no higher than the limit.
                if (height > res::skin::kLogoStillLimit) {
                    EXPECT_EQ(height % res::skin::kLogoFrameHeight, 0);
                    height = res::skin::kLogoFrameHeight;
                }
            } else if (control.direction == res::StripDirection::Horizontal) {
                EXPECT_EQ(width % control.frames, 0);
                width /= control.frames;
            } else {
                EXPECT_EQ(height % control.frames, 0);
                height /= control.frames;
            }
            // A left id of zero means the control has no position strings, so only its frames are
            // checked.
            if (!control.left) continue;
            // A missing or malformed number becomes -1 and fails the checks for zero or more.
            const int left = Number(*skin, control.left).value_or(-1);
            const int top = Number(*skin, control.top).value_or(-1);
            EXPECT_GE(left, 0);
            EXPECT_GE(top, 0);
            // The sum is one past the last pixel, so equality is allowed: left 100 and width 20
            // just fit a panel 120 wide.
            EXPECT_LE(left + width, panel.width);
            EXPECT_LE(top + height, panel.height);
            EXPECT_LT(panel.height, 300) << "the Video CD controls wait at top 300, below the panel";
        }
    }
}

// One image can only be cut one way, so every two controls that name the same bitmap must describe
// it alike. A control also meets itself here, which passes trivially.
TEST(Skins, SharedStripsAgreeOnFramesAndDirection) {
    const auto controls = res::SkinControls();
    for (const res::SkinControlEntry& a : controls) {
        for (const res::SkinControlEntry& b : controls) {
            if (a.bitmap != b.bitmap) continue;
            EXPECT_EQ(a.frames, b.frames) << a.name << " and " << b.name;
            EXPECT_EQ(a.direction, b.direction) << a.name << " and " << b.name;
        }
    }
}

TEST(Skins, PositionStringsAreSharedOnlyByControlsInOnePlace) {
    // Only a Video CD key lying over a DVD key shares that key's strings.
    const auto controls = res::SkinControls();
    for (const res::SkinControlEntry& a : controls) {
        for (const res::SkinControlEntry& b : controls) {
            if (&a == &b || !a.left) continue;
            // The ids are also compared crosswise, to catch a slip between left and top. With a at
            // 10 and 11 and b at 11 and 12, a.top equals b.left, so the pair is kept and fails
            // below because 10 is not 11.
            if (a.left != b.left && a.top != b.top && a.left != b.top && a.top != b.left) continue;
            EXPECT_EQ(a.left, b.left) << a.name << " and " << b.name;
            EXPECT_EQ(a.top, b.top) << a.name << " and " << b.name;
            EXPECT_NE(a.layout, b.layout) << a.name << " and " << b.name;
        }
    }
}

}  // namespace
