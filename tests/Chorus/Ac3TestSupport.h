#pragma once
// Helpers of the Chorus tests: reading AC-3 files into host-order frames,
// editing frame bits with both CRCs recomputed, decoding with our core,
// and the reference decoders (ffmpeg's through its command line, liba52
// linked in).
#include <cstdint>
#include <string>
#include <vector>

#include "Ac3Core.h"
#include "Ac3CrcFix.h"
#include "Chorus.h"

namespace chorus::test {

using Frame = std::vector<std::uint16_t>;  // host-order words

std::string FixturePath(const std::string& name);  // "" when fixtures are missing
std::vector<Frame> ReadFrames(const std::string& path);
void WriteFrames(const std::string& path, const std::vector<Frame>& frames);

// Bit edits (bit 0 = most significant bit of word 0).
std::uint32_t GetBits(const Frame& f, std::size_t pos, int n);
void SetBits(Frame& f, std::size_t pos, int n, std::uint32_t value);
// Inserts n bits at pos, dropping n bits just before the frame's last
// 18 bits (auxdatae, crcrsv, crc2); false when the dropped bits are not 0.
bool InsertBits(Frame& f, std::size_t pos, int n, std::uint32_t value, std::size_t usedBits);
// Recomputes crc1 and crc2 so that both checks pass.
inline void FixCrcs(Frame& f) { FixCrcs(f.data(), f.size()); }

// The frames with every dithflag cleared (and the CRCs fixed), so that
// unallocated bins decode to 0 in every decoder.
std::vector<Frame> WithoutDither(std::vector<Frame> frames);

// Rewrites a 2/0 frame without coupling as a 1+1 (dual mono) frame: acmod
// 0, no dsurmod, a second programme with the same dialogue level, a dynrng2e
// bit in every block and no rematrixing. False when the frame has coupling
// or too few spare bits.
bool ToDualMono(Frame& f);

struct Decoded {
    int channels = 0;
    int failures = 0;
    std::vector<std::int16_t> pcm;
};
Decoded DecodeCore(const std::vector<Frame>& frames, const Ac3Params& params);

// Decodes a file with ffmpeg ("ac3" or "ac3_fixed") into interleaved floats
// (full scale 1.0) in ffmpeg's channel order; empty when ffmpeg fails.
std::vector<float> DecodeFfmpeg(const std::string& path, const std::string& decoder, int channels);

// Decodes frames with liba52 into interleaved floats (full scale 1.0).
// `flags` is an A52_* output mode; LFE comes first when A52_LFE is set.
// Dynamic range compression is off unless `dynrng` is set.
std::vector<float> DecodeLiba52(const std::vector<Frame>& frames, int flags, int& channels, bool dynrng = false);

// SNR in dB of one channel of ours (int16, N interleaved) against a
// float reference (M interleaved).
double ChannelSnr(const std::vector<float>& ref, int refChannels, int refIndex, const std::vector<std::int16_t>& ours,
                  int ourChannels, int ourIndex, double refGain = 1.0);

}  // namespace chorus::test
