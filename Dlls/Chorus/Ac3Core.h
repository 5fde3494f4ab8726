#pragma once
// The AC-3 decoder proper: frame parsing, bit allocation, coefficient
// reconstruction and synthesis of one sync frame into interleaved PCM. The
// library keeps one instance in static storage; tests make their own.
// Not thread-safe: one thread drives an instance.
#include <cstddef>
#include <cstdint>

#include "Ac3BitReader.h"
#include "Ac3Dither.h"
#include "Ac3Params.h"
#include "kernels/TransformKernels.h"

namespace chorus {

enum class Ac3Status {
    Ok,
    NoSync,        // word 0 is not 0x0B77: nothing written
    BadHeader,     // reserved rate or size code, bsid above 8, or frame too short
    CrcError,      // crc1 or crc2 mismatch
    BadBlock,      // an audio block contradicts its format
    BadOutputMode  // OutputMode 8 names no channel layout
};

// Channel slots of the per-channel arrays: full-band channels 0..4 in
// bitstream order, then the coupling channel and the LFE channel.
inline constexpr int kCplSlot = 5;
inline constexpr int kLfeSlot = 6;
inline constexpr int kSlots = 7;

struct Ac3FrameHeader {
    int fscod = 0, frmsizecod = 0, frameWords = 0;
    int bsid = 0, bsmod = 0, acmod = 0;
    int cmixlev = 0, surmixlev = 0, dsurmod = 0, lfeon = 0;
    int dialnorm[2] = {0, 0};
    int compre[2] = {0, 0};
    std::int32_t compr[2] = {0, 0};  // 8-bit field x 256, signed
    int nfchans = 0;
    bool karaoke = false;
};

struct Ac3DeltaAlloc {
    int segments = 0;  // 0 = no delta allocation
    std::uint8_t offset[8] = {}, length[8] = {}, value[8] = {};
};

struct Ac3BlockState {
    int blksw[5] = {}, dithflag[5] = {};
    std::int32_t dynrng[2] = {0, 0};  // 8-bit field x 128, signed

    // Coupling.
    int cplinu = 0, phsflginu = 0;
    int chincpl[5] = {};
    int cplbegf = 0, cplendf = 0, cplstrt = 0, cplend = 0;
    int ncplsubnd = 0, ncplbnd = 0;
    int cplbndstrc[18] = {};
    int firstCoupled = -1;
    // Coordinates per channel and coupling band: mantissa in 1/32 (0..31),
    // total exponent, and sign (phase flag of the second channel).
    int cplcoMant[5][18] = {}, cplcoExp[5][18] = {};
    bool cplcoNeg[5][18] = {};
    bool cplcoValid[5] = {};

    // Rematrixing.
    int nrematbands = 0;
    int rematflg[4] = {};

    // Exponents; slot order as kCplSlot / kLfeSlot.
    int expstr[kSlots] = {};
    int chbwcod[5] = {};
    int startmant[kSlots] = {}, endmant[kSlots] = {};
    std::int8_t exps[kSlots][256] = {};
    int gainrng[5] = {};

    // Bit allocation side information.
    int sdcycod = 0, fdcycod = 0, sgaincod = 0, dbpbcod = 0, floorcod = 0;
    int csnroffst = 0;
    int fsnroffst[kSlots] = {}, fgaincod[kSlots] = {};
    int cplfleak = 0, cplsleak = 0;
    Ac3DeltaAlloc delta[kSlots];
    bool baChanged[kSlots] = {};
    bool sideInfoSeen = false, snrSeen = false, leakSeen = false;

    std::uint8_t bap[kSlots][256] = {};
};

// Bit positions inside the frame of fields a test may edit: the BSI's
// acmod, dsurmod and compre fields and the end of the first programme's
// fields, blksw of the first channel of each block, each block's rematstr
// (with the number of flags that followed), the first chbwcod of block 0,
// and the end of block 5.
struct Ac3FieldPositions {
    std::size_t acmod = 0, dsurmod = 0, compre = 0, programmeEnd = 0;
    std::size_t blockStart[6] = {};
    std::size_t rematstr[6] = {};
    std::size_t chbwcod = 0;  // block 0, first channel that sends one
    int rematFlags[6] = {};
    std::size_t audioEnd = 0;
};

class Ac3Core {
public:
    Ac3Core();
    // The kernels default to the fastest this processor runs.
    explicit Ac3Core(const TransformKernels& kernels);
    const TransformKernels& kernels() const { return *m_kernels; }

