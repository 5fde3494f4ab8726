/*
 * Loads the file player from its library, hands it a message queue as its window and keeps the
 * luma of each visible overlay frame. The frame sink and the picture readers share the list under
 * one lock. Posted messages are handled only while run_until is pumping, so the end flag, the
 * errors and the window placement stand still between calls. A failed start leaves the player
 * null, so ready() has to hold before player() is used.
 */
#include "ChainHarness.h"

#include "Overlay.h"
#include "Reference.h"
#include "Settings.h"

namespace filereel_test {

FileChain::FileChain() {
    platform::settings().set(platform::Setting::WaveDevice, "null");
    platform::SetOverlayFrameSink([this](const platform::OverlayFrame& f) {
        if (!f.visible) return;
        // Converted before the lock is taken, so readers wait only for the push.
        ShownPicture p{e2e::luma_of_yuyv(f.bytes, f.pitch, f.width, f.height), f.width, f.height};
        std::scoped_lock guard(m_lock);
        m_shown.push_back(std::move(p));
    });
    m_library = platform::Library::load(platform::program_folder() + "/FILEREEL.DLL");
    if (!m_library) m_library = platform::Library::load("FILEREEL.DLL");
    if (!m_library) {
        m_why = "the file player library is not built";
        return;
    }
    auto create = m_library->function<DvdFPCreateFn>("DvdFP_Create");
    m_destroy = m_library->function<DvdFPDestroyFn>("DvdFP_Destroy");
    if (!create || !m_destroy || create(&m_player) != 0 || !m_player) {
        m_why = "the file player did not start (is the chain built?)";
        m_player = nullptr;
        return;
    }
    m_player->Control(filereel::kControlWindow, static_cast<platform::MessageTarget*>(&m_window));
}

FileChain::~FileChain() {
    // The sink holds `this`, so it goes first. The player is destroyed here, while the queue it
    // was given and the library holding its destroy function still exist as members.
    platform::SetOverlayFrameSink({});
    if (m_player) {
        m_player->Stop();
        m_destroy(m_player);
    }
}

bool FileChain::ready(std::string* why) const {
    if (why) *why = m_why;
    return m_player != nullptr;
}

std::size_t FileChain::shown() const {
    std::scoped_lock guard(m_lock);
    return m_shown.size();
}

std::vector<ShownPicture> FileChain::pictures_from(std::size_t first) const {
    std::scoped_lock guard(m_lock);
    if (first >= m_shown.size()) return {};
    return {m_shown.begin() + static_cast<std::ptrdiff_t>(first), m_shown.end()};
}

void FileChain::take(const platform::Message& m) {
    if (m.id == platform::kMessageEndOfStream) {
        m_end_of_stream = true;
    } else if (m.id == platform::kMessageEngineError) {
        m_errors.push_back(m_player->GetLastError());
    } else if (m.id == platform::kMessageFrameBuffersReady) {
        // The width is in the high 16 bits, the height in the low: 0x02D00240 is 720 by 576. A
        // zero size keeps the earlier rectangle.
        const auto size = static_cast<std::uint32_t>(m.lparam);
        const std::int32_t width = static_cast<std::int32_t>(size >> 16), height = static_cast<std::int32_t>(size & 0xFFFF);
        if (width > 0 && height > 0) m_zoom.Source = m_zoom.Dest = orvex::Rect{0, 0, width, height};
        if (m_zoom.Dest.width() > 0) m_player->Control(filereel::kControlWindowRect, &m_zoom);
    }
}

bool FileChain::run_until(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    for (;;) {
        while (auto m = m_window.try_take()) take(*m);
        // Tested after the queue is drained and before the deadline, so `done` sees what the
        // messages changed and is asked once even with a zero limit.
        if (done()) return true;
        const auto now = std::chrono::steady_clock::now();
        if (now >= deadline) return false;
        // The wait ends at the next message; pictures come without one, so
        // it looks again after a short while.
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - now);
        if (auto m = m_window.take(static_cast<std::uint32_t>(std::min<std::int64_t>(left.count(), 20)))) take(*m);
    }
}

}  // namespace filereel_test
