// The settings object: values under a reader/writer lock; no lock is held
// while a lookup runs.
#include "Settings.h"

#include <algorithm>
#include <mutex>
#include <utility>

namespace platform {
namespace {

std::size_t slot(Setting key) { return static_cast<std::size_t>(key); }

bool accepts(const SettingInfo& info, std::string_view value) {
    return info.accepted.empty() || std::find(info.accepted.begin(), info.accepted.end(), value) != info.accepted.end();
}

}  // namespace

// Answers are stored unchecked; get judges them when they are read.
Settings::Settings(const Lookup& lookup) {
    for (const SettingInfo& info : setting_table()) m_values[slot(info.key)] = lookup(info.name);
}

// Returns a copy of the raw value, with no fallback or check applied; nullopt means unset.
std::optional<std::string> Settings::stored(Setting key) const {
    std::shared_lock lock(m_mutex);
    return m_values[slot(key)];
}

std::string Settings::get(Setting key) const {
    const SettingInfo& info = setting_info(key);
    std::optional<std::string> value = stored(key);
    // A refused value stays stored: with "9" as the CPU level, get returns the fallback while
    // stored still returns "9".
    if (!value || !accepts(info, *value)) return std::string(info.fallback);
    return std::move(*value);
}

bool Settings::enabled(Setting key) const {
    const std::string value = get(key);
    // Only the exact text "0" or an empty value is off; "00" and "false" count as on.
    return !value.empty() && value != "0";
}

void Settings::assign(Setting key, std::optional<std::string> value) {
    std::unique_lock lock(m_mutex);
    m_values[slot(key)] = std::move(value);
    // Raised after the value is in place and before the lock is released, so each assignment
    // counts, even one that repeats the old value.
    m_revision.fetch_add(1, std::memory_order_release);
}

void Settings::set(Setting key, std::string value) { assign(key, std::move(value)); }

void Settings::reset(Setting key) { assign(key, std::nullopt); }

void Settings::load(const Lookup& lookup) {
    // Collecting the answers first lets a lookup read these settings without deadlock, and readers
    // then see the whole load at once.
    std::array<std::optional<std::string>, kSettingCount> answers;
    for (const SettingInfo& info : setting_table()) answers[slot(info.key)] = lookup(info.name);
    std::unique_lock lock(m_mutex);
    for (std::size_t i = 0; i < kSettingCount; ++i)
        if (answers[i]) m_values[i] = std::move(answers[i]);
    // One step for the whole load; settings without an answer keep their values.
    m_revision.fetch_add(1, std::memory_order_release);
}

// Saves the raw value rather than the result of get, so an unset setting becomes unset again.
// Nested scopes on one key must end in reverse order, or an outer value is restored too early.
ScopedSetting::ScopedSetting(Setting key, std::optional<std::string> value)
    : m_key(key), m_previous(settings().stored(key)) {
    settings().assign(key, std::move(value));
}

ScopedSetting::~ScopedSetting() { settings().assign(m_key, std::move(m_previous)); }

}  // namespace platform
