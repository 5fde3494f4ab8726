// The table of settings (name, meaning and default of each) and the
// process's settings object, filled from the environment.
#include <algorithm>
#include <cstdlib>

#include "Settings.h"

namespace platform {
namespace {

// Settings::get answers with the fallback for a value outside this list, so "7" reads as the empty
// default.
constexpr std::string_view kCpuLevels[] = {"0", "1", "2", "3"};

// Each row ends with the fallback and the accepted values; an empty list accepts any text. The
// rows must follow the enum, because setting_info uses the key as an index.
constexpr SettingInfo kTable[] = {
    {Setting::Drives, "ORVEX_DRIVES",
     "Drive letters bound to disc images (.iso, .cue) or folders: \"V=/path/disc.iso;W=/path/folder\"", "", {}},
    {Setting::OpticalDevices, "ORVEX_OPTICAL_DEVICES",
     "Pattern of the optical drives' device nodes, lettered from D:; empty: no optical drives", "/dev/sr*", {}},
    {Setting::WaveDevice, "ORVEX_WAVE_DEVICE",
     "Sound device when none is named: default (ALSA, or null without a card), alsa:<pcm>, null, capture, "
     "record:<path> (plays like null, writes <path>-N.wav)", "default",
     {}},
    {Setting::Debug, "ORVEX_DEBUG", "Anything but empty or 0 writes the engines' debug lines to standard error", "", {}},
    {Setting::CpuLevel, "ORVEX_CPU_LEVEL",
     "Caps the processor level of every decoder's kernels (Pictor, Chorus, Layerdec): 0 portable, 1 SSE2, 2 AVX2, "
     "3 AVX-512; otherwise the processor's",
     "", kCpuLevels},
    {Setting::DataHome, "XDG_DATA_HOME", "Folder that holds the user data folder orvex/; empty: $HOME/.local/share", "",
     {}},
    {Setting::Home, "HOME", "The user's home folder, for the user data when XDG_DATA_HOME is empty; empty: /tmp", "",
     {}},
};
// A setting added to the enum's count without a row here stops the build.
static_assert(std::size(kTable) == kSettingCount);

// Evaluated at compile time by the assertion below, so two swapped rows fail the build instead of
// giving one setting the other's name and default.
constexpr bool in_enum_order() {
    for (std::size_t i = 0; i < std::size(kTable); ++i)
        if (static_cast<std::size_t>(kTable[i].key) != i) return false;
    return true;
}
static_assert(in_enum_order(), "the table lists the settings in the order of the enum");

}  // namespace

std::span<const SettingInfo> setting_table() { return kTable; }

// Indexes without a search or a bounds check, relying on the two assertions above; the key must be
// a real enumerator.
const SettingInfo& setting_info(Setting key) { return kTable[static_cast<std::size_t>(key)]; }

// The match is exact and case-sensitive; an unknown name gives nullopt.
std::optional<Setting> setting_named(std::string_view name) {
    const auto* found = std::find_if(std::begin(kTable), std::end(kTable), [&](const SettingInfo& s) { return s.name == name; });
    if (found == std::end(kTable)) return std::nullopt;
    return found->key;
}

Settings& settings() {
    // Read once: the environment is not looked at again.
    static Settings process_settings([](std::string_view name) -> std::optional<std::string> {
        // getenv needs a terminated string, which a string_view does not promise, hence the copy.
        const char* value = std::getenv(std::string(name).c_str());
        // An unset variable takes the default, but one set to nothing is kept as an empty string:
        // an empty ORVEX_OPTICAL_DEVICES replaces "/dev/sr*" and so means no drives.
        if (value == nullptr) return std::nullopt;
        return std::string(value);
    });
    return process_settings;
}

}  // namespace platform
