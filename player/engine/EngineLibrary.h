#pragma once
// How the engine components bind their libraries: the program folder
// followed by the file name first, then the plain file name.
#include <memory>
#include <string>

#include "Library.h"

namespace engine {

// The folder of the running program with a trailing separator.
std::string ProgramFolderWithSeparator();

struct LoadedLibrary {
    std::unique_ptr<platform::Library> library;  // null when neither name loaded
    bool from_program_folder = false;
};

// Loads `folder` + `name`, then `name` alone. An empty folder tries the
// plain name only.
LoadedLibrary LoadEngineLibrary(const std::string& folder, const char* name);

}  // namespace engine
