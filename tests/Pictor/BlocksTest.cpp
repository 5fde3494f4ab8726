// The inverse DCT against IEEE 1180-1990, and the coefficient decoders on
// hand-made bit strings.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <functional>
#include <random>
#include <set>
#include <tuple>
#include <cstring>

#include "Blocks.h"
#include "Macroblock.h"
#include "StreamWriter.h"

using namespace pictor;

namespace {

// The pseudo-random generator of IEEE 1180.
struct Ieee1180Random {
    // Each test that makes a new generator starts from 1 and so sees the same sequence, which
    // makes its error figures repeatable.
    long long x = 1;
    // Returns a value from -lo to hi, both included, so lo is passed as a magnitude. z stays below
    // 1, hence the product truncates to 0..lo + hi before lo is taken off. The first call with
    // (256, 255) has x = 1103527590 and z = 0.5139, and 0.5139 * 512 = 263.1 gives 263 - 256 = 7.
    long Next(long lo, long hi) {
        // The state is below 2^32 and the multiplier below 2^31, so the product fits a signed
        // 64-bit integer before the mask cuts it back to 32 bits.
        x = (x * 1103515245LL + 12345LL) & 0xFFFFFFFFLL;
        long i = static_cast<long>(x & 0x7FFFFFFE);
        double z = static_cast<double>(i) / static_cast<double>(0x7FFFFFFF);
        return static_cast<long>(z * static_cast<double>(lo + hi + 1)) - lo;
    }
};

// The DCT in double precision, separably: out = C x in x C^T (forward) or
// C^T x in x C (inverse), C[u][x] = c(u) / 2 cos((2x + 1) u pi / 16).
void ReferenceDct(const double in[64], double out[64], bool inverse) {
    // Built on the first call and kept, since the accuracy test calls this function twice for each
    // of its 10000 blocks.
    static const auto basis = [] {
        std::array<double, 64> c{};
        const double pi = 3.14159265358979323846;
        for (int u = 0; u < 8; ++u)
            for (int x = 0; x < 8; ++x) c[u * 8 + x] = (u == 0 ? std::sqrt(0.5) : 1.0) / 2 * std::cos((2 * x + 1) * u * pi / 16);
        return c;
    }();
    // The basis is orthonormal, so its transpose is its inverse. Swapping the two indices is all
    // that separates the directions, and both passes below serve either one.
    auto m = [&](int i, int j) { return inverse ? basis[j * 8 + i] : basis[i * 8 + j]; };
    // The first pass combines rows of the input into tmp = M in, and the second forms tmp M^T. The
    // second needs the whole first result, so the two can't share one sum.
    double tmp[64];
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) sum += m(i, k) * in[k * 8 + j];
            tmp[i * 8 + j] = sum;
        }
    for (int i = 0; i < 8; ++i)
        for (int j = 0; j < 8; ++j) {
            double sum = 0;
            for (int k = 0; k < 8; ++k) sum += tmp[i * 8 + k] * m(j, k);
            out[i * 8 + j] = sum;
        }
}

// low is the size of the negative limit, and sign is applied after the draw: {256, 255, 1} yields
// -256..255, and {256, 255, -1} yields -255..256.
struct Range {
    int low, high, sign;
};

class Ieee1180 : public ::testing::TestWithParam<Range> {};

