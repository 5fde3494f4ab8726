#pragma once
// The skins the program offers: five libraries in the "Skins" folder under
// the program folder, chosen by index, and the base skin beside the
// program that stands in when one cannot be loaded.
#include <span>
#include <string>

namespace res {

struct SkinChoice {
    const char* file;     // library file name in the "Skins" folder
    const char* caption;  // the skin menu item's caption
};

std::span<const SkinChoice> SkinChoices();
inline constexpr const char* kSkinFolder = "Skins";
inline constexpr const char* kFallbackSkin = "shellface.dll";

// The path of skin `index` under program_folder; an index outside the
// table selects the first skin.
std::string SkinLibraryPath(const std::string& program_folder, int index);

}  // namespace res
