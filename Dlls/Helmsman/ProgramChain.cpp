/*
 * Loads one program chain in a single pass and afterwards answers from memory. The fixed header
 * comes first, because the offsets in it lead to the command lists, the program map and the cell
 * tables; the running start times come last, built from the finished cells. Program and cell
 * lookups share one bounds check style and answer 0, null or false for a number out of range, so
 * callers can pass on the 0 of one lookup to the next. After loading, only the three command
 * cursors change, so stepping through commands depends on earlier calls while the other queries do
 * not.
 */
#include "ProgramChain.h"

#include <algorithm>

#include "IfoFile.h"

namespace helmsman {
namespace {

constexpr std::size_t kCellPlaybackSize = 24;
constexpr std::size_t kCellPositionSize = 4;
constexpr std::size_t kCommandSize = 8;
// A chain holds at most 128 commands in all.
constexpr unsigned kMaxCommands = 128;

}  // namespace

// Starts from a fresh object, so nothing of an earlier read survives and pointers handed out
// before it are dead. On failure m_valid stays false, though some fields may already be filled.
bool ProgramChain::read(IfoFile& file, std::uint64_t position) {
    *this = ProgramChain();
    m_position = position;
    if (!file.read_at(position, m_header.data(), m_header.size())) return false;
    ByteView header(m_header);
    m_prohibited = header.u32(0x08);
    // The top bit of both links is dropped, leaving 15-bit numbers: a stored 0x8005 gives 5.
    m_next = header.u16(0x9C) & 0x7FFF;
    m_previous = header.u16(0x9E) & 0x7FFF;
    m_go_up = header.u16(0xA0);
    unsigned programs = header.u8(0x02) & 0x7F;
    unsigned cells = header.u8(0x03);
    // The four table offsets count from the start of the chain, not of the file, so position is
    // added to each before reading.
    std::uint16_t command_at = header.u16(0xE4);
    std::uint16_t program_map_at = header.u16(0xE6);
    std::uint16_t cell_playback_at = header.u16(0xE8);
    std::uint16_t cell_position_at = header.u16(0xEA);

    if (command_at != 0 && !read_commands(file, position + command_at)) return false;
    // Without a program map the chain is accepted with no programs and no cells, whatever the
    // header counts say. Its commands are still loaded.
    if (program_map_at != 0) {
        // The header's cell count is handed over because m_cells is still empty here and
        // cell_count() would give 0.
        if (programs > 0 && !read_program_map(file, position + program_map_at, cells)) return false;
        if (cells > 0) {
            // Cells without a playback table, or programs without cells,
            // leave nothing to play: the chain is damaged.
            if (cell_playback_at == 0) return false;
            // A missing position table is passed as 0, which read_cells takes as none;
            // CellPosition then answers false for this chain.
            if (!read_cells(file, position + cell_playback_at,
                            cell_position_at != 0 ? position + cell_position_at : 0, cells))
                return false;
        } else if (programs > 0) {
            return false;
        }
    }
    // Entry c holds the time that passes before cell c + 1. Cells of 2000, 3000 and 1000 ms give
    // 0, 2000, 5000, 6000. This has to follow read_cells, because CellPlaybackTime looks at a cell
    // and its successor.
    m_start_times.assign(m_cells.size() + 1, 0);
    for (unsigned c = 1; c <= m_cells.size(); ++c) m_start_times[c] = m_start_times[c - 1] + CellPlaybackTime(c);
    m_valid = true;
    return true;
}

// Reads an 8-byte head with three counts and the table's end, then the commands in one block. The
// counts are checked before their sum sizes a read.
bool ProgramChain::read_commands(IfoFile& file, std::uint64_t at) {
    std::uint8_t head[8];
    if (!file.read_at(at, head, sizeof head)) return false;
    ByteView h(head);
    unsigned pre = h.u16(0), post = h.u16(2), cell = h.u16(4);
    unsigned end = h.u16(6);
    unsigned total = pre + post + cell;
    if (total > kMaxCommands) return false;
    std::size_t length = sizeof head + total * kCommandSize;
    // The stored end is the offset of the last byte, hence the + 1. Two pre, one post and one cell
    // command need 8 + 4 * 8 = 40 bytes, so end must be at least 39.
    if (end + 1u < length) return false;  // the commands must lie inside the table
    auto bytes = file.read_bytes(at + sizeof head, total * kCommandSize);
    if (!bytes) return false;
    // Cuts the next count commands from the block and moves the shared offset on. The lists lie
    // back to back, so the three calls below must keep the order pre, post, cell.
    auto take = [&](std::vector<NavCommand>& list, unsigned count, std::size_t& from) {
        list.resize(count);
        for (auto& command : list) {
            std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(from), kCommandSize, command.bytes.begin());
            from += kCommandSize;
        }
    };
    std::size_t from = 0;
    take(m_pre, pre, from);
    take(m_post, post, from);
    take(m_cell_commands, cell, from);
    return true;
}