// Random samples go through the double precision forward transform and are rounded to integer
// coefficients. These feed both the reference inverse and InverseDct, and the differences are
// gathered per sample position over all blocks, because some limits apply to a single position and
// others to the whole block.
TEST_P(Ieee1180, MeetsAccuracyLimits) {
    const Range r = GetParam();
    Ieee1180Random rng;
    const int kBlocks = 10000;
    double err[64] = {}, sq[64] = {};
    int peak = 0;
    for (int n = 0; n < kBlocks; ++n) {
        double spatial[64], coef[64], ref[64];
        for (int i = 0; i < 64; ++i) spatial[i] = static_cast<double>(r.sign * rng.Next(r.low, r.high));
        ReferenceDct(spatial, coef, false);
        int16_t q[64];
        for (int i = 0; i < 64; ++i) {
            double c = std::round(coef[i]);
            // Keeps coefficients in the signed 12-bit range -2048..2047, which rounding or the
            // ranges around 300 could otherwise leave.
            q[i] = static_cast<int16_t>(std::clamp(c, -2048.0, 2047.0));
            // The reference must start from the same rounded integers as InverseDct. With the
            // unrounded values, the loss from rounding the coefficients would be counted as an
            // error of the transform.
            coef[i] = q[i];
        }
        ReferenceDct(coef, ref, true);
        int16_t out[64];
        InverseDct(q, out);
        for (int i = 0; i < 64; ++i) {
            int expect = static_cast<int>(std::clamp(std::round(ref[i]), -256.0, 255.0));
            // Both results are clamped to the same 9-bit range, so a difference that lies wholly
            // outside -256..255 doesn't count as an error.
            int got = std::clamp<int>(out[i], -256, 255);
            int e = got - expect;
            peak = std::max(peak, std::abs(e));
            // The signed sum shows bias, as errors of +1 and -1 cancel in it; the sum of squares
            // shows how often and how far samples are off.
            err[i] += e;
            sq[i] += e * e;
        }
    }
    double totalErr = 0, totalSq = 0, worstMse = 0, worstMean = 0;
    for (int i = 0; i < 64; ++i) {
        totalErr += err[i];
        totalSq += sq[i];
        worstMse = std::max(worstMse, sq[i] / kBlocks);
        // The absolute value is taken of the finished sum for a position, so that only a lasting
        // drift to one side counts.
        worstMean = std::max(worstMean, std::fabs(err[i]) / kBlocks);
    }
    // With 10000 blocks and a peak error of 1, the limit of 0.06 allows 600 wrong samples at one
    // position, and 0.02 allows 12800 among all 640000. For the means, 0.015 allows a net drift of
    // 150 at one position and 0.0015 a net drift of 960 overall. These are EXPECT checks, so the
    // figures are still printed when one fails.
    EXPECT_LE(peak, 1);
    EXPECT_LE(worstMse, 0.06);
    EXPECT_LE(totalSq / (64.0 * kBlocks), 0.02);
    EXPECT_LE(worstMean, 0.015);
    EXPECT_LE(std::fabs(totalErr) / (64.0 * kBlocks), 0.0015);
    std::printf("range -%d..%d sign %d: peak %d, pixel mse %.4f, overall mse %.4f, pixel mean %.4f, overall mean %.5f (signed %.5f)\n",
                r.low, r.high, r.sign, peak, worstMse, totalSq / (64.0 * kBlocks), worstMean,
                std::fabs(totalErr) / (64.0 * kBlocks), totalErr / (64.0 * kBlocks));
}

INSTANTIATE_TEST_SUITE_P(Ranges, Ieee1180,
                         ::testing::Values(Range{256, 255, 1}, Range{5, 5, 1}, Range{300, 300, 1}, Range{256, 255, -1},
                                           Range{5, 5, -1}, Range{300, 300, -1}));

// The two forms must agree bit for bit, a stricter demand than the accuracy limits above, which
// would let them differ by 1.
TEST(InverseDct, VectorFormMatchesPortableForm) {
    std::mt19937 rng(9);
    for (int n = 0; n < 20000; ++n) {
        int16_t in[64] = {};
        // Positions are drawn with repeats, so count is an upper bound on the nonzero
        // coefficients, and a later draw replaces an earlier one.
        const int count = 1 + static_cast<int>(rng() % 64);
        // The values drawn are -2048..2047, -32..31 or -4..3. The cycle of three and the cycle of
        // four below have no common factor, so each range also occurs with first-row blocks within
        // every 12 blocks.
        const int range = (n % 3 == 0) ? 4096 : (n % 3 == 1 ? 64 : 8);
        // Every fourth block has coefficients in its first row only (the
        // transform's shortcut for that case must agree too).
        const unsigned positions = n % 4 == 0 ? 8 : 64;
        for (int k = 0; k < count; ++k)
            in[rng() % positions] = static_cast<int16_t>(static_cast<int>(rng() % range) - range / 2);
        int16_t a[64], b[64];
        InverseDct(in, a, orvex::pictor::SelectIdct(orvex::pictor::kGroupByteAverage));
        InverseDct(in, b, orvex::pictor::SelectIdct(0));
        ASSERT_EQ(0, std::memcmp(a, b, sizeof a)) << "block " << n;
    }
}

