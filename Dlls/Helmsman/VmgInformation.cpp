/*
 * Loads the disc's video manager information while it is constructed and then answers queries
 * about titles, parental masks and menus. The main table supplies the positions of the other
 * tables, and a table that is present but damaged makes the whole object invalid. The disc base
 * sector decides how menus are reached: nonzero means by absolute sectors, zero means by the name
 * of a VOB file beside the information file. The country and parental level held here yield the
 * mask that is passed into each menu selection.
 */
#include "VmgInformation.h"

#include <cstring>

#include "File.h"
#include "IfoFile.h"

namespace helmsman {
namespace {

constexpr char kIdentifier[] = "DVDVIDEO-VMG";
constexpr std::size_t kTitleSize = 12;
// Code of the fallback entry that parental_mask uses when the chosen country has none.
constexpr std::uint16_t kAnyCountry = ('Z' << 8) | 'Z';

}  // namespace

// The file object lives only as long as this constructor, so everything needed later has to be
// loaded here.
VmgInformation::VmgInformation(std::string_view path, std::uint32_t disc_base_sector)
    : m_disc_base_sector(disc_base_sector) {
    IfoFile file;
    if (file.open(path, disc_base_sector)) m_valid = read(file, path);
}

// Takes a file that is already open; path then serves only to derive the name of the menu VOB.
VmgInformation::VmgInformation(IfoFile& file, std::string_view path, std::uint32_t disc_base_sector)
    : m_disc_base_sector(disc_base_sector) {
    m_valid = read(file, path);
}

bool VmgInformation::read(IfoFile& file, std::string_view path) {
    if (!file.read_at(0, m_main.data(), m_main.size())) return false;
    // The - 1 leaves out the terminating zero of the literal, which is not part of the stored
    // identifier.
    if (std::memcmp(m_main.data(), kIdentifier, sizeof kIdentifier - 1) != 0) return false;
    ByteView main(m_main);
    m_title_set_count = main.u16(0x3E) & 0x7F;
    std::uint32_t first_play_at = main.u32(0x84);
    m_menu_vob_sector = main.u32(0xC0);
    std::uint32_t titles_sector = main.u32(0xC4);
    std::uint32_t menus_sector = main.u32(0xC8);
    std::uint32_t parental_sector = main.u32(0xCC);

    if (m_menu_vob_sector != 0) {
        // The test for 0 has to come before the base is added, or a disc without a menu VOB would
        // seem to have one.
        m_menu_vob_sector += m_disc_base_sector;
        if (m_disc_base_sector == 0) {
            // The menus are read by name: VIDEO_TS.VOB beside the file.
            if (path.size() < 3) return false;
            // The last three characters are replaced, so VIDEO_TS.IFO becomes VIDEO_TS.vob. The
            // file is opened here only to find out early that it is there.
            m_menu_vob_path = std::string(path.substr(0, path.size() - 3)) + "vob";
            if (!platform::open_file(m_menu_vob_path)) return false;
        }
    }
    // This position is in bytes, while the three tables below are given in sectors and need the
    // multiplication.
    if (first_play_at != 0) {
        m_first_play = std::make_unique<ProgramChain>();
        if (!m_first_play->read(file, first_play_at)) return false;
    }
    if (titles_sector != 0 && !read_titles(file, titles_sector * kSectorSize)) return false;
    if (menus_sector != 0 && !m_menus.read(file, menus_sector * kSectorSize)) return false;
    if (parental_sector != 0 && !read_parental(file, parental_sector * kSectorSize)) return false;
    return true;
}

bool VmgInformation::read_titles(IfoFile& file, std::uint64_t position) {
    auto table = file.read_table(position);
    if (!table) return false;
    ByteView view(*table);
    unsigned count = view.u16(0);
    // Entries of 12 bytes follow an 8-byte head, so three titles need 44 bytes.
    if (!view.has(8, std::uint64_t{count} * kTitleSize)) return false;
    m_titles.resize(count);
    for (unsigned i = 0; i < count; ++i) {
        std::size_t at = 8 + i * kTitleSize;
        TitleEntry& t = m_titles[i];
        t.type = view.u8(at);
        t.angle_count = view.u8(at + 1);
        t.chapter_count = view.u16(at + 2);
        t.parental_mask = view.u16(at + 4);
        t.title_set = view.u8(at + 6);
        t.title_in_set = view.u8(at + 7);
        t.title_set_sector = view.u32(at + 8);
    }
    return true;
}

bool VmgInformation::read_parental(IfoFile& file, std::uint64_t position) {
    auto table = file.read_table(position);
    if (!table) return false;
    ByteView view(*table);
    unsigned countries = view.u16(0);
    m_parental_title_sets = view.u16(2) & 0x7F;
    if (!view.has(8, std::uint64_t{countries} * 8)) return false;
    // Each level has one column for the video manager, column 0, and one for each title set.
    std::size_t per_level = m_parental_title_sets + 1u;
    // Eight levels of 16-bit masks: with 3 title sets that is 8 * 4 * 2 = 64 bytes per country.
    std::size_t mask_bytes = 8 * per_level * 2;
    m_countries.resize(countries);
    for (unsigned i = 0; i < countries; ++i) {
        std::size_t at = 8 + i * 8;
        Country& c = m_countries[i];
        c.code = view.u16(at);
        std::uint16_t masks_at = view.u16(at + 4);
        // The offset counts from the table's start and must lie behind the country list; the full
        // block of masks has to fit, since parental_mask indexes it without a check.
        if (masks_at < 8 + countries * 8u || !view.has(masks_at, mask_bytes)) return false;
        c.masks.resize(8 * per_level);
        for (std::size_t m = 0; m < c.masks.size(); ++m) c.masks[m] = view.u16(masks_at + 2 * m);
    }
    return true;
}

const TitleEntry* VmgInformation::title(unsigned number) const {
    if (number == 0 || number > m_titles.size()) return nullptr;
    return &m_titles[number - 1];
}

// -1 marks a missing title, because 0 can be a stored type.
int VmgInformation::title_type(unsigned number) const { return title(number) ? title(number)->type : -1; }
unsigned VmgInformation::angle_count(unsigned number) const { return title(number) ? title(number)->angle_count : 0; }
unsigned VmgInformation::chapter_count(unsigned number) const {
    return title(number) ? title(number)->chapter_count : 0;
}

unsigned VmgInformation::title_by_title_set(unsigned title_set, unsigned title_in_set) const {
    for (unsigned n = 1; n <= m_titles.size(); ++n)
        if (m_titles[n - 1].title_set == title_set && m_titles[n - 1].title_in_set == title_in_set) return n;
    return 0;
}

// The stored sector is relative to the disc base. A title set that no title refers to gives the
// base alone.
std::uint32_t VmgInformation::title_set_sector(unsigned title_set) const {
    for (const auto& t : m_titles)
        if (t.title_set == title_set) return t.title_set_sector + m_disc_base_sector;
    return m_disc_base_sector;
}

// A level outside 1 to 8 is ignored and the old one kept, because the level selects a row in
// parental_mask.
void VmgInformation::set_parental_level(unsigned level) {
    if (level >= 1 && level <= 8) m_level = level;
}

// Looks for the set country, then for the fallback code, and answers 0 if neither is there. A mask
// of 0 makes ProgramChainTable::select return the asked-for chain unchanged.
std::uint16_t VmgInformation::parental_mask(unsigned kind, unsigned title_set) const {
    const Country* found = nullptr;
    for (const auto& c : m_countries)
        if (c.code == m_country) {
            found = &c;
            break;
        }
    if (!found)
        for (const auto& c : m_countries)
            if (c.code == kAnyCountry) {
                found = &c;
                break;
            }
    if (!found) return 0;
    unsigned column = kind == kVideoManagerMask ? 0 : title_set;
    // A title set beyond the table has no mask.
    if (kind != kVideoManagerMask && (title_set == 0 || title_set > m_parental_title_sets)) return 0;
    std::size_t per_level = m_parental_title_sets + 1u;
    // Rows run from level 8 down to level 1. With 3 title sets, level 6 and title set 2 the index
    // is (8 - 6) * 4 + 2 = 10.
    return found->masks[(8 - m_level) * per_level + column];
}

ChainChoice VmgInformation::title_menu(std::uint16_t language) const {
    return m_menus.entry_menu(language, 2, parental_mask(kVideoManagerMask, 0));
}

// The number counts chains within the language's unit, so the same number can mean another menu in
// another language.
ChainChoice VmgInformation::menu_program_chain(std::uint16_t language, unsigned number) const {
    return m_menus.menu_by_number(language, number, parental_mask(kVideoManagerMask, 0));
}

int VmgInformation::menu_display_mode() const {
    if (!has_menu_vob()) return 0;
    return display_mode_of(ByteView(m_main).u16(0x100));
}

int VmgInformation::menu_audio_format(AudioFormat& format) const {
    if (!has_menu_vob()) return -1;
    return audio_format_of(ByteView(m_main).u16(0x104), format);
}

int VmgInformation::menu_video_standard(int& pal_flag) const {
    return video_standard_of(ByteView(m_main).u16(0x100), pal_flag);
}

// Returns what to read and also moves cell to sectors that include the menu VOB's start. With base
// 0, a VOB start of 100 and a cell of 20 to 50, the range is 20 to 50 in the named file and cell
// becomes 120 to 150.
std::optional<PlayRange> VmgInformation::menu_play_range(CellInfo& cell) const {
    if (!has_menu_vob()) return std::nullopt;
    PlayRange range(1);
    if (m_disc_base_sector != 0) {
        // m_menu_vob_sector already contains the disc base, so it must not be added again.
        range[0].first_sector = cell.first_sector + m_menu_vob_sector;
        range[0].last_sector = cell.last_sector + m_menu_vob_sector;
    } else {
        range[0].first_sector = cell.first_sector;
        range[0].last_sector = cell.last_sector;
        range[0].path = m_menu_vob_path;
    }
    // This has to follow the filling of the range, which needs the sectors as stored. Passing the
    // same cell in twice would add the start twice.
    cell.first_sector += m_menu_vob_sector;
    cell.last_sector += m_menu_vob_sector;
    return range;
}

}  // namespace helmsman
