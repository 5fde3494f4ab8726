/*
 * Writes small synthetic MPEG video streams bit by bit, with random but seeded content, as input
 * for decoder tests. One generator produces interlaced field pictures of types I, P and B, the
 * other a stream of D pictures holding just DC values. The field generator works down from
 * sequence to picture, slice, macroblock and block, and mirrors the decoder's motion and DC
 * predictors as it goes. Those mirrors must be updated and reset exactly where a decoder does so,
 * or everything coded after that point in the slice decodes to other values.
 */
#include "StreamWriter.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>

namespace pictor_test {

// Sends the low `bits` bits of value, highest first, and drops any above them. Put(5, 3) appends
// 1, 0, 1; a byte reaches m_bytes once eight bits have gathered.
void BitWriter::Put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i) {
        m_acc = (m_acc << 1) | ((value >> i) & 1);
        if (++m_count == 8) {
            m_bytes.push_back(static_cast<uint8_t>(m_acc));
            m_acc = 0;
            m_count = 0;
        }
    }
}

// Takes a code as text, so the tables can be read as printed. Spaces are skipped and an empty
// string writes nothing.
void BitWriter::PutCode(const char* bits) {
    for (const char* p = bits; *p; ++p)
        if (*p != ' ') Put(*p == '1', 1);
}

void BitWriter::Align() {
    while (m_count) Put(0, 1);
}

// Start codes must begin on a byte boundary, hence the zero padding first. 0x1B3 becomes the bytes
// 00 00 01 B3.
void BitWriter::StartCode(uint32_t code) {
    Align();
    Put(code, 32);
}

// Pads the last partial byte, so calling this in the middle of a code would break the stream.
std::vector<uint8_t>& BitWriter::Bytes() {
    Align();
    return m_bytes;
}

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(data.size()));
    return static_cast<bool>(out);
}

namespace {

// Code tables of ISO/IEC 13818-2, written out for the encoder side.
const char* const kDcSizeLuma[] = {"100", "00", "01", "101", "110", "1110", "11110", "111110", "1111110"};
// Both DC tables are indexed by the bit length of the difference. Targets stay within -100 to 100,
// so a difference is at most 200 and needs at most 8 bits, the last entry.
const char* const kDcSizeChroma[] = {"00", "01", "10", "110", "1110", "11110", "111110", "1111110", "11111110"};
// Indexed by the magnitude of the motion code, 0 to 16; the sign follows as a separate bit.
const char* const kMotionCode[] = {"1", "01", "001", "0001", "000011", "0000101", "0000100", "0000011",
                                   "000001011", "000001010", "000001001", "0000010001", "0000010000",
                                   "0000001111", "0000001110", "0000001101", "0000001100"};
// Indexed by address increment, which is the number of skipped macroblocks plus one; entry 0 is a
// placeholder. Runs of at most 2 need entries up to 3.
const char* const kIncrement[] = {"", "1", "011", "010", "0011", "0010"};

// A coded block pattern and its code. Bit 32 >> b marks block b as coded, so 60 means the four
// luma blocks and 4 means block 3 alone.
struct Pattern {
    int cbp;
    const char* code;
};
const Pattern kPatterns[] = {{60, "111"}, {4, "1101"}, {32, "1010"}, {1, "01011"}, {63, "001100"}};

// Holds the state of one stream in the making, so each object serves a single Build call. The
// counts object is borrowed and must outlive it.
class FieldWriter {
public:
    FieldWriter(int width, int height, uint32_t seed, bool saturate, WriterCounts* counts)
        : m_w(width), m_h(height), m_rng(seed), m_saturate(saturate), m_counts(counts) {}

    std::vector<uint8_t> Build() {
        SequenceHeader();
        m_out.StartCode(0x1B8);  // GOP: closed, time code 0
        m_out.Put(0, 25);
        m_out.Put(1, 1);  // closed_gop
        m_out.Put(0, 1);
        // Coded order: I/P, P/P, B/B, P/P, B/B.
        const int types[][2] = {{1, 2}, {2, 2}, {3, 3}, {2, 2}, {3, 3}};
        // Display position of each coded frame: a B frame is sent after the later P frame it
        // predicts from. Both fields of a frame carry the same number.
        const int temporal[] = {0, 2, 1, 4, 3};
        for (int f = 0; f < 5; ++f)
            for (int field = 0; field < 2; ++field) Picture(types[f][field], temporal[f], field, f == 0);
        m_out.StartCode(0x1B7);
        return m_out.Bytes();
    }

private:
    // Draws from lo to hi inclusive. All choices share one generator, so adding or removing a call
    // changes the content that follows for a given seed.
    int Rand(int lo, int hi) { return lo + static_cast<int>(m_rng() % static_cast<uint32_t>(hi - lo + 1)); }

