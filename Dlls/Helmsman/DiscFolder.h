#pragma once
// The disc's VIDEO_TS folder and the information objects read from it: the
// video manager, opened when the disc opens, and the title sets, each read
// on first use. Files are named in the drive form "X:\VIDEO_TS\Vts_01_0.ifo"
// and resolved by the platform, case-insensitively.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "Helmsman.h"
#include "VmgInformation.h"
#include "VtsInformation.h"

namespace helmsman {

class DiscFolder {
public:
    // Extensions tried in order for every information file.
    static constexpr const char* kExtensions[] = {".ifo", ".inf", ".bup"};

    // "X:\VIDEO_TS\" from the drive of any folder on it; empty when the
    // folder does not start with a drive letter and a colon.
    static std::string disc_folder_of(std::string_view folder);

    // Opens the disc: file_sector is the disc sector of VIDEO_TS.IFO (kept
    // aside); with open_flags non-zero the disc base sector is 0 and sectors
    // stay as the files give them. menu_language picks the title menu.
    // 0, kNoDiscFolder, kNotADrive or kNoVideoManager.
    ResultCode open(std::string_view folder, std::uint32_t file_sector, int open_flags,
                    std::uint16_t menu_language);
    // Drops the video manager and the title sets.
    void reset();

    const std::string& folder() const { return m_folder; }
    std::uint32_t disc_base_sector() const { return m_disc_base_sector; }
    std::uint32_t file_sector() const { return m_file_sector; }
    VmgInformation* video_manager() const { return m_vmg.get(); }
    bool has_title_menu() const { return m_has_title_menu; }
    unsigned title_set_count() const { return static_cast<unsigned>(m_title_sets.size()); }
    // Title set n (1-based), read on first use; nullptr for 0, a number
    // above the count, or when no candidate file reads (tried again on the
    // next request).
    VtsInformation* title_set(unsigned n);
    bool title_set_loaded(unsigned n) const { return n >= 1 && n <= m_title_sets.size() && m_title_sets[n - 1]; }
    // The video manager lists title set n (whether or not its files read).
    bool title_set_listed(unsigned n) const { return n >= 1 && n <= m_title_sets.size(); }

private:
    bool open_video_manager(std::uint16_t menu_language);

    std::string m_folder;
    std::uint32_t m_disc_base_sector = 0;
    std::uint32_t m_file_sector = 0;
    std::unique_ptr<VmgInformation> m_vmg;
    std::vector<std::unique_ptr<VtsInformation>> m_title_sets;
    bool m_has_title_menu = false;
};

}  // namespace helmsman