// Needs at least one program in the header, which read() ensures; the access to the first entry
// below relies on it.
bool ProgramChain::read_program_map(IfoFile& file, std::uint64_t at, unsigned cells) {
    unsigned programs = m_header[0x02] & 0x7F;
    auto map = file.read_bytes(at, programs);
    if (!map) return false;
    // First cells start at 1 and increase strictly, all within the chain.
    unsigned previous = 0;
    // With 10 cells the map 1, 4, 7 passes, while 1, 4, 4 and 1, 4, 11 fail. The strict increase
    // gives each program at least one cell and lets ProgramLastCell subtract 1 from the next
    // entry.
    for (std::uint8_t first : *map) {
        if (first <= previous || first > cells) return false;
        previous = first;
    }
    // Together with the increase, a start at cell 1 means that no cell is left without a program.
    if ((*map)[0] != 1) return false;
    m_program_first_cell = std::move(*map);
    return true;
}

// Fills m_cells from 24-byte entries and, if there is a position table, m_positions from 4-byte
// ones. m_positions therefore ends up either empty or as long as m_cells.
bool ProgramChain::read_cells(IfoFile& file, std::uint64_t playback_at, std::uint64_t position_at, unsigned cells) {
    auto playback = file.read_bytes(playback_at, cells * kCellPlaybackSize);
    if (!playback) return false;
    ByteView view(*playback);
    m_cells.resize(cells);
    for (unsigned i = 0; i < cells; ++i) {
        std::size_t at = i * kCellPlaybackSize;
        CellPlayback& c = m_cells[i];
        std::copy_n(playback->begin() + static_cast<std::ptrdiff_t>(at), 4, c.category.begin());
        std::copy_n(playback->begin() + static_cast<std::ptrdiff_t>(at + 4), 4, c.playback_time.begin());
        c.first_sector = view.u32(at + 8);
        c.first_ilvu_end = view.u32(at + 12);
        c.last_vobu_start = view.u32(at + 16);
        c.last_sector = view.u32(at + 20);
        // Both sectors are inclusive, so equal values are a cell of one sector. An inverted range
        // could never match in CellOfSector and fails the whole chain.
        if (c.last_sector < c.first_sector) return false;
    }
    if (position_at != 0) {
        auto positions = file.read_bytes(position_at, cells * kCellPositionSize);
        if (!positions) return false;
        ByteView p(*positions);
        m_positions.resize(cells);
        for (unsigned i = 0; i < cells; ++i) {
            // The VOB id takes bytes 0 and 1 of the entry and the cell id byte 3; byte 2 is passed
            // over.
            m_positions[i].vob_id = p.u16(i * kCellPositionSize);
            m_positions[i].cell_id = p.u8(i * kCellPositionSize + 3);
        }
    }
    return true;
}

// Decodes the total stored in the header. It is not summed from the cells and so need not equal
// the last entry of m_start_times.
std::uint32_t ProgramChain::PlaybackTime() const { return bcd_time_ms(m_header.data() + 0x04); }

// Two bytes per stream from 0x0C on: stream 3 sits at 0x12 and 0x13. An index above 7 gives zeros,
// which read as a stream that is not available.
std::array<std::uint8_t, 2> ProgramChain::audio_control(unsigned i) const {
    if (i >= 8) return {};
    return {m_header[0x0C + 2 * i], m_header[0x0D + 2 * i]};
}

// Four bytes per stream from 0x1C on. Stream 31 ends at 0x9B, just before the chain links, so the
// bound of 32 keeps other header fields from being read as controls.
std::array<std::uint8_t, 4> ProgramChain::subpicture_control(unsigned i) const {
    if (i >= 32) return {};
    const std::uint8_t* c = m_header.data() + 0x1C + 4 * i;
    return {c[0], c[1], c[2], c[3]};
}

void ProgramChain::ResetCommandCursor(CommandList list) {
    if (list == CommandList::Pre || list == CommandList::All) m_pre_cursor = 0;
    if (list == CommandList::Post || list == CommandList::All) m_post_cursor = 0;
    if (list == CommandList::Cell || list == CommandList::All) m_cell_cursor = 0;
}

// Shared by the three lists, each with its own cursor. Stepping through a list of two gives
// command 1, command 2, none, then command 1 again. A bad number leaves the cursor where it was.
const NavCommand* ProgramChain::next_command(const std::vector<NavCommand>& list, std::size_t& cursor,
                                             unsigned number, bool by_number) {
    if (by_number) {
        if (number == 0 || number > list.size()) return nullptr;
        // The cursor counts from 0, so the 1-based number already points behind the command: after
        // asking for 2, the next step gives command 3.
        cursor = number;
        return &list[number - 1];
    }
    if (cursor >= list.size()) {
        // The wrap lets a caller loop until none and start again without ResetCommandCursor. An
        // empty list answers none on every step.
        cursor = 0;
        return nullptr;
    }
    return &list[cursor++];
}