    void SequenceHeader() {
        m_out.StartCode(0x1B3);
        // Put keeps the low 12 bits and the size extension bits below are zero, so width and
        // height must stay under 4096.
        m_out.Put(static_cast<uint32_t>(m_w), 12);
        m_out.Put(static_cast<uint32_t>(m_h), 12);
        m_out.Put(2, 4);  // 4:3
        m_out.Put(3, 4);  // 25 frames a second
        m_out.Put(20000, 18);
        m_out.Put(1, 1);
        m_out.Put(112, 10);
        m_out.Put(0, 1);
        m_out.Put(0, 1);  // default intra matrix
        m_out.Put(0, 1);  // default non-intra matrix
        m_out.StartCode(0x1B5);
        m_out.Put(1, 4);     // sequence extension
        m_out.Put(0x48, 8);  // main profile, main level
        m_out.Put(0, 1);     // progressive_sequence 0
        m_out.Put(1, 2);     // 4:2:0
        m_out.Put(0, 2);
        m_out.Put(0, 2);
        m_out.Put(0, 12);
        m_out.Put(1, 1);
        m_out.Put(0, 8);
        // Must be 0 because the stream has B pictures, which need reordering.
        m_out.Put(0, 1);  // low_delay
        m_out.Put(0, 2);
        m_out.Put(0, 5);
    }

    // Sets the per-field state that the slice and macroblock writers read, then writes the headers
    // and one slice per macroblock row.
    void Picture(int type, int temporal, int field, bool firstFrame) {
        m_type = type;
        // The second field of the first frame has only its own first field
        // to predict from.
        m_noPastFrame = firstFrame;
        m_parity = field;  // top field first
        m_second = field == 1;
        m_out.StartCode(0x100);
        m_out.Put(static_cast<uint32_t>(temporal), 10);
        m_out.Put(static_cast<uint32_t>(type), 3);
        m_out.Put(0xFFFF, 16);
        if (type >= 2) m_out.Put(0x7, 4);  // full_pel 0, forward_f_code 7 (MPEG-2: unused)
        if (type == 3) m_out.Put(0x7, 4);
        m_out.Put(0, 1);
        m_out.StartCode(0x1B5);
        m_out.Put(8, 4);  // picture coding extension
        const int f = kFCode;
        // Forward horizontal and vertical range codes, then the backward pair. 15 marks a
        // direction this picture type doesn't use.
        m_out.Put(type >= 2 ? f : 15, 4);
        m_out.Put(type >= 2 ? f : 15, 4);
        m_out.Put(type == 3 ? f : 15, 4);
        m_out.Put(type == 3 ? f : 15, 4);
        m_out.Put(0, 2);                          // intra_dc_precision 8 bits
        m_out.Put(field == 0 ? 1 : 2, 2);         // top, then bottom field
        m_out.Put(1, 1);                          // top_field_first
        m_out.Put(0, 1);                          // frame_pred_frame_dct
        m_out.Put(0, 1);                          // concealment_motion_vectors
        m_out.Put(0, 1);                          // q_scale_type linear
        m_out.Put(0, 1);                          // intra_vlc_format
        m_out.Put(0, 1);                          // alternate_scan
        m_out.Put(0, 1);                          // repeat_first_field
        m_out.Put(0, 1);                          // chroma_420_type
        m_out.Put(0, 1);                          // progressive_frame
        m_out.Put(0, 1);                          // composite_display
        // A field has half the frame's lines and a macroblock covers 16 of them, so a height of
        // 576 gives 18 rows.
        const int rows = m_h / 32;
        for (int row = 0; row < rows; ++row) Slice(row);
    }

