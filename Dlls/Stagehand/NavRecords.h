#pragma once
#include <array>
#include <cstdint>

#include "PackClassifier.h"

namespace stagehand {

struct ButtonRect {
    std::int32_t x_start = 0, y_start = 0, x_end = 0, y_end = 0;  // pixels, ends inclusive
};

// The presentation control information of one NAV pack. Button numbers are
// 1-based within the selected group; every query checks its number, so no
// value from the disc indexes past the 36 button records.
class PciPacket {
public:
    explicit PciPacket(const std::uint8_t* payload);  // kPciSize bytes
    virtual ~PciPacket() = default;

    const std::uint8_t* payload() const { return m_raw.data(); }
    std::uint32_t nav_sector() const { return m_nav_sector; }
    std::uint16_t category() const { return m_category; }
    std::uint32_t user_op_mask() const;
    std::uint32_t vobu_start() const { return m_vobu_start; }
    std::uint32_t vobu_end() const { return m_vobu_end; }
    std::uint32_t vobu_sequence_end() const { return m_vobu_seq_end; }
    const std::uint8_t* elapsed_time() const { return m_raw.data() + 24; }  // BCD time code
    std::uint32_t angle_destination(int angle) const;  // angle 1..9; 0 outside
    std::uint32_t highlight_start() const { return m_hl_start; }
    std::uint32_t highlight_end() const { return m_hl_end; }
    std::uint32_t selection_end() const { return m_sel_end; }

    int highlight_status() const { return m_highlight_status; }
    int payload_groups() const { return (m_raw[110] >> 4) & 3; }
    int group_display_type(int group) const;  // group 1..3
    int groups() const { return m_groups; }
    int selected_group() const { return m_selected_group; }
    int button_count() const { return m_buttons; }
    int button_offset() const { return m_raw[112]; }
    int forced_select() const { return m_raw[116] & 0x3F; }
    int forced_activate() const { return m_raw[117] & 0x3F; }

    int display_mode() const { return m_display_mode; }
    void set_display_mode(int mode);

    bool valid_button(int n) const;
    int neighbour(int n, int direction) const;  // 0 up, 1 down, 2 left, 3 right; 0 none
    int button_at(int x, int y) const;          // 0 none
    bool command(int n, std::uint8_t* out8) const;
    bool auto_action(int n) const;
    // Colour entry (4 bytes) of button n, or null for colour number 0.
    const std::uint8_t* colours(int n, bool action) const;
    // Rectangle of n in the selected group, or with wide_flags (both of the
    // engine's display flags set) in the first group shown wide; n above the
    // count is clamped to it. False when there is none.
    bool rectangle(int n, bool wide_flags, ButtonRect* out) const;
    // 1 when user operation `bit` is prohibited (bits 0-2, 17 and above 24
    // always count as prohibited).
    int prohibited(int bit) const;
    bool new_highlight() const { return m_highlight_status == 1 || m_highlight_status == 3; }
    bool selection_end_within_vobu() const;

private:
    const std::uint8_t* record(int group, int n) const;  // n 1-based, checked by callers
    void select_group();

    std::array<std::uint8_t, kPciSize> m_raw{};
    std::uint32_t m_nav_sector, m_vobu_start, m_vobu_end, m_vobu_seq_end;
    std::uint16_t m_category;
    std::array<std::uint32_t, 9> m_angles{};
    std::uint32_t m_hl_start, m_hl_end, m_sel_end;
    int m_display_mode = 1;
    int m_groups = 1;
    int m_selected_group = 1;
    int m_buttons = 0;
    int m_highlight_status = 0;
    std::array<ButtonRect, 36> m_rects{};
};

// The data search information of one NAV pack, fields in host order.
class DsiPacket {
public:
    static constexpr std::uint32_t kNoVobu = 0x3FFFFFFF;
    static constexpr std::uint32_t kNoUnit = 0xFFFFFFFF;
    static constexpr std::uint32_t kNoAngle = 0x7FFFFFFF;

    explicit DsiPacket(const std::uint8_t* payload);  // kDsiSize bytes
    virtual ~DsiPacket() = default;

    std::uint32_t scr() const { return u32(0); }
    std::uint32_t nav_sector() const { return u32(4); }
    std::uint32_t vobu_end() const { return u32(8); }
    std::uint32_t first_reference_end() const { return u32(12); }
    std::uint32_t second_reference_end() const { return u32(16); }
    std::uint32_t third_reference_end() const { return u32(20); }
    std::uint16_t vob_id() const { return u16(24); }
    std::uint8_t cell_id() const { return m_raw[27]; }
    std::uint16_t category() const { return u16(32); }
    std::uint32_t unit_end() const { return u32(34); }
    std::uint32_t next_unit_start() const { return u32(38); }
    std::uint16_t next_unit_size() const { return u16(42); }
    std::uint32_t vob_start_time() const { return u32(44); }
    std::uint32_t vob_end_time() const { return u32(48); }
    std::uint32_t audio_gap(int i) const { return i >= 0 && i < 32 ? u32(52 + 4 * i) : 0; }
    std::uint32_t search(int i) const { return i >= 0 && i < 42 ? u32(234 + 4 * i) : 0; }
    std::uint16_t audio_sync(int i) const { return i >= 0 && i < 8 ? u16(402 + 2 * i) : 0; }
    std::uint32_t subpicture_sync(int i) const { return i >= 0 && i < 32 ? u32(418 + 4 * i) : 0; }

    // Interleaved-unit bits of the category's high byte: bit 6 in a unit,
    // bit 5 unit start, bit 4 unit end. Each is tested on its own: a unit of
    // one VOBU is both start and end.
    bool unit_start() const { return (category() & 0x4000) && (category() & 0x2000); }
    bool unit_end_marked() const { return (category() & 0x4000) && (category() & 0x1000); }
    std::uint32_t angle_address(int angle) const;  // 0..8; 0 above
    std::uint16_t angle_size(int angle) const;
    // Search distances for a step count, low 30 bits; 0 without a pointer.
    std::uint32_t forward(int steps) const;
    std::uint32_t backward(int steps) const;

private:
    std::uint32_t u32(int at) const;
    std::uint16_t u16(int at) const;
    std::array<std::uint8_t, kDsiSize> m_raw{};
};

// A BCD time code (hours, minutes, seconds, frames; rate in the frame
// byte's top bits: 01 = 25 frames a second, else 30) in ms.
std::int32_t time_code_ms(const std::uint8_t* code);

}  // namespace stagehand
