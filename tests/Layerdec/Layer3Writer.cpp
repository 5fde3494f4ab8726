/*
 * Builds each Layer III frame in two passes: random line values and scale factors are first laid
 * out for two granules of two channels, then header, side information and main data are written
 * from them. The length field of each granule channel is written as zero and patched once its main
 * data has been emitted, so both loops must visit granules and channels in the same order. One
 * generator with a fixed seed runs through all frames, which makes the output repeatable for given
 * options. The side information takes 32 bytes whichever block type is chosen.
 */
#include "Layer3Writer.h"

#include "FrameWriter.h"
#include "Layer3HuffmanCodes.h"

namespace mpatest {
namespace {

// The scalefactors and sf_bits lists run in parallel: entry i of one is written with the width in
// entry i of the other.
struct Granule {
    int big_values = 0;
    int scalefac_compress = 0;
    std::vector<int> values;      // 2 x big_values lines, 0 or +-1
    std::vector<int> scalefactors;  // in transmission order
    std::vector<int> sf_bits;
};

// Deterministic pseudo-random values.
struct Lcg {
    std::uint32_t state;
    int next3() {  // -1, 0, 1
        state = state * 1664525u + 1013904223u;
        // The upper 16 bits are used because the low bits of such a generator repeat after short
        // periods. The state wraps modulo 2^32, which is well defined for an unsigned type.
        return static_cast<int>((state >> 16) % 3) - 1;
    }
};

}  // namespace

std::vector<std::uint8_t> write_layer3_stream(int frames, const Layer3WriterOptions& o) {
    // 144 x 128000 / 48000 is exactly 384, so no frame needs the padding byte.
    constexpr int kFrameBytes = 384;
    const bool switched = o.block_type != 0;
    const bool short_blocks = o.block_type == 2;
    const layerdec::HuffmanTableCodes& table1 = layerdec::kHuffmanTableCodes[1];
    std::vector<std::uint8_t> out;
    Lcg rng{12345};
    for (int f = 0; f < frames; ++f) {
        Granule g[2][2];
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                Granule& x = g[gr][ch];
                const bool right_is = o.intensity && ch == 1;
                // The right channel of an intensity stream stops after 40 lines, which leaves the
                // bands above it to intensity stereo. The other channels carry 220 lines.
                x.big_values = right_is ? 20 : 110;
                for (int i = 0; i < 2 * x.big_values; ++i) x.values.push_back(rng.next3());
                // Scale factors: slen1 3, slen2 0 (scalefac_compress 4) for the
                // intensity channel, none elsewhere.
                x.scalefac_compress = right_is ? 4 : 0;
                if (right_is) {
                    int count = 11;  // long bands 0-10
                    if (short_blocks) count = o.mixed ? 8 + 3 * 3 : 6 * 3;
                    // The counts cover just the bands that use the 3-bit length; the rest have
                    // length 0 and take no bits. Steps of 5 modulo 8 reach all eight values, the
                    // illegal position 7 included.
                    for (int i = 0; i < count; ++i) x.scalefactors.push_back((i * 5 + f + gr) % 8), x.sf_bits.push_back(3);
                }
            }
        BitWriter w;
        w.put(0xFFF, 12);
        w.put(1, 1);
        w.put(1, 2);  // Layer III
        w.put(1, 1);  // no CRC
        w.put(9, 4);  // 128 kbit/s
        w.put(1, 2);  // 48 kHz
        w.put(0, 2);
        w.put(o.intensity ? 1 : 0, 2);  // stereo or joint stereo
        w.put(o.intensity ? 1 : 0, 2);  // intensity on, M/S off
        w.put(0, 4);
        w.put(0, 9);  // main_data_begin
        w.put(0, 3);  // private bits
        w.put(0, 8);  // scfsi
        std::vector<std::size_t> part23_at;
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < 2; ++ch) {
                const Granule& x = g[gr][ch];
                part23_at.push_back(w.size());
                w.put(0, 12);
                w.put(static_cast<std::uint32_t>(x.big_values), 9);
                // The exponent is (190 - 210) / 4 = -5.
                w.put(190, 8);  // global gain: 2^-5 a line
                w.put(static_cast<std::uint32_t>(x.scalefac_compress), 4);
                w.put(switched ? 1 : 0, 1);
                if (switched) {
                    // Both branches write 22 bits (2 + 1 + 5 + 5 + 3 x 3 here, 3 x 5 + 4 + 3
                    // below), so the main data starts at the same place for all block types.
                    w.put(static_cast<std::uint32_t>(o.block_type), 2);
                    w.put(o.mixed ? 1 : 0, 1);
                    w.put(1, 5);
                    w.put(1, 5);
                    w.put(0, 3);
                    w.put(1, 3);  // a subblock gain on the second window
                    w.put(0, 3);
                } else {
                    w.put(1, 5);
                    w.put(1, 5);
                    w.put(1, 5);
                    w.put(7, 4);
                    w.put(6, 3);
                }
                w.put(0, 1);  // preflag
                w.put(0, 1);  // scalefac_scale
                w.put(0, 1);  // count1 table
            }
        int index = 0;
        for (int gr = 0; gr < 2; ++gr)
            for (int ch = 0; ch < 2; ++ch, ++index) {
                const Granule& x = g[gr][ch];
                // The start is taken before the scale factors because the patched length counts
                // them together with the Huffman bits.
                const std::size_t start = w.size();
                for (std::size_t i = 0; i < x.scalefactors.size(); ++i)
                    w.put(static_cast<std::uint32_t>(x.scalefactors[i]), x.sf_bits[i]);
                for (int p = 0; p < x.big_values; ++p) {
                    const int a = x.values[2 * p], b = x.values[2 * p + 1];
                    // The table is indexed by which of the two values are nonzero: (-1, 0) gives 2
                    // and (1, 1) gives 3. Signs follow the code, first value first, and a zero has
                    // no sign bit.
                    const auto& code = table1.codes[(a != 0) * 2 + (b != 0)];
                    w.put(code.code, code.length);
                    if (a) w.put(a < 0, 1);
                    if (b) w.put(b < 0, 1);
                }
                w.set(part23_at[static_cast<std::size_t>(index)], static_cast<std::uint32_t>(w.size() - start), 12);
            }
        // A pair takes at most 3 + 2 bits, so four channels of 110 pairs need at most 275 bytes.
        // With 36 bytes of header and side information that stays below 384.
        const auto bytes = w.bytes(kFrameBytes);
        out.insert(out.end(), bytes.begin(), bytes.end());
    }
    return out;
}

}  // namespace mpatest
