/*
 * Polls a callback once a second and turns its answer into a signal with a one-bit drive mask;
 * SetSource starts and stops the timer.
 */
#include "DeviceEvents.h"

#include <cctype>

namespace app {

std::uint32_t UnitMaskOf(char letter) {
    const int upper = std::toupper(static_cast<unsigned char>(letter));
    if (upper < 'A' || upper > 'Z') return 0;
    // 'c' becomes 'C', 67 - 65 = 2, so the mask is 1 << 2 = 4.
    return 1u << (upper - 'A');
}

bool MaskHoldsLetter(std::uint32_t mask, char letter) {
    const std::uint32_t bit = UnitMaskOf(letter);
    return bit != 0 && (mask & bit) != 0;
}

DeviceEvents::DeviceEvents(QObject* parent) : QObject(parent) {
    m_timer.setInterval(kPollMs);
    connect(&m_timer, &QTimer::timeout, this, &DeviceEvents::PollOnce);
}

void DeviceEvents::SetSource(Source source) {
    m_source = std::move(source);
    if (m_source)
        m_timer.start();
    else
        m_timer.stop();
}

void DeviceEvents::PollOnce() {
    if (!m_source) return;
    const Poll poll = m_source();
    const std::uint32_t mask = UnitMaskOf(poll.letter);
    // A letter of 0, the default, gives mask 0, so such a poll raises nothing even if it carries
    // an event.
    if (mask == 0) return;
    if (poll.event == MediaEvent::NewMedia) emit DeviceChange(kDeviceArrival, mask);
    if (poll.event == MediaEvent::MediaRemoval) emit DeviceChange(kDeviceRemoveComplete, mask);
}

}  // namespace app