TEST(InverseDct, ZeroInGivesZeroOutAndDcIsFlat) {
    int16_t in[64] = {}, out[64];
    InverseDct(in, out);
    for (int v : out) EXPECT_EQ(v, 0);
    for (int d : {-256, -1, 1, 37, 255}) {
        // A lone DC coefficient F gives F / 8 in every sample: 8 * 37 = 296 comes back as 37. The
        // extremes -256 and 255 become -2048 and 2040, still inside the 12-bit range.
        in[0] = static_cast<int16_t>(8 * d);
        InverseDct(in, out);
        for (int v : out) EXPECT_EQ(v, d);
    }
}

// Decodes one block from bits written by the test writer.
struct BlockRun {
    std::vector<uint8_t> bytes;
    // Not initialised here, so a test should look at ok before it reads the samples.
    int16_t out[64];
    bool ok;
};

// Takes the bits from a callback, decodes them as one block with flat weights, and returns the
// samples after the inverse transform, not the coefficients. dcPred is read and updated if given;
// otherwise prediction starts at 0. Without intraTable, intra blocks use dctZero.
BlockRun DecodeBits(const std::function<void(pictor_test::BitWriter&)>& write, bool intra, bool mpeg1, int qscale,
                    int* dcPred = nullptr, const DctTable* intraTable = nullptr) {
    pictor_test::BitWriter w;
    write(w);
    // Table lookups peek 16 bits at a time, so the last code needs known bits behind it.
    w.Put(0, 32);
    BlockRun r;
    // The bytes must be in place before the source is made, because the source is given a pointer
    // into this vector.
    r.bytes = w.Bytes();
    MemorySource src(r.bytes.data(), r.bytes.size());
    BitReader br(&src);
    CoefficientParams p;
    static uint8_t flat[64];
    // A weight of 16 keeps hand calculation simple: in an intra block it cancels the division by
    // 16, leaving level * qscale.
    std::memset(flat, 16, 64);
    p.intraTable = intraTable ? intraTable : &Tables().dctZero;
    p.intraMatrix = flat;
    p.nonIntraMatrix = flat;
    p.mpeg1 = mpeg1;
    int localDc = 0;
    BitWindow window = br.Window();
    r.ok = intra ? DecodeIntraBlock(window, br, p, qscale, 0, dcPred ? *dcPred : localDc, r.out)
                 : DecodeInterBlock(window, br, p, qscale, r.out);
    return r;
}

TEST(CoefficientDecoding, DcOnlyIntraBlockIsFlat) {
    int dc = 0;
    // dct_dc_size 2 ("01"), differential "11" = +3, then end of block.
    BlockRun r = DecodeBits([](pictor_test::BitWriter& w) { w.PutCode("01 11 10"); }, true, false, 2, &dc);
    ASSERT_TRUE(r.ok);
    EXPECT_EQ(dc, 3);
    // A flat 3 corresponds to a DC coefficient of 24. That sum is even, so mismatch control also
    // puts 1 at F[7][7], which changes a sample by less than 0.25 and is lost in rounding.
    for (int v : r.out) EXPECT_EQ(v, 3);
}

TEST(CoefficientDecoding, RunPastTheBlockEndIsAnError) {
    // Non-intra: escape with run 63 lands on 63 (valid); a second escape
    // with run 0 passes it.
    BlockRun ok = DecodeBits(
        [](pictor_test::BitWriter& w) {
            // An escape is this 6-bit prefix, a 6-bit run and, in MPEG-2, a 12-bit level. Before
            // the first coefficient the position is -1, so run 63 lands on -1 + 63 + 1 = 63, the
            // last place in the block.
            w.PutCode("000001");
            w.Put(63, 6);
            w.Put(1, 12);
            w.PutCode("10");
        },
        false, false, 2);
    EXPECT_TRUE(ok.ok);
    BlockRun bad = DecodeBits(
        [](pictor_test::BitWriter& w) {
            w.PutCode("000001");
            w.Put(63, 6);
            w.Put(1, 12);
            w.PutCode("11 0");  // run 0 level 1: position 64
        },
        false, false, 2);
    EXPECT_FALSE(bad.ok);
}

