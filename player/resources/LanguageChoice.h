#pragma once
// Which language library the program loads: the Japanese one on Japanese
// systems, the Korean one on Korean systems, and on every other system
// the library named after the program.
#include <string>
#include <string_view>

namespace res {

// System language ids as the libraries are chosen by.
inline constexpr int kLanguageJapanese = 0x411;
inline constexpr int kLanguageKorean = 0x412;
inline constexpr int kLanguageEnglishUs = 0x409;

// The lower-case word the program's own files are named after.
inline constexpr std::string_view kProductFileWord = "orvex";

// The library's file name for a system language id ("japanese.dll",
// "korean.dll", else product_word + ".dll").
std::string LanguageLibraryName(int language_id, std::string_view product_word = kProductFileWord);

// The language id of a locale name ("ja_JP.UTF-8", "ko", "de_DE@euro");
// English (US) for "C", "POSIX", an empty or an unknown name.
int LanguageIdFromLocale(std::string_view locale);

// The language id of the user's system locale.
int SystemLanguageId();

}  // namespace res
