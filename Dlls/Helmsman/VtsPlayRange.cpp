// The title set's VOB files and the play ranges of its cells.
#include <cstdio>

#include "File.h"
#include "IfoFile.h"
#include "VtsInformation.h"

namespace helmsman {
namespace {

// The folder part of an information file's path, separator included.
std::string folder_of(std::string_view path) {
    // Accepts either separator. A bare file name gives an empty folder, so the VOB names stay
    // relative too.
    auto slash = path.find_last_of("\\/");
    return slash == std::string_view::npos ? std::string() : std::string(path.substr(0, slash + 1));
}

// Title set 3, part 1 gives "Vts_03_1.vob". The remainders hold the numbers to two digits and one.
std::string vob_name(unsigned title_set, unsigned part) {
    char name[32];
    std::snprintf(name, sizeof name, "Vts_%2.2u_%1.1u.vob", title_set % 100u, part % 10u);
    return name;
}

// Rounds down to whole sectors. An empty file gives 0, which differs from the nullopt of a file
// that does not open.
std::optional<std::uint32_t> sectors_of(const std::string& path) {
    auto file = platform::open_file(path);
    if (!file) return std::nullopt;
    std::int64_t size = file->size();
    if (size < 0) return std::nullopt;
    std::uint64_t sectors = static_cast<std::uint64_t>(size) / kSectorSize;
    if (sectors > 0xFFFFFFFFu) return std::nullopt;
    return static_cast<std::uint32_t>(sectors);
}

}  // namespace

bool VtsInformation::build_vob_list(std::string_view ifo_path) {
    std::string folder = folder_of(ifo_path);
    // Entry 0 is present even without a menu VOB, so that title VOB k sits at index k; its empty
    // path marks the absence.
    m_vob_files.assign(1, VobFile{});
    if (m_menu_vob_sector != 0) {
        std::string path = folder + vob_name(m_title_set, 0);
        if (auto sectors = sectors_of(path)) m_vob_files[0] = {0, *sectors, path};
    }
    // Each title VOB is opened once, here: the list counts the files up to
    // the first that does not open, and every start follows from the sizes
    // of the files actually listed.
    std::uint64_t start = 0;
    for (unsigned k = 1; k <= kMaxTitleVobs; ++k) {
        std::string path = folder + vob_name(m_title_set, k);
        auto sectors = sectors_of(path);
        if (!sectors) break;
        // The end of the area must fit 32 bits too, which keeps the cast of start below lossless.
        if (start + *sectors > 0xFFFFFFFFu) return false;
        m_vob_files.push_back({static_cast<std::uint32_t>(start), *sectors, path});
        start += *sectors;
    }
    // A missing menu VOB is tolerated, but at least one title VOB is required.
    return m_vob_files.size() > 1;
}

// With a file list the entries carry sectors within each file and its path; without one, they
// carry disc sectors and an empty path. The cell is changed only on success, and a second call on
// the same cell would add the area sector again.
std::optional<PlayRange> VtsInformation::play_range(CellInfo& cell, bool menu) const {
    if ((m_vob_files.empty() && m_open_sector == 0) || cell.last_sector < cell.first_sector) return std::nullopt;
    PlayRange range;
    std::uint32_t area_sector = 0;
    if (menu) {
        if (m_menu_vob_sector == 0) return std::nullopt;
        if (!m_vob_files.empty()) {
            const VobFile& vob = m_vob_files[0];
            // Testing the last sector is enough, since the first is known not to exceed it.
            if (vob.path.empty() || cell.last_sector >= vob.size_sectors) return std::nullopt;
            range.push_back({cell.first_sector, cell.last_sector, vob.path});
        } else {
            range.push_back({cell.first_sector + m_menu_vob_sector, cell.last_sector + m_menu_vob_sector, {}});
        }
        area_sector = m_menu_vob_sector;
    } else if (!m_vob_files.empty()) {
        // Files 1..n hold sectors [start, start + size).
        auto holding = [&](std::uint32_t sector) -> unsigned {
            for (unsigned k = 1; k < m_vob_files.size(); ++k) {
                const VobFile& vob = m_vob_files[k];
                // The first test keeps the subtraction from wrapping, and the difference avoids
                // adding start and size.
                if (sector >= vob.start_sector && sector - vob.start_sector < vob.size_sectors) return k;
            }
            return 0;
        };
        unsigned first_file = holding(cell.first_sector);
        unsigned last_file = holding(cell.last_sector);
        if (first_file == 0 || last_file == 0) return std::nullopt;
        for (unsigned k = first_file; k <= last_file; ++k) {
            const VobFile& vob = m_vob_files[k];
            // Starts as the whole file, then is trimmed at the cell's two ends. With two files of
            // 1000 sectors, cell 900 to 1100 becomes 900 to 999 of the first and 0 to 100 of the
            // second.
            PlayRangeEntry entry{0, vob.size_sectors - 1, vob.path};
            if (k == first_file) entry.first_sector = cell.first_sector - vob.start_sector;
            if (k == last_file) entry.last_sector = cell.last_sector - vob.start_sector;
            range.push_back(std::move(entry));
        }
        area_sector = m_title_vob_sector;
    } else {
        range.push_back({cell.first_sector + m_title_vob_sector, cell.last_sector + m_title_vob_sector, {}});
        area_sector = m_title_vob_sector;
    }
    // Done last, because the ranges above need the sectors relative to the area.
    cell.first_sector += area_sector;
    cell.last_sector += area_sector;
    cell.first_ilvu_end += area_sector;
    cell.last_vobu_start += area_sector;
    return range;
}

}  // namespace helmsman
