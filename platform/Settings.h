#pragma once
#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>

// The process's settings: the drive table, the sound device, debug output,
// the decoders' processor levels. One object per process, filled from the
// environment on first use and changed afterwards only through set(): tools
// and tests set values here in place of the environment, and a program fills
// it from its own configuration with load(). Safe from any thread; readers
// see either the old or the new value of a concurrent set().
namespace platform {

enum class Setting {
    Drives,          // ORVEX_DRIVES
    OpticalDevices,  // ORVEX_OPTICAL_DEVICES
    WaveDevice,      // ORVEX_WAVE_DEVICE
    Debug,           // ORVEX_DEBUG
    CpuLevel,        // ORVEX_CPU_LEVEL
    DataHome,        // XDG_DATA_HOME
    Home,            // HOME
};
inline constexpr std::size_t kSettingCount = 7;

struct SettingInfo {
    Setting key;
    std::string_view name;      // the environment variable
    std::string_view meaning;
    std::string_view fallback;  // the value when unset or not accepted
    std::span<const std::string_view> accepted;  // empty: any value
};

// Every setting, in the order of the enum.
std::span<const SettingInfo> setting_table();
const SettingInfo& setting_info(Setting key);
std::optional<Setting> setting_named(std::string_view name);

class Settings {
public:
    // Answers a setting's name with its value, or nullopt when it has none.
    using Lookup = std::function<std::optional<std::string>(std::string_view name)>;

    // Every setting that `lookup` answers; settings() uses the environment.
    explicit Settings(const Lookup& lookup);
    Settings(const Settings&) = delete;
    Settings& operator=(const Settings&) = delete;

    // The value; the default when the setting is unset or holds a value it
    // does not accept.
    std::string get(Setting key) const;
    // Whether the setting holds anything but "" or "0".
    bool enabled(Setting key) const;
    // The value as it was given, unchecked; nullopt when unset.
    std::optional<std::string> stored(Setting key) const;

    void set(Setting key, std::string value);
    // Back to unset, so get() answers the default.
    void reset(Setting key);
    void assign(Setting key, std::optional<std::string> value);
    // Sets every setting that `lookup` answers and leaves the others as they
    // are (a program's configuration over the environment's values).
    void load(const Lookup& lookup);

    // Counts the changes; a reader on a hot path keeps a value it derived
    // for as long as this stays the same.
    std::uint64_t revision() const { return m_revision.load(std::memory_order_acquire); }

private:
    mutable std::shared_mutex m_mutex;
    std::array<std::optional<std::string>, kSettingCount> m_values;  // guarded by m_mutex
    std::atomic<std::uint64_t> m_revision{0};
};

// The process's settings, read from the environment on the first call.
Settings& settings();

// Gives a setting a value (nullopt: unset) for one scope and puts the
// previous one back after.
class ScopedSetting {
public:
    ScopedSetting(Setting key, std::optional<std::string> value);
    ~ScopedSetting();
    ScopedSetting(const ScopedSetting&) = delete;
    ScopedSetting& operator=(const ScopedSetting&) = delete;

private:
    Setting m_key;
    std::optional<std::string> m_previous;
};

}  // namespace platform
