#include "Library.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <mutex>
#include <optional>
#include <system_error>

#include "File.h"
#include "linux/DynamicLoader.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

thread_local std::string t_last_error;

std::mutex g_search_mutex;
std::vector<std::string> g_search_path;  // guarded by g_search_mutex

bool iequals(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
}

bool is_drive_path(std::string_view path) {
    return path.size() >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]));
}

// The folder part of a name ("" when there is none) and the file part.
std::pair<std::string_view, std::string_view> split_folder(std::string_view name) {
    auto sep = name.find_last_of("/\\");
    if (sep == std::string_view::npos) return {{}, name};
    // "/x.dll" names the root folder.
    return {name.substr(0, sep == 0 ? 1 : sep), name.substr(sep + 1)};
}

// A folder given in front of a name, as a host path.
std::optional<std::string> host_folder(std::string_view folder) {
    if (is_drive_path(folder)) return resolve_host_path(folder);
    std::string host(folder);
    std::replace(host.begin(), host.end(), '\\', '/');
    return host;
}

// `file` in `folder`, matched case-insensitively; an exact match wins, then
// the first match in name order, so the choice does not depend on the
// order the file system lists entries in.
std::optional<std::string> find_in_folder(const std::string& folder, const std::string& file) {
    std::error_code ec;
    fs::path exact = fs::path(folder) / file;
    if (fs::is_regular_file(exact, ec)) return exact.string();
    std::optional<std::string> best;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        std::string entry = it->path().filename().string();
        if (!iequals(entry, file) || !it->is_regular_file(ec)) continue;
        if (!best || entry < fs::path(*best).filename().string()) best = it->path().string();
    }
    return best;
}

std::vector<std::string> default_search_folders() {
    std::vector<std::string> folders;
    {
        std::scoped_lock lock(g_search_mutex);
        folders = g_search_path;
    }
    for (std::string extra : {program_folder(), os::platform_library_folder()}) {
        if (!extra.empty() && std::find(folders.begin(), folders.end(), extra) == folders.end()) {
            folders.push_back(std::move(extra));
        }
    }
    return folders;
}

std::string join(const std::vector<std::string>& folders) {
    std::string all;
    for (const std::string& f : folders) all += (all.empty() ? "" : ", ") + f;
    return all;
}

}  // namespace

std::string library_file_name(std::string_view name) {
    std::string file(split_folder(name).second);
    constexpr std::string_view kDll = ".dll";
    if (file.size() > kDll.size() && iequals(std::string_view(file).substr(file.size() - kDll.size()), kDll)) {
        file.resize(file.size() - kDll.size());
        return file + ".so";
    }
    if (file.find('.') == std::string::npos) return file + ".so";
    return file;
}

std::unique_ptr<Library> Library::load(std::string_view name) {
    const std::string file = library_file_name(name);
    if (file.empty() || file == ".so") {
        t_last_error = "no library name in \"" + std::string(name) + "\"";
        return nullptr;
    }
    std::vector<std::string> folders;
    if (std::string_view folder = split_folder(name).first; !folder.empty()) {
        std::optional<std::string> host = host_folder(folder);
        if (!host) {
            t_last_error = "no folder for \"" + std::string(name) + "\"";
            return nullptr;
        }
        folders.push_back(std::move(*host));
    } else {
        folders = default_search_folders();
    }

    for (const std::string& folder : folders) {
        std::optional<std::string> path = find_in_folder(folder, file);
        if (!path) continue;
        std::string error;
        void* handle = os::open_library(*path, error);
        if (!handle) {
            // A file that is there but does not load is an error of its own,
            // not a reason to pick up a different copy further on.
            t_last_error = "cannot load " + *path + ": " + error;
            return nullptr;
        }
        return std::make_unique<Library>(Key{}, handle, std::move(*path));
    }
    t_last_error = file + " not found in: " + join(folders);
    return nullptr;
}

Library::~Library() { os::close_library(m_handle); }

void* Library::symbol(const char* name) const {
    std::string error;
    void* address = os::find_symbol(m_handle, name, error);
    if (!address) t_last_error = std::string("no symbol ") + name + " in " + m_path + ": " + error;
    return address;
}

std::string last_library_error() { return t_last_error; }

void set_library_search_path(std::vector<std::string> folders) {
    std::scoped_lock lock(g_search_mutex);
    g_search_path = std::move(folders);
}

std::string program_folder() {
    static const std::string folder = os::executable_folder();
    return folder;
}

}  // namespace platform
