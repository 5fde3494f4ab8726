/*
 * Decodes the two NAV packets from big-endian bytes. Each object copies its payload, so the sector
 * it came from may be reused. PciPacket reads its fixed fields once, then select_group derives the
 * button group, count and rectangles that the button queries work from; set_display_mode derives
 * them again. DsiPacket keeps only the bytes and decodes a field when asked.
 */
#include "NavRecords.h"

#include <algorithm>
#include <cstring>

namespace stagehand {
namespace {

std::uint32_t be32(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) << 24 | static_cast<std::uint32_t>(p[1]) << 16 |
           static_cast<std::uint32_t>(p[2]) << 8 | p[3];
}
std::uint16_t be16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }

// Type 0 goes with mode 1. Otherwise the type is a set of bits, 1 for mode 2, 2 for mode 4 and 4
// for mode 5, so type 3 takes modes 2 and 4.
bool type_matches(int type, int mode) {
    switch (type) {
    case 0: return mode == 1;
    case 1: return mode == 2;
    case 2: return mode == 4;
    case 3: return mode == 2 || mode == 4;
    case 4: return mode == 5;
    case 5: return mode == 2 || mode == 5;
    case 6: return mode == 4 || mode == 5;
    case 7: return mode != 1;
    default: return false;
    }
}

int bcd(std::uint8_t v) { return (v >> 4) * 10 + (v & 0x0F); }

}  // namespace

std::int32_t time_code_ms(const std::uint8_t* c) {
    int rate = (c[3] >> 6) == 1 ? 25 : 30;
    // Hex bytes 01 02 03 52 mean 25 frames a second and frame 12 once the rate bits are masked
    // off: 3723000 + 480 = 3723480 ms.
    return bcd(c[0]) * 3600000 + bcd(c[1]) * 60000 + bcd(c[2]) * 1000 + bcd(c[3] & 0x3F) * 1000 / rate;
}

PciPacket::PciPacket(const std::uint8_t* payload) {
    std::memcpy(m_raw.data(), payload, m_raw.size());
    m_nav_sector = be32(&m_raw[0]);
    m_category = be16(&m_raw[4]);
    m_vobu_start = be32(&m_raw[12]);
    m_vobu_end = be32(&m_raw[16]);
    m_vobu_seq_end = be32(&m_raw[20]);
    for (int i = 0; i < 9; ++i) m_angles[i] = be32(&m_raw[60 + 4 * i]);
    m_highlight_status = be16(&m_raw[96]) & 3;
    m_hl_start = be32(&m_raw[98]);
    m_hl_end = be32(&m_raw[102]);
    m_sel_end = be32(&m_raw[106]);
    // Comes after the copy because it reads m_raw. The display mode is still 1 here, so the
    // buttons form one group until set_display_mode is called.
    select_group();
}

std::uint32_t PciPacket::user_op_mask() const { return be32(&m_raw[8]); }

std::uint32_t PciPacket::angle_destination(int angle) const {
    return angle >= 1 && angle <= 9 ? m_angles[angle - 1] : 0;
}

int PciPacket::group_display_type(int group) const {
    switch (group) {
    case 1: return m_raw[110] & 7;
    case 2: return (m_raw[111] >> 4) & 7;
    case 3: return m_raw[111] & 7;
    default: return -1;
    }
}

void PciPacket::set_display_mode(int mode) {
    m_display_mode = mode;
    select_group();
}

// Takes the first group whose type suits the display mode, and group 1 when none does. Mode 1
// ignores the groups and treats all 36 records as one.
void PciPacket::select_group() {
    int in_payload = payload_groups();
    m_selected_group = 1;
    if (m_display_mode == 1) {
        m_groups = 1;
    } else if (in_payload < 2) {
        m_groups = in_payload;
    } else {
        m_groups = in_payload;
        for (int g = 1; g <= in_payload; ++g) {
            if (type_matches(group_display_type(g), m_display_mode)) {
                m_selected_group = g;
                break;
            }
        }
    }
    // The count on the disc may claim more buttons than a group holds.
    int per_group = m_groups > 0 ? 36 / m_groups : 0;
    // With three groups each holds 12 records, so a count of 30 becomes 12. No groups means no
    // buttons.
    m_buttons = std::min<int>(m_raw[113] & 0x3F, per_group);
    m_rects.fill(ButtonRect{});
    for (int i = 0; i < 36; ++i) {
        const std::uint8_t* b = &m_raw[142 + 18 * i];
        // Coordinates are ten bits split over bytes: hex 05 A1 2C gives start 0x05A = 90 and end
        // 0x12C = 300. The top two bits of b[0] and b[3] are the colour number and the auto-action
        // field, hence the masks.
        m_rects[i] = ButtonRect{((b[0] & 0x3F) << 4) | (b[1] >> 4), ((b[3] & 0x3F) << 4) | (b[4] >> 4),
                                ((b[1] & 3) << 8) | b[2], ((b[4] & 3) << 8) | b[5]};
    }
}

const std::uint8_t* PciPacket::record(int group, int n) const {
    int per_group = m_groups > 0 ? 36 / m_groups : 36;
    // With two groups, button 3 of group 2 is record 18 + 2 = 20.
    int index = (group - 1) * per_group + (n - 1);
    if (index < 0 || index >= 36) return nullptr;
    return &m_raw[142 + 18 * index];
}

bool PciPacket::valid_button(int n) const {
    // The product test on the next line keeps n inside its group: with three groups 12 passes (36)
    // and 13 fails (39).
    return m_buttons != 0 && m_highlight_status != 0 && m_groups != 0 && n >= 1 && n <= m_buttons &&
           n * m_groups < 37;
}

