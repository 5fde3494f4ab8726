#include "DisplayLock.h"

#include <utility>

#include "ModuleState.h"

namespace orvex::pictor {

namespace {
// The outermost DisplayLock this thread holds (a plain pointer: nothing for
// the thread's exit to destroy, so the library can be unloaded).
thread_local DisplayLock* t_outermost = nullptr;
}  // namespace

DisplayLock::DisplayLock() {
    Vm().displayLock.lock();
    m_outer = t_outermost;
    if (!m_outer) t_outermost = this;
}

DisplayLock::~DisplayLock() {
    Vm().displayLock.unlock();
    if (m_outer) return;
    t_outermost = nullptr;
    // No lock is held now; a sink that makes this thread draw again delivers
    // its own flips at once.
    for (std::size_t i = 0; i < m_count; ++i) m_flips[i].deliver();
    for (platform::OverlayDelivery& d : m_overflow) d.deliver();
    const auto kept = static_cast<std::int32_t>(m_count + m_overflow.size());
    if (kept > 0 && Vm().flipsInFlight.fetch_sub(kept) == kept) SignalStateChange();
}

std::size_t DisplayLock::KeptCount() const { return m_count + m_overflow.size(); }

void DisplayLock::Keep(platform::OverlayDelivery delivery) {
    Vm().flipsInFlight.fetch_add(1);
    if (m_count < m_flips.size()) {
        m_flips[m_count++] = std::move(delivery);
    } else {
        m_overflow.push_back(std::move(delivery));
    }
}

std::int32_t FlipsKeptHere() { return static_cast<std::int32_t>(t_outermost ? t_outermost->KeptCount() : 0); }

bool FlipsInFlightBeyond(std::int32_t keptHere) { return Vm().flipsInFlight.load() > keptHere; }

void DeliverFlip(platform::OverlayDelivery delivery) {
    if (t_outermost) {
        t_outermost->Keep(std::move(delivery));
        return;
    }
    delivery.deliver();
}

}  // namespace orvex::pictor
