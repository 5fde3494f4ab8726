// The frame driver: sync, header, CRCs and the six audio blocks.
#include "Ac3Core.h"

#include "Ac3Tables.h"

namespace chorus {

Ac3Core::Ac3Core() : Ac3Core(SelectTransformKernels()) {}

// Only the address is kept, so the kernels must outlive the decoder.
Ac3Core::Ac3Core(const TransformKernels& kernels) : m_kernels(&kernels) { SynthesisTables(); }

Ac3Status Ac3Core::DecodeFrame(const std::uint16_t* frame, std::size_t words, std::int16_t* pcm,
                               const Ac3Params& params) {
    if (frame == nullptr || words < 3) return Ac3Status::BadHeader;
    if (!ParseSyncInfo(frame, words)) return Ac3Status::NoSync;
    ResetFrame();
    m_hdr.frameWords = FrameWords(m_hdr.fscod, m_hdr.frmsizecod);
    if (m_hdr.frameWords == 0 || static_cast<std::size_t>(m_hdr.frameWords) > words) return Ac3Status::BadHeader;
    CopyFrameBytes(frame, m_hdr.frameWords);
    // From here on the reader is bounded by the frame itself.
    m_br.Start(frame, static_cast<std::size_t>(m_hdr.frameWords));
    // The 40 bits are syncword, crc1, fscod and frmsizecod, which ParseSyncInfo has already taken.
    m_br.Skip(40);
    if (!ParseBsi()) return Ac3Status::BadHeader;

    for (int block = 0; block < 6; ++block) {
        LatchSettings(params);
        if (m_set.outputMode < 0 || m_set.outputMode > 7) return Ac3Status::BadOutputMode;
        m_outChannels = m_set.channels;
        if (block == 0) {
            // Cleared once per frame because later blocks may reuse exponents and bandwidths;
            // ParseExponents therefore refuses reuse in block 0. The dither state carries on
            // across frames.
            m_blk = Ac3BlockState{};
            if (!CheckCrc(frame, 0)) return Ac3Status::CrcError;
        } else if (block == 2) {
            // A mismatch here comes after blocks 0 and 1 have gone through synthesis, so pcm may
            // already be partly written.
            if (!CheckCrc(frame, 1)) return Ac3Status::CrcError;
        }
        if (!ParseAudioBlock(block) || !ParseExponents(block) || !ParseBitAllocationInfo(block))
            return Ac3Status::BadBlock;
        ParseSkip();
        RunBitAllocation();
        UnpackMantissas();
        if (m_br.overrun()) return Ac3Status::BadBlock;
        // Must precede ComputeGains, which reads m_overloaded and m_mixScale; BuildCoefficients
        // then needs those gains.
        BuildDownmix();
        ComputeGains();
        BuildCoefficients();
        // Sum and difference still hold after scaling, since both channels of acmod 2 share one
        // gain.
        Rematrix();
        SynthesiseBlock(block, pcm);
    }
    m_pos.audioEnd = m_br.BitPosition();
    return Ac3Status::Ok;
}

}  // namespace chorus
