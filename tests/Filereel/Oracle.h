#pragma once
// ffprobe's view of a media file, and test files made on the spot.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace filereel_test {

struct Probe {
    std::string format;  // ffprobe's format_name
    double start = 0;    // seconds; 0 when ffprobe gives none
    std::optional<double> duration;
};

// ffprobe -show_entries format=... of the file; nullopt when ffprobe fails.
std::optional<Probe> ffprobe(const std::filesystem::path& file);

// The folder of the file player's media (ORVEX_FIXTURES/files), empty when unset.
std::filesystem::path media_folder();
std::filesystem::path fixture(const char* name);

std::vector<std::uint8_t> read_all(const std::filesystem::path& file);
void write_all(const std::filesystem::path& file, const std::vector<std::uint8_t>& bytes);

// A fresh folder under the system's temporary folder, removed at exit.
std::filesystem::path scratch_folder();

}  // namespace filereel_test
