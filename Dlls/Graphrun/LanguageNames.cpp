// The language name table and its lookup.
#include "LanguageNames.h"

#include <algorithm>
#include <cstring>

#include "IGraphPlayer.h"

namespace graphrun {
namespace {

// The views point at string literals, so rows stay valid for the whole run and can be handed out
// freely. Lookup walks the rows from the top and doesn't depend on their order; keep the order
// anyway, since language_names promises it to its callers.
constexpr LanguageName kNames[] = {
    {"aa", "Afar"}, {"ab", "Abkhazian"}, {"af", "Afrikaans"},
    {"am", "Amharic"}, {"ar", "Arabic"}, {"as", "Assamese"},
    {"ay", "Aymara"}, {"az", "Azerbaijani"}, {"ba", "Bashkir"},
    {"be", "Byelorussian"}, {"bg", "Bulgarian"}, {"bh", "Bihari"},
    {"bi", "Bislama"}, {"bn", "Bengali; Bangla"}, {"bo", "Tibetan"},
    {"br", "Breton"}, {"ca", "Catalan"}, {"co", "Corsican"},
    {"cs", "Czech"}, {"cy", "Welsh"}, {"da", "Danish"},
    {"de", "German"}, {"dz", "Bhutani"}, {"el", "Greek"},
    {"en", "English"}, {"eo", "Esperanto"}, {"es", "Spanish"},
    {"et", "Estonian"}, {"eu", "Basque"}, {"fa", "Persian"},
    {"fi", "Finnish"}, {"fj", "Fiji"}, {"fo", "Faroese"},
    {"fr", "French"}, {"fy", "Frisian"}, {"ga", "Irish"},
    {"gd", "Scots Gaelic"}, {"gl", "Galician"}, {"gn", "Guarani"},
    {"gu", "Gujarati"}, {"ha", "Hausa"}, {"he", "Hebrew"},
    {"hi", "Hindi"}, {"hr", "Croatian"}, {"hu", "Hungarian"},
    {"hy", "Armenian"}, {"ia", "Interlingua"}, {"id", "Indonesian"},
    {"ie", "Interlingue"}, {"ik", "Inupiak"}, {"is", "Icelandic"},
    {"it", "Italian"}, {"iu", "Inuktitut"}, {"ja", "Japanese"},
    {"jw", "Javanese"}, {"ka", "Georgian"}, {"kk", "Kazakh"},
    {"kl", "Greenlandic"}, {"km", "Cambodian"}, {"kn", "Kannada"},
    {"ko", "Korean"}, {"ks", "Kashmiri"}, {"ku", "Kurdish"},
    {"ky", "Kirghiz"}, {"la", "Latin"}, {"ln", "Lingala"},
    {"lo", "Laothian"}, {"lt", "Lithuanian"}, {"lv", "Latvian, Lettish"},
    {"mg", "Malagasy"}, {"mi", "Maori"}, {"mk", "Macedonian"},
    {"ml", "Malayalam"}, {"mn", "Mongolian"}, {"mo", "Moldavian"},
    {"mr", "Marathi"}, {"ms", "Malay"}, {"mt", "Maltese"},
    {"my", "Burmese"}, {"na", "Nauru"}, {"ne", "Nepali"},
    {"nl", "Dutch"}, {"no", "Norwegian"}, {"oc", "Occitan"},
    {"om", "(Afan) Oromo"}, {"or", "Oriya"}, {"pa", "Punjabi"},
    {"pl", "Polish"}, {"ps", "Pashto, Pushto"}, {"pt", "Portuguese"},
    {"qu", "Quechua"}, {"rm", "Rhaeto-Romance"}, {"rn", "Kirundi"},
    {"ro", "Romanian"}, {"ru", "Russian"}, {"rw", "Kinyarwanda"},
    {"sa", "Sanskrit"}, {"sd", "Sindhi"}, {"sg", "Sangro"},
    {"sh", "Serbo-Croatian"}, {"si", "Sinhalese"}, {"sk", "Slovak"},
    {"sl", "Slovenian"}, {"sm", "Samoan"}, {"sn", "Shona"},
    {"so", "Somali"}, {"sq", "Albanian"}, {"sr", "Serbian"},
    {"ss", "Siswati"}, {"st", "Sesotho"}, {"su", "Sundanese"},
    {"sv", "Swedish"}, {"sw", "Swahili"}, {"ta", "Tamil"},
    {"te", "Telugu"}, {"tg", "Tajik"}, {"th", "Thai"},
    {"ti", "Tigrinya"}, {"tk", "Turkmen"}, {"tl", "Tagalog"},
    {"tn", "Setswana"}, {"to", "Tonga"}, {"tr", "Turkish"},
    {"ts", "Tsonga"}, {"tt", "Tatar"}, {"tw", "Twi"},
    {"ug", "Uighur"}, {"uk", "Ukrainian"}, {"ur", "Urdu"},
    {"uz", "Uzbek"}, {"vi", "Vietnamese"}, {"vo", "Volapuk"},
    {"wo", "Wolof"}, {"xh", "Xhosa"}, {"yi", "Yiddish"},
    {"yo", "Yoruba"}, {"za", "Zhuang"}, {"zh", "Chinese"},
    {"zu", "Zulu"},
};
// Adding or dropping a row stops the build here until this count, and the one stated in the
// header, are brought into line.
static_assert(std::size(kNames) == 139);

// Cuts the text to fit and always terminates it when there is a buffer. `size` must be at least 1,
// because size - 1 would wrap round to a huge limit for 0. With size 3, "en" fills two bytes and
// the terminator takes the third; a longer text loses its tail.
void copy_text(std::string_view text, char* out, std::size_t size) {
    if (!out) return;
    const std::size_t n = std::min(text.size(), size - 1);
    std::memcpy(out, text.data(), n);
    out[n] = '\0';
}

}  // namespace

std::span<const LanguageName> language_names() { return kNames; }

std::int32_t lookup_language(const char* code, char* codeOut, char* nameOut) {
    if (code) {
        // The null test has to come first, as a string_view can't be built from a null pointer.
        const std::string_view wanted(code);
        for (const LanguageName& row : kNames) {
            // Lengths count too, so neither "e" nor "eng" matches "en".
            if (row.code == wanted) {
                // Copies from the table and not from `code`, so a caller may pass one buffer as
                // both `code` and codeOut.
                copy_text(row.code, codeOut, kGraphLanguageCodeSize);
                copy_text(row.name, nameOut, kGraphLanguageNameSize);
                return 1;
            }
        }
    }
    // Null and unmatched codes both end here, so a buffer that was passed in is filled whatever
    // the outcome.
    copy_text("xx", codeOut, kGraphLanguageCodeSize);
    copy_text("Unknown", nameOut, kGraphLanguageNameSize);
    return 0;
}

// For example 0x4E45 holds 'E' (0x45) in the low byte and 'N' (0x4E) in the high byte and gives
// "en". Lower case matters because lookup_language compares exactly.
void language_letters(std::uint16_t language, char out[3]) {
    const auto lower = [](unsigned c) -> char {
        // Only A to Z change. Other bytes pass through as they are, so a zero low byte yields an
        // empty string, which lookup_language answers with "Unknown".
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    };
    out[0] = lower(language & 0xFFu);
    out[1] = lower(language >> 8);
    out[2] = '\0';
}

}  // namespace graphrun
