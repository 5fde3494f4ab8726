#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Run-time loading of the system's libraries by the file names the engines
// use ("Stagehand.Dll", "SIEVE.DLL", "graphrun.dll", or with a folder in
// front, either slash). File names match case-insensitively (an exact match
// wins); the ".dll" ending maps to our ".so", and a name without an ending
// gets ".so". A folder in front is searched alone: a host path (whose
// components also match ignoring case), or a drive path resolved through
// the drive table. Without a folder the search order
// is: the folders set by set_library_search_path (tests put their doubles
// there), then the program's own folder (where the executable and our
// libraries are built), then the folder of the platform library.
//
// Loading a library that is already loaded hands out the same instance
// (its globals are shared); it is unloaded when the last Library for it
// ends. Safe from any thread.
namespace platform {

class Library {
    struct Key {
        explicit Key() = default;
    };

public:
    // Null when no such library exists or it fails to load; the reason is
    // kept for last_library_error() on this thread.
    static std::unique_ptr<Library> load(std::string_view name);
    ~Library();  // unloads (dlclose)
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    // Null when not exported (the reason goes to last_library_error()).
    void* symbol(const char* name) const;
    template <typename F>
    F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }
    const std::string& path() const { return m_path; }  // the file actually loaded

    // Made by load() only.
    Library(Key, void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}

private:
    void* m_handle;
    std::string m_path;
};

// Why the last load or symbol look-up on this thread failed.
std::string last_library_error();
// Folders searched first for names without a folder, in order; empty
// restores the default search.
void set_library_search_path(std::vector<std::string> folders);
// The folder of the running program (for "the program folder" of the
// engines), without a trailing slash.
std::string program_folder();
// The file name a library name is stored under: the name's last path
// component with ".dll" (any case) replaced by ".so" ("SIEVE.DLL" gives
// "SIEVE.so", "Sieve" gives "Sieve.so"); empty when the name ends in a
// separator.
std::string library_file_name(std::string_view name);

}  // namespace platform