int PciPacket::neighbour(int n, int direction) const {
    if (!valid_button(n) || direction < 0 || direction > 3) return 0;
    const std::uint8_t* r = record(m_selected_group, n);
    if (!r) return 0;
    int m = r[6 + direction] & 0x3F;
    // Only the group's capacity is checked here, not the button count, so the caller still needs
    // valid_button.
    return m * m_groups < 37 ? m : 0;
}

int PciPacket::button_at(int x, int y) const {
    int per_group = m_groups > 0 ? 36 / m_groups : 36;
    for (int n = 1; n <= m_buttons; ++n) {
        int index = (m_selected_group - 1) * per_group + (n - 1);
        if (index < 0 || index >= 36) break;
        const ButtonRect& r = m_rects[index];
        // Where rectangles overlap, the lowest button number wins.
        if (x >= r.x_start && x <= r.x_end && y >= r.y_start && y <= r.y_end) return n;
    }
    return 0;
}

bool PciPacket::command(int n, std::uint8_t* out8) const {
    const std::uint8_t* r = valid_button(n) ? record(m_selected_group, n) : nullptr;
    if (!r) {
        std::memset(out8, 0, 8);
        return false;
    }
    std::memcpy(out8, r + 10, 8);
    return true;
}

bool PciPacket::auto_action(int n) const {
    const std::uint8_t* r = valid_button(n) ? record(m_selected_group, n) : nullptr;
    return r && (r[3] >> 6) == 1;
}

const std::uint8_t* PciPacket::colours(int n, bool action) const {
    const std::uint8_t* r = n >= 1 ? record(m_selected_group, n) : nullptr;
    if (!r) return nullptr;
    int number = r[0] >> 6;
    if (number == 0) return nullptr;
    // Each colour number has eight bytes, four for selection and then four for action: number 2
    // with action starts at 118 + 8 + 4 = 130.
    return &m_raw[118 + (number - 1) * 8 + (action ? 4 : 0)];
}

bool PciPacket::rectangle(int n, bool wide_flags, ButtonRect* out) const {
    if (m_buttons == 0 || m_groups == 0 || n < 1) return false;
    n = std::min(n, m_buttons);
    int group = m_selected_group;
    if (wide_flags && m_display_mode != 1) {
        // The search covers the groups in order, whichever one is selected; 0 stands for no match.
        group = 0;
        for (int g = 1; g <= m_groups; ++g) {
            int t = group_display_type(g);
            if (t == 1 || t == 3 || t == 5) {
                group = g;
                break;
            }
        }
        if (group == 0) return false;
    }
    int per_group = 36 / m_groups;
    int index = (group - 1) * per_group + (n - 1);
    if (index < 0 || index >= 36) return false;
    *out = m_rects[index];
    return true;
}

int PciPacket::prohibited(int bit) const {
    std::uint32_t mask = user_op_mask() & 0x01FDFFF8;
    // The range test also keeps the shift within the width of the mask.
    if ((bit >= 3 && bit <= 16) || (bit >= 18 && bit <= 24)) return (mask >> bit) & 1;
    return 1;
}

bool PciPacket::selection_end_within_vobu() const {
    return m_sel_end != 0 && m_sel_end != 0xFFFFFFFF && m_sel_end >= m_vobu_start && m_sel_end <= m_vobu_end;
}

DsiPacket::DsiPacket(const std::uint8_t* payload) { std::memcpy(m_raw.data(), payload, m_raw.size()); }

std::uint32_t DsiPacket::u32(int at) const { return be32(&m_raw[at]); }
std::uint16_t DsiPacket::u16(int at) const { return be16(&m_raw[at]); }

std::uint32_t DsiPacket::angle_address(int angle) const {
    // Angles count from 0 here, unlike in angle_destination. Entries take six bytes, address then
    // size: angle 2 has its address at 192 and its size at 196.
    return angle >= 0 && angle <= 8 ? u32(180 + 6 * angle) : 0;
}

std::uint16_t DsiPacket::angle_size(int angle) const {
    return angle >= 0 && angle <= 8 ? u16(184 + 6 * angle) : 0;
}

// Search pointer layout: [0] next VOBU with video; [1..19] forward 240, 120,
// 60, 20, 15 .. 1; [20] next; [21] previous; [22..40] backward 1 .. 15, 20,
// 60, 120, 240; [41] previous VOBU with video.
std::uint32_t DsiPacket::forward(int steps) const {
    // For the steps up to 10 the slot is 20 minus the step count, so 5 gives 15.
    int slot;
    switch (steps) {
    case 1: {
        // The slot for the next VOBU with video is used only when the one-step slot holds 0 in its
        // low 30 bits.
        std::uint32_t d = search(19) & 0x3FFFFFFF;
        return d != 0 ? d : search(0) & 0x3FFFFFFF;
    }
    case 2: slot = 18; break;
    case 4: slot = 16; break;
    case 5: slot = 15; break;
    case 10: slot = 10; break;
    case 20: slot = 4; break;
    case 60: slot = 3; break;
    case 120: slot = 2; break;
    default: return 0;
    }
    return search(slot) & 0x3FFFFFFF;
}

std::uint32_t DsiPacket::backward(int steps) const {
    // Mirrors forward: up to 10 steps the slot is 21 plus the step count, so 5 gives 26.
    int slot;
    switch (steps) {
    case 1: {
        std::uint32_t d = search(22) & 0x3FFFFFFF;
        return d != 0 ? d : search(41) & 0x3FFFFFFF;
    }
    case 2: slot = 23; break;
    case 4: slot = 25; break;
    case 5: slot = 26; break;
    case 10: slot = 31; break;
    case 20: slot = 37; break;
    case 60: slot = 38; break;
    case 120: slot = 39; break;
    default: return 0;
    }
    return search(slot) & 0x3FFFFFFF;
}

}  // namespace stagehand
