#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sonora {

// Converts DVD linear PCM packet payloads to interleaved 16-bit PCM in host
// byte order. DVD LPCM stores samples in groups of two sample frames: the
// high 16 bits of every sample of both frames, big-endian, then the low 4
// (20-bit) or 8 (24-bit) bits of each. Only whole groups are converted; a
// group cut by the end of a packet is carried into the next packet.
class LpcmConverter {
public:
    // The attribute byte of the LPCM header: bits 7-6 quantisation (16, 20,
    // 24 bit), bits 5-4 sampling frequency (0 48 kHz, 1 96 kHz), bits 2-0
    // channels - 1.
    static bool accepts(std::uint8_t attributes);

    // Appends the conversion of one payload to `out`, fitted to
    // `out_channels` (1..8): mono goes to the first two channels, missing
    // channels are zero, extra ones dropped; 96 kHz keeps every other sample
    // frame. False (nothing appended, the carry dropped) when the format is
    // not played.
    bool convert(std::uint8_t attributes, const std::uint8_t* payload, std::size_t size,
                 unsigned out_channels, std::vector<std::uint8_t>& out);
    // Forgets a carried partial group (at a reset or a gap in the packets).
    void reset() { m_carry.clear(); }
    std::size_t carried() const { return m_carry.size(); }

private:
    void convert_groups(std::uint8_t attributes, const std::uint8_t* data, std::size_t groups,
                        unsigned out_channels, std::vector<std::uint8_t>& out) const;

    std::vector<std::uint8_t> m_carry;
    std::uint8_t m_carry_attributes = 0;
};

}  // namespace sonora