// Only at the start of a non-intra block does a leading 1 stand for run 0, level 1, since such a
// block can't begin with its end code. The "10" after it is read as end of block.
TEST(CoefficientDecoding, FirstNonIntraCodeOneOneIsMinusOne) {
    // "1" "1": level -1 at position 0 of a non-intra block; with quantiser
    // scale 16 and weight 16: (2*-1 - 1) * 16 * 16 / 32 = -24, then
    // mismatch control makes the (even) sum odd at F[7][7].
    BlockRun r = DecodeBits([](pictor_test::BitWriter& w) { w.PutCode("11 10"); }, false, false, 16);
    ASSERT_TRUE(r.ok);
    int16_t coefficients[64] = {};
    coefficients[0] = -24;
    coefficients[63] = 1;
    int16_t expect[64];
    // The expected samples come from the same InverseDct, so a failure here points to parsing or
    // dequantisation rather than to the transform.
    InverseDct(coefficients, expect);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(r.out[i], expect[i]) << i;
}

TEST(CoefficientDecoding, Mpeg1OddifiesAndUsesLongEscapes) {
    // MPEG-1 non-intra escape: run 0, level 0x80 then 0x00 = -256.
    // ((2 * -256 - 1) * 2 * 16) / 16 = -1026, even: oddified to -1025.
    BlockRun r = DecodeBits(
        [](pictor_test::BitWriter& w) {
            w.PutCode("000001");
            w.Put(0, 6);
            w.Put(0x80, 8);
            w.Put(0x00, 8);
            w.PutCode("10");
        },
        false, true, 2);
    ASSERT_TRUE(r.ok);
    int16_t coefficients[64] = {};
    // The other coefficients stay 0: MPEG-1 makes each value odd by itself and has no correction
    // at F[7][7].
    coefficients[0] = -1025;
    int16_t expect[64];
    InverseDct(coefficients, expect);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(r.out[i], expect[i]) << i;
}

TEST(CoefficientDecoding, DequantisedValuesSaturate) {
    // MPEG-2 non-intra escape of level 2047 at q 62: far beyond 2047, kept
    // at 2047 (odd sum: no mismatch correction).
    BlockRun r = DecodeBits(
        [](pictor_test::BitWriter& w) {
            w.PutCode("000001");
            w.Put(0, 6);
            w.Put(2047, 12);
            w.PutCode("10");
        },
        false, false, 62);
    ASSERT_TRUE(r.ok);
    int16_t coefficients[64] = {};
    // Unclamped, the value would be (2 * 2047 + 1) * 62 * 16 / 32 = 126945.
    coefficients[0] = 2047;
    int16_t expect[64];
    InverseDct(coefficients, expect);
    for (int i = 0; i < 64; ++i) EXPECT_EQ(r.out[i], expect[i]) << i;
}

