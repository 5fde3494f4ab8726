#pragma once
// Test-only writers of MPEG audio frames: a small Layer I encoder (no
// Debian tool writes Layer I) and hand-built Layer II frames with the
// multichannel extension.
#include <cstdint>
#include <vector>

namespace mpatest {

class BitWriter {
public:
    void put(std::uint32_t value, int bits);
    std::size_t size() const { return m_bits.size(); }
    void set(std::size_t at, std::uint32_t value, int bits);
    void flip(std::size_t at) { m_bits[at] ^= 1; }
    // CRC-16 (generator 0x8005, preset 0xFFFF) over the bit ranges [a, b).
    std::uint32_t crc(const std::vector<std::pair<std::size_t, std::size_t>>& ranges) const;
    // The bits packed most significant first, zero-padded to `bytes`.
    std::vector<std::uint8_t> bytes(std::size_t bytes) const;

private:
    std::vector<std::uint8_t> m_bits;
};

// A stereo (or joint stereo, bound 4 x mode_ext + 4) MPEG-1 Layer I stream
// at 48 kHz, 384 kbit/s (384-byte frames): each subband carries a tone whose
// frequency and level depend on the subband and channel.
std::vector<std::uint8_t> write_layer1_stream(int frames, int mode, int mode_extension);

// One MPEG-1 Layer II frame at 48 kHz, 384 kbit/s, stereo (1152 bytes).
struct Layer2McFrame {
    bool base_signal = false;  // L and R carry the test signal (else silent)
    bool multichannel = true;  // a 3/2 extension follows the audio data
    int dematrix_procedure = 3;
    bool centre_signal = true;  // the centre carries the test signal
    int corrupt_bit = -1;       // >= 0: flip this bit of the extension (from its first bit)
    int phase = 0;              // varies the signal from frame to frame
    int base_scf = -1;          // >= 0: scale factor index of L and R (63 = none)
    bool rs_from_base = false;  // dynamic crosstalk: Rs not sent, reproduced from R
    bool lfe = false;           // a low-frequency channel with samples (not output)
};
std::vector<std::uint8_t> write_layer2_frame(const Layer2McFrame& plan);

}  // namespace mpatest
