#pragma once
// Names of the two-letter language and country codes that discs and the
// player's preferences carry as 16-bit values, first letter in the high byte.
#include <cstdint>
#include <string>

namespace helmsman {

inline constexpr unsigned kLanguageCount = 165;
inline constexpr unsigned kCountryCount = 239;
inline constexpr std::size_t kMaxDescription = 255;

// English name of a lower-case language code, or nullptr.
const char* language_name(std::uint16_t code);
// Rows in code order; 0 or nullptr past the last row.
std::uint16_t language_code_at(unsigned row);
const char* language_name_at(unsigned row);
std::uint16_t country_code_at(unsigned row);
const char* country_name_at(unsigned row);

// The language's name (empty when unknown) with the suffix of the code
// extension (2 visually impaired, 3 and 4 director's comments); at most 255
// characters.
std::string describe_audio_stream(std::uint16_t language, std::uint8_t code_extension);

}  // namespace helmsman
