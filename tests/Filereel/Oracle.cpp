/*
 * Runs ffprobe and parses its key=value lines, finds fixtures through an environment variable, and
 * reads and writes whole files for the tests. Made files go in one temporary folder per process,
 * created on first use.
 */
#include "Oracle.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace filereel_test {

std::optional<Probe> ffprobe(const std::filesystem::path& file) {
    const std::string command = "ffprobe -v error -show_entries format=format_name,start_time,duration "
                                "-of default=noprint_wrappers=1 '" + file.string() + "' 2>/dev/null";
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string text;
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe)) text += buffer;
    // A failed ffprobe, or one the shell cannot find, shows only here as a nonzero status, since
    // popen succeeds once the shell starts.
    if (pclose(pipe) != 0) return std::nullopt;
    Probe p;
    std::istringstream lines(text);
    for (std::string line; std::getline(lines, line);) {
        const auto eq = line.find('=');
        if (eq == std::string::npos) continue;
        const std::string key = line.substr(0, eq), value = line.substr(eq + 1);
        if (key == "format_name") p.format = value;
        else if (key == "start_time" && value != "N/A") p.start = std::atof(value.c_str());
        else if (key == "duration" && value != "N/A") p.duration = std::atof(value.c_str());
    }
    return p;
}

std::filesystem::path media_folder() {
    const char* dir = std::getenv("ORVEX_FIXTURES");
    // When the variable is unset, fixture("a.mpg") is just "a.mpg", relative to the working
    // directory.
    return dir ? std::filesystem::path(dir) / "files" : std::filesystem::path();
}

std::filesystem::path fixture(const char* name) { return media_folder() / name; }

std::vector<std::uint8_t> read_all(const std::filesystem::path& file) {
    // A file that cannot be opened gives an empty vector, the same as an empty file.
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void write_all(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes) {
    std::ofstream out(file, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

namespace {
struct Scratch {
    std::filesystem::path path;
    Scratch() {
        std::string pattern = (std::filesystem::temp_directory_path() / "filereel-XXXXXX").string();
        // mkdtemp replaces the X's in place, so `pattern` then holds the real name. On failure
        // `path` stays empty and the destructor removes nothing.
        if (mkdtemp(pattern.data())) path = pattern;
    }
    ~Scratch() {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ec;
        if (!path.empty()) std::filesystem::remove_all(path, ec);
    }
};
}  // namespace

std::filesystem::path scratch_folder() {
    static Scratch scratch;
    return scratch.path;
}

}  // namespace filereel_test
