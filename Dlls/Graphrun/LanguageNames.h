#pragma once
// The names of the languages a DVD's audio and subpicture streams carry: a
// fixed table of two-letter ISO 639 codes and their English names.
#include <cstdint>
#include <span>
#include <string_view>

namespace graphrun {

struct LanguageName {
    std::string_view code;  // two lower-case letters
    std::string_view name;  // English
};

// The 139 rows, in alphabetical order of the code.
std::span<const LanguageName> language_names();

// Looks `code` up (exact and case-sensitive, first equal row). Found: copies
// the code into codeOut (kGraphLanguageCodeSize bytes) and the name into
// nameOut (kGraphLanguageNameSize bytes) and returns 1. Not found (or null):
// copies "xx" and "Unknown" and returns 0. Null out-buffers are skipped.
std::int32_t lookup_language(const char* code, char* codeOut, char* nameOut);

// The two letters of a 16-bit stream language code (first letter in the
// low byte), each forced to lower case, as a zero-terminated string.
void language_letters(std::uint16_t language, char out[3]);

}  // namespace graphrun
