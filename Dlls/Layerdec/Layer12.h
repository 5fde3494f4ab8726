#pragma once
#include <cstddef>
#include <cstdint>

#include "BitReader.h"
#include "Output.h"
#include "Synthesis.h"

// Layers I and II (ISO/IEC 11172-3 and the lower sampling frequencies of
// ISO/IEC 13818-3) with the backward-compatible multichannel extension:
// samples and multichannel matrixing in double precision, the synthesis in
// single precision.
namespace layerdec {

struct Layer12Header {
    std::uint32_t word = 0;  // cached header word, 0 = none
    int id = 1;              // 1 MPEG-1, 0 lower sampling frequencies
    int layer = 2;
    int protection = 0;
    int bitrate_index = 0;
    int kbps = 0;
    int sample_rate = 0;
    int padding = 0;
    int private_bit = 0;
    int mode = 0;
    int mode_extension = 0;
    int copyright = 0;
    int original = 0;
    int emphasis = 0;
    int channels = 2;
    int alloc_table = 0;  // Layer II allocation table 0-4
    int sblimit = 32;
    int bound = 32;
    int frame_length = 0;  // bytes, header included
};

// Parses a header word that passes the strict test into `hd` (kept when the
// word is unchanged). False when the word is rejected.
bool parse_layer12_header(std::uint32_t h, Layer12Header& hd);

// One quantisation class of Layer II: `levels` steps coded in `bits` bits,
// three samples per code word when grouped.
struct QuantClass {
    int levels;
    int bits;
    bool grouped;
};

// Layer II allocation table: per subband the allocation field width and the
// class of each allocation value (levels 0 = nothing allocated).
struct AllocTable {
    int sblimit;
    std::uint8_t nbal[32];
    const std::uint16_t* levels[32];  // 2^nbal entries: levels of each allocation value
    QuantClass classes[32][16];       // the class of each allocation value
};

const AllocTable& layer2_alloc_table(int index);

// Requantisation tables, built once.
struct Layer12Tables {
    double scale[64];              // 2^(1 - i/3), 63 -> 0
    double step[17][64];           // [bits][scale index]: 2 / (2^bits - 1) x scale
    double grouped_value[3][9];    // [3, 5, 9 levels][level]: (2 level - (n - 1)) / n
    std::uint8_t degroup3[32][3];  // digits, least significant first
    std::uint8_t degroup5[128][3];
    std::uint8_t degroup9[1024][3];
    // The three normalised values of each grouped code word (the
    // grouped_value of each digit), for 3, 5 and 9 levels.
    double degrouped3[32][3];
    double degrouped5[128][3];
    double degrouped9[1024][3];
    SynthesisTables synthesis{32768.0};
    // The same with the downmix gain g folded into the window.
    SynthesisTables synthesis_downmix{32768.0 * 0.8761006569293416};
    Layer12Tables();
};

const Layer12Tables& layer12_tables();

// Sample store: [decoded channel 0-4][subband][slot 0-35], the slots of a
// subband side by side as the synthesis reads them (rows padded to whole
// groups of 8 slots; the padding stays 0). Each frame writes every value it
// later reads: the base channels of all subbands (0 above sblimit), the
// multichannel channels only when the extension is applied (cleared first).
struct SampleStore {
    alignas(32) float s[5][32][kBlockStride];
    float& at(int slot, int ch, int sb) { return s[ch][sb][slot]; }
    // Zeroes subbands [first_subband, 32) of channels [first, first + count).
    void clear(int first, int count, int first_subband = 0);
};

// Per-subband side information of the decoded channels.
struct AllocationInfo {
    int alloc[5][32];
    int scfsi[5][32];
    int scf[5][32][3];
};

struct Layer12State {
    Layer12Header header;
    SampleStore samples;
    AllocationInfo info;
    SynthesisChannel synthesis[2];
    int last_n_ad_bytes = 0;
    std::uint32_t n_ad_bytes_word = 0;  // header word the remembered n_ad_bytes belongs to
};

Layer12State& layer12_state();

// Decoded channels of a frame after the multichannel part.
struct McResult {
    int configuration;  // output coding 0-7 of the channels present
    bool applied;       // multichannel channels decoded (CRC passed)
};

// Reads and applies the multichannel extension from `reader`; `slots` is 36.
McResult decode_multichannel(ChainedReader& reader, const Layer12Header& hd, Layer12State& st,
                             const int (*base_alloc)[32]);

// Layer I / II frame decode into `pcm`; returns the sample frames written.
int decode_layer1(const std::uint8_t* frame, std::size_t available, const OutputLayout& layout, std::int16_t* pcm);
int decode_layer2(const std::uint8_t* frame, const OutputLayout& layout, std::int16_t* pcm);

// Downmixes `slots` time slots to two channels and synthesises them into `pcm`.
void write_layer12_output(Layer12State& st, const OutputLayout& layout, int configuration, int slots,
                          std::int16_t* pcm);

}  // namespace layerdec
