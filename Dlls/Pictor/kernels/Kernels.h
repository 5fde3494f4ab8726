#pragma once
#include <cstddef>
#include <cstdint>

// Pixel kernels of the video decoder: inverse DCT, motion-compensated
// prediction, reconstruction and intra store, reached through routine tables
// indexed by processor group. Every kernel is a stateless leaf routine; it
// reads and writes only the rows and bytes its contract names, so a caller
// that keeps its vectors inside the reference picture needs no slack around
// the planes.
namespace orvex::pictor {

// ---------------------------------------------------------------------------
// Processor groups

// 0..3. Bit 0: the processor has a byte-average instruction (integer SSE);
// bit 1: 3DNow!, which no x86-64 processor has. Every routine table holds four
// sub-tables in group order; group 3 holds the group 1 routines, group 2
// routines give the same bytes as group 1.
using ProcessorGroup = std::uint32_t;
inline constexpr ProcessorGroup kProcessorGroupCount = 4;
inline constexpr ProcessorGroup kGroupByteAverage = 1;
inline constexpr ProcessorGroup kGroup3DNow = 2;

// Feature word of the processor probe.
inline constexpr std::uint32_t kCpuHasCpuid = 0x1;
inline constexpr std::uint32_t kCpuHasMmx = 0x20;
inline constexpr std::uint32_t kCpuHas3DNow = 0x80;
inline constexpr std::uint32_t kCpuHasIntegerSse = 0x200;
inline constexpr std::uint32_t kCpuHasSse = 0x400;

// Runs CPUID and returns the feature word (bits above). AMD processors with
// the MMX extensions but no SSE also get kCpuHasIntegerSse.
std::uint32_t ProbeCpuFeatures();

// The group a feature word selects: bit 0 from kCpuHasIntegerSse, bit 1 from
// kCpuHas3DNow.
constexpr ProcessorGroup ProcessorGroupFromFeatures(std::uint32_t features) {
    return ((features & kCpuHasIntegerSse) ? 1u : 0u) | ((features & kCpuHas3DNow) ? 2u : 0u);
}

// The group of this process, chosen once: the processor's, unless the
// process's processor level (ORVEX_CPU_LEVEL) is 0, which makes it the
// portable group 0.
ProcessorGroup SelectProcessorGroup();

// ---------------------------------------------------------------------------
// Picture layout of a frame node

// Luma plane of width x height bytes (multiples of 16), then one interleaved
// chroma plane of height / 2 rows of width bytes (Cb, Cr, Cb, Cr, ...),
// starting at the luma size rounded up to 32 bytes.
constexpr std::size_t ChromaPlaneOffset(std::size_t width, std::size_t height) {
    return (width * height + 31) & ~std::size_t{31};
}
constexpr std::size_t FrameNodeBytes(std::size_t width, std::size_t height) {
    return ChromaPlaneOffset(width, height) + width * (height / 2);
}
// Distance in bytes to the horizontal neighbour of a sample.
inline constexpr std::ptrdiff_t kLumaNeighbour = 1;
inline constexpr std::ptrdiff_t kChromaNeighbour = 2;

// ---------------------------------------------------------------------------
// Residual of one macroblock

// Six 8 x 8 blocks of signed 16-bit values, row-major, in the order Y0, Y2,
// Y1, Y3, Cb, Cr: the left luma half is values 0-127 (upper block, then lower),
// the right half 128-255. Zeroed when allocated; the block decoders fill it
// and every reconstruction and intra-store kernel sets each value it reads
// back to 0, so the next macroblock starts from zeros.
struct alignas(32) ResidualBlocks {
    static constexpr int kY0 = 0;
    static constexpr int kY2 = 64;
    static constexpr int kY1 = 128;
    static constexpr int kY3 = 192;
    static constexpr int kCb = 256;
    static constexpr int kCr = 320;
    static constexpr int kValues = 384;

    std::int16_t values[kValues] = {};