// Every code of tables B.14 and B.15, with either sign, in intra blocks and
// (B.14) in MPEG-2 and MPEG-1 non-intra blocks after a first coefficient:
// the decoder's one-lookup path for short codes and its path for long codes
// must both give the run and level the table gives.
TEST(CoefficientDecoding, EveryTableCodeDecodesAsItsTableEntry) {
    struct Code {
        uint32_t bits;
        int length, run, level;
        // Length is part of the order because codes can share a value and differ in leading zeros,
        // such as 01 and 001.
        bool operator<(const Code& o) const { return std::tie(bits, length) < std::tie(o.bits, o.length); }
    };
    auto codesOf = [](const DctTable& t) {
        std::set<Code> codes;
        // Every 16-bit pattern is tried. A code of length 5 is found under 2^11 = 2048 patterns,
        // which the set reduces to one entry.
        for (uint32_t peek = 0; peek < 65536; ++peek) {
            const DctVlc& e = t.Lookup(peek);
            // Length 0 means that no code matches, and a run of 64 or more can't be a step within
            // a block, so neither is a run and level pair to test.
            if (e.length == 0 || e.run >= 64) continue;
            codes.insert({peek >> (16 - e.length), e.length, e.run, e.level});
        }
        return codes;
    };
    // An independent calculation of what the decoder should produce. Level 1 becomes 2 in an intra
    // block, 3 * 32 / 32 = 3 in MPEG-2 non-intra, and 3 * 32 / 16 = 6, then 5, in MPEG-1. Integer
    // division truncates towards zero, so negative levels mirror these values.
    auto dequantise = [](int level, bool intra, bool mpeg1) {
        // Quantiser scale 2, weight 16.
        int f;
        if (intra) {
            f = level * 2 * 16 / 16;
        } else {
            f = (2 * level + (level > 0 ? 1 : -1)) * 2 * 16 / (mpeg1 ? 16 : 32);
            if (mpeg1 && !(f & 1)) f -= f > 0 ? 1 : -1;
        }
        return std::clamp(f, -2048, 2047);
    };
    struct Case {
        const DctTable* table;
        // Depends on the table: the end code is "10" in B.14 and "0110" in B.15, so the two fields
        // must be changed together.
        const char* endOfBlock;
        bool intra, mpeg1;
    };
    const Case cases[] = {{&Tables().dctZero, "10", true, false},
                          {&Tables().dctOne, "0110", true, false},
                          {&Tables().dctZero, "10", false, false},
                          {&Tables().dctZero, "10", false, true}};
    int checked = 0;
    for (const Case& k : cases) {
        const std::set<Code> codes = codesOf(*k.table);
        // Without this, an empty table would let the loops below pass with nothing checked.
        ASSERT_GT(codes.size(), 100u);
        for (const Code& code : codes) {
            for (int sign = 0; sign < 2; ++sign) {
                int16_t coefficients[64] = {};
                BlockRun r = DecodeBits(
                    [&](pictor_test::BitWriter& w) {
                        if (k.intra) {
                            w.PutCode("100");  // dct_dc_size 0: DC 0
                        } else {
                            w.PutCode("1 0");  // first coefficient: run 0, level +1
                        }
                        // The table's code lengths leave out the sign, which follows as a bit of
                        // its own. A coefficient already precedes this code, so it isn't read by
                        // the special rule for a first non-intra code.
                        w.Put(code.bits, code.length);
                        w.Put(static_cast<uint32_t>(sign), 1);
                        w.PutCode(k.endOfBlock);
                    },
                    k.intra, k.mpeg1, 2, nullptr, k.table);
                ASSERT_TRUE(r.ok) << "code " << code.bits << "/" << code.length;
                if (!k.intra) coefficients[0] = static_cast<int16_t>(dequantise(1, false, k.mpeg1));
                // Position 0 is taken by the DC or the first coefficient, so run 0 lands on 1 and
                // run 31 on 32.
                const int position = code.run + 1;  // runs of the tables: 0..31
                const int level = sign ? -code.level : code.level;
                coefficients[kZigzagScan[position]] = static_cast<int16_t>(dequantise(level, k.intra, k.mpeg1));
                if (!k.mpeg1) {
                    int sum = 0;
                    for (int v : coefficients) sum += v;
                    // MPEG-2 mismatch control: an even sum flips the lowest bit of the last
                    // coefficient, so 0 becomes 1. The intra values here are 2 * level and
                    // therefore need it every time.
                    if (!(sum & 1)) coefficients[63] = static_cast<int16_t>(coefficients[63] + ((coefficients[63] & 1) ? -1 : 1));
                }
                int16_t expect[64];
                InverseDct(coefficients, expect);
                ASSERT_EQ(0, std::memcmp(r.out, expect, sizeof expect))
                    << "code " << code.bits << "/" << code.length << " sign " << sign << " intra " << k.intra;
                ++checked;
            }
        }
    }
    EXPECT_GT(checked, 400);
}

