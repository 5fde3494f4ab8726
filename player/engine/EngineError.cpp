/*
 * Picks the component to ask by medium; a null component gives 0, just as a medium without engine
 * errors does.
 */
#include "EngineError.h"

#include "Navgator.h"
#include "Tiller.h"

namespace engine {

std::uint32_t EngineErrorFor(int media_type, TNavigator* dvd, TCdpilotigator* vcd) {
    switch (media_type) {
    case kMediaDvd:
    case kMediaGraph: return dvd ? dvd->GetLastError() : 0;
    case kMediaVcd2:
    case kMediaVcd1: return vcd ? vcd->GetLastError() : 0;
    default: return 0;
    }
}

}  // namespace engine
