#pragma once
#include <cstdint>
// The display lock as the module takes it. Flips made while a thread holds
// it do not call the frame sink there: they wait with the thread's outermost
// DisplayLock and reach the sink when it is released, so no module lock is
// ever held across the sink.
#include <array>
#include <cstddef>
#include <vector>

#include "Overlay.h"

namespace orvex::pictor {

class DisplayLock {
public:
    DisplayLock();
    ~DisplayLock();
    DisplayLock(const DisplayLock&) = delete;
    DisplayLock& operator=(const DisplayLock&) = delete;

private:
    friend void DeliverFlip(platform::OverlayDelivery delivery);
    friend std::int32_t FlipsKeptHere();
    void Keep(platform::OverlayDelivery delivery);
    std::size_t KeptCount() const;

    // Flips held back by the outermost lock: a few in place (a frame, the
    // buffers of a cleared overlay), more in the overflow.
    std::array<platform::OverlayDelivery, 4> m_flips;
    std::size_t m_count = 0;
    std::vector<platform::OverlayDelivery> m_overflow;
    DisplayLock* m_outer = nullptr;  // the thread's lock this one nests in
};

// Hands a flip to the sink now, or once the calling thread's outermost
// DisplayLock is released when it holds one.
void DeliverFlip(platform::OverlayDelivery delivery);

// Flips this thread keeps under its display lock until the lock goes.
std::int32_t FlipsKeptHere();
// True while flips other than the `keptHere` of the waiting thread have not
// reached the sink yet: a picture counts as shown only once it has. Their
// end is signalled on the module's state key. A wait's condition takes
// keptHere from FlipsKeptHere() before it waits, since a signalling thread
// may check the condition.
bool FlipsInFlightBeyond(std::int32_t keptHere);

}  // namespace orvex::pictor
