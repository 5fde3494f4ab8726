/*
 * Locates a DVD's information files by trying each extension until an object built from one
 * reports itself valid. Opening fixes the folder and base sector first, because the video manager
 * is built from both; its title-set count then sizes a list of empty slots. Title sets fill those
 * slots on demand, so a successful open does not show that they can be read.
 */
#include "DiscFolder.h"

#include <cctype>
#include <cstdio>

namespace helmsman {

std::string DiscFolder::disc_folder_of(std::string_view folder) {
    if (folder.size() < 2 || folder[1] != ':') return {};
    // Only the drive letter survives: "D:\Films\Old" becomes "D:\VIDEO_TS\".
    return std::string(1, folder[0]) + ":\\VIDEO_TS\\";
}

ResultCode DiscFolder::open(std::string_view folder, std::uint32_t file_sector, int open_flags,
                            std::uint16_t menu_language) {
    reset();
    if (folder.empty()) return kNoDiscFolder;
    if (folder.size() < 2 || folder[1] != ':' || !std::isalpha(static_cast<unsigned char>(folder[0])))
        return kNotADrive;
    m_file_sector = file_sector;
    m_disc_base_sector = open_flags != 0 ? 0 : file_sector;
    m_folder = disc_folder_of(folder);
    return open_video_manager(menu_language) ? kOk : kNoVideoManager;
}

void DiscFolder::reset() {
    m_vmg.reset();
    m_title_sets.clear();
    m_has_title_menu = false;
}

bool DiscFolder::open_video_manager(std::uint16_t menu_language) {
    reset();
    for (const char* extension : kExtensions) {
        auto vmg = std::make_unique<VmgInformation>(m_folder + "Video_ts" + extension, m_disc_base_sector);
        if (vmg->valid()) {
            m_vmg = std::move(vmg);
            break;
        }
    }
    if (!m_vmg) return false;
    m_has_title_menu = m_vmg->title_menu(menu_language).chain != nullptr;
    unsigned count = m_vmg->title_set_count();
    // File names carry a two-digit title-set number, so a count outside 1..99 drops the manager
    // just accepted and the open fails.
    if (count == 0 || count > 99) {
        reset();
        return false;
    }
    m_title_sets.resize(count);
    return true;
}

VtsInformation* DiscFolder::title_set(unsigned n) {
    if (n == 0 || n > m_title_sets.size() || !m_vmg) return nullptr;
    if (m_title_sets[n - 1]) return m_title_sets[n - 1].get();
    if (m_folder.empty()) return nullptr;
    char name[32];
    // The precision pads to two digits: n = 7 gives "Vts_07_0", before the extension.
    std::snprintf(name, sizeof name, "Vts_%2.2u_0", n % 100u);
    VtsInformation::BuildParams params{{}, n, m_vmg->title_set_sector(n)};
    for (const char* extension : kExtensions) {
        params.path = m_folder + name + extension;
        auto vts = std::make_unique<VtsInformation>(params);
        if (vts->valid()) {
            // The slot keeps ownership, so the returned pointer lasts only until the next reset or
            // open.
            m_title_sets[n - 1] = std::move(vts);
            return m_title_sets[n - 1].get();
        }
    }
    return nullptr;
}

}  // namespace helmsman
