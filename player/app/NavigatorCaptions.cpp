/*
 * Passes caption lines from the DVD engine to the browser, with the engine pointer kept by a
 * successful InitCCI as the switch: GetCCIData answers 1 while it is null.
 */
#include "NavigatorCaptions.h"

#include "Helmsman.h"
#include "Navgator.h"

namespace app {
namespace {
// What the browser counts as "no line": the engine is not there.
constexpr std::uint32_t kNoEngine = 1;
}  // namespace

std::uint32_t NavigatorCaptions::InitCCI() {
    INavigator* engine = m_component.GraphMode() ? nullptr : m_component.Navigator();
    if (!engine) return kNoEngine;
    const std::uint32_t result = m_component.InitCCI();
    if (result == 0) m_engine.store(engine);
    return result;
}

std::uint32_t NavigatorCaptions::CloseCCI() {
    // Cleared before the component closes, so later GetCCIData calls find no engine; a repeated
    // close returns 0 here.
    if (!m_engine.exchange(nullptr)) return 0;
    return m_component.CloseCCI();
}

std::uint32_t NavigatorCaptions::GetCCIData(char* text, std::uint32_t* time) {
    INavigator* engine = m_engine.load();
    if (!engine || !text || !time) return kNoEngine;
    Helmsman::tagDvdTime local{};
    // A nonzero result is passed on and leaves *time unwritten.
    if (const std::uint32_t result = engine->GetCCIData(text, &local)) return result;
    *time = engine::pack_time(local.Hours, local.Minutes, local.Seconds, local.Frames);
    return 0;
}

}  // namespace app
