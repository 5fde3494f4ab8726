#pragma once
// The media-graph player loaded by name, as the DVD component binds it,
// with a message queue standing in for the owner window. Waits are on the
// queue: each platform::kMessageGraphEvent is answered with HandleGraphEvent, and a
// wait ends when its condition holds after an answer (or fails after a
// generous time limit).
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "IGraphPlayer.h"
#include "Library.h"
#include "Message.h"
#include "Settings.h"

namespace graphrun_test {

std::filesystem::path fixtures();

class PlayerHarness {
public:
    PlayerHarness();
    ~PlayerHarness();
    bool loaded() const { return m_player != nullptr; }
    IGraphPlayer* operator->() { return m_player; }
    IGraphPlayer* player() { return m_player; }
    platform::MessageQueue& owner() { return m_owner; }

    // Answers graph messages until `done` holds; every event code seen is
    // added to events(). `before` (optional) runs on each message just
    // before HandleGraphEvent. False on time-out.
    bool wait(const std::function<bool()>& done, const std::function<void()>& before = {},
              std::uint32_t limitMs = 60000);
    // Waits until an event with this code has been answered.
    bool wait_event(std::int32_t code, std::uint32_t limitMs = 60000);
    const std::vector<std::int32_t>& events() const { return m_events; }

private:
    std::unique_ptr<platform::Library> m_library;
    IGraphPlayer* m_player = nullptr;
    platform::MessageQueue m_owner;
    platform::ScopedSetting m_silent{platform::Setting::WaveDevice, "null"};
    std::vector<std::int32_t> m_events;
};

}  // namespace graphrun_test
