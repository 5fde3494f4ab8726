#pragma once
#include <memory>
#include <string>
#include <string_view>
#include <vector>

// Run-time loading of the system's libraries by the file names the engines
// use ("Stagehand.Dll", "SIEVE.DLL", "graphrun.dll", or with a folder in
// front). Names match case-insensitively; the ".dll" ending maps to our
// ".so". Without a folder the search order is: the folders set by
// set_library_search_path (tests put their doubles there), then the
// program's own folder (where the executable and our libraries are built),
// then the folder of the platform library.
namespace platform {

class Library {
public:
    // Null when no such library exists or it fails to load; the reason is
    // kept for last_library_error().
    static std::unique_ptr<Library> load(std::string_view name);
    ~Library();  // unloads (dlclose)
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    void* symbol(const char* name) const;  // null when not exported
    template <typename F>
    F function(const char* name) const { return reinterpret_cast<F>(symbol(name)); }
    const std::string& path() const { return m_path; }

private:
    Library(void* handle, std::string path) : m_handle(handle), m_path(std::move(path)) {}
    void* m_handle;
    std::string m_path;
};

std::string last_library_error();
void set_library_search_path(std::vector<std::string> folders);
// The folder of the running program (for "the program folder" of the engines).
std::string program_folder();

}  // namespace platform