    std::int16_t* luma() { return values; }
    std::int16_t* chroma() { return values + kCb; }
};
static_assert(sizeof(ResidualBlocks) == 768);

// ---------------------------------------------------------------------------
// Inverse DCT

// In-place separable 8 x 8 inverse DCT of a row-major block of 64 values
// (any alignment). Row k is transformed when bit k of rowMask is set; a row
// whose bit is clear must already be zero and is left unchanged. Callers pass
// 0xFF unless they know rows are empty. Output meets the IEEE 1180 accuracy
// limits for inputs in [-2048, 2047]; every form gives the same values.
using IdctFn = void (*)(std::int16_t* block, unsigned rowMask);
// Column stage alone for the whole block (all eight columns), for callers
// that ran the row stage themselves.
using IdctColumnsFn = void (*)(std::int16_t* block);
// The end of a transform whose row stage was fused with coefficient
// decoding: rounds the 32-bit row sums of the rows in rowMask (the others
// are zero) to 16 bits and runs the column stage into out. rowMask 1 (only
// row 0) takes a short cut with the same result.
using IdctFinishFn = void (*)(const std::int32_t* rowSums, unsigned rowMask, std::int16_t* out);

void IdctMmx(std::int16_t* block, unsigned rowMask);   // portable form
void IdctIsse(std::int16_t* block, unsigned rowMask);  // SSE2 form
// Row stage of row rowIndex (0..7) of a block, in place on its 8 values:
// output scaled by 64 relative to the final samples (a DC-only row 8d gives
// 64d). The arithmetic is in IdctPrimitives.h for callers that inline it.
void IdctRow(std::int16_t* row, int rowIndex);
// Column stage of the four columns starting at fourColumns (row stride 8
// values), in place. It adds its own rounding constant to row 0 and divides
// by 64 at the end; callers add nothing.
void IdctColumns(std::int16_t* fourColumns);

struct IdctForms {
    IdctFn transform;
    IdctColumnsFn columns;
    IdctFinishFn finish;
};
// Bit 0 of the group picks the SSE2 form, as the byte-average bit picks the
// faster form everywhere. The SSE2 routines of every table are built twice,
// for the baseline instruction set and for AVX2 with BMI2; the second build
// serves when the process's processor level is AVX2 (same source, same
// bytes).
const IdctForms& SelectIdct(ProcessorGroup group);

// ---------------------------------------------------------------------------
// Motion-compensated predictors (field-picture path)

// One-direction predictor: for each of `rows` rows (>= 1) forms 16 prediction
// bytes from src at its half-sample position and stores them at dst (store
// entries) or averages them into dst (avg entries); dst and src advance by
// stride. `below` is the byte distance to the sample under a source sample.
// Reads: 16 bytes a row, plus the horizontal neighbour (1 luma, 2 chroma)
// after the 16 for a horizontal half, plus the row at `below` for a vertical
// half.
using McPredictOneFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, int rows,
                                std::ptrdiff_t below, std::ptrdiff_t stride);
// Two-direction predictor: stores avg(prediction of a, prediction of b) for
// each row; both sources use stride as the vertical neighbour offset.
using McPredictTwoFn = void (*)(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b,
                                int rows, std::ptrdiff_t stride);

struct McPredictorTable {
    // group*16 + x*8 + y*4 + avg*2 + chroma
    McPredictOneFn oneDirection[64];
    // group*32 + xA*16 + yA*8 + xB*4 + yB*2 + chroma (entry 64 + this in the
    // flat numbering of the table)
    McPredictTwoFn twoDirection[128];

    static constexpr int one_index(ProcessorGroup g, int x, int y, int avg, int chroma) {
        return static_cast<int>(g) * 16 + x * 8 + y * 4 + avg * 2 + chroma;
    }
    static constexpr int two_index(ProcessorGroup g, int xA, int yA, int xB, int yB, int chroma) {
        return static_cast<int>(g) * 32 + xA * 16 + yA * 8 + xB * 4 + yB * 2 + chroma;
    }
};
const McPredictorTable& GetMcPredictorTable();

// ---------------------------------------------------------------------------
// Reconstruction kernels (frame-picture and MPEG-1 paths)

// ReconBidirLuma / ReconBidirChroma: destination rows = clamp(avg(forward
// prediction, backward prediction) + residual). Luma: 8 rows of 16; row r at
// + r*rowStep; residual of row r: left 8 at residual + r*S, right 8 at
// residual + 128 + r*S, S = 16 values (frame DCT) or 8 (field DCT). Chroma:
// 4 rows of 8 CbCr pairs; Cb at residual + r*16, Cr at residual + 64 + r*16.
using ReconBidirFn = void (*)(std::uint8_t* dst, const std::uint8_t* forward,
                              const std::uint8_t* backward, std::int16_t* residual,
                              std::ptrdiff_t below, std::ptrdiff_t rowStep);
// ReconFwdLuma: 8 rows, residual as ReconBidirLuma (S = 16 in even slots,
// 8 in odd slots). ReconFwdChroma: 4 rows, residual as ReconBidirChroma.
using ReconFwdFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::int16_t* residual,
                            std::ptrdiff_t below, std::ptrdiff_t stride);
// PredictFwd: 4 rows of the chroma plane, prediction only.
using PredictFwdFn = void (*)(std::uint8_t* dst, const std::uint8_t* src, std::ptrdiff_t below,
                              std::ptrdiff_t stride);
