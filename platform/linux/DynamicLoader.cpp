#include "DynamicLoader.h"

#include <dlfcn.h>
#include <filesystem>
#include <mutex>
#include <system_error>

namespace platform::os {
namespace {

// The loader serialises itself with a lock of its own, which the thread
// sanitizer cannot see; it would report concurrent loads and unloads as
// races. Loading is rare, so one more lock costs nothing.
std::mutex g_loader_mutex;

}  // namespace

void* open_library(const std::string& path, std::string& error) {
    std::scoped_lock lock(g_loader_mutex);
    // Bound in full now, so a missing symbol shows at load time rather than
    // at a first call deep inside playback; kept local, so two libraries may
    // export the same factory names.
    void* handle = ::dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!handle) {
        const char* why = ::dlerror();
        error = why ? why : "unknown loader error";
    }
    return handle;
}

void* find_symbol(void* handle, const char* name, std::string& error) {
    std::scoped_lock lock(g_loader_mutex);
    ::dlerror();  // clear a stale reason
    void* address = ::dlsym(handle, name);
    if (!address) {
        const char* why = ::dlerror();
        error = why ? why : std::string("symbol is null: ") + name;
    }
    return address;
}

void close_library(void* handle) {
    std::scoped_lock lock(g_loader_mutex);
    ::dlclose(handle);
}

std::string executable_folder() {
    std::error_code ec;
    std::filesystem::path exe = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string() : exe.parent_path().string();
}

std::string platform_library_folder() {
    Dl_info info{};
    if (::dladdr(reinterpret_cast<void*>(&platform_library_folder), &info) == 0 || !info.dli_fname) return {};
    std::error_code ec;
    std::filesystem::path lib = std::filesystem::canonical(info.dli_fname, ec);
    return ec ? std::string() : lib.parent_path().string();
}

}  // namespace platform::os
