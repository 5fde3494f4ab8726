/*
 * Maps a drive letter to a throwaway directory through the platform settings, so that code opening
 * the drive finds the files a test puts there. Construct it before whatever reads the drive and
 * let it outlive that reader, since the destructor deletes the whole tree.
 */
#pragma once
// A folder drive laid out as the file view shows a disc, removed at the end.
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "Settings.h"

namespace cdpilot::test {

namespace fs = std::filesystem;

class FolderDisc {
public:
    explicit FolderDisc(char letter) : m_letter(letter) {
        // The process id and the letter keep parallel test runs, and two letters in one run, out
        // of each other's folders.
        m_root = fs::temp_directory_path() / ("cdpilot-disc-" + std::to_string(::getpid()) + "-" + letter);
        fs::remove_all(m_root);
        fs::create_directories(m_root);
        const std::string drives = std::string{letter} + "=" + m_root.string();
        platform::settings().set(platform::Setting::Drives, drives);
        platform::settings().set(platform::Setting::OpticalDevices, "");
    }
    ~FolderDisc() { fs::remove_all(m_root); }
    void folder(const std::string& name) { fs::create_directories(m_root / name); }
    void file(const std::string& name, const std::vector<std::uint8_t>& bytes) {
        fs::create_directories((m_root / name).parent_path());
        std::ofstream(m_root / name, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
    char letter() const { return m_letter; }

private:
    char m_letter;
    fs::path m_root;
};

}  // namespace cdpilot::test
