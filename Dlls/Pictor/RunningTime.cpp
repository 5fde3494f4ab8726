#include "RunningTime.h"

namespace pictor {
namespace {

// Frames per second by frame_rate_code 1..8, as numerator / denominator.
struct FrameRate {
    int64_t numerator, denominator;
};
constexpr FrameRate kFrameRates[9] = {{0, 1},  {24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                      {30, 1}, {50, 1},       {60000, 1001}, {60, 1}};
constexpr int64_t kTicksPerSecond = 90000;

}  // namespace

void RunningTime::SetRate(const SequenceHeader& s) {
    if (s.frameRateCode < 1 || s.frameRateCode > 8) return;
    const FrameRate& r = kFrameRates[s.frameRateCode];
    // Frame rate = numerator (n + 1) / (denominator (d + 1)); a field is
    // half a frame period.
    const int64_t numerator = kTicksPerSecond * r.denominator * (s.frameRateExtensionD + 1);
    const int64_t denominator = 2 * r.numerator * (s.frameRateExtensionN + 1);
    if (numerator == m_fieldNumerator && denominator == m_fieldDenominator) return;
    m_fieldNumerator = numerator;
    m_fieldDenominator = denominator;
    m_fraction = 0;
}

void RunningTime::AdvanceFields(int fields) {
    m_fraction += fields * m_fieldNumerator;
    m_ticks += m_fraction / m_fieldDenominator;
    m_fraction %= m_fieldDenominator;
}

}  // namespace pictor
