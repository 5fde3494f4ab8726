// Building a cell play request: the play range as VOB entries, the cell's
// flags and sectors, the streams mapped to physical ones, colours, angle,
// button and display mode.
#include <algorithm>
#include <cstring>

#include "Sequencer.h"

namespace helmsman {
namespace {

// The player's audio format code from a stream's attributes: 2 and 3 as
// coded, linear PCM by sample size and rate, anything else 0.
int format_code(int coding, const AudioFormat& f) {
    if (coding == 2 || coding == 3) return coding;
    if (coding != 4) return 0;
    // The base is the code for 16-bit samples at that rate, and the switch adds 1 or 2 for larger
    // ones: 48 kHz with 24 bits gives 4 + 2 = 6, 96 kHz with 16 bits gives 7.
    const int base = f.sample_rate_khz == 96 ? 7 : f.sample_rate_khz == 48 ? 4 : -1;
    if (base < 0) return 0;
    switch (f.bits_per_sample) {
    case 16: return base;
    case 20: return base + 1;
    case 24: return base + 2;
    default: return 0;
    }
}

}  // namespace

// Reads the stream from the low four bits of the audio register, so a caller that may still change
// that register through physical_audio(true) has to do so first. A title set that is not loaded
// and a negative coding both give 0.
int Sequencer::audio_format() const {
    VtsInformation* vts = m_disc.title_set_loaded(m_title_set) ? m_disc.title_set(m_title_set) : nullptr;
    if (!vts) return 0;
    AudioFormat f;
    const int coding = vts->audio_format(m_regs[SystemRegister::AudioStream] & 0x0F, false, f);
    return coding < 0 ? 0 : format_code(coding, f);
}

int Sequencer::current_display_mode() const {
    const Domain d = m_domain;
    if (d == Domain::VideoManagerMenu || d == Domain::FirstPlay) {
        VmgInformation* vmg = video_manager();
        return vmg ? vmg->menu_display_mode() : 0;
    }
    VtsInformation* vts = m_disc.title_set_loaded(m_title_set) ? m_disc.title_set(m_title_set) : nullptr;
    return vts ? vts->display_mode(d == Domain::TitleSetMenu) : 0;
}

// A missing manager, a title without an entry and a stored count of 0 all come out as 1.
unsigned Sequencer::angle_count() const {
    VmgInformation* vmg = video_manager();
    const TitleEntry* t = vmg ? vmg->title(m_regs[SystemRegister::Title]) : nullptr;
    return t && t->angle_count ? t->angle_count : 1;
}

// Maps the logical stream in the audio register to a physical one. With choose set, a stream the
// chain does not offer is first replaced by one picked by language, and the register is updated;
// without it the register stays as it is.
std::uint16_t Sequencer::physical_audio(bool choose) {
    ProgramChain* chain = m_chain.load();
    auto& sprm1 = m_regs[SystemRegister::AudioStream];
    if (!chain) return sprm1 & 0x0F;
    std::uint32_t reg = sprm1 & 0x0F;
    if (choose) {
        VtsInformation* vts = m_domain == Domain::Title ? title_set() : nullptr;
        // The range test has to come first: it keeps audio_control from being asked for a stream
        // above 7, such as 15.
        if (vts && (reg > 7 || !(chain->audio_control(reg)[0] & 0x80)))
            reg = vts->audio_stream_by_language(m_regs[SystemRegister::AudioLanguage]);
    }
    const std::uint32_t physical = chain->AudioStreamOf(reg, !choose);
    if (choose) sprm1 = static_cast<std::uint16_t>((sprm1 & ~0x0Fu) | (reg & 0x0F));
    // A mapping above 7 is not usable as a stream, so the logical number from the register is
    // returned in its place.
    return physical <= 7 ? static_cast<std::uint16_t>(physical) : static_cast<std::uint16_t>(sprm1 & 0x0F);
}

// Works as physical_audio does, but with a six-bit stream number and a mapping that also depends
// on the display mode. Bit 0x40 of the same register is the display switch, so the write-back
// replaces the low six bits and nothing else.
std::uint16_t Sequencer::physical_subpicture(bool choose) {
    ProgramChain* chain = m_chain.load();
    auto& sprm2 = m_regs[SystemRegister::SubpictureStream];
    if (!chain) return sprm2 & 0x3F;
    std::uint32_t reg = sprm2;
    if (choose) {
        VtsInformation* vts = m_domain == Domain::Title ? title_set() : nullptr;
        const unsigned index = reg & 0x3F;
        if (vts && (index > 31 || !(chain->subpicture_control(index)[0] & 0x80)))
            reg = (reg & ~0x3Fu) | vts->subpicture_stream_by_language(m_regs[SystemRegister::SubpictureLanguage]);
    }
    const std::uint32_t physical = chain->SubpictureStreamOf(reg, current_display_mode(), !choose);
    if (choose) sprm2 = static_cast<std::uint16_t>((sprm2 & ~0x3Fu) | (reg & 0x3F));
    return physical <= 31 ? static_cast<std::uint16_t>(physical) : static_cast<std::uint16_t>(sprm2 & 0x3F);
}

// Every failure returns before items or request is written, so both keep their old contents then.
// On success request.Items points into the items vector: the caller must keep that vector alive
// and must not resize it while the request is in use.
bool Sequencer::build_request(unsigned cell, stagehand::tagPlayRequest& request,
                              std::vector<stagehand::tagVobEntry>& items, bool choose_streams) {
    ProgramChain* chain = m_chain.load();
    if (!chain) return false;
    CellInfo info;
    if (!chain->CellInfo(cell, info)) return false;
    std::optional<PlayRange> range;
    const Domain d = m_domain;
    if (d == Domain::VideoManagerMenu || d == Domain::FirstPlay) {
        if (VmgInformation* vmg = video_manager()) range = vmg->menu_play_range(info);
    } else if (VtsInformation* vts = title_set()) {
        range = vts->play_range(info, d == Domain::TitleSetMenu);
    }
    // The cell exists but its sectors are in no video file that is there
    // (missing, empty or cut short): the title set cannot be read.
    m_cell_unreadable = !range || range->empty();
    // ItemCount has 16 bits, so a longer range is refused instead of being cut to a wrong count.
    // That case leaves m_cell_unreadable false, because the sectors were found.
    if (!range || range->empty() || range->size() > 0xFFFF) return false;

    items.assign(range->size(), stagehand::tagVobEntry{});
    for (std::size_t i = 0; i < range->size(); ++i) {
        const PlayRangeEntry& e = (*range)[i];
        items[i].FirstSector = e.first_sector;
        items[i].LastSector = e.last_sector;
        // A path that is too long is cut to leave room for the terminating zero.
        const std::size_t n = std::min(e.path.size(), sizeof items[i].Path - 1);
        std::memcpy(items[i].Path, e.path.data(), n);
        items[i].Path[n] = '\0';
    }
    std::memset(&request, 0, sizeof request);
    request.ItemCount = static_cast<std::uint16_t>(items.size());
    request.Items = items.data();
    // After a user jump the cell does not follow on from what was playing, so its seamless flag is
    // dropped.
    request.Seamless = info.seamless && !m_user_jump;
    request.Interleaved = info.interleaved;
    request.SeamlessAngle = info.seamless_angle;
    request.VobuStill = info.vobu_still;
    request.UserJump = m_user_jump ? 1 : 0;
    // The cell's own sectors get the disc's base added: first sector 100 with base 5000 becomes
    // 5100.
    const std::uint32_t base = m_disc.disc_base_sector();
    request.FirstVobuStart = static_cast<std::int32_t>(info.first_sector + base);
    request.LastVobuEnd = static_cast<std::int32_t>(info.last_sector + base);
    request.FirstIlvuEnd = static_cast<std::int32_t>(info.first_ilvu_end + base);
    request.LastVobuStart = static_cast<std::int32_t>(info.last_vobu_start + base);
    request.StartPosition = -1;
    // The title set sits above the low byte and the domain in it: title set 3 with a domain value
    // of 2 gives 770.
    request.TitleSetDomain = static_cast<std::int32_t>(m_title_set * 256 + static_cast<unsigned>(d));
    request.CellStartTime = static_cast<std::int32_t>(chain->CellStartTime(cell));
    const std::uint32_t time = chain->CellPlaybackTime(cell);
    // 5000 becomes 4000, while values up to 1000 pass unchanged, so the unsigned subtraction
    // cannot wrap and a short cell does not drop to 0.
    request.CellTime = static_cast<std::int32_t>(time > 1000 ? time - 1000 : time);
    // This must precede audio_format, which reads the register that the stream choice may just
    // have rewritten.
    request.AudioStream = physical_audio(choose_streams);
    request.AudioCoding = static_cast<std::uint16_t>(audio_format());
    request.SubpictureDisplay = (m_regs[SystemRegister::SubpictureStream] & 0x40) ? 1 : 0;
    request.SubpictureStream = physical_subpicture(choose_streams);
    std::memcpy(request.ColourTable, chain->colour_table(), sizeof request.ColourTable);
    request.Angle = static_cast<std::uint16_t>(m_regs[SystemRegister::Angle] & 0x0F);
    request.Button = static_cast<std::uint16_t>(m_regs.button());
    request.NoScanStart = (m_reset || !chain->CellIsUnrestricted(cell)) ? 1 : 0;
    request.DisplayMode = current_display_mode();
    // 255 stays in place when no English subpicture stream maps to a physical one. The loop ends
    // at the first English stream, whether or not it maps.
    request.CaptionStream = 255;
    if (VtsInformation* vts = d == Domain::Title ? title_set() : nullptr) {
        for (unsigned s = 0; s < vts->subpicture_stream_count(); ++s) {
            if (vts->subpicture_language(s) != two_letters('e', 'n')) continue;
            std::uint32_t reg = s;
            const std::uint32_t physical = chain->SubpictureStreamOf(reg, request.DisplayMode, true);
            if (physical <= 31) request.CaptionStream = static_cast<std::uint8_t>(physical);
            break;
        }
    }
    request.SubpictureSuppress = m_stream62 ? 1 : 0;
    request.Speed = m_rate;
    return true;
}

}  // namespace helmsman
