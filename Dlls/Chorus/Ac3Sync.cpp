// Sync information, bit stream information and the two frame CRCs.
#include "Ac3Core.h"
#include "Ac3Tables.h"

namespace chorus {

namespace {
constexpr int kFullBandChannels[8] = {2, 1, 2, 3, 3, 4, 4, 5};

// One 16-bit step of the register: F(x) = x z^16 mod the polynomial.
inline std::uint16_t Step16(std::uint16_t x) {
    return static_cast<std::uint16_t>(kCrcTableHigh[x >> 8] ^ kCrcTable[x & 0xFF]);
}

// Eight steps at once, by byte: as the CRC is linear, eight words w0..w7
// take crc to the sum of each byte's effect with the bytes after it shifted
// through as zeros; slice[j][b] is byte b followed by j zero bytes. Only
// the first word's two lookups wait on the register.
constexpr int kSliceWords = 8;
struct SliceTables {
    std::uint16_t slice[2 * kSliceWords][256];
};
const SliceTables& CrcSliceTables() {
    static const SliceTables tables = [] {
        SliceTables t{};
        for (int b = 0; b < 256; ++b) {
            std::uint16_t v = kCrcTable[b];
            for (int j = 0; j < 2 * kSliceWords; ++j) {
                t.slice[j][b] = v;
                v = static_cast<std::uint16_t>((v << 8) ^ kCrcTable[v >> 8]);
            }
        }
        return t;
    }();
    return tables;
}
}  // namespace

bool Ac3Core::ParseSyncInfo(const std::uint16_t* frame, std::size_t words) {
    m_br.Start(frame, words);
    std::uint32_t sync = m_br.Read(16);
    m_br.Read(16);  // crc1, checked with the rest of the first five-eighths
    m_hdr.fscod = static_cast<int>(m_br.Read(2));
    m_hdr.frmsizecod = static_cast<int>(m_br.Read(6));
    return !m_br.overrun() && sync == 0x0B77;
}

void Ac3Core::ResetFrame() {
    m_crc = 0;
    m_hdr.cmixlev = m_hdr.surmixlev = m_hdr.dsurmod = 0;
    m_hdr.dialnorm[0] = m_hdr.dialnorm[1] = 0;
    m_hdr.compre[0] = m_hdr.compre[1] = 0;
    m_hdr.compr[0] = m_hdr.compr[1] = 0;
    m_pos = Ac3FieldPositions{};
}

bool Ac3Core::ParseBsi() {
    Ac3FrameHeader& h = m_hdr;
    h.bsid = static_cast<int>(m_br.Read(5));
    h.bsmod = static_cast<int>(m_br.Read(3));
    m_pos.acmod = m_br.BitPosition();
    h.acmod = static_cast<int>(m_br.Read(3));
    if ((h.acmod & 1) && h.acmod != 1) h.cmixlev = static_cast<int>(m_br.Read(2));
    if (h.acmod & 4) h.surmixlev = static_cast<int>(m_br.Read(2));
    m_pos.dsurmod = m_br.BitPosition();
    if (h.acmod == 2) h.dsurmod = static_cast<int>(m_br.Read(2));
    h.lfeon = static_cast<int>(m_br.Read(1));
    h.nfchans = kFullBandChannels[h.acmod];
    h.karaoke = h.bsmod == 7 && h.acmod >= 2;
    for (int prog = 0; prog < (h.acmod == 0 ? 2 : 1); ++prog) {
        h.dialnorm[prog] = static_cast<int>(m_br.Read(5));
        if (prog == 0) m_pos.compre = m_br.BitPosition();
        h.compre[prog] = static_cast<int>(m_br.Read(1));
        if (h.compre[prog]) h.compr[prog] = m_br.ReadSigned(8) * 256;
        if (m_br.Read(1)) m_br.Read(8);  // langcode, langcod
        if (m_br.Read(1)) m_br.Read(7);  // audprodie, mixlevel, roomtyp
        if (prog == 0) m_pos.programmeEnd = m_br.BitPosition();
    }
    m_br.Read(2);                         // copyrightb, origbs
    if (m_br.Read(1)) m_br.Read(14);      // timecod1e, timecod1
    if (m_br.Read(1)) m_br.Read(14);      // timecod2e, timecod2
    if (m_br.Read(1)) {                   // addbsie
        std::size_t addbsil = m_br.Read(6);
        m_br.Skip((addbsil + 1) * 8);
    }
    return h.bsid <= 8 && !m_br.overrun();
}

// check 0: crc1 over words 1 .. F58-1; check 1: crc2 over words F58 .. F-1.
// The register runs on from check 0 and passes when it ends at 0.
bool Ac3Core::CheckCrc(const std::uint16_t* frame, int check) {
    int words = m_hdr.frameWords;
    int f58 = (words >> 1) + (words >> 3);
    int begin = check == 0 ? 1 : f58;
    int end = check == 0 ? f58 : words;
    const auto& t = CrcSliceTables().slice;
    std::uint16_t crc = m_crc;
    int i = begin;
    for (; i + kSliceWords <= end; i += kSliceWords) {
        unsigned v = 0;
        for (int k = 0; k < kSliceWords; ++k) {
            const unsigned w = k == 0 ? crc ^ frame[i] : frame[i + k];
            const int high = 2 * (kSliceWords - k) - 1;  // zero bytes after this word's high byte
            v ^= t[high][w >> 8] ^ t[high - 1][w & 0xFF];
        }
        crc = static_cast<std::uint16_t>(v);
    }
    for (; i < end; ++i) crc = Step16(static_cast<std::uint16_t>(crc ^ frame[i]));
    m_crc = crc;
    return crc == 0;
}

}  // namespace chorus
