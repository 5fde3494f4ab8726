/*
 * Decides when a play has ended from button presses, navigator polls and ends of stream. Serials
 * order them: a press rules out ends up to its count, and polls bound which later end closes the
 * first title. The first reason recorded stays.
 */
#include "PlayEnd.h"

namespace dvdplay {

const char* end_reason_text(EndReason reason) {
    switch (reason) {
    case EndReason::None: return "not ended";
    case EndReason::PlayedOut: return "played out";
    case EndReason::NavigatorExited: return "the navigator exited";
    case EndReason::Until: return "the caller's condition held";
    case EndReason::SoundSeconds: return "the sound asked for was played";
    case EndReason::WallLimit: return "the wall-time limit passed before the play ended";
    case EndReason::StartFailed: return "the start failed";
    case EndReason::EngineError: return "an engine reported an error";
    }
    return "unknown";
}

void PlayEnd::pressed(std::uint64_t serial) {
    m_press_serial = serial;
    m_title = 0;
    m_title_followed = false;
}

void PlayEnd::polled(std::uint64_t serial, std::int32_t domain, std::uint32_t title, bool exited) {
    if (exited || domain == kDomainEnded) {
        end(EndReason::NavigatorExited);
        return;
    }
    // Title 0 in the title domain is the moment between a jump and the new
    // title's registers: neither the old title nor a new one.
    if (domain != kDomainTitle || title == 0 || m_title_followed) return;
    if (m_title == 0) m_title = title;
    if (title == m_title) {
        m_title_seen_serial = serial;
    } else {
        // Title 1 last seen at count 3, then title 2 found: m_followed_after is 3, so a 2024 with
        // serial 4, handled after this poll, ends the play though posted in the title domain.
        m_title_followed = true;
        m_followed_after = m_title_seen_serial;
    }
}

void PlayEnd::end_of_stream(const EndOfStream& event) {
    if (m_buttons_left || event.serial <= m_press_serial) return;
    if (event.domain != kDomainTitle || (m_title_followed && event.serial > m_followed_after))
        end(EndReason::PlayedOut);
}

}  // namespace dvdplay