const NavCommand* ProgramChain::NextPreCommand(unsigned number, bool by_number) {
    return next_command(m_pre, m_pre_cursor, number, by_number);
}
const NavCommand* ProgramChain::NextPostCommand(unsigned number, bool by_number) {
    return next_command(m_post, m_post_cursor, number, by_number);
}
const NavCommand* ProgramChain::NextCellCommand(unsigned number, bool by_number) {
    return next_command(m_cell_commands, m_cell_cursor, number, by_number);
}

unsigned ProgramChain::ProgramFirstCell(unsigned program) const {
    if (program == 0 || program > m_program_first_cell.size()) return 0;
    return m_program_first_cell[program - 1];
}

// A program ends just before the next one starts. With the map 1, 4, 7 and 10 cells, program 1
// ends at cell 3 and program 3, the last, at cell 10.
unsigned ProgramChain::ProgramLastCell(unsigned program) const {
    if (program == 0 || program > m_program_first_cell.size()) return 0;
    if (program == m_program_first_cell.size()) return cell_count();
    return m_program_first_cell[program] - 1u;
}

unsigned ProgramChain::ProgramOfCell(unsigned cell) const {
    for (unsigned p = 1; p <= program_count(); ++p)
        if (cell >= ProgramFirstCell(p) && cell <= ProgramLastCell(p)) return p;
    return 0;
}

// The bounds check behind the cell getters below. The pointer is good until the chain is read
// again.
const CellPlayback* ProgramChain::cell(unsigned cell) const {
    if (cell == 0 || cell > m_cells.size()) return nullptr;
    return &m_cells[cell - 1];
}

// In these four getters 0 also stands for a missing cell, so test cell(n) where that must be told
// from a real sector 0.
std::uint32_t ProgramChain::CellFirstSector(unsigned n) const { return cell(n) ? cell(n)->first_sector : 0; }
std::uint32_t ProgramChain::CellFirstIlvuEnd(unsigned n) const { return cell(n) ? cell(n)->first_ilvu_end : 0; }
std::uint32_t ProgramChain::CellLastVobuStart(unsigned n) const { return cell(n) ? cell(n)->last_vobu_start : 0; }
std::uint32_t ProgramChain::CellLastSector(unsigned n) const { return cell(n) ? cell(n)->last_sector : 0; }

// The stored byte counts seconds, so 10 gives 10000 ms; 255 is the mark for a still without end.
std::uint32_t ProgramChain::CellStillTime(unsigned n) const {
    const CellPlayback* c = cell(n);
    if (!c) return 0;
    return c->category[2] == 255 ? 0x7FFFFFFFu : c->category[2] * 1000u;
}

unsigned ProgramChain::CellCommandNumber(unsigned n) const { return cell(n) ? cell(n)->category[3] : 0; }

// Any block type other than 0 counts here, while CellIsAngleBlock accepts type 1 only.
bool ProgramChain::in_block(unsigned n) const {
    const CellPlayback* c = cell(n);
    return c && ((c->category[0] >> 4) & 3) != 0;
}

// If cells 2 to 4 form a block of 4000 ms each, cells 2 and 3 give 0 and cell 4 gives 4000, so all
// three start at the same time and the block is counted once. For the last cell in_block(n + 1) is
// false, which keeps the null successor from being used.
std::uint32_t ProgramChain::CellPlaybackTime(unsigned n) const {
    const CellPlayback* c = cell(n);
    if (!c) return 0;
    // The cells of one angle block share their time; only the last counts.
    if (in_block(n) && in_block(n + 1) && cell(n + 1)->playback_time == c->playback_time) return 0;
    return bcd_time_ms(c->playback_time.data());
}

std::uint32_t ProgramChain::CellStartTime(unsigned n) const {
    if (n == 0 || n > m_cells.size()) return 0;
    return m_start_times[n - 1];
}

// The two outputs are left untouched when the answer is false.
bool ProgramChain::CellPosition(unsigned n, unsigned& cell_id, unsigned& vob_id) const {
    if (m_positions.empty() || n == 0 || n > m_positions.size()) return false;
    cell_id = m_positions[n - 1].cell_id;
    vob_id = m_positions[n - 1].vob_id;
    return true;
}

