#pragma once
// A small MPEG-2 (and MPEG-1 D picture) bitstream writer for tests: it
// writes the syntax no Debian encoder produces (field pictures with
// field-based, 16x8 and dual-prime prediction, skipped macroblocks,
// escapes, saturating levels), choosing vectors and coefficients at random
// but always legally, so that reference decoders decode the result.
#include <cstdint>
#include <string>
#include <vector>

namespace pictor_test {

class BitWriter {
public:
    void Put(uint32_t value, int bits);
    void PutCode(const char* bits);  // '0'/'1', spaces ignored
    void Align();
    void StartCode(uint32_t code);
    std::vector<uint8_t>& Bytes();

private:
    std::vector<uint8_t> m_bytes;
    uint32_t m_acc = 0;
    int m_count = 0;
};

struct WriterCounts {
    int fieldMacroblocks = 0;
    int macroblocks16x8 = 0;
    int dualPrime = 0;
    int skipped = 0;
    int escapes = 0;
    int saturated = 0;
    int oppositeParityInSecondField = 0;
};

// Field-picture stream: frame 0 = I top field + P bottom field, frame 1 =
// P + P, frame 2 = B + B (displayed between them), then more P and B
// frames. width and height are multiples of 16 and 32.
// With saturate, some intra macroblocks carry levels whose dequantised
// values pass the 12-bit range (ffmpeg does not saturate them; libmpeg2
// does, as the standard asks).
std::vector<uint8_t> WriteFieldPictureStream(int width, int height, uint32_t seed, bool saturate, WriterCounts* counts);

// MPEG-1 stream of D pictures (DC coefficients only).
std::vector<uint8_t> WriteDPictureStream(int width, int height, int pictures, uint32_t seed);

bool WriteFile(const std::string& path, const std::vector<uint8_t>& data);

}  // namespace pictor_test