// PredictBidir: 4 rows of the chroma plane, avg of two predictions.
using PredictBidirFn = void (*)(std::uint8_t* dst, const std::uint8_t* a, const std::uint8_t* b,
                                std::ptrdiff_t below, std::ptrdiff_t stride);
// Intra stores: value + 128 clamped to 0..255, values read set to 0.
using StoreIntraFn = void (*)(std::uint8_t* dst, std::int16_t* coefficients, std::ptrdiff_t stride);

// 16 rows of 16 luma bytes; rows 0-7 from the upper blocks, 8-15 from the
// lower ones (frame DCT).
void StoreIntraLuma(std::uint8_t* dst, std::int16_t* coefficients, std::ptrdiff_t stride);
// Field DCT: row 2i from the upper blocks' row i, row 2i+1 from the lower.
void StoreIntraLumaField(std::uint8_t* dst, std::int16_t* coefficients, std::ptrdiff_t stride);
// 8 rows of 8 CbCr pairs; Cb block at coefficients, Cr 64 values after it.
void StoreIntraChroma(std::uint8_t* dst, std::int16_t* coefficients, std::ptrdiff_t stride);

// Block store and block add per processor group. The add kernels take the
// same rows and residual layouts as the intra stores, adding each value to
// the prediction already in the destination (clamped to 0..255, values read
// set to 0), for paths that predict first and add the residual afterwards.
struct BlockTable {
    StoreIntraFn storeLuma[8];   // g*2 + dct
    StoreIntraFn storeChroma[4]; // g
    StoreIntraFn addLuma[8];     // g*2 + dct
    StoreIntraFn addChroma[4];   // g
};
const BlockTable& GetBlockTable();

// Kernel ranges of the MPEG-2 frame-picture path. The index formulas are
// those of the flat table of the decoder; the block decoders and motion
// handlers that follow these ranges belong to the macroblock layer.
struct FrameReconTable {
    ReconBidirFn reconBidirLuma[128];  // g*32 + fx*16 + fy*8 + bx*4 + by*2 + dct
    ReconFwdFn reconFwdLuma[32];       // g*8 + x*4 + y*2 + dct
    PredictFwdFn predictFwd[16];       // g*4 + x*2 + y
    PredictBidirFn predictBidir[64];   // g*16 + fx*8 + fy*4 + bx*2 + by
    StoreIntraFn storeIntra[2];        // dct: StoreIntraLuma, StoreIntraLumaField
};

// Kernel ranges of the MPEG-1 path: the frame ranges plus the chroma
// reconstruction ranges.
struct Mpeg1ReconTable {
    ReconBidirFn reconBidirLuma[128];   // as FrameReconTable
    ReconBidirFn reconBidirChroma[64];  // g*16 + fx*8 + fy*4 + bx*2 + by
    ReconFwdFn reconFwdLuma[32];        // as FrameReconTable
    ReconFwdFn reconFwdChroma[16];      // g*4 + x*2 + y
    PredictFwdFn predictFwd[16];        // as FrameReconTable
    PredictBidirFn predictBidir[64];    // as FrameReconTable
    StoreIntraFn storeIntra[2];         // as FrameReconTable
};

constexpr int recon_bidir_luma_index(ProcessorGroup g, int fx, int fy, int bx, int by, int dct) {
    return static_cast<int>(g) * 32 + fx * 16 + fy * 8 + bx * 4 + by * 2 + dct;
}
constexpr int recon_fwd_luma_index(ProcessorGroup g, int x, int y, int dct) {
    return static_cast<int>(g) * 8 + x * 4 + y * 2 + dct;
}
constexpr int chroma_one_index(ProcessorGroup g, int x, int y) {
    return static_cast<int>(g) * 4 + x * 2 + y;
}
constexpr int chroma_two_index(ProcessorGroup g, int fx, int fy, int bx, int by) {
    return static_cast<int>(g) * 16 + fx * 8 + fy * 4 + bx * 2 + by;
}

const FrameReconTable& GetFrameReconTable();
const Mpeg1ReconTable& GetMpeg1ReconTable();

// ---------------------------------------------------------------------------
// The decoder's view: every routine table with the group that indexes it.

struct KernelSet {
    ProcessorGroup group;
    const FrameReconTable* frame;
    const Mpeg1ReconTable* mpeg1;
    const McPredictorTable* predictors;
    const BlockTable* blocks;
    const IdctForms* idct;
};
// The set of one group (tests compare the groups); the set of the process,
// chosen once from SelectProcessorGroup.
const KernelSet& KernelsForGroup(ProcessorGroup group);
const KernelSet& ProcessKernels();

}  // namespace orvex::pictor