bool ProgramChain::CellIsAngleBlock(unsigned n) const { return cell(n) && ((cell(n)->category[0] >> 4) & 3) == 1; }
bool ProgramChain::CellIsSeamless(unsigned n) const { return cell(n) && (cell(n)->category[0] & 0x08); }
bool ProgramChain::CellIsInterleaved(unsigned n) const { return cell(n) && (cell(n)->category[0] & 0x04); }
bool ProgramChain::CellIsSeamlessAngle(unsigned n) const { return cell(n) && (cell(n)->category[0] & 0x01); }
bool ProgramChain::CellIsVobuStill(unsigned n) const { return cell(n) && (cell(n)->category[1] & 0x40); }
// The flag is stored the other way round: a set bit means restricted. A missing cell also answers
// false.
bool ProgramChain::CellIsUnrestricted(unsigned n) const { return cell(n) && !(cell(n)->category[1] & 0x20); }

// Sectors are copied as stored, with no base added; VmgInformation::menu_play_range adds one to
// the CellInfo it is given.
bool ProgramChain::CellInfo(unsigned n, helmsman::CellInfo& info) const {
    const CellPlayback* c = cell(n);
    if (!c) return false;
    info.seamless = CellIsSeamless(n);
    info.interleaved = CellIsInterleaved(n);
    info.seamless_angle = CellIsSeamlessAngle(n);
    info.vobu_still = CellIsVobuStill(n);
    info.first_sector = c->first_sector;
    info.last_sector = c->last_sector;
    info.first_ilvu_end = c->first_ilvu_end;
    info.last_vobu_start = c->last_vobu_start;
    info.start_time_ms = CellStartTime(n);
    return true;
}

// Where cell ranges overlap, the lowest number wins. If the sector falls in cell 3 of an angle
// block and angle is 2, the answer is the first sector of cell 4 but still cell number 3. Angle 0
// means no redirection.
ProgramChain::SectorCell ProgramChain::CellOfSector(std::uint32_t sector, unsigned angle) const {
    for (unsigned n = 1; n <= m_cells.size(); ++n) {
        const CellPlayback& c = m_cells[n - 1];
        if (c.first_sector > sector || sector > c.last_sector) continue;
        unsigned target = n;
        if (CellIsAngleBlock(n) && angle >= 1) {
            unsigned angled = n + angle - 1;
            // An angle that would lead past the last cell falls back to the cell that was found.
            if (angled <= m_cells.size()) target = angled;
        }
        return {m_cells[target - 1].first_sector, n};
    }
    return {0, cell_count()};
}

unsigned ProgramChain::AudioStreamCount() const {
    unsigned count = 0;
    for (unsigned i = 0; i < 8; ++i) count += audio_available(i) ? 1 : 0;
    return count;
}

unsigned ProgramChain::SubpictureStreamCount() const {
    unsigned count = 0;
    for (unsigned i = 0; i < 32; ++i) count += subpicture_available(i) ? 1 : 0;
    return count;
}

// The register is both input and output. With 5 in it and only stream 2 available, stored as 0x81,
// it becomes 2 and the answer is 1, the low three bits of the control.
std::uint32_t ProgramChain::AudioStreamOf(std::uint32_t& reg, bool fixed) const {
    unsigned index = reg > 7 ? 0 : reg;
    if (!audio_available(index)) {
        // A fixed choice that is not available answers none and leaves the register as it was.
        if (fixed) return 0xFFFF;
        index = 8;
        for (unsigned i = 0; i < 8; ++i)
            if (audio_available(i)) {
                index = i;
                break;
            }
        if (index == 8) {
            // 15 marks that there is no stream. It is above 7, so a later call starts from stream
            // 0 again.
            reg = 15;
            return 0xFFFF;
        }
    }
    reg = index;
    return m_header[0x0C + 2 * index] & 0x07;
}

// Works like AudioStreamOf, but the bits above the low six are carried over in each update: with
// 0x45 in the register and stream 1 as the first available, it becomes 0x41.
std::uint32_t ProgramChain::SubpictureStreamOf(std::uint32_t& reg, int display_type, bool fixed) const {
    unsigned index = reg & 0x3F;
    if (index > 31) index = 0;
    if (!subpicture_available(index)) {
        if (fixed) return 0xFFFF;
        index = 32;
        for (unsigned i = 0; i < 32; ++i)
            if (subpicture_available(i)) {
                index = i;
                break;
            }
        if (index == 32) {
            // 62 marks that there is no stream; being above 31, it is taken as 0 on the next call.
            reg = (reg & ~0x3Fu) | 62u;
            return 0xFFFF;
        }
    }
    reg = (reg & ~0x3Fu) | index;
    const std::uint8_t* control = m_header.data() + 0x1C + 4 * index;
    if (display_type == 1) return control[0] & 0x1F;
    if (display_type >= 2 && display_type <= 5) return control[1] & 0x1F;
    // The register has already been updated when an unknown display type gets this answer.
    return 0xFFFFFFFFu;
}

}  // namespace helmsman
