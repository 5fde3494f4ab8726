/*
 * Turns LPCM payloads into 16-bit samples by copying the high 16 bits of each kept sample and
 * stepping over the low bits. convert checks the attribute byte, completes a group left over from
 * the previous payload, converts the whole groups in place and stores the tail. The carry
 * therefore links successive calls, which must pass the payloads of one stream in order.
 */
#include "Lpcm.h"

#include <algorithm>

namespace sonora {
namespace {

struct LpcmLayout {
    unsigned quantisation;  // 0 16 bit, 1 20 bit, 2 24 bit
    unsigned channels;
    bool double_rate;       // 96 kHz
    // Two frames take 4 bytes a channel for the high parts, and the two low parts add 0, 1 or 2
    // bytes, which equals the quantisation code. Stereo 20 bit: 2 * (4 + 1) = 10 bytes.
    std::size_t group_bytes() const { return std::size_t{channels} * (4 + quantisation); }
};

LpcmLayout layout_of(std::uint8_t attributes) {
    return {static_cast<unsigned>(attributes >> 6), (attributes & 7u) + 1u, ((attributes >> 4) & 3u) == 1};
}

void put_sample(std::vector<std::uint8_t>& out, std::int16_t value) {
    const auto v = static_cast<std::uint16_t>(value);
    out.push_back(static_cast<std::uint8_t>(v & 0xFF));
    out.push_back(static_cast<std::uint8_t>(v >> 8));
}

}  // namespace

bool LpcmConverter::accepts(std::uint8_t attributes) {
    const LpcmLayout l = layout_of(attributes);
    const unsigned frequency = (attributes >> 4) & 3u;
    if (l.quantisation == 3) return false;
    if (frequency > 1) return false;  // 44.1 and 32 kHz are not DVD-Video rates
    // The combinations refused at 96 kHz are those above 6.144 Mbit/s: four channels of 16 bit
    // reach it exactly, three of 24 bit would need 6.912.
    if (frequency == 1) {
        if (l.channels >= 5) return false;
        if (l.channels == 3 && l.quantisation == 2) return false;
        if (l.channels == 4 && l.quantisation >= 1) return false;
    }
    return true;
}

bool LpcmConverter::convert(std::uint8_t attributes, const std::uint8_t* payload, std::size_t size,
                            unsigned out_channels, std::vector<std::uint8_t>& out) {
    if (!accepts(attributes) || out_channels < 1 || out_channels > 8) {
        m_carry.clear();
        return false;
    }
    // A carried tail can only be completed by bytes of the same layout, so a format change drops
    // it.
    if (!m_carry.empty() && m_carry_attributes != attributes) m_carry.clear();
    const std::size_t group = layout_of(attributes).group_bytes();

    if (!m_carry.empty()) {
        // With a group of 10, 4 bytes carried and a payload of 23, 6 bytes complete the carry, one
        // whole group follows and 7 bytes are carried on. A payload too small to fill the group
        // only lengthens the carry.
        const std::size_t take = std::min(group - m_carry.size(), size);
        m_carry.insert(m_carry.end(), payload, payload + take);
        payload += take;
        size -= take;
        if (m_carry.size() < group) return true;
        convert_groups(attributes, m_carry.data(), 1, out_channels, out);
        m_carry.clear();
    }
    const std::size_t groups = size / group;
    convert_groups(attributes, payload, groups, out_channels, out);
    m_carry.assign(payload + groups * group, payload + size);
    m_carry_attributes = attributes;
    return true;
}

void LpcmConverter::convert_groups(std::uint8_t attributes, const std::uint8_t* data, std::size_t groups,
                                   unsigned out_channels, std::vector<std::uint8_t>& out) const {
    const LpcmLayout l = layout_of(attributes);
    const std::size_t frames_per_group = l.double_rate ? 1 : 2;
    out.reserve(out.size() + groups * frames_per_group * out_channels * 2);
    for (std::size_t g = 0; g < groups; ++g, data += l.group_bytes()) {
        for (std::size_t f = 0; f < frames_per_group; ++f) {
            // The high parts of both frames lie together at the start of the group, so the second
            // frame begins channels * 2 bytes in.
            const std::uint8_t* frame = data + f * l.channels * 2;
            for (unsigned c = 0; c < out_channels; ++c) {
                unsigned source = c;
                // For mono, output channels from the third on get an index just past the source,
                // so the test below writes silence.
                if (l.channels == 1) source = c < 2 ? 0 : l.channels;
                if (source >= l.channels) {
                    put_sample(out, 0);
                    continue;
                }
                const auto hi = static_cast<std::uint16_t>((frame[source * 2] << 8) | frame[source * 2 + 1]);
                put_sample(out, static_cast<std::int16_t>(hi));
            }
        }
    }
}

}  // namespace sonora
