#pragma once
// The numbers dvdplay's options take, read whole: a value that is not a
// number of the kind asked for, or does not fit, gives nothing (the caller
// reports a usage error) instead of an exception.
#include <cstdint>
#include <optional>
#include <string_view>

namespace dvdplay {

// A whole number 0..max in decimal digits only ("12"; not "-1", "1e3", "12a").
std::optional<std::uint32_t> parse_whole(std::string_view text, std::uint32_t max);

// A finite decimal number ("0.3", "-1", "2"); nothing else may follow it.
std::optional<double> parse_decimal(std::string_view text);

}  // namespace dvdplay