    void Slice(int row) {
        m_out.StartCode(0x101 + static_cast<uint32_t>(row));
        m_qscaleCode = Rand(2, 12);
        m_out.Put(static_cast<uint32_t>(m_qscaleCode), 5);
        m_out.Put(0, 1);  // extra_bit_slice
        // A decoder clears its vector and DC predictors at each slice start, so the mirrors are
        // cleared too.
        std::memset(m_pmv, 0, sizeof m_pmv);
        std::memset(m_dc, 0, sizeof m_dc);
        m_prevFieldSameParity = false;
        const int columns = m_w / 16;
        int pendingSkip = 0;
        for (int col = 0; col < columns; ++col) {
            // A skipped run may start after a macroblock and must end before
            // the last macroblock of the slice.
            if (col > 0 && col < columns - 1 && pendingSkip == 0 && m_type != 1 && Rand(0, 4) == 0) {
                int run = std::min(Rand(1, 2), columns - 1 - col);
                if (CanSkip(row, col, run)) {
                    pendingSkip = run;
                    m_counts->skipped += run;
                    // Skipping in a P picture resets the vector predictors. In a B picture they
                    // stay, since the skipped macroblocks reuse them.
                    if (m_type == 2) std::memset(m_pmv, 0, sizeof m_pmv);
                    std::memset(m_dc, 0, sizeof m_dc);
                    // The loop's own increment adds the last step. A run of 2 at column 2 moves on
                    // to column 4, which is coded with increment 3.
                    col += run - 1;
                    continue;
                }
            }
            m_out.PutCode(kIncrement[pendingSkip + 1]);
            pendingSkip = 0;
            Macroblock(row, col);
        }
    }

    // A source block (with its half-sample extra row and column) at least two
    // samples inside the field, so that the chroma blocks are inside too.
    bool Inside(int x, int y, int mvx, int mvy, int rows) const {
        // Vectors are in half samples, and the shift rounds down: -1 gives -1 and 3 gives 1.
        int sx = x + (mvx >> 1), sy = y + (mvy >> 1);
        return sx >= 2 && sy >= 2 && sx + 16 + 3 <= m_w && sy + rows + 3 <= m_h / 2;
    }

    // Tells whether the prediction a decoder infers for a skipped run is legal here. In a B
    // picture the run inherits the previous macroblock's directions and vectors but reads the
    // same-parity fields, so that macroblock must have done so too, and the block is checked at
    // each column of the run.
    bool CanSkip(int row, int col, int run) const {
        if (m_type == 2) return !m_noPastFrame;  // zero vector from the same parity
        if (!m_prevFieldSameParity) return false;
        for (int k = 0; k < run; ++k)
            for (int s = 0; s < 2; ++s)
                if ((m_prevDirections & (1 << s)) && !Inside((col + k) * 16, row * 16, m_pmv[0][s][0], m_pmv[0][s][1], 16))
                    return false;
        return true;
    }

    // Codes the target as a difference from pred, then stores it as the next predictor. With
    // kFCode 2, high is 32 and a difference outside -32 to 31 wraps by 64. For a difference of 5,
    // a is 4: motion code 3, sign 0, remainder bit 0, which decodes as (3 - 1) * 2 + 0 + 1.
    void PutVectorComponent(int& pred, int target) {
        const int rSize = kFCode - 1, high = 16 << rSize;
        int delta = target - pred;
        if (delta >= high) delta -= 2 * high;
        if (delta < -high) delta += 2 * high;
        pred = target;
        // A zero difference has neither sign nor remainder bits.
        if (delta == 0) {
            m_out.PutCode(kMotionCode[0]);
            return;
        }
        int a = std::abs(delta) - 1;
        m_out.PutCode(kMotionCode[(a >> rSize) + 1]);
        m_out.Put(delta < 0, 1);
        m_out.Put(static_cast<uint32_t>(a & ((1 << rSize) - 1)), rSize);
    }

    int RandomVector() { return Rand(-14, 14); }

