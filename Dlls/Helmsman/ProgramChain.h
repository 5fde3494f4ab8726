#pragma once
// One program chain read from an information file: header (user-operation
// mask, stream controls, links, colours), the three command lists, the
// program map and the cell tables. Everything is read and checked when the
// chain is built; afterwards the chain never touches the file again.
// Programs, cells and commands are numbered from 1; 0 means none.
#include <array>
#include <cstdint>
#include <vector>

#include "IfoTypes.h"

namespace helmsman {

class IfoFile;

// A navigation command, eight bytes as stored.
struct NavCommand {
    std::array<std::uint8_t, 8> bytes{};
};

struct CellPlayback {
    std::array<std::uint8_t, 4> category{};  // block mode/type and flags, still time, command
    std::array<std::uint8_t, 4> playback_time{};  // BCD
    std::uint32_t first_sector = 0;
    std::uint32_t first_ilvu_end = 0;
    std::uint32_t last_vobu_start = 0;
    std::uint32_t last_sector = 0;  // inclusive
};

struct CellPosition {
    std::uint16_t vob_id = 0;
    std::uint8_t cell_id = 0;
};

enum class CommandList { Pre = 1, Post = 2, Cell = 3, All = 0 };

class ProgramChain {
public:
    static constexpr std::size_t kHeaderSize = 236;

    ProgramChain() = default;
    // Reads the chain at a byte position; false when it does not lie in the
    // file or its tables contradict each other (the chain is then unusable).
    bool read(IfoFile& file, std::uint64_t position);
    bool valid() const { return m_valid; }
    std::uint64_t position() const { return m_position; }

    // Header.
    unsigned program_count() const { return static_cast<unsigned>(m_program_first_cell.size()); }
    unsigned cell_count() const { return static_cast<unsigned>(m_cells.size()); }
    std::uint32_t PlaybackTime() const;
    std::uint32_t prohibited_operations() const { return m_prohibited; }
    // Audio control i (0-7), subpicture control i (0-31), as stored.
    std::array<std::uint8_t, 2> audio_control(unsigned i) const;
    std::array<std::uint8_t, 4> subpicture_control(unsigned i) const;
    unsigned next_chain() const { return m_next; }
    unsigned previous_chain() const { return m_previous; }
    unsigned go_up_chain() const { return m_go_up; }
    std::uint8_t playback_mode() const { return m_header[0xA2]; }
    std::uint8_t still_time() const { return m_header[0xA3]; }
    // 16 entries {0, Y, Cr, Cb}.
    const std::uint8_t* colour_table() const { return m_header.data() + 0xA4; }

    // Commands.
    unsigned pre_command_count() const { return static_cast<unsigned>(m_pre.size()); }
    unsigned post_command_count() const { return static_cast<unsigned>(m_post.size()); }
    unsigned cell_command_count() const { return static_cast<unsigned>(m_cell_commands.size()); }
    void ResetCommandCursor(CommandList list);
    // By number: command `number` and the cursor moves behind it (none for 0
    // or above the count). Else the command at the cursor, which moves on;
    // past the last one the cursor returns to the first and the answer is
    // none. The pointer stays valid as long as the chain.
    const NavCommand* NextPreCommand(unsigned number, bool by_number);
    const NavCommand* NextPostCommand(unsigned number, bool by_number);
    const NavCommand* NextCellCommand(unsigned number, bool by_number);

    // Programs.
    unsigned ProgramFirstCell(unsigned program) const;
    unsigned ProgramLastCell(unsigned program) const;
    unsigned ProgramOfCell(unsigned cell) const;

    // Cells.
    const CellPlayback* cell(unsigned cell) const;
    std::uint32_t CellFirstSector(unsigned cell) const;
    std::uint32_t CellFirstIlvuEnd(unsigned cell) const;
    std::uint32_t CellLastVobuStart(unsigned cell) const;
    std::uint32_t CellLastSector(unsigned cell) const;
    std::uint32_t CellStillTime(unsigned cell) const;  // ms, 0x7FFFFFFF without end
    unsigned CellCommandNumber(unsigned cell) const;
    std::uint32_t CellPlaybackTime(unsigned cell) const;
    std::uint32_t CellStartTime(unsigned cell) const;
    bool CellPosition(unsigned cell, unsigned& cell_id, unsigned& vob_id) const;
    bool CellIsAngleBlock(unsigned cell) const;
    bool CellIsSeamless(unsigned cell) const;
    bool CellIsInterleaved(unsigned cell) const;
    bool CellIsSeamlessAngle(unsigned cell) const;
    bool CellIsVobuStill(unsigned cell) const;
    bool CellIsUnrestricted(unsigned cell) const;
    bool CellInfo(unsigned cell, helmsman::CellInfo& info) const;
    // The cell holding a sector (first <= sector <= last); inside an angle
    // block the answer is the first sector of the cell of that angle.
    // No cell: sector 0 and the cell count.
    struct SectorCell {
        std::uint32_t sector = 0;
        unsigned cell = 0;
    };
    SectorCell CellOfSector(std::uint32_t sector, unsigned angle) const;

    // Streams.
    unsigned AudioStreamCount() const;
    unsigned SubpictureStreamCount() const;
    // Maps the audio stream register to a physical stream number, choosing
    // the first available stream unless fixed; 0xFFFF for none.
    std::uint32_t AudioStreamOf(std::uint32_t& stream_register, bool fixed) const;
    // Same for the subpicture register (low 6 bits); display_type 1 answers
    // the 4:3 stream, 2-5 the wide one, others 0xFFFFFFFF.
    std::uint32_t SubpictureStreamOf(std::uint32_t& stream_register, int display_type, bool fixed) const;

private:
    bool read_commands(IfoFile& file, std::uint64_t at);
    bool read_program_map(IfoFile& file, std::uint64_t at, unsigned cells);
    bool read_cells(IfoFile& file, std::uint64_t playback_at, std::uint64_t position_at, unsigned cells);
    const NavCommand* next_command(const std::vector<NavCommand>& list, std::size_t& cursor, unsigned number,
                                   bool by_number);
    bool audio_available(unsigned i) const { return (m_header[0x0C + 2 * i] & 0x80) != 0; }
    bool subpicture_available(unsigned i) const { return (m_header[0x1C + 4 * i] & 0x80) != 0; }
    bool in_block(unsigned cell) const;

    std::array<std::uint8_t, kHeaderSize> m_header{};
    std::uint32_t m_prohibited = 0;
    unsigned m_next = 0, m_previous = 0, m_go_up = 0;
    std::vector<NavCommand> m_pre, m_post, m_cell_commands;
    std::size_t m_pre_cursor = 0, m_post_cursor = 0, m_cell_cursor = 0;
    std::vector<std::uint8_t> m_program_first_cell;
    std::vector<CellPlayback> m_cells;
    std::vector<helmsman::CellPosition> m_positions;  // empty when the chain has no position table
    std::vector<std::uint32_t> m_start_times;         // cell count + 1 entries
    std::uint64_t m_position = 0;
    bool m_valid = false;
};

}  // namespace helmsman
