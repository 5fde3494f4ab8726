#pragma once
// One title set: VTS_nn_0.IFO (or its .INF or .BUP stand-by). Chapters,
// title and menu program chains, time maps, cell addresses, stream
// attributes, the title set's VOB files and the cells' play ranges.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IfoTypes.h"
#include "ProgramChainTable.h"

namespace helmsman {

class IfoFile;

struct VobFile {
    std::uint32_t start_sector = 0;  // from the start of the title VOB area
    std::uint32_t size_sectors = 0;
    std::string path;  // empty: no such file
};

struct ChapterEntry {
    std::uint16_t chain = 0;
    std::uint8_t program = 0;
};

struct CellAddress {
    std::uint16_t vob_id = 0;
    std::uint8_t cell_id = 0;
    std::uint32_t first_sector = 0;
    std::uint32_t last_sector = 0;
};

class VtsInformation {
public:
    static constexpr std::size_t kMainTableSize = 2048;
    static constexpr unsigned kMaxTitleVobs = 9;

    struct BuildParams {
        std::string path;           // the information file, host or drive form
        unsigned title_set = 0;     // 1-99
        std::uint32_t open_sector = 0;  // disc sector of the file, 0 when read by name
    };
    // Reads the file and lists the VOB files beside it; valid() tells.
    explicit VtsInformation(const BuildParams& params);
    // Reads the tables of an opened file only: no VOB file list (tests and
    // fuzzing); valid() tells whether the tables read.
    VtsInformation(IfoFile& file, unsigned title_set, std::uint32_t open_sector);
    bool valid() const { return m_valid; }
    unsigned title_set() const { return m_title_set; }

    unsigned category() const { return m_main[0x25] & 3u; }

    // Chapters and chains. chapter() answers 0 and fills choice, or a
    // non-zero code (the offending argument when it is above its count).
    unsigned title_count() const { return static_cast<unsigned>(m_chapters.size()); }
    unsigned chapter_count(unsigned title) const;
    std::uint32_t chapter(unsigned title, unsigned chapter, std::uint16_t mask, ChainChoice& choice) const;
    unsigned chapter_program(unsigned title, unsigned chapter) const;
    unsigned chapter_of_program(unsigned chain, unsigned program) const;
    ChainChoice program_chain(unsigned number, std::uint16_t mask) const { return m_chains.select(number, mask); }
    const ProgramChainTable& chains() const { return m_chains; }

    // Menus.
    unsigned menus_present(std::uint16_t language) const { return m_menus.menus_present(language); }
    ChainChoice menu_program_chain(std::uint16_t language, unsigned menu_id, std::uint16_t mask) const;
    ChainChoice menu_program_chain_by_number(std::uint16_t language, unsigned number, std::uint16_t mask) const {
        return m_menus.menu_by_number(language, number, mask);
    }
    std::uint16_t menu_language_code(unsigned index) const { return m_menus.language_code(index); }
    unsigned menu_language_count() const { return m_menus.unit_count(); }
    const MenuTable& menus() const { return m_menus; }

    // Attributes.
    int display_mode(bool menu) const;
    int video_standard(bool menu, int& pal_flag) const;
    // stream 0-7, or menu; -1 for a stream the title set lacks.
    int audio_format(unsigned stream, bool menu, AudioFormat& format) const;
    unsigned audio_stream_count() const;
    unsigned subpicture_stream_count() const;
    std::uint16_t audio_language(unsigned stream) const;
    std::uint8_t audio_code_extension(unsigned stream) const;
    std::uint16_t subpicture_language(unsigned stream) const;
    std::string audio_description(unsigned stream) const;
    const char* subpicture_description(unsigned stream) const;
    unsigned audio_stream_by_language(std::uint16_t language) const;
    unsigned subpicture_stream_by_language(std::uint16_t language) const;

    // Time map: the sector of title's entry for time_ms, -1 when none.
    std::int32_t time_map_sector(unsigned title, std::uint32_t time_ms) const;
    // First sector of the first cell address with that VOB and cell id that
    // is not below sector; sector itself when none.
    std::uint32_t cell_start_at_or_after(std::uint32_t sector, unsigned cell_id, unsigned vob_id) const;

    // VOB files: entry 0 the menu VOB, 1..title_vob_count() the title VOBs.
    unsigned title_vob_count() const { return m_vob_files.empty() ? 0 : static_cast<unsigned>(m_vob_files.size() - 1); }
    const std::vector<VobFile>& vob_files() const { return m_vob_files; }
    std::uint32_t menu_vob_sector() const { return m_menu_vob_sector; }
    std::uint32_t title_vob_sector() const { return m_title_vob_sector; }
    // The parts of a cell per file, from its sectors relative to the VOB
    // area; the cell's four sectors then get the area's sector added. None
    // when the cell lies outside the files.
    std::optional<PlayRange> play_range(CellInfo& cell, bool menu) const;

private:
    bool read(IfoFile& file);
    bool read_chapters(IfoFile& file, std::uint64_t position);
    bool read_time_maps(IfoFile& file, std::uint64_t position);
    bool read_cell_addresses(IfoFile& file, std::uint64_t position);
    bool build_vob_list(std::string_view path);

    std::array<std::uint8_t, kMainTableSize> m_main{};
    unsigned m_title_set = 0;
    std::uint32_t m_open_sector = 0;
    std::uint32_t m_menu_vob_sector = 0;
    std::uint32_t m_title_vob_sector = 0;
    std::vector<std::vector<ChapterEntry>> m_chapters;  // per title
    ProgramChainTable m_chains;
    MenuTable m_menus;
    struct TimeMap {
        std::uint8_t unit_seconds = 0;
        std::vector<std::uint32_t> entries;
    };
    std::vector<TimeMap> m_time_maps;
    std::vector<CellAddress> m_cell_addresses;
    std::vector<VobFile> m_vob_files;
    bool m_valid = false;
};

}  // namespace helmsman
