/*
 * Lists the skins and builds their library paths; a skin's index is its place in the table.
 */
#include "SkinLibraries.h"

namespace res {
namespace {

constexpr SkinChoice kSkins[] = {
    {"graphite.dll", "Graphite"}, {"daylight.dll", "Daylight"}, {"ember.dll", "Ember"},
    {"harbour.dll", "Harbour"},   {"orchid.dll", "Orchid"},
};

}  // namespace

std::span<const SkinChoice> SkinChoices() { return kSkins; }

std::string SkinLibraryPath(const std::string& program_folder, int index) {
    // Both -1 and 5 become 0, so the table is not read out of bounds.
    if (index < 0 || index >= static_cast<int>(std::size(kSkins))) index = 0;
    return program_folder + "/" + kSkinFolder + "/" + kSkins[index].file;
}

}  // namespace res