    // Picks a random mode: 0 is intra, 1 and 5 are special cases of P pictures, and the rest use
    // field or 16x8 prediction. Modes that aren't allowed here, or find no vector that fits, fall
    // through to the general case.
    void Macroblock(int row, int col) {
        const int x = col * 16, y = row * 16;
        int mode = m_type == 1 ? 0 : Rand(0, m_type == 2 ? 5 : 4);
        if (mode == 0 || (m_type == 1)) {
            Intra();
            return;
        }
        if (m_type == 2) {
            if (mode == 1 && !m_noPastFrame) {  // coded pattern only: zero vector from the same parity
                m_out.PutCode("01");
                std::memset(m_pmv, 0, sizeof m_pmv);
                Residual();
                m_prevFieldSameParity = false;
                return;
            }
            if (mode == 5 && m_second == false) {
                // Dual prime (P field, forward only).
                for (int tries = 0; tries < 20; ++tries) {
                    int mvx = Rand(-8, 8), mvy = Rand(-6, 6), dx = Rand(-1, 1), dy = Rand(-1, 1);
                    // The opposite-parity vector is half the coded one, rounded away from zero,
                    // plus a small correction: 3 gives 2 and -3 gives -2 before dx. The vertical
                    // part also shifts by one half sample for the offset between top and bottom
                    // lines.
                    int ddx = ((mvx + (mvx > 0)) >> 1) + dx;
                    int ddy = ((mvy + (mvy > 0)) >> 1) + dy + (m_parity == 0 ? -1 : 1);
                    if (!Inside(x, y, mvx, mvy, 16) || !Inside(x, y, ddx, ddy, 16)) continue;
                    m_out.PutCode("1");  // forward + pattern
                    m_out.Put(3, 2);     // dual prime
                    // Each component is followed at once by its correction; writing both
                    // components first would not parse.
                    PutVectorComponent(m_pmv[0][0][0], mvx);
                    PutDmv(dx);
                    PutVectorComponent(m_pmv[0][0][1], mvy);
                    PutDmv(dy);
                    // Dual prime sends one vector, but it becomes the predictor for both vector
                    // slots.
                    m_pmv[1][0][0] = mvx;
                    m_pmv[1][0][1] = mvy;
                    ++m_counts->dualPrime;
                    Residual();
                    m_prevFieldSameParity = false;
                    return;
                }
            }
        }
        // Field-based or 16x8 prediction, one or two directions.
        int directions = m_type == 2 ? 1 : Rand(1, 3);  // bit 0 forward, bit 1 backward
        bool use16x8 = Rand(0, 2) == 0;
        int sel[2][2], mv[2][2][2];
        bool ok = false;
        // Redraws all vectors together until each source block lies inside its field; after 30
        // failures the macroblock becomes intra.
        for (int tries = 0; tries < 30 && !ok; ++tries) {
            ok = true;
            for (int s = 0; s < 2; ++s) {
                if (!(directions & (1 << s))) continue;
                for (int r = 0; r < (use16x8 ? 2 : 1); ++r) {
                    // In the first frame's second field the sole reference is the field just
                    // coded, which has the opposite parity.
                    sel[r][s] = m_noPastFrame ? 1 - m_parity : Rand(0, 1);
                    mv[r][s][0] = RandomVector();
                    mv[r][s][1] = RandomVector();
                    // The second 16x8 half starts 8 lines lower and is 8 lines tall.
                    if (!Inside(x, y + r * 8, mv[r][s][0], mv[r][s][1], use16x8 ? 8 : 16)) ok = false;
                }
            }
        }
        if (!ok) {
            Intra();
            return;
        }
        bool coded = Rand(0, 1) == 1;
        if (m_type == 2) {
            m_out.PutCode(coded ? "1" : "001");
        } else {
            // Indexed by the direction bits, then by whether a residual follows. Directions run
            // from 1 to 3, so row 0 is a placeholder.
            static const char* const kB[4][2] = {{"", ""}, {"0010", "0011"}, {"010", "011"}, {"10", "11"}};
            m_out.PutCode(kB[directions][coded]);
        }
        m_out.Put(use16x8 ? 2 : 1, 2);
        // All forward vectors come before the backward ones, each with its field select bit in
        // front.
        for (int s = 0; s < 2; ++s) {
            if (!(directions & (1 << s))) continue;
            for (int r = 0; r < (use16x8 ? 2 : 1); ++r) {
                m_out.Put(static_cast<uint32_t>(sel[r][s]), 1);
                if (m_second && m_type == 2 && sel[r][s] != m_parity) ++m_counts->oppositeParityInSecondField;
                PutVectorComponent(m_pmv[r][s][0], mv[r][s][0]);
                PutVectorComponent(m_pmv[r][s][1], mv[r][s][1]);
            }
            // A single vector updates both slots, so a later 16x8 macroblock predicts its second
            // vector from it.
            if (!use16x8) {
                m_pmv[1][s][0] = m_pmv[0][s][0];
                m_pmv[1][s][1] = m_pmv[0][s][1];
            }
        }
        if (use16x8) {
            ++m_counts->macroblocks16x8;
        } else {
            ++m_counts->fieldMacroblocks;
        }
        if (coded) {
            Residual();
        } else {
            // Without a residual the DC predictors still reset, because the macroblock isn't
            // intra.
            std::memset(m_dc, 0, sizeof m_dc);
        }
        m_prevDirections = directions;
        // Remembered for CanSkip: a following B run may be skipped just if this was plain field
        // prediction from the same parity in each direction used.
        m_prevFieldSameParity = !use16x8 && [&] {
            for (int s = 0; s < 2; ++s)
                if ((directions & (1 << s)) && sel[0][s] != m_parity) return false;
            return true;
        }();
    }

