/*
 * Parses a title set's information file into memory and answers lookups from it. read() loads the
 * fixed main table first, because it holds the sectors of the other tables, then loads chapters,
 * chains, menus, time maps and cell addresses in turn; one failure ends the load and leaves the
 * object invalid. Chapter lookups go through m_chapters to a chain number, which m_chains turns
 * into a ChainChoice. Stream attributes are not unpacked but read from m_main on demand. Title,
 * chapter and menu numbers are 1-based, stream numbers 0-based.
 */
#include "VtsInformation.h"

#include <cstring>

#include "IfoFile.h"
#include "LanguageTables.h"

namespace helmsman {
namespace {

constexpr char kIdentifier[] = "DVDVIDEO-VTS";
constexpr std::size_t kAudioAttributes = 0x204;
constexpr std::size_t kAudioAttributeSize = 8;
constexpr std::size_t kSubpictureAttributes = 0x256;
constexpr std::size_t kSubpictureAttributeSize = 6;
constexpr std::size_t kCellAddressSize = 12;

}  // namespace

// The order matters: build_vob_list() looks for a menu VOB only when read() has found a non-zero
// menu VOB sector.
VtsInformation::VtsInformation(const BuildParams& params)
    : m_title_set(params.title_set), m_open_sector(params.open_sector) {
    IfoFile file;
    if (!file.open(params.path, params.open_sector)) return;
    m_valid = read(file) && build_vob_list(params.path);
}

// Leaves m_vob_files empty, which play_range() takes as the sign to answer in disc sectors instead
// of per-file sectors.
VtsInformation::VtsInformation(IfoFile& file, unsigned title_set, std::uint32_t open_sector)
    : m_title_set(title_set), m_open_sector(open_sector) {
    m_valid = read(file);
}

bool VtsInformation::read(IfoFile& file) {
    if (!file.read_at(0, m_main.data(), m_main.size())) return false;
    // The length drops the literal's closing NUL, so only the twelve visible characters must
    // match.
    if (std::memcmp(m_main.data(), kIdentifier, sizeof kIdentifier - 1) != 0) return false;
    ByteView main(m_main);
    m_menu_vob_sector = main.u32(0xC0);
    m_title_vob_sector = main.u32(0xC4);
    // The table sectors count from the start of this file and are used as they are; only the two
    // VOB sectors get the open sector added.
    std::uint32_t chapters_sector = main.u32(0xC8);
    std::uint32_t chains_sector = main.u32(0xCC);
    std::uint32_t menus_sector = main.u32(0xD0);
    std::uint32_t time_maps_sector = main.u32(0xD4);
    std::uint32_t cell_addresses_sector = main.u32(0xE0);

    // Zero means there is no menu VOB and must stay zero, since later tests rely on it. With the
    // file opened at sector 500, a stored 16 becomes 516.
    if (m_menu_vob_sector != 0) m_menu_vob_sector += m_open_sector;
    if (m_title_vob_sector == 0) return false;
    m_title_vob_sector += m_open_sector;
    // The title tables are not optional: sector 0 would be the main table.
    if (chapters_sector == 0 || chains_sector == 0 || cell_addresses_sector == 0) return false;
    if (!read_chapters(file, chapters_sector * kSectorSize)) return false;
    if (!m_chains.read(file, chains_sector * kSectorSize, file.size())) return false;
    if (menus_sector != 0 && !m_menus.read(file, menus_sector * kSectorSize)) return false;
    if (time_maps_sector != 0 && !read_time_maps(file, time_maps_sector * kSectorSize)) return false;
    return read_cell_addresses(file, cell_addresses_sector * kSectorSize);
}

// The table has no chapter counts; each comes from the distance between two positions. Two titles
// at 16 and 28 in a 36-byte table have (28 - 16) / 4 = 3 and (36 - 28) / 4 = 2 chapters.
bool VtsInformation::read_chapters(IfoFile& file, std::uint64_t position) {
    auto table = file.read_table(position);
    if (!table) return false;
    ByteView view(*table);
    unsigned titles = view.u16(0);
    if (!view.has(8, std::uint64_t{titles} * 4)) return false;
    // Each title's entries run to the next title's position (the table's end
    // for the last): positions must increase and stay inside the table.
    std::vector<std::uint32_t> starts(titles + 1u);
    for (unsigned t = 0; t < titles; ++t) starts[t] = view.u32(8 + 4 * t);
    starts[titles] = static_cast<std::uint32_t>(table->size());
    // The first position must lie past the position list itself; the increasing order checked
    // below then holds the others to the same bound.
    if (titles > 0 && starts[0] < 8 + 4 * titles) return false;
    m_chapters.resize(titles);
    for (unsigned t = 0; t < titles; ++t) {
        // Checked before the subtraction, which would otherwise wrap and ask for a huge resize.
        if (starts[t + 1] <= starts[t] || starts[t + 1] > table->size()) return false;
        unsigned count = (starts[t + 1] - starts[t]) / 4;
        m_chapters[t].resize(count);
        for (unsigned c = 0; c < count; ++c) {
            std::size_t at = starts[t] + 4 * c;
            // An entry is four bytes: the chain number in the first two and the program in the
            // last. The third is skipped.
            m_chapters[t][c] = {view.u16(at), view.u8(at + 3)};
        }
    }
    return true;
}

// Each map carries its own entry count, so unlike the chapters the positions need no order, only
// to lie past the position list and inside the table.
bool VtsInformation::read_time_maps(IfoFile& file, std::uint64_t position) {
    auto table = file.read_table(position);
    if (!table) return false;
    ByteView view(*table);
    unsigned maps = view.u16(0);
    if (!view.has(8, std::uint64_t{maps} * 4)) return false;
    m_time_maps.resize(maps);
    for (unsigned m = 0; m < maps; ++m) {
        std::uint32_t at = view.u32(8 + 4 * m);
        if (at < 8 + 4 * maps || !view.has(at, 4)) return false;
        TimeMap& map = m_time_maps[m];
        map.unit_seconds = view.u8(at);
        unsigned entries = view.u16(at + 2);
        // Checked before the resize, so a count larger than the table can back is refused without
        // allocating for it.
        if (!view.has(at + 4, std::uint64_t{entries} * 4)) return false;
        map.entries.resize(entries);
        for (unsigned e = 0; e < entries; ++e) map.entries[e] = view.u32(at + 4 + 4 * e);
    }
    return true;
}

bool VtsInformation::read_cell_addresses(IfoFile& file, std::uint64_t position) {
    // read_table() has checked that the end address is at least 7.
    auto table = file.read_table(position);
    if (!table) return false;
    ByteView view(*table);
    // The count follows from the table size, not from a header field: 44 bytes give (44 - 8) / 12
    // = 3 records. An incomplete record at the end is ignored.
    std::size_t count = (table->size() - 8) / kCellAddressSize;
    m_cell_addresses.resize(count);
    for (std::size_t i = 0; i < count; ++i) {
        std::size_t at = 8 + i * kCellAddressSize;
        CellAddress& c = m_cell_addresses[i];
        c = {view.u16(at), view.u8(at + 2), view.u32(at + 4), view.u32(at + 8)};
        // Readers may rely on each kept range being in order; one reversed range rejects the whole
        // file.
        if (c.last_sector < c.first_sector) return false;
    }
    return true;
}

unsigned VtsInformation::chapter_count(unsigned title) const {
    if (title == 0 || title > m_chapters.size()) return 0;
    return static_cast<unsigned>(m_chapters[title - 1].size());
}

// Writes choice only on success, so a caller's earlier value survives each non-zero answer. With
// three titles, title 5 answers 5; a zero argument answers 0xFFFFFFFF.
std::uint32_t VtsInformation::chapter(unsigned title, unsigned chapter, std::uint16_t mask,
                                      ChainChoice& choice) const {
    if (title == 0 || chapter == 0) return 0xFFFFFFFFu;
    if (title > m_chapters.size()) return title;
    if (chapter > m_chapters[title - 1].size()) return chapter;
    ChainChoice chosen = m_chains.select(m_chapters[title - 1][chapter - 1].chain, mask);
    // A chapter naming a chain the table lacks leads nowhere.
    if (!chosen.chain) return 0xFFFFFFFFu;
    choice = chosen;
    return 0;
}

unsigned VtsInformation::chapter_program(unsigned title, unsigned chapter) const {
    if (title == 0 || title > m_chapters.size() || chapter == 0 || chapter > m_chapters[title - 1].size())
        return 0;
    return m_chapters[title - 1][chapter - 1].program;
}

// Searches the chapters of every title and keeps the highest matching chapter number, or 0. If
// chapters 1 to 3 of a chain start at programs 1, 4 and 7, program 5 belongs to chapter 2.
unsigned VtsInformation::chapter_of_program(unsigned chain, unsigned program) const {
    unsigned best = 0;
    for (const auto& title : m_chapters)
        for (unsigned c = 1; c <= title.size(); ++c)
            if (title[c - 1].chain == chain && title[c - 1].program <= program && c > best) best = c;
    return best;
}

ChainChoice VtsInformation::menu_program_chain(std::uint16_t language, unsigned menu_id, std::uint16_t mask) const {
    // Title sets have the menu ids 3 to 7 (root, subtitle, audio, angle, chapter); the title menu,
    // id 2, belongs to the video manager.
    if (menu_id < 3 || menu_id > 7) return {};
    return m_menus.entry_menu(language, menu_id, mask);
}

int VtsInformation::display_mode(bool menu) const {
    // Menu attributes count only when there is a menu VOB; without one the answer is 0, whatever
    // the table holds.
    if (menu) return m_menu_vob_sector == 0 ? 0 : display_mode_of(ByteView(m_main).u16(0x100));
    return display_mode_of(ByteView(m_main).u16(0x200));
}

int VtsInformation::video_standard(bool menu, int& pal_flag) const {
    return video_standard_of(ByteView(m_main).u16(menu ? 0x100 : 0x200), pal_flag);
}

unsigned VtsInformation::audio_stream_count() const {
    unsigned count = ByteView(m_main).u16(0x202);
    // The cap matches the eight attribute slots, so loops up to this count stay within the range
    // the per-stream getters accept.
    return count > 8 ? 8 : count;
}

unsigned VtsInformation::subpicture_stream_count() const {
    unsigned count = ByteView(m_main).u16(0x254);
    return count > 32 ? 32 : count;
}

// The menu has a single audio attribute, so stream is ignored for it. Title stream 2 is read at
// 0x204 + 2 * 8 = 0x214.
int VtsInformation::audio_format(unsigned stream, bool menu, AudioFormat& format) const {
    if (menu) return audio_format_of(ByteView(m_main).u16(0x104), format);
    if (stream >= 8) return -1;
    return audio_format_of(ByteView(m_main).u16(kAudioAttributes + stream * kAudioAttributeSize), format);
}

std::uint16_t VtsInformation::audio_language(unsigned stream) const {
    if (stream >= 8) return 0;
    return ByteView(m_main).u16(kAudioAttributes + stream * kAudioAttributeSize + 2);
}

std::uint8_t VtsInformation::audio_code_extension(unsigned stream) const {
    if (stream >= 8) return 0;
    return ByteView(m_main).u8(kAudioAttributes + stream * kAudioAttributeSize + 5);
}

std::uint16_t VtsInformation::subpicture_language(unsigned stream) const {
    if (stream >= 32) return 0;
    // The language follows two bytes into the six-byte slot: stream 1 reads at 0x256 + 6 + 2 =
    // 0x25E.
    return ByteView(m_main).u16(kSubpictureAttributes + stream * kSubpictureAttributeSize + 2);
}

std::string VtsInformation::audio_description(unsigned stream) const {
    if (stream >= 8) return {};
    return describe_audio_stream(audio_language(stream), audio_code_extension(stream));
}

const char* VtsInformation::subpicture_description(unsigned stream) const {
    // Null is the answer for a stream number out of range, so callers must test before using the
    // text.
    if (stream >= 32) return nullptr;
    return language_name(subpicture_language(stream));
}

// Answers 0 both for a match on stream 0 and for no match, so the result alone does not show that
// the language exists.
unsigned VtsInformation::audio_stream_by_language(std::uint16_t language) const {
    for (unsigned s = 0; s < audio_stream_count(); ++s)
        if (audio_language(s) == language) return s;
    return 0;
}

unsigned VtsInformation::subpicture_stream_by_language(std::uint16_t language) const {
    for (unsigned s = 0; s < subpicture_stream_count(); ++s)
        if (subpicture_language(s) == language) return s;
    return 0;
}

std::int32_t VtsInformation::time_map_sector(unsigned title, std::uint32_t time_ms) const {
    if (title == 0 || title > m_time_maps.size()) return -1;
    const TimeMap& map = m_time_maps[title - 1];
    // A zero unit would divide by zero below.
    if (map.unit_seconds == 0) return -1;
    // Both divisions round down: 95000 ms with a 4-second unit is 95 / 4, entry 23.
    std::size_t entry = (time_ms / 1000u) / map.unit_seconds;
    if (entry >= map.entries.size()) return -1;
    // Dropping the top bit also keeps the result non-negative, so it cannot be mistaken for the -1
    // of a failed lookup.
    return static_cast<std::int32_t>(map.entries[entry] & 0x7FFFFFFFu);
}

// A cell may have several records. With pieces starting at 100 and 900, a search from sector 500
// gives 900; one from 1000 finds nothing and gives 1000 back.
std::uint32_t VtsInformation::cell_start_at_or_after(std::uint32_t sector, unsigned cell_id, unsigned vob_id) const {
    for (const auto& c : m_cell_addresses)
        if (c.vob_id == vob_id && c.cell_id == cell_id && c.first_sector >= sector) return c.first_sector;
    return sector;
}

}  // namespace helmsman
