#include "EngineErrors.h"

#include <array>
#include <vector>

#include "ResultCodes.h"

namespace app {
namespace {

using orvex::ResultCode;
namespace family = orvex::family;

struct Row {
    res::Id text;
    std::vector<ResultCode> codes;
};

// Codes by library family plus their number within it.
constexpr ResultCode Nav(ResultCode n) { return family::Helmsman + n; }
constexpr ResultCode Pres(ResultCode n) { return family::Stagehand + n; }
constexpr ResultCode Split(ResultCode n) { return family::Sieve + n; }
constexpr ResultCode File(ResultCode n) { return family::Filereel + n; }
constexpr ResultCode Vcd(ResultCode n) { return family::Cdpilot + n; }
constexpr ResultCode VcdPres(ResultCode n) { return family::Cdstage + n; }
constexpr ResultCode Video(ResultCode n) { return family::Pictor + n; }
constexpr ResultCode Audio(ResultCode n) { return family::Sonora + n; }

const std::array<Row, 11>& Table() {
    using namespace res::text;
    static const std::array<Row, 11> rows{{
        {ErrorMemoryLow, {Nav(1), Vcd(1), VcdPres(0), Video(6), Audio(0), Pres(0xA), Split(3), File(0), Audio(2)}},
        {ErrorResourcesLow, {Nav(2), Split(2), File(1), Vcd(3), Video(3), Video(4), Video(5)}},
        {ErrorProgramDamaged, {Nav(4), Nav(5), Pres(0), Pres(3), Pres(4), Split(0xD), Split(0xE), Split(0xF),
                               Split(0x10), File(2), File(3), Vcd(2), Vcd(4), VcdPres(3), VcdPres(4), VcdPres(6),
                               Audio(1)}},
        // A DVD whose information or video files cannot be read.
        {ErrorDisc, {Pres(0xD), Pres(0xE), Pres(0xF), Pres(0x11), Nav(8), Nav(9)}},
        {ErrorFileUnreadable, {File(4), File(8), File(0xA)}},
        {ErrorUnknownFileType, {Split(4), File(6)}},
        {ErrorNoSoundDevice, {Audio(7)}},
        {ErrorNeedsMmx, {Video(2)}},
        {ErrorNoDirectDraw, {Video(7), Video(9)}},
        {ErrorNoOverlay, {Video(8)}},
        {ErrorVideoInit, {Video(1)}},
    }};
    return rows;
}

// Answers of operations that refuse or report a state and leave the play
// as it was: not possible now, a bad or missing argument, prohibited by the
// disc, no engine (closed), no chain or cell, exited; no button; nothing left, no length, no
// file yet, no such track or selection, no caption text, scan pictures, ring answers.
bool IsRefusal(ResultCode code) {
    static const std::vector<ResultCode> refusals{
        Nav(0), Nav(3), Nav(6), Nav(0xA), Nav(0xB), Nav(0xC), Nav(0xD),
        Pres(9), Pres(0xC), Pres(0x10),
        Split(1), Split(8), Split(9), Split(0xB), Split(0xC), Split(0x11), Split(0x12), Split(0x13),
        File(5), File(7),
        Vcd(0), Vcd(0x10), VcdPres(1), VcdPres(2),
        Video(0), Audio(5), Audio(6),
    };
    for (ResultCode r : refusals)
        if (r == code) return true;
    return false;
}

}  // namespace

std::optional<EngineErrorAnswer> AnswerForEngineError(std::uint32_t code, EngineErrorSource source) {
    if (code == 0) return std::nullopt;
    for (const Row& row : Table())
        for (ResultCode listed : row.codes)
            if (listed == code) return EngineErrorAnswer{row.text};
    if (source == EngineErrorSource::Operation && IsRefusal(code)) return std::nullopt;
    return EngineErrorAnswer{res::text::ErrorCannotPlay, true};
}

}  // namespace app
