#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

#include "BitReader.h"
#include "Synthesis.h"

// Layer III decoding (ISO/IEC 11172-3, ISO/IEC 13818-3 and the lowest
// sampling frequencies 8, 11.025 and 12 kHz), single precision.
namespace layerdec {

struct Layer3Header {
    std::uint32_t word = 0;  // cached header word, 0 = none
    int lsf = 0;             // 1 for MPEG-2 and the lowest rates (one granule)
    int rate_index = 0;      // 0-8 into kSampleRateHz
    int bitrate_index = 0;
    int padding = 0;
    int mode = 0;            // 0 stereo, 1 joint stereo, 2 dual channel, 3 single channel
    int mode_extension = 0;  // bit 1 M/S stereo, bit 0 intensity stereo
    int protection = 0;      // 1 when a 16-bit CRC follows the header
    int channels = 2;
    int frame_length = 0;      // bytes, header included
    int side_info_length = 0;  // bytes, CRC included
};

struct GranuleChannel {
    int part2_3_length = 0;
    int big_values = 0;
    int global_gain = 0;
    int scalefac_compress = 0;
    int window_switching = 0;
    int block_type = 0;
    int mixed_block = 0;
    int table_select[3] = {};
    int subblock_gain[3] = {};
    int region0_count = 0;
    int region1_count = 0;
    int preflag = 0;
    int scalefac_scale = 0;
    int count1_table = 0;
};

struct SideInfo {
    int main_data_begin = 0;
    int scfsi[2][4] = {};
    GranuleChannel gr[2][2];
};

// Scale factors of one granule and channel: long bands 0-21, short bands
// [band][window]; `is_limit` holds per long band / short band the intensity
// position that marks "leave alone" (7 at MPEG-1 rates, 2^slen - 1 else).
struct ScaleFactors {
    std::uint8_t l[22] = {};
    std::uint8_t s[13][3] = {};
    std::uint8_t l_is_limit[22] = {};
    std::uint8_t s_is_limit[13] = {};
    int intensity_scale = 0;  // lower sampling frequencies, second channel
    int preflag = 0;
};

// Tables built once for the life of the library.
struct Layer3Tables {
    static constexpr int kGainEntries = 448;
    std::array<float, kGainEntries> gain{};  // gain[j] = 2^(-(j - 256 + 210) / 4)
    // sign(v) |v|^(4/3) for the Huffman values v = -8206 ... 8206, at 8206 + v.
    static constexpr int kMaxValue = 15 + 8191;
    std::array<float, 2 * kMaxValue + 1> signed_pow43{};
    float pow43(int v) const { return signed_pow43[static_cast<std::size_t>(v + kMaxValue)]; }
    float is_mpeg1[2][16][2] = {};           // [with M/S][position][left, right]
    float is_lsf[2][2][32][2] = {};          // [with M/S][intensity_scale][position][left, right]
    float alias_cs[8] = {}, alias_ca[8] = {};
    float window[4][36] = {};  // by block type (2: the 12-point short window in 0-11)
    ImdctConstants imdct;
    float dct4_6[6][6] = {};
    SynthesisTables synthesis{32767.0};

    Layer3Tables();
};

const Layer3Tables& layer3_tables();

// Persistent Layer III state: header cache, bit reservoir, overlap and
// synthesis history, resynchronisation.
struct Layer3State {
    Layer3Header header;
    int mono_mix = -1;  // 3 = mix two channels into one, -1 = follow the stream
    int resync = 0;     // 0 running, 1 priming, 2 or more gathering
    int fill_count = 0;

    // Main data of earlier frames, newest last; 8 zero bytes always follow.
    static constexpr std::size_t kPoolBytes = 4096 + 2048;
    std::array<std::uint8_t, kPoolBytes + 8> pool{};
    std::size_t pool_bytes = 0;

    alignas(32) float overlap[2][18][32] = {};  // [channel][sample][subband]
    SynthesisChannel synthesis[2];

    // Per-frame working storage.
    alignas(32) float xr[2][576] = {};
    int values[576] = {};
    // Subband samples for the synthesis: [channel][subband][time slot].
    alignas(32) float slots[2][32][kBlockStride] = {};
    int nonzero_lines[2] = {};
    int right_last_nonzero = -1;

    void reset(int resync_state);
};

Layer3State& layer3_state();

// Parsing of one frame's parts (Layer3SideInfo.cpp, Layer3ScaleFactors.cpp).
bool parse_layer3_header(std::uint32_t h, Layer3Header& out);
void read_side_info(SegmentReader& bits, const Layer3Header& header, SideInfo& side);
void read_scale_factors(MainDataReader& bits, const Layer3Header& header, const SideInfo& side, int granule, int ch,
                        ScaleFactors& sf, ScaleFactors& sf_gr0);

// Huffman decoding of one granule and channel into `values` (576 lines);
// returns the number of lines decoded, or -1 when the big-value data runs
// past part2_3_length.
int read_huffman(MainDataReader& bits, const GranuleChannel& gc, int rate_index, std::size_t part3_end,
                 int* values);

// Requantisation, stereo, alias reduction, IMDCT (Layer3Requantise.cpp,
// Layer3Stereo.cpp, Layer3Imdct.cpp).
int requantise(const GranuleChannel& gc, const ScaleFactors& sf, int rate_index, int lines, int gain_shift,
               const int* values, float* xr);
void stereo_process(Layer3State& st, const GranuleChannel& gc, const ScaleFactors& right_sf, int rate_index,
                    bool lsf, bool ms, bool intensity);
// Writes time slots first_slot ... first_slot + 17 of `slots`.
void alias_and_imdct(const GranuleChannel& gc, int nonzero_subbands, float* xr, float (*overlap)[32],
                     float (*slots)[kBlockStride], int first_slot);

// Resets: clears reservoir, header cache, overlap and synthesis history;
// `build_tables` also builds the tables (first use), `keep_resync` leaves the
// resynchronisation state as it is, else it becomes `resync_state`.
void reset_layer3(bool build_tables, int resync_state, bool keep_resync);

}  // namespace layerdec
