#pragma once
#include "Layer12.h"

namespace layerdec {

// Reads one granule (three samples) of one subband coded in class `q` and
// writes it, scaled by scale factor index scf[c], into out[c][0-2] for
// c < targets (two targets where a channel pair shares the codes).
// Allocation 0 gives zeros and reads nothing.
template <typename Reader>
inline void read_granule_triple(Reader& bits, const Layer12Tables& t, const QuantClass& q, const int* scf,
                                int targets, float* const* out) {
    if (q.levels == 0) {
        for (int c = 0; c < targets; ++c) out[c][0] = out[c][1] = out[c][2] = 0;
        return;
    }
    if (q.grouped) {
        const std::uint32_t code = bits.read(q.bits);
        const int g = q.levels == 3 ? 0 : q.levels == 5 ? 1 : 2;
        const std::uint8_t* digits =
            g == 0 ? t.degroup3[code & 31] : g == 1 ? t.degroup5[code & 127] : t.degroup9[code & 1023];
        for (int c = 0; c < targets; ++c) {
            const double s = t.scale[scf[c]];
            for (int k = 0; k < 3; ++k) out[c][k] = static_cast<float>(t.grouped_value[g][digits[k]] * s);
        }
        return;
    }
    const int offset = -((1 << (q.bits - 1)) - 1);
    int codes[3];
    for (int k = 0; k < 3; ++k) codes[k] = static_cast<int>(bits.read(q.bits)) + offset;
    for (int c = 0; c < targets; ++c) {
        const double step = t.step[q.bits][scf[c]];
        for (int k = 0; k < 3; ++k) out[c][k] = static_cast<float>(codes[k] * step);
    }
}

// Reads the 12 granules of a Layer II block for channels [first, first +
// count): from subband `bound` up, one code serves the pair (first,
// first + 1), each with its own scale factor.
template <typename Reader>
void read_layer2_samples(Reader& bits, const AllocTable& table, int sblimit, int bound, int first, int count,
                         const AllocationInfo& info, SampleStore& out) {
    const Layer12Tables& t = layer12_tables();
    // The class of every subband and channel, chosen once for the 12 granules.
    QuantClass classes[5][32];
    for (int sb = 0; sb < sblimit; ++sb)
        for (int ch = first; ch < first + count; ++ch) classes[ch][sb] = table.classes[sb][info.alloc[ch][sb]];
    for (int part = 0; part < 3; ++part) {
        // Scale factor indices of this third of the frame: [channel][subband]
        // and, for shared codes, those of the pair's second channel.
        int scf[5][32][2];
        for (int sb = 0; sb < sblimit; ++sb) {
            const bool shared = sb >= bound && count == 2;
            for (int ch = first; ch < first + count; ++ch) {
                scf[ch][sb][0] = info.scf[ch][sb][part];
                scf[ch][sb][1] = info.scf[shared ? first + 1 : ch][sb][part];
            }
        }
        for (int gr = 4 * part; gr < 4 * part + 4; ++gr) {
            for (int sb = 0; sb < sblimit; ++sb) {
                const bool shared = sb >= bound && count == 2;
                for (int ch = first; ch < first + (shared ? 1 : count); ++ch) {
                    float* const triple[2] = {&out.s[ch][sb][gr * 3], &out.s[first + 1][sb][gr * 3]};
                    read_granule_triple(bits, t, classes[ch][sb], scf[ch][sb], shared ? 2 : 1, triple);
                }
            }
        }
    }
}

}  // namespace layerdec
