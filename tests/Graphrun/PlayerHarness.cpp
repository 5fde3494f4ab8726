// The loaded player and its owner window.
#include "PlayerHarness.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>

#include "Graphrun.h"

namespace graphrun_test {

std::filesystem::path fixtures() {
    const char* folder = std::getenv("ORVEX_FIXTURES");
    // Without ORVEX_FIXTURES the path is relative, so it resolves against the working directory of
    // the test process.
    return folder ? folder : "fixtures";
}

PlayerHarness::PlayerHarness() {
    m_library = platform::Library::load("graphrun.dll");
    if (!m_library) return;
    auto create = m_library->function<GraphDllClassCreateFn>("DllClass_Create");
    // Unless create returns 1 the player stays null, which is what loaded() reports and the
    // destructor tests.
    if (!create || create(&m_player) != 1) m_player = nullptr;
    if (m_player) m_player->SetWindows(&m_owner, 0);
}

PlayerHarness::~PlayerHarness() {
    if (m_player) {
        // Members are destroyed after this body, so m_library still holds the code that destroy
        // runs.
        auto destroy = m_library->function<GraphDllClassDestroyFn>("DllClass_Destroy");
        destroy(m_player);
    }
}

bool PlayerHarness::wait(const std::function<bool()>& done, const std::function<void()>& before,
                         std::uint32_t limitMs) {
    using Clock = std::chrono::steady_clock;
    // The deadline is fixed once, so a steady stream of messages cannot prolong the wait.
    const auto deadline = Clock::now() + std::chrono::milliseconds(limitMs);
    // The condition is tested before a message is taken, so one that already holds returns true at
    // once and leaves the queue untouched.
    while (!done()) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        auto message = m_owner.take(static_cast<std::uint32_t>(left));
        if (!message) return false;
        if (message->id != platform::kMessageGraphEvent) continue;
        if (before) before();
        std::int32_t event = -1;
        m_player->HandleGraphEvent(message->lparam, message->wparam, &event);
        if (event != kGraphEventNone) m_events.push_back(event);
    }
    return true;
}

bool PlayerHarness::wait_event(std::int32_t code, std::uint32_t limitMs) {
    // Only events recorded from here on count; the same code left by an earlier wait does not end
    // this one.
    const std::size_t from = m_events.size();
    return wait([&] { return std::find(m_events.begin() + static_cast<std::ptrdiff_t>(from), m_events.end(), code) != m_events.end(); },
                {}, limitMs);
}

}  // namespace graphrun_test
