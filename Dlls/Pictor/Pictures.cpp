#include "Pictures.h"

#include <cstring>

namespace pictor {

struct PictureDecoder::Frame {
    std::vector<uint8_t> storage;
    FramePlanes planes;
    bool inUse = false;
    int codingType = 0;
    int64_t pts = 0;
    bool progressiveFrame = true;
    bool topFieldFirst = false;
    bool repeatFirstField = false;
};

PictureDecoder::PictureDecoder(ByteSource& source, TimeStampQueue* times)
    : m_reader(&source), m_times(times), m_context(std::make_unique<PictureContext>()) {}

PictureDecoder::~PictureDecoder() = default;

bool PictureDecoder::SetUpSequence() {
    const SequenceHeader& s = m_headers.sequence;
    m_mbColumns = (s.horizontalSize + 15) / 16;
    m_mbRows = FrameMbRows(s);
    m_width = m_mbColumns * 16;
    m_height = m_mbRows * 16;
    m_displayWidth = s.horizontalSize;
    m_displayHeight = s.verticalSize;
    // Luma, then the CbCr plane on the next 32-byte boundary.
    const size_t lumaSize = static_cast<size_t>(m_width) * m_height;
    const size_t chromaOffset = (lumaSize + 31) & ~size_t{31};
    const size_t frameSize = chromaOffset + lumaSize / 2 + 64;
    m_frames.clear();
    for (int i = 0; i < 4; ++i) {
        auto f = std::make_unique<Frame>();
        f->storage.assign(frameSize, 0);
        uint8_t* base = f->storage.data();
        base += (32 - (reinterpret_cast<uintptr_t>(base) & 31)) & 31;
        f->planes.luma = base;
        f->planes.chroma = base + chromaOffset;
        std::memset(f->planes.chroma, 128, lumaSize / 2);
        m_frames.push_back(std::move(f));
    }
    m_older = m_newest = m_pending = nullptr;
    m_sequenceReady = true;
    return true;
}

void PictureDecoder::ReleaseSequence(const Sink& sink) {
    if (m_pending && m_pending != m_newest) Output(m_pending, sink);
    if (m_newest) Output(m_newest, sink);
    m_older = m_newest = m_pending = nullptr;
    for (auto& f : m_frames) f->inUse = false;
    m_sequenceReady = false;
}

PictureDecoder::Frame* PictureDecoder::TakeFrame() {
    for (auto& f : m_frames) {
        if (!f->inUse && f.get() != m_older && f.get() != m_newest) {
            f->inUse = true;
            return f.get();
        }
    }
    return nullptr;
}

void PictureDecoder::Output(Frame* frame, const Sink& sink) {
    if (frame->pts != 0) m_runningTime.Set(frame->pts);
    DecodedPicture p{frame->planes.luma, frame->planes.chroma, m_width, m_height, m_displayWidth, m_displayHeight,
                     frame->codingType, m_runningTime.Ticks(), frame->progressiveFrame, frame->topFieldFirst,
                     frame->repeatFirstField};
    m_runningTime.SetRate(m_headers.sequence);
    m_runningTime.AdvanceFrame(frame->repeatFirstField);
    ++m_stats.picturesOutput;
    if (sink) sink(p);
    // A reference stays in use while it is a reference; a B frame is free.
    if (frame != m_older && frame != m_newest) frame->inUse = false;
}

void PictureDecoder::DecodeInto(Frame* frame, bool secondField) {
    PictureContext& c = *m_context;
    const bool isB = m_headers.picture.codingType == kPictureB;
    StartPicture(c, m_reader, m_headers, m_mbColumns, m_mbRows, frame->planes, m_older ? m_older->planes : FramePlanes{},
                 isB && m_newest ? m_newest->planes : FramePlanes{}, secondField);
    DecodeSlices(c);
    m_stats.macroblocksDecoded += c.macroblocksDecoded;
    m_stats.slicesAbandoned += c.slicesAbandoned;
    m_stats.vectorsRejected += c.vectorsRejected;
    ++m_stats.picturesDecoded;
}

void PictureDecoder::DecodePicture(const Sink& sink, int64_t pts) {
    const PictureHeader& ph = m_headers.picture;
    const int type = ph.codingType;
    const bool isB = type == kPictureB;

    if (ph.structure != kFramePicture && m_pending) {
        const int parity = ph.structure == kBottomField ? 1 : 0;
        if (parity != m_pendingParity) {
            // The second field of the pending frame.
            Frame* frame = m_pending;
            m_pending = nullptr;
            DecodeInto(frame, true);
            if (frame != m_newest) Output(frame, sink);  // a B frame is complete
            return;
        }
        // Two fields of one parity: the first stays a half-decoded frame.
        if (m_pending != m_newest) Output(m_pending, sink);
        m_pending = nullptr;
    }

    const bool missingReference = isB ? (!m_older || !m_newest) : (type == kPictureP && !m_newest);
    if (missingReference) {
        // A picture predicted from a reference the stream never gave (a
        // stream entered mid-way): skipped, as is the other field of its
        // frame, which meets the same test.
        ++m_stats.picturesSkipped;
        return;
    }

    if (!isB) {
        // A new reference: the newest one so far is now due for display.
        if (m_newest) Output(m_newest, sink);
        if (m_older) m_older->inUse = false;
        m_older = m_newest;
        m_newest = nullptr;
    }
    Frame* frame = TakeFrame();
    if (!frame) {
        ++m_stats.picturesSkipped;
        return;
    }
    frame->codingType = type;
    frame->pts = pts;
    frame->progressiveFrame = ph.progressiveFrame;
    frame->topFieldFirst = ph.topFieldFirst;
    frame->repeatFirstField = ph.repeatFirstField;
    if (!isB) m_newest = frame;
    DecodeInto(frame, false);
    if (ph.structure != kFramePicture) {
        m_pending = frame;
        m_pendingParity = ph.structure == kBottomField ? 1 : 0;
        return;
    }
    if (isB) Output(frame, sink);
}

DecodeEnd PictureDecoder::Run(const Sink& sink) {
    BitReader& br = m_reader;
    for (;;) {
        br.NextStartCode();
        const uint32_t code = br.GetBits32();
        if (code == kSequenceHeaderCode) {
            const int oldWidth = m_headers.sequence.horizontalSize, oldHeight = m_headers.sequence.verticalSize;
            HeaderStatus st = m_headers.ParseSequenceHeader(br);
            if (st == HeaderStatus::Unsupported) {
                ReleaseSequence(sink);
                return DecodeEnd::UnsupportedFormat;
            }
            if (st != HeaderStatus::Ok) continue;
            if (m_sequenceReady &&
                (m_headers.sequence.horizontalSize != oldWidth || m_headers.sequence.verticalSize != oldHeight)) {
                ReleaseSequence(sink);
                return DecodeEnd::SizeChanged;
            }
            if (!m_sequenceReady && !SetUpSequence()) return DecodeEnd::NoMemory;
        } else if (code == kGroupStartCode) {
            m_headers.ParseGopHeader(br);
        } else if (code == kPictureStartCode) {
            if (!m_sequenceReady) continue;
            const int64_t pts = m_times ? FetchPicturePts(*m_times, br) : 0;
            if (m_headers.ParsePictureHeader(br) != HeaderStatus::Ok) continue;
            // A field picture in a stream whose frame store has odd
            // macroblock rows cannot be placed.
            if (m_headers.picture.structure != kFramePicture && (m_mbRows & 1)) continue;
            DecodePicture(sink, pts);
        } else if (code == kSequenceEndCode) {
            ReleaseSequence(sink);
            if (br.AtEnd()) return DecodeEnd::EndOfStream;
        }
    }
}

}  // namespace pictor
