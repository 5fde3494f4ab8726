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

// An entry of `folder` named `name` ignoring case; an exact match wins,
// then the first match in name order, so the choice does not depend on the
// order the file system lists entries in.
std::optional<fs::path> find_entry(const fs::path& folder, std::string_view name, bool want_directory) {
    auto fits = [want_directory](const fs::path& p) {
        std::error_code ec;
        return want_directory ? fs::is_directory(p, ec) : fs::is_regular_file(p, ec);
    };
    fs::path exact = folder / std::string(name);
    if (fits(exact)) return exact;
    std::optional<fs::path> best;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
        const fs::path& entry = it->path();
        if (!iequals(entry.filename().string(), name) || !fits(entry)) continue;
        if (!best || entry.filename() < best->filename()) best = entry;
    }
    return best;
}

// A folder given in front of a name, as a host path: a drive path through
// the drive table, otherwise each component matched ignoring case.
std::optional<std::string> host_folder(std::string_view folder) {
    if (is_drive_path(folder)) return resolve_host_path(folder);
    std::string host(folder);
    std::replace(host.begin(), host.end(), '\\', '/');
    std::error_code ec;
    if (fs::is_directory(host, ec)) return host;
    fs::path given(host);
    fs::path current = given.has_root_directory() ? given.root_path() : fs::path(".");
    for (const fs::path& part : given.relative_path()) {
        if (part.empty() || part == ".") continue;
        if (part == "..") {
            current /= part;
            continue;
        }
        std::optional<fs::path> next = find_entry(current, part.string(), /*want_directory=*/true);
        if (!next) return std::nullopt;
        current = std::move(*next);
    }
    return current.string();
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
    if (file.empty()) return file;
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
    if (file.empty()) {
        t_last_error = "no library name in \"" + std::string(name) + "\"";
        return nullptr;
    }
    std::vector<std::string> folders;
    if (std::string_view folder = split_folder(name).first; !folder.empty()) {
        std::optional<std::string> host = host_folder(folder);
        if (!host) {
            t_last_error = "no such folder for \"" + std::string(name) + "\"";
            return nullptr;
        }
        folders.push_back(std::move(*host));
    } else {
        folders = default_search_folders();
    }

    for (const std::string& folder : folders) {
        std::optional<fs::path> found = find_entry(folder, file, /*want_directory=*/false);
        if (!found) continue;
        std::string path = found->string();
        std::string error;
        void* handle = os::open_library(path, error);
        if (!handle) {
            // A file that is there but does not load is an error of its own,
            // not a reason to pick up a different copy further on.
            t_last_error = "cannot load " + path + ": " + error;
            return nullptr;
        }
        return std::make_unique<Library>(Key{}, handle, std::move(path));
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
