// Unit conversions between the player and the graph.
#include "Units.h"

#include <algorithm>
#include <cmath>

namespace graphrun {

double linear_gain(std::int32_t volume) {
    if (volume >= kGraphVolumeFull) return 1.0;
    if (volume <= kGraphVolumeSilence) return 0.0;
    // Volume is in hundredths of a decibel, so -600 is -6 dB and gives 10^-0.3, about 0.501.
    return std::pow(10.0, volume / 2000.0);
}

std::int32_t volume_from_gain(double gain) {
    // Written as a negation so that NaN also counts as silence and never reaches log10.
    if (!(gain > 0.0)) return kGraphVolumeSilence;
    if (gain >= 1.0) return kGraphVolumeFull;
    const double hundredths = std::round(2000.0 * std::log10(gain));
    // Compared as a double before the cast, so the result never falls below silence.
    return hundredths <= kGraphVolumeSilence ? kGraphVolumeSilence : static_cast<std::int32_t>(hundredths);
}

// One decimal digit per nibble: 45 becomes 0x45. The cap at 99 keeps the tens digit within its
// nibble.
std::uint8_t to_bcd(std::uint32_t value) {
    value = std::min<std::uint32_t>(value, 99);
    return static_cast<std::uint8_t>((value / 10) << 4 | value % 10);
}

std::uint32_t from_bcd(std::uint8_t bcd) { return (bcd >> 4) * 10u + (bcd & 0x0Fu); }

std::int32_t time_code_seconds(const GraphTimeCode& time) {
    return static_cast<std::int32_t>(from_bcd(time.hours) * 3600 + from_bcd(time.minutes) * 60 + from_bcd(time.seconds));
}

namespace {
constexpr std::uint64_t kNsPerSecond = 1000000000ull;
constexpr std::uint8_t kRateBitsPal = 0x40;   // bits 7-6 = 1: 25 frames a second
constexpr std::uint8_t kRateBitsNtsc = 0xC0;  // bits 7-6 = 3: 30 frames a second
}  // namespace

GraphTimeCode time_code_from_ns(std::uint64_t ns, bool pal) {
    const std::uint64_t total = ns / kNsPerSecond;
    const std::uint64_t fraction = ns % kNsPerSecond;
    const std::uint32_t fps = pal ? 25 : 30;
    GraphTimeCode time;
    time.hours = to_bcd(static_cast<std::uint32_t>(std::min<std::uint64_t>(total / 3600, 99)));
    time.minutes = to_bcd(static_cast<std::uint32_t>(total / 60 % 60));
    time.seconds = to_bcd(static_cast<std::uint32_t>(total % 60));
    // Rounds down, so the frame stays below fps and its two digits fit the six bits under the rate
    // bits. Half a second of PAL gives frame 12, stored as 0x40 | 0x12 = 0x52.
    const auto frame = static_cast<std::uint32_t>(fraction * fps / kNsPerSecond);
    time.frames = static_cast<std::uint8_t>((pal ? kRateBitsPal : kRateBitsNtsc) | to_bcd(frame));
    return time;
}

// Frames count only when the rate is known: 25 a second for rate bits 1, and 1001/30000 s each for
// 3, where 15 frames make 500,500,000 ns. Other rate bits leave whole seconds.
std::uint64_t time_code_to_ns(const GraphTimeCode& time) {
    const std::uint64_t seconds = static_cast<std::uint64_t>(time_code_seconds(time));
    const std::uint32_t rateBits = time.frames >> 6;
    const std::uint32_t frames = from_bcd(time.frames & 0x3F);
    std::uint64_t ns = seconds * kNsPerSecond;
    if (rateBits == 1) ns += frames * kNsPerSecond / 25;
    else if (rateBits == 3) ns += frames * kNsPerSecond * 1001 / 30000;
    return ns;
}

std::optional<double> scan_rate(double speed, bool backward) {
    // The finite test is needed for NaN, which would slip past the comparison with zero.
    if (!std::isfinite(speed) || speed <= 0.0) return std::nullopt;
    return backward ? -speed : speed;
}

}  // namespace graphrun