// Random macroblocks of valid coefficient codes (short and long codes,
// escapes, extreme levels, every table, scan and syntax): the block decoders
// of every build (portable, SSE2, AVX2 where the processor has it) give the
// same residual, the same DC predictors and stop at the same bit.
TEST(CoefficientDecoding, EveryDecoderSetGivesTheSameBlocks) {
    // Holds no level, because this test compares decoders with each other and needs only the run
    // to keep track of the position.
    struct Code {
        uint32_t bits;
        int length, run;
    };
    auto codesOf = [](const DctTable& t) {
        std::vector<Code> codes;
        std::set<std::pair<uint32_t, int>> seen;
        for (uint32_t peek = 0; peek < 65536; ++peek) {
            const DctVlc& e = t.Lookup(peek);
            if (e.length == 0 || e.run >= 64) continue;
            const uint32_t bits = peek >> (16 - e.length);
            if (seen.insert({bits, e.length}).second) codes.push_back({bits, e.length, e.run});
        }
        return codes;
    };
    const std::vector<Code> zeroCodes = codesOf(Tables().dctZero), oneCodes = codesOf(Tables().dctOne);
    std::vector<std::pair<const char*, const BlockDecoders*>> sets = {{"SSE2", &Sse2BlockDecoders()}};
    // The AVX2 set is added only if the processor has both extensions; running it elsewhere would
    // stop the test with an illegal instruction.
    if (__builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi2")) sets.push_back({"AVX2", &Avx2BlockDecoders()});
    const BlockDecoders& portable = BlockDecodersOfGroup(0);

    // The fixed seed makes a reported round reproducible. Adding, removing or reordering a draw
    // changes the streams of all later rounds.
    std::mt19937 rng(29);
    // Gives 0..n - 1, so n must not be 0.
    auto below = [&](uint32_t n) { return static_cast<int>(rng() % n); };
    int macroblocks = 0;
    for (int round = 0; round < 4000; ++round) {
        const bool mpeg1 = round % 4 == 3;
        const bool intra = round % 2 == 0;
        // These rounds are all even and so intra; non-intra macroblocks stay with table B.14.
        const bool alternate = !mpeg1 && round % 8 == 2;  // intra_vlc_format 1
        const DctTable& table = alternate ? Tables().dctOne : Tables().dctZero;
        const std::vector<Code>& codes = alternate ? oneCodes : zeroCodes;
        // One bit per block, with block 0 in the highest: pattern 33 codes blocks 0 and 5. A
        // non-intra pattern is at least 1, so some block is coded.
        const int pattern = intra ? 63 : 1 + below(63);
        // Mostly small levels; every tenth macroblock reaches the saturation.
        const bool large = round % 10 == 0;
        pictor_test::BitWriter w;
        for (int b = 0; b < 6; ++b) {
            if (!(pattern & (32 >> b))) continue;
            // The position of the last coefficient written, -1 for none. Each code adds run + 1,
            // and this must follow the decoder's own count or the stream would run past the block.
            int position = -1;
            if (intra) {
                if (below(2)) {
                    w.PutCode(b < 4 ? "00" : "01");  // dct_dc_size 1 and its bit
                    w.Put(static_cast<uint32_t>(below(2)), 1);
                } else {
                    w.PutCode(b < 4 ? "100" : "00");  // dct_dc_size 0
                }
                position = 0;
            }
            const int coefficients = 1 + below(large ? 40 : 12);
            for (int k = 0; k < coefficients && position < 63; ++k) {
                const bool first = position < 0;
                if (first && !intra && below(2)) {
                    // Writes 10 or 11. The first would mean end of block anywhere later, but as
                    // the first code it is level +1.
                    w.Put(2 | static_cast<uint32_t>(below(2)), 2);  // "1s": run 0, level 1
                    position = 0;
                    continue;
                }
                // At position 60 the room is 2, as 60 + 2 + 1 = 63; at -1 it is 63.
                const int room = 62 - position;  // the largest run that still fits
                if (below(6) != 0 || large) {
                    const Code& code = codes[below(static_cast<uint32_t>(codes.size()))];
                    const bool startsWithOne = (code.bits >> (code.length - 1)) & 1;
                    // A first non-intra code that starts with 1 would be taken for the short form
                    // and put the reader out of step, so such a draw goes on to the escape, as
                    // does a run that doesn't fit.
                    if (code.run <= room && !(first && !intra && startsWithOne)) {
                        w.Put(code.bits, code.length);
                        w.Put(static_cast<uint32_t>(below(2)), 1);
                        position += code.run + 1;
                        continue;
                    }
                }
                // Escape: a run that fits and a level of any allowed size.
                const int run = below(static_cast<uint32_t>(std::min(room, 63)) + 1);
                w.PutCode("0000 01");
                w.Put(static_cast<uint32_t>(run), 6);
                // At least 1, because level 0 is not allowed in an escape.
                const int magnitude = large ? 1 + below(mpeg1 ? 255 : 2047) : 1 + below(40);
                const int level = below(2) ? -magnitude : magnitude;
                if (!mpeg1) {
                    // Two's complement in 12 bits: -1 is written as 0xFFF.
                    w.Put(static_cast<uint32_t>(level) & 0xFFF, 12);
                } else if (level > -128 && level < 128) {
                    w.Put(static_cast<uint32_t>(level) & 0xFF, 8);
                } else {
                    w.Put(level > 0 ? 0x00 : 0x80, 8);
                    w.Put(static_cast<uint32_t>(level) & 0xFF, 8);
                }
                position += run + 1;
            }
            w.PutCode(alternate && intra ? "0110" : "10");
        }
        w.Put(0, 32);
        const std::vector<uint8_t> bytes = w.Bytes();

        uint8_t intraMatrix[64], nonIntraMatrix[64];
        for (int i = 0; i < 64; ++i) {
            intraMatrix[i] = static_cast<uint8_t>(large ? 1 + below(255) : 8 + below(40));
            nonIntraMatrix[i] = static_cast<uint8_t>(large ? 1 + below(255) : 16 + below(20));
        }
        CoefficientParams p;
        p.intraTable = &table;
        p.scan = round % 3 == 0 ? kAlternateScan : kZigzagScan;
        p.intraMatrix = intraMatrix;
        p.nonIntraMatrix = nonIntraMatrix;
        // Gives 8, 4, 2 or 1, the multipliers for the four intra DC precisions of MPEG-2.
        p.intraDcMultiplier = 8 >> below(4);
        p.mpeg1 = mpeg1;
        const int qscale = large ? 1 + below(112) : 1 + below(16);

        struct Result {
            bool ok;
            // Six blocks of 64 samples, aligned to the 32 bytes of an AVX2 register.
            alignas(32) int16_t residual[384];
            int dc[3];
            int64_t bitsLeft;  // in the staging buffer and the window: the same at the same bit
        };
        auto run = [&](const BlockDecoders& set) {
            MemorySource src(bytes.data(), bytes.size());
            BitReader br(&src);
            br.ShowBits(1);
            // Held by reference, so that the count of bits left below sees how far the decoder
            // went.
            BitWindow& window = br.Window();
            // Cleared first, so that blocks absent from the pattern compare equal even if a
            // decoder leaves them untouched.
            Result r{};
            // Three different starting values, so that using the wrong component's predictor shows
            // in the result.
            r.dc[0] = -3;
            r.dc[1] = 5;
            r.dc[2] = 0;
            r.ok = intra ? set.intraBlocks[mpeg1](window, br, p, qscale, pattern, r.dc, r.residual)
                         : set.interBlocks[mpeg1](window, br, p, qscale, pattern, r.residual);
            // Decoders may refill the window at different times, but the sum doesn't depend on
            // that: 10 bytes and 20 bits make 100, and so do 6 bytes and 52 bits after loading 4
            // bytes.
            r.bitsLeft = (window.end - window.ptr) * 8 + window.count;
            return r;
        };
        const Result expect = run(portable);
        ASSERT_TRUE(expect.ok) << "round " << round;
        for (const auto& [name, set] : sets) {
            const Result r = run(*set);
            ASSERT_EQ(r.ok, expect.ok) << name << " round " << round;
            ASSERT_EQ(0, std::memcmp(r.residual, expect.residual, sizeof r.residual)) << name << " round " << round;
            ASSERT_EQ(0, std::memcmp(r.dc, expect.dc, sizeof r.dc)) << name << " round " << round;
            ASSERT_EQ(r.bitsLeft, expect.bitsLeft) << name << " round " << round;
        }
        ++macroblocks;
    }
    EXPECT_EQ(macroblocks, 4000);
}

}  // namespace

// Macroblock addresses are split into row and column by a multiply with the
// picture's column reciprocal: exact at every row boundary of every frame
// size the syntax allows (up to 1024 macroblocks across and down).
TEST(MacroblockAddress, RowAndColumnMatchDivisionForEveryPictureSize) {
    pictor::PictureContext c;
    for (int columns = 1; columns <= 1024; ++columns) {
        c.mbColumns = columns;
        // Must be set again whenever mbColumns changes, since the row and column functions depend
        // on the two agreeing.
        c.columnReciprocal = pictor::ColumnReciprocal(columns);
        for (int row = 0; row < 1024; ++row) {
            // The first and last address of a row are enough: multiplying by a fixed reciprocal
            // and cutting off the fraction never decreases as the address grows, so the addresses
            // between them get the same row. With one column the two are the same.
            for (int address : {row * columns, row * columns + columns - 1}) {
                if (pictor::MacroblockRow(c, address) != row ||
                    pictor::MacroblockColumn(c, address) != address - row * columns) {
                    FAIL() << "columns " << columns << ", address " << address;
                }
            }
        }
    }
}
