#pragma once
// The video manager: VIDEO_TS.IFO (or its .INF or .BUP stand-by). Titles,
// the first-play chain, the menus by language and the parental masks.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "IfoTypes.h"
#include "ProgramChain.h"
#include "ProgramChainTable.h"

namespace helmsman {

class IfoFile;

struct TitleEntry {
    std::uint8_t type = 0;
    std::uint8_t angle_count = 0;
    std::uint16_t chapter_count = 0;
    std::uint16_t parental_mask = 0;
    std::uint8_t title_set = 0;
    std::uint8_t title_in_set = 0;
    std::uint32_t title_set_sector = 0;  // from the video manager's start
};

class VmgInformation {
public:
    static constexpr std::size_t kMainTableSize = 1024;
    static constexpr unsigned kVideoManagerMask = 3;  // the mask kind of the video manager itself

    // Reads the file at path; valid() tells the outcome. disc_base_sector is
    // the disc sector of VIDEO_TS.IFO, 0 when files are read by name.
    VmgInformation(std::string_view path, std::uint32_t disc_base_sector);
    // Reads from an opened file (path only names the menu VOB beside it).
    VmgInformation(IfoFile& file, std::string_view path, std::uint32_t disc_base_sector);
    bool valid() const { return m_valid; }

    unsigned title_set_count() const { return m_title_set_count; }
    unsigned title_count() const { return static_cast<unsigned>(m_titles.size()); }
    const TitleEntry* title(unsigned number) const;
    int title_type(unsigned number) const;
    unsigned angle_count(unsigned number) const;
    unsigned chapter_count(unsigned number) const;
    // The 1-based number of the first title of that title set and number
    // within it, or 0.
    unsigned title_by_title_set(unsigned title_set, unsigned title_in_set) const;
    // Disc sector of a title set's information file (the disc base sector
    // alone when no title names the set).
    std::uint32_t title_set_sector(unsigned title_set) const;

    // Parental masks of the current country (else "ZZ") and level; kind 3
    // the video manager's, otherwise title set `title_set`'s; 0 when absent.
    std::uint16_t parental_mask(unsigned kind, unsigned title_set) const;
    void set_country_code(std::uint16_t code) { m_country = code; }
    void set_parental_level(unsigned level);
    std::uint16_t country_code() const { return m_country; }
    unsigned parental_level() const { return m_level; }

    ProgramChain* first_play() const { return m_first_play.get(); }
    ChainChoice title_menu(std::uint16_t language) const;
    ChainChoice menu_program_chain(std::uint16_t language, unsigned number) const;
    std::uint16_t menu_language_code(unsigned index) const { return m_menus.language_code(index); }
    unsigned menu_language_count() const { return m_menus.unit_count(); }
    const MenuTable& menus() const { return m_menus; }

    bool has_menu_vob() const { return m_menu_vob_sector != 0; }
    std::uint32_t menu_vob_sector() const { return m_menu_vob_sector; }
    const std::string& menu_vob_path() const { return m_menu_vob_path; }
    int menu_display_mode() const;
    int menu_audio_format(AudioFormat& format) const;
    int menu_video_standard(int& pal_flag) const;
    // One entry for a menu cell; the cell's first and last sectors then get
    // the menu VOB sector added. None without a menu VOB.
    std::optional<PlayRange> menu_play_range(CellInfo& cell) const;

private:
    bool read(IfoFile& file, std::string_view path);
    bool read_titles(IfoFile& file, std::uint64_t position);
    bool read_parental(IfoFile& file, std::uint64_t position);

    struct Country {
        std::uint16_t code = 0;
        // [level 8..1 as index 0..7][video manager, title sets 1..n]
        std::vector<std::uint16_t> masks;
    };

    std::array<std::uint8_t, kMainTableSize> m_main{};
    unsigned m_title_set_count = 0;
    std::uint32_t m_menu_vob_sector = 0;
    std::vector<TitleEntry> m_titles;
    MenuTable m_menus;
    std::unique_ptr<ProgramChain> m_first_play;
    unsigned m_parental_title_sets = 0;
    std::vector<Country> m_countries;
    std::uint16_t m_country = ('U' << 8) | 'S';
    unsigned m_level = 8;
    std::string m_menu_vob_path;
    std::uint32_t m_disc_base_sector = 0;
    bool m_valid = false;
};

}  // namespace helmsman