    void PutDmv(int d) { m_out.PutCode(d == 0 ? "0" : (d > 0 ? "10" : "11")); }

    void Intra() {
        // Some intra macroblocks change the quantiser to the largest value
        // and carry saturating levels.
        bool saturate = Rand(0, 5) == 0 && m_saturate;
        if (m_type == 1) {
            m_out.PutCode(saturate ? "01" : "1");
        } else if (m_type == 2) {
            m_out.PutCode(saturate ? "000001" : "00011");
        } else {
            m_out.PutCode(saturate ? "000001" : "00011");
        }
        // The new quantiser code stays in force for later macroblocks of the slice until it is
        // changed again.
        if (saturate) m_out.Put(31, 5);
        for (int b = 0; b < 6; ++b) {
            // Blocks 0 to 3 are luma and share one predictor; blocks 4 and 5 are Cb and Cr with
            // their own.
            int cc = b < 4 ? 0 : b - 3;
            // Targets are relative to the reset value of 128, so the coded DC lies between 28 and
            // 228.
            int target = Rand(-100, 100);
            int diff = target - m_dc[cc];
            m_dc[cc] = target;
            int size = 0;
            while ((std::abs(diff) >> size) != 0) ++size;
            m_out.PutCode(cc == 0 ? kDcSizeLuma[size] : kDcSizeChroma[size]);
            // Negative differences are sent offset so that their top bit is 0. A difference of 5
            // has size 3 and gives 101; -5 gives -5 + 8 - 1 = 2, sent as 010.
            if (size) m_out.Put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
            Coefficients(1, saturate);
        }
        // Intra macroblocks carry no vectors here, since concealment vectors are off, and a
        // decoder then clears its vector predictors.
        std::memset(m_pmv, 0, sizeof m_pmv);
        m_prevFieldSameParity = false;
    }

    // The residual of a non-intra macroblock with a coded pattern.
    void Residual() {
        const Pattern& p = kPatterns[Rand(0, 4)];
        m_out.PutCode(p.code);
        for (int b = 0; b < 6; ++b)
            if (p.cbp & (32 >> b)) Coefficients(0, false);
        std::memset(m_dc, 0, sizeof m_dc);
    }

    // AC coefficients (intra) or all coefficients (non-intra), then EOB.
    void Coefficients(int start, bool saturate) {
        // pos is the last position filled: -1 before a non-intra block, 0 after an intra DC.
        int pos = start - 1;
        // A block marked as coded in the pattern needs at least one coefficient; an intra block
        // may have none after its DC.
        int count = Rand(start == 0 ? 1 : 0, 6);
        for (int k = 0; k < count; ++k) {
            int run = Rand(0, 6);
            if (pos + run + 1 > 63) break;
            pos += run + 1;
            int level = Rand(1, 4) * (Rand(0, 1) ? 1 : -1);
            if (saturate && k == 0) {
                // The largest magnitude the 12-bit escape level can carry with either sign.
                level = Rand(0, 1) ? 2047 : -2047;
                ++m_counts->saturated;
            }
            bool first = pos == run && start == 0 && k == 0;
            // The short code 1 works just for the first coefficient, where a block can't end yet.
            // Later the same pair needs 11, because 10 means end of block.
            if (first && run == 0 && std::abs(level) == 1) {
                m_out.PutCode("1");
            } else if (!first && run == 0 && std::abs(level) == 1) {
                m_out.PutCode("11");
            } else if (run == 1 && std::abs(level) == 1) {
                m_out.PutCode("011");
            } else {
                m_out.PutCode("000001");
                m_out.Put(static_cast<uint32_t>(run), 6);
                // The level is in two's complement, so -2047 is sent as 0x801. It includes the
                // sign, hence the continue past the sign bit below.
                m_out.Put(static_cast<uint32_t>(level) & 0xFFF, 12);
                ++m_counts->escapes;
                continue;
            }
            m_out.Put(level < 0, 1);
        }
        m_out.PutCode("10");  // end of block
    }

