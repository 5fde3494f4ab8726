/*
 * Reads numbers with std::from_chars, which reports errors without throwing, and accepts a value
 * when the whole text was consumed.
 */
#include "OptionValues.h"

#include <charconv>
#include <cmath>

namespace dvdplay {

std::optional<std::uint32_t> parse_whole(std::string_view text, std::uint32_t max) {
    if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
    // 64 bits hold 4294967296 in full, so the max check refuses it before the cast could wrap it
    // to 0.
    std::uint64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (error != std::errc{} || end != text.data() + text.size() || value > max) return std::nullopt;
    return static_cast<std::uint32_t>(value);
}

std::optional<double> parse_decimal(std::string_view text) {
    double value = 0;
    // The fixed format stops "1e3" at the e, so the end check refuses it.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value, std::chars_format::fixed);
    if (text.empty() || error != std::errc{} || end != text.data() + text.size() || !std::isfinite(value))
        return std::nullopt;
    return value;
}

}  // namespace dvdplay
