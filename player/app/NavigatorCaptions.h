#pragma once
// The DVD component's recognised caption lines for the caption browser. The
// engine is taken when delivery starts (GUI thread) and let go when it
// stops; the collector thread calls the engine's GetCCIData directly, so no
// result reaches the component's error event from that thread. The panel
// closes the browser, which joins the collector, before it releases the
// engines.
#include <atomic>

#include "CaptionSource.h"

class TNavigator;
class INavigator;

namespace app {

class NavigatorCaptions final : public DvdCaptionSource {
public:
    explicit NavigatorCaptions(TNavigator& component) : m_component(component) {}
    std::uint32_t InitCCI() override;
    std::uint32_t CloseCCI() override;
    std::uint32_t GetCCIData(char* text, std::uint32_t* time) override;

private:
    TNavigator& m_component;
    std::atomic<INavigator*> m_engine{nullptr};
};

}  // namespace app
