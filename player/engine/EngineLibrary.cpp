/*
 * Loads an engine library, preferring the program folder's copy; from_program_folder also stays
 * false when both attempts fail, so callers must test the library pointer.
 */
#include "EngineLibrary.h"

namespace engine {

std::string ProgramFolderWithSeparator() { return platform::program_folder() + "/"; }

LoadedLibrary LoadEngineLibrary(const std::string& folder, const char* name) {
    LoadedLibrary loaded;
    if (!folder.empty()) {
        loaded.library = platform::Library::load(folder + name);
        if (loaded.library) {
            loaded.from_program_folder = true;
            return loaded;
        }
    }
    loaded.library = platform::Library::load(name);
    return loaded;
}

}  // namespace engine
