#include "EngineErrors.h"

#include <array>
#include <vector>

#include "ResultCodes.h"

namespace app {
namespace {

using orvex::ResultCode;
namespace family = orvex::family;

struct Row {
    std::optional<res::Id> text;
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

const std::array<Row, 12>& Table() {
    using namespace res::text;
    static const std::array<Row, 12> rows{{
        {ErrorMemoryLow, {Nav(1), Vcd(1), VcdPres(0), Video(6), Audio(0), Pres(0xA), Split(3), File(0), Audio(2)}},
        {ErrorResourcesLow, {Nav(2), Split(2), File(1), Vcd(3), Video(3), Video(4), Video(5)}},
        {ErrorProgramDamaged, {Nav(4), Nav(5), Pres(0), Pres(3), Pres(4), Split(0xD), Split(0xE), Split(0xF),
                               Split(0x10), File(2), File(3), Vcd(2), Vcd(4), VcdPres(3), VcdPres(4), VcdPres(6),
                               Audio(1)}},
        {ErrorDisc, {Pres(0xD), Pres(0xE), Pres(0xF), Pres(0x11)}},
        {ErrorFileUnreadable, {File(4), File(8)}},
        {ErrorUnknownFileType, {Split(4), File(6)}},
        {ErrorNoSoundDevice, {Audio(7)}},
        {ErrorNeedsMmx, {Video(2)}},
        {ErrorNoDirectDraw, {Video(7), Video(9)}},
        {ErrorNoOverlay, {Video(8)}},
        {ErrorVideoInit, {Video(1)}},
        {std::nullopt, {Nav(7), Nav(8), Pres(1), Pres(2), Pres(0xB), Split(0), Split(5), Split(6), Split(7), File(9),
                        VcdPres(5)}},
    }};
    return rows;
}

}  // namespace

std::optional<EngineErrorAnswer> AnswerForEngineError(std::uint32_t code) {
    for (const Row& row : Table())
        for (ResultCode listed : row.codes)
            if (listed == code) return EngineErrorAnswer{row.text};
    return std::nullopt;
}

}  // namespace app
