/*
 * Reduces a locale name to its primary language, looks that up in a small table of language ids,
 * and turns an id into a library file name.
 */
#include "LanguageChoice.h"

#include <QLocale>
#include <algorithm>
#include <cctype>
#include <utility>

namespace res {
namespace {

// Primary languages and their system language ids (the primary dialect).
constexpr std::pair<std::string_view, int> kLanguageIds[] = {
    {"ja", kLanguageJapanese}, {"ko", kLanguageKorean}, {"en", kLanguageEnglishUs},
    {"de", 0x407}, {"fr", 0x40C}, {"es", 0xC0A}, {"it", 0x410}, {"nl", 0x413}, {"pt", 0x416},
    {"ru", 0x419}, {"zh", 0x804}, {"sv", 0x41D}, {"pl", 0x415},
};

}  // namespace

std::string LanguageLibraryName(int language_id, std::string_view product_word) {
    if (language_id == kLanguageJapanese) return "japanese.dll";
    if (language_id == kLanguageKorean) return "korean.dll";
    return std::string(product_word) + ".dll";
}

// "de_DE@euro" stops at the underscore, giving "de" and 0x407. The region is ignored, so "zh_TW"
// gets the same 0x804 as "zh_CN".
int LanguageIdFromLocale(std::string_view locale) {
    std::size_t end = 0;
    while (end < locale.size() && std::isalpha(static_cast<unsigned char>(locale[end]))) ++end;
    std::string primary(locale.substr(0, end));
    std::transform(primary.begin(), primary.end(), primary.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    for (const auto& [name, id] : kLanguageIds) {
        // The whole word must match: "kor" is not "ko" and falls through to English, as does the
        // empty word.
        if (primary == name) return id;
    }
    return kLanguageEnglishUs;
}

int SystemLanguageId() { return LanguageIdFromLocale(QLocale::system().name().toStdString()); }

}  // namespace res