    // Decodes one frame of `words` 16-bit words into `pcm` (1536 x N int16).
    Ac3Status DecodeFrame(const std::uint16_t* frame, std::size_t words, std::int16_t* pcm,
                          const Ac3Params& params);

    const Ac3FrameHeader& header() const { return m_hdr; }
    const Ac3FieldPositions& positions() const { return m_pos; }
    // Output channels (N) of the most recent block decoded.
    int outputChannels() const { return m_outChannels; }

private:
    // Sync information, bit stream information, CRC (Ac3Sync.cpp).
    bool ParseSyncInfo(const std::uint16_t* frame, std::size_t words);
    void ResetFrame();
    bool ParseBsi();
    bool CheckCrc(const std::uint16_t* frame, int check);

    // Audio block side information (Ac3AudioBlock.cpp, Ac3Exponents.cpp,
    // Ac3BitAllocation.cpp).
    bool ParseAudioBlock(int block);
    bool ParseCouplingCoordinates();
    bool ParseExponents(int block);
    bool ParseBitAllocationInfo(int block);
    void ParseSkip();
    void RunBitAllocation();
    void AllocateChannel(int slot, int start, int end, int fastleak, int slowleak);

    // Coefficients (Ac3Mantissas.cpp, Ac3Coupling.cpp).
    void UnpackMantissas();
    void BuildCoefficients();
    void Rematrix();

    // Gains, downmix and synthesis (Ac3Downmix.cpp, Ac3Synthesis.cpp).
    struct BlockSettings {
        int outputMode = 7, lfe = 1, channels = 6;
        int compressionMode = 2, dualMonoSelect = 0, stereoDownmix = 3;
        double scale1 = 1, scale2 = 1, scale3 = 1;
        std::int32_t channelMap[6] = {0, 1, 2, 3, 4, 5};
    };
    void LatchSettings(const Ac3Params& params);
    void BuildDownmix();
    void ComputeGains();
    void SynthesiseBlock(int block, std::int16_t* pcm);

    // The frame as big-endian bytes for the mantissa reader, which loads 64
    // bits at any bit position without bounds checks: zeros follow the
    // frame for more than one channel's worth of mantissas (256 x 16 bits)
    // plus one load, and the reader stops after a channel that ran past.
    static constexpr std::size_t kMaxFrameBytes = 3840;
    static constexpr std::size_t kFramePadding = 256 * 2 + 16;
    std::uint8_t m_frameBytes[kMaxFrameBytes + kFramePadding] = {};
    void CopyFrameBytes(const std::uint16_t* frame, int words);

    const TransformKernels* m_kernels;
    Ac3BitReader m_br;
    Ac3FrameHeader m_hdr;
    Ac3BlockState m_blk;
    Ac3FieldPositions m_pos;
    BlockSettings m_set;
    std::uint16_t m_crc = 0;
    std::int16_t m_ditherState = 1;
    int m_prevOutputMode = -1, m_prevLfe = -1;
    int m_outChannels = 6;

    // Everything the downmix matrix depends on; the matrix is rebuilt only
    // when this changes.
    struct DownmixKey {
        int acmod = -1, outputMode = -1, stereoDownmix = 0, dualMonoSelect = 0;
        int cmixlev = 0, surmixlev = 0, lfe = 0, lfeon = 0;
        bool karaoke = false;
        int compressionMode = -1;  // line mode scales an overloaded mix
        bool operator==(const DownmixKey&) const = default;
    };
    DownmixKey m_downmixKey;

    // Logical channel (L, C, R, Ls/S, Rs) of each bitstream channel.
    int m_inLogical[5] = {};
    // Downmix matrix, logical output by logical input, and its Q24 copy.
    double m_matrix[6][6] = {};
    std::int32_t m_matrixQ24[6][6] = {};
    bool m_overloaded = false;
    double m_mixScale = 1.0;  // folded into the matrix; the LFE takes it in its gain
    // Channel gain (dynamic range, dialogue level, output gain) as
    // mantissa (Q15, 0.5 to below 1.0, or 0) x 2^exponent.
    std::int32_t m_gainMant[kSlots] = {};
    int m_gainExp[kSlots] = {};

    // Mantissa levels (Q15) per slot, coefficients (Q23) per input channel
    // (0..4, LFE at 5) and per logical output channel.
    std::int16_t m_mant[kSlots][256] = {};
    std::int32_t m_coef[6][256] = {};
    std::int32_t m_outCoef[6][256] = {};
    std::int32_t m_time[6][512] = {};    // unwindowed transform output per output channel
    std::int32_t m_inTime[5][512] = {};  // per input channel, when blocks switch
    std::int32_t m_overlap[6][256] = {};
};

}  // namespace chorus