    // Shared by the picture header and the vector coder, which must agree. It allows vector
    // components from -32 to 31 half samples.
    static constexpr int kFCode = 2;
    const int m_w, m_h;
    std::mt19937 m_rng;
    const bool m_saturate;
    WriterCounts* m_counts;
    BitWriter m_out;
    int m_type = 1, m_parity = 0;
    bool m_second = false;
    bool m_noPastFrame = false;
    int m_qscaleCode = 8;
    // Indexed by vector slot, direction (0 forward, 1 backward) and component (0 horizontal, 1
    // vertical).
    int m_pmv[2][2][2] = {};
    int m_dc[3] = {};
    int m_prevDirections = 0;
    bool m_prevFieldSameParity = false;
};

}  // namespace

// Totals are added to counts, not reset, so one object can gather several streams. Null is allowed
// and discards them.
std::vector<uint8_t> WriteFieldPictureStream(int width, int height, uint32_t seed, bool saturate,
                                             WriterCounts* counts) {
    WriterCounts local;
    FieldWriter w(width, height, seed, saturate, counts ? counts : &local);
    return w.Build();
}

// No sequence extension follows the header, which makes this MPEG-1, the format that has D
// pictures. They are sent in display order.
std::vector<uint8_t> WriteDPictureStream(int width, int height, int pictures, uint32_t seed) {
    std::mt19937 rng(seed);
    BitWriter out;
    out.StartCode(0x1B3);
    out.Put(static_cast<uint32_t>(width), 12);
    out.Put(static_cast<uint32_t>(height), 12);
    out.Put(1, 4);
    out.Put(3, 4);
    out.Put(3000, 18);
    out.Put(1, 1);
    out.Put(20, 10);
    out.Put(0, 1);
    out.Put(0, 1);
    out.Put(0, 1);
    out.StartCode(0x1B8);
    out.Put(0, 25);
    out.Put(1, 1);
    out.Put(0, 1);
    for (int p = 0; p < pictures; ++p) {
        out.StartCode(0x100);
        out.Put(static_cast<uint32_t>(p), 10);
        out.Put(4, 3);  // D picture
        out.Put(0xFFFF, 16);
        out.Put(0, 1);  // extra_bit_picture
        for (int row = 0; row < height / 16; ++row) {
            out.StartCode(0x101 + static_cast<uint32_t>(row));
            out.Put(8, 5);
            out.Put(0, 1);
            // The DC predictors start afresh in each slice.
            int dc[3] = {};
            for (int col = 0; col < width / 16; ++col) {
                out.PutCode("1");  // address increment 1
                out.PutCode("1");  // macroblock_type: intra
                for (int b = 0; b < 6; ++b) {
                    int cc = b < 4 ? 0 : b - 3;
                    int target = static_cast<int>(rng() % 200) - 100;
                    int diff = target - dc[cc];
                    dc[cc] = target;
                    int size = 0;
                    while ((std::abs(diff) >> size) != 0) ++size;
                    out.PutCode(cc == 0 ? kDcSizeLuma[size] : kDcSizeChroma[size]);
                    if (size) out.Put(static_cast<uint32_t>(diff > 0 ? diff : diff + (1 << size) - 1), size);
                }
                // D macroblocks have no AC coefficients or end-of-block codes; this one bit closes
                // each of them.
                out.Put(1, 1);  // end_of_macroblock
            }
        }
    }
    out.StartCode(0x1B7);
    return out.Bytes();
}

}  // namespace pictor_test
