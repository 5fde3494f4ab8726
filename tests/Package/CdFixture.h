#pragma once
// The audio CD image of tools/fixtures/cdda.sh and its oracles (cd-info's
// table of contents, bchunk's WAV files), the image drives the CD audio
// tests use, and driving the capture sound device.
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <algorithm>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <vector>

#include "Settings.h"
#include "WaveOut.h"

namespace cdtest {

inline constexpr char kDrive = 'R';        // the fixture image
inline constexpr char kManyDrive = 'S';    // an image of 120 one-sector tracks
inline constexpr std::size_t kSectorBytes = 2352;

inline std::string Folder() {
    const char* root = std::getenv("ORVEX_FIXTURES");
    return std::string(root ? root : "fixtures") + "/cdda/";
}

inline bool Exists(const std::string& path) {
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// The reason to skip, or empty when every file is there. Worded for
// tools/test.sh, which fails a run whose tests miss their fixtures.
inline std::string MissingFixtures() {
    for (const char* name : {"cdda.cue", "cdda.bin", "cd-info.txt", "track01.wav", "track02.wav", "track03.wav"})
        if (!Exists(Folder() + name)) return "CD audio fixtures are missing (run tools/make-fixtures.sh): no " + Folder() + name;
    return {};
}

// The track starts cd-info lists, then the lead-out (logical sector numbers).
inline std::vector<std::uint32_t> CdInfoStarts() {
    std::ifstream in(Folder() + "cd-info.txt");
    std::vector<std::uint32_t> starts;
    std::string line;
    while (std::getline(in, line)) {
        std::istringstream words(line);
        std::string number, msf, lsn, type;
        if (!(words >> number >> msf >> lsn >> type) || number.empty() || number.back() != ':') continue;
        if (type != "audio" && type != "leadout" && type != "data") continue;
        starts.push_back(static_cast<std::uint32_t>(std::stoul(lsn)));
    }
    return starts;
}

// The sample bytes of bchunk's WAV file of a track (its data chunk).
inline std::string WavData(int track) {
    std::ifstream in(Folder() + "track0" + std::to_string(track) + ".wav", std::ios::binary | std::ios::ate);
    std::string bytes(static_cast<std::size_t>(std::max<std::streamoff>(0, in.tellg())), '\0');
    in.seekg(0);
    in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    for (std::size_t at = 12; at + 8 <= bytes.size();) {
        const std::uint32_t size = static_cast<std::uint8_t>(bytes[at + 4]) |
                                   static_cast<std::uint8_t>(bytes[at + 5]) << 8 |
                                   static_cast<std::uint8_t>(bytes[at + 6]) << 16 |
                                   static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at + 7])) << 24;
        if (bytes.compare(at, 4, "data") == 0) return bytes.substr(at + 8, size);
        at += 8 + size + (size & 1);
    }
    return {};
}

// Binds the image drives (the second only when a cue sheet is given) and
// hides the machine's own optical drives.
inline void UseImageDrives(const std::string& many_cue = {}) {
    std::string drives = std::string(1, kDrive) + "=" + Folder() + "cdda.cue";
    if (!many_cue.empty()) drives += ";" + std::string(1, kManyDrive) + "=" + many_cue;
    platform::settings().set(platform::Setting::Drives, drives);
    platform::settings().set(platform::Setting::OpticalDevices, "");
}

// Writes an image of `tracks` one-sector audio tracks into `folder`; returns its cue sheet.
inline std::string WriteManyTrackImage(const std::string& folder, int tracks) {
    std::ofstream(folder + "/many.bin", std::ios::binary) << std::string(kSectorBytes * tracks, '\0');
    std::ofstream cue(folder + "/many.cue");
    cue << "FILE \"many.bin\" BINARY\n";
    auto two = [](int v) { return std::string(v < 10 ? "0" : "") + std::to_string(v); };
    for (int t = 1; t <= tracks; ++t) {
        const int lba = t - 1;
        cue << "  TRACK " << two(t) << " AUDIO\n    INDEX 01 " << two(lba / 4500) << ":" << two(lba / 75 % 60) << ":"
            << two(lba % 75) << "\n";
    }
    return folder + "/many.cue";
}

// Plays the capture device up to `step` frames at a time (what the player
// has queued) until `done` holds, calling `between` after each step; false
// after `limit`, a bound for very slow machines only.
inline bool DriveCapture(const std::function<bool()>& done, const std::function<void()>& between = {},
                         std::uint64_t step = 44100, std::chrono::seconds limit = std::chrono::seconds(600)) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (std::chrono::steady_clock::now() < deadline) {
        platform::WaveCaptureDevice* capture = platform::current_capture_device();
        std::uint64_t played = 0;
        if (capture) {
            played = capture->advance(step);
            capture->wait_callbacks();
        }
        if (between) between();
        if (done()) return true;
        if (played == 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));  // the player is filling
    }
    return false;
}

}  // namespace cdtest
