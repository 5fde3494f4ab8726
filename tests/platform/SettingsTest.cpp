// The settings object: read from the environment once, changed by set(),
// safe against concurrent setters, malformed values answered by the default.
// CTest runs this program with the environment of tests/platform/CMakeLists.txt.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "Debug.h"
#include "Drives.h"
#include "Settings.h"

namespace platform {
namespace {

// Drives the settings through the shared instance, settings(), and through a local object fed by a
// lookup function, then checks what their readers derive: the drive letters and the debug switch.
// stored() is compared with the raw optional value, get() with the value after defaults have been
// applied. Tests that change the shared instance hold a ScopedSetting for it, and the end of its
// scope puts the earlier value back, so one test does not disturb the next. The environment test
// needs a process started with ORVEX_DRIVES equal to this constant and skips itself otherwise.
constexpr const char* kStartDrives = "Q=/nonexistent/q.iso";

// Letters of the drive table.
std::string letters() {
    // Letters are joined in the order the table lists them, so a comparison covers order as well
    // as content; an empty table gives an empty string.
    std::string out;
    for (const DriveInfo& d : list_drives()) out += d.letter;
    return out;
}

// The map is moved into the closure, so the returned lookup owns its data and may outlive the
// argument. A missing name gives nullopt, while a name mapped to an empty string gives a present
// but empty value.
Settings::Lookup answers(std::map<std::string, std::string> values) {
    return [values = std::move(values)](std::string_view name) -> std::optional<std::string> {
        // The map compares std::string keys, so the string_view has to be copied into a string for
        // find().
        auto it = values.find(std::string(name));
        if (it == values.end()) return std::nullopt;
        return it->second;
    };
}

TEST(Settings, ReadFromTheEnvironmentOnce) {
    const char* drives = std::getenv("ORVEX_DRIVES");
    // Null is tested first because a std::string must not be built from a null pointer.
    if (drives == nullptr || std::string(drives) != kStartDrives) GTEST_SKIP() << "run through ctest, which sets the environment";
    EXPECT_EQ(settings().stored(Setting::Drives), kStartDrives);
    EXPECT_EQ(settings().stored(Setting::OpticalDevices), "") << "set but empty is not unset";
    EXPECT_EQ(settings().get(Setting::OpticalDevices), "");
    EXPECT_EQ(settings().stored(Setting::WaveDevice), std::nullopt);
    EXPECT_EQ(settings().get(Setting::WaveDevice), "default");
    EXPECT_EQ(settings().stored(Setting::CpuLevel), "9");
    EXPECT_EQ(settings().get(Setting::CpuLevel), "") << "a level that does not exist: the processor decides";
    EXPECT_EQ(letters(), "Q") << "the drive table reads the settings, no optical drives";

    // A later change of the environment is not seen.
    ASSERT_EQ(::setenv("ORVEX_DRIVES", "R=/nonexistent/r.iso", 1), 0);
    ASSERT_EQ(::setenv("ORVEX_WAVE_DEVICE", "capture", 1), 0);
    // Drives had a value at the start and WaveDevice had none, so this covers both a changed and a
    // newly added variable.
    EXPECT_EQ(settings().get(Setting::Drives), kStartDrives);
    EXPECT_EQ(settings().get(Setting::WaveDevice), "default");
    EXPECT_EQ(letters(), "Q");
    ::setenv("ORVEX_DRIVES", kStartDrives, 1);
    ::unsetenv("ORVEX_WAVE_DEVICE");
}

TEST(Settings, TableNamesEveryKeyOnce) {
    std::set<std::string_view> names;
    for (std::size_t i = 0; i < kSettingCount; ++i) {
        // The cast relies on the enumerators running from 0 to kSettingCount - 1; the check of
        // info.key then proves that each index finds its own row.
        const auto key = static_cast<Setting>(i);
        const SettingInfo& info = setting_info(key);
        EXPECT_EQ(info.key, key);
        EXPECT_FALSE(info.meaning.empty()) << info.name;
        // insert() reports false in second when the name is already in the set, which is how a
        // duplicate shows.
        EXPECT_TRUE(names.insert(info.name).second) << info.name << " twice";
        EXPECT_EQ(setting_named(info.name), key) << info.name;
    }
    EXPECT_EQ(setting_table().size(), kSettingCount);
    EXPECT_EQ(setting_named("ORVEX_NO_SUCH_SETTING"), std::nullopt);
    EXPECT_EQ(setting_named("orvex_drives"), std::nullopt) << "names are exact";
}

TEST(Settings, MalformedOrMissingValuesGiveTheDefault) {
    struct Case {
        Setting key;
        std::optional<std::string> value;
        std::string want;
    };
    // Of the levels listed, 0, 2 and 3 pass through and the rest give an empty string. The string
    // built with length 2 keeps its embedded NUL, so a reader that stopped at the NUL would
    // wrongly take it for level 1.
    const Case cases[] = {
        {Setting::Drives, std::nullopt, ""},
        {Setting::Drives, "V=/a;junk;=;", "V=/a;junk;=;"},  // free text: the drive table skips bad items
        {Setting::OpticalDevices, std::nullopt, "/dev/sr*"},
        {Setting::OpticalDevices, "", ""},
        {Setting::WaveDevice, std::nullopt, "default"},
        {Setting::WaveDevice, "alsa:hw:1", "alsa:hw:1"},
        {Setting::CpuLevel, "0", "0"},
        {Setting::CpuLevel, "2", "2"},
        {Setting::CpuLevel, "3", "3"},
        {Setting::CpuLevel, "4", ""},
        {Setting::CpuLevel, "1x", ""},
        {Setting::CpuLevel, "-1", ""},
        {Setting::CpuLevel, std::string("1\0", 2), ""},
        {Setting::CpuLevel, "portable", ""},
        {Setting::CpuLevel, "\xff\xfe", ""},
        {Setting::CpuLevel, std::string(100000, '1'), ""},
    };
    // The empty lookup answers nothing, so this object starts with no value taken from the
    // environment; the cases are then assigned to it in turn.
    Settings local(answers({}));
    for (const Case& c : cases) {
        // assign() takes the optional itself, so nullopt makes the setting unset again after an
        // earlier case gave it a value.
        local.assign(c.key, c.value);
        EXPECT_EQ(local.get(c.key), c.want) << setting_info(c.key).name << "=" << c.value.value_or("(unset)");
        EXPECT_EQ(local.stored(c.key), c.value) << "the value itself is kept";
    }

    // A switch is off when unset, empty or exactly "0". The text is not read as a number or a
    // word, so "00" and "no" both turn it on.
    const std::pair<std::optional<std::string>, bool> switches[] = {
        {std::nullopt, false}, {"", false}, {"0", false}, {"1", true}, {"00", true}, {"no", true}};
    for (const auto& [value, on] : switches) {
        local.assign(Setting::Debug, value);
        EXPECT_EQ(local.enabled(Setting::Debug), on) << value.value_or("(unset)");
    }
}

TEST(Settings, SetValuesReachTheReaders) {
    const std::optional<std::string> drives_before = settings().stored(Setting::Drives);
    {
        // With no optical devices configured, the drives of the machine running the test cannot
        // add letters to the table.
        ScopedSetting optical(Setting::OpticalDevices, "");
        // The lower-case v comes out as V in the letters below.
        ScopedSetting drives(Setting::Drives, "v=/nonexistent/v.iso;W=/nonexistent/w");
        EXPECT_EQ(letters(), "VW");
        settings().set(Setting::Drives, "X=/nonexistent/x.cue");
        EXPECT_EQ(letters(), "X");
        // The items fail in different ways: no equals sign, nothing at all, neither letter nor
        // path, a digit as the letter, and a letter without a path.
        settings().set(Setting::Drives, "junk;;=;1=/a;X");
        EXPECT_EQ(letters(), "") << "no item of a malformed table is a drive";
        settings().reset(Setting::Drives);
        EXPECT_EQ(letters(), "");
    }
    EXPECT_EQ(settings().stored(Setting::Drives), drives_before) << "the scope puts the old value back";

    // The debug switch keeps a derived value; every change still shows.
    const ScopedSetting debug(Setting::Debug, "1");
    EXPECT_TRUE(debug_output_enabled());
    settings().set(Setting::Debug, "0");
    EXPECT_FALSE(debug_output_enabled());
    // The call must write through to the setting, so that the switch and the stored value cannot
    // disagree.
    enable_debug_output(true);
    EXPECT_TRUE(settings().enabled(Setting::Debug));
    EXPECT_TRUE(debug_output_enabled());
    settings().reset(Setting::Debug);
    EXPECT_FALSE(debug_output_enabled());
}

TEST(Settings, LoadSetsWhatTheConfigurationAnswers) {
    const ScopedSetting drives(Setting::Drives, "Q=/nonexistent/q.iso");
    const ScopedSetting device(Setting::WaveDevice, "null");
    // The level starts unset, so the "1" read at the end can only come from load().
    const ScopedSetting group(Setting::CpuLevel, std::nullopt);
    // Taken after the three scopes have made their own changes, so the rise checked below belongs
    // to load().
    const std::uint64_t before = settings().revision();
    // The lookup reads the settings itself: no lock is held while it runs.
    settings().load([](std::string_view name) -> std::optional<std::string> {
        if (name == "ORVEX_WAVE_DEVICE") return "capture";
        // The level becomes "1" only if WaveDevice still reads "null" at this moment, although the
        // same load replaces it with "capture".
        if (name == "ORVEX_CPU_LEVEL") return settings().get(Setting::WaveDevice) == "null" ? "1" : "0";
        return std::nullopt;
    });
    EXPECT_GT(settings().revision(), before);
    EXPECT_EQ(settings().get(Setting::WaveDevice), "capture");
    EXPECT_EQ(settings().get(Setting::CpuLevel), "1");
    EXPECT_EQ(settings().get(Setting::Drives), "Q=/nonexistent/q.iso") << "an unanswered setting keeps its value";
}

TEST(Settings, ConcurrentSettersAndReaders) {
    const ScopedSetting optical(Setting::OpticalDevices, "");
    const ScopedSetting drives(Setting::Drives, std::nullopt);
    const ScopedSetting debug(Setting::Debug, "0");
    // These are the complete values the writers can leave behind, with the empty string standing
    // for a reset; a mixture of two values would match none of them.
    const std::set<std::string> tables = {"", "A=/nonexistent/a", "B=/nonexistent/b;C=/nonexistent/c"};
    const std::set<std::string> drive_letters = {"", "A", "BC"};
    constexpr int kRounds = 2000;

    std::atomic<int> bad{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w) {
        threads.emplace_back([&, w] {
            for (int i = 0; i < kRounds; ++i) {
                // Adding w shifts the second writer by one step: at i = 0 the first writes the A
                // table while the second writes the B and C table.
                switch ((i + w) % 4) {
                case 0: settings().set(Setting::Drives, "A=/nonexistent/a"); break;
                case 1: settings().set(Setting::Drives, "B=/nonexistent/b;C=/nonexistent/c"); break;
                case 2: settings().reset(Setting::Drives); break;
                // The first writer gets here at i = 3, 7, 11 and so on, which gives on, off, on.
                // The second gets here at i = 2, 6, 10, where i % 8 is never 3, so it always
                // switches off.
                default: enable_debug_output(i % 8 == 3); break;
                }
            }
        });
    }
    for (int r = 0; r < 3; ++r) {
        threads.emplace_back([&, r] {
            for (int i = 0; i < kRounds; ++i) {
                if (!tables.contains(settings().get(Setting::Drives))) ++bad;
                if (r == 0 && !drive_letters.contains(letters())) ++bad;
                // Either answer is right while the writers run, so the result is dropped; the call
                // puts a concurrent read on the switch.
                debug_output_enabled();
            }
        });
    }
    for (std::thread& t : threads) t.join();
    EXPECT_EQ(bad.load(), 0) << "a reader saw a value no setter wrote";

    // Once the setters are done, every thread reads the last value.
    settings().set(Setting::Drives, "A=/nonexistent/a");
    settings().set(Setting::Debug, "1");
    std::string seen;
    bool debug_seen = false;
    // The strings and flags written here need no atomics, because join() completes before they are
    // read.
    std::thread([&] {
        seen = letters();
        debug_seen = debug_output_enabled();
    }).join();
    EXPECT_EQ(seen, "A");
    EXPECT_TRUE(debug_seen);
    enable_debug_output(false);
}

}  // namespace
}  // namespace platform
