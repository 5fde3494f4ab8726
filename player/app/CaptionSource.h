#pragma once
// What the caption browser needs of the DVD engine's recognised caption
// lines. InitCCI and CloseCCI run on the GUI thread; GetCCIData runs on the
// browser's collector thread and waits inside the engine until a line comes,
// delivery is switched off (CloseCCI ends the wait) or the chain stops.
#include <cstddef>
#include <cstdint>

namespace app {

class DvdCaptionSource {
public:
    // Room the caller gives GetCCIData: an engine gives at most 1024
    // characters and a NUL; a longer text is seen whole and refused, never cut.
    static constexpr std::size_t kTextRoom = 4096;

    virtual ~DvdCaptionSource() = default;
    // 0 when delivery started.
    virtual std::uint32_t InitCCI() = 0;
    virtual std::uint32_t CloseCCI() = 0;
    // 0 with a line in `text` and its packed time (hours, minutes, seconds,
    // frames bytes); anything else: no line now.
    virtual std::uint32_t GetCCIData(char* text, std::uint32_t* time) = 0;
};

}  // namespace app
