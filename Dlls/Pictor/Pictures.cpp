/*
 * Turns a coded video stream into pictures in display order. PictureDecoder alternates between
 * NextPicture, which reads start codes and headers, and DecodePicture, which borrows a frame and
 * has the slice layer fill it. A finished B frame goes to the sink at once, while a reference
 * waits in m_newest until the next one arrives. m_older and m_newest are the prediction sources,
 * and m_pending holds a frame between its two fields. SetUpSequence has to succeed before the
 * first DecodePicture. StreamDecoder drives this loop over a whole source, with frames in memory
 * and a sink that calls back.
 */
#include "Pictures.h"

#include <algorithm>

#include "PageMemory.h"

namespace pictor {

// The source, allocator, sink and kernels are kept by reference, so they have to outlive the
// decoder.
PictureDecoder::PictureDecoder(ByteSource& source, FrameAllocator& frames, OutputSink& sink,
                               const DecoderKernels& kernels)
    : m_source(source),
      m_frames(frames),
      m_sink(sink),
      m_kernels(kernels),
      m_reader(std::make_unique<BitReader>(&source)),
      m_context(std::make_unique<PictureContext>()) {}

PictureDecoder::~PictureDecoder() = default;

// Headers and held frames survive the swap. The picture context still points at the old reader
// until StartPicture gives it the new one, so this belongs between pictures.
void PictureDecoder::ResetReader() { m_reader = std::make_unique<BitReader>(&m_source); }

NextStep PictureDecoder::NextPicture() {
    BitReader& br = *m_reader;
    if (m_headers.sequence.horizontalSize == 0) {
        for (;;) {
            br.NextStartCode();
            const uint32_t code = br.GetBits32();
            // Before a sequence header, an end code counts only once the data has run out; an
            // earlier one is skipped like everything else.
            if (code == kSequenceEndCode && br.AtEnd()) return NextStep::SequenceEnd;
            if (code != kSequenceHeaderCode) continue;
            const HeaderStatus st = m_headers.ParseSequenceHeader(br);
            if (st == HeaderStatus::Unsupported) return NextStep::Unsupported;
            if (st == HeaderStatus::Ok) break;
        }
    }
    for (;;) {
        br.NextStartCode();
        const uint32_t code = br.GetBits32();
        switch (code) {
            case kPictureStartCode:
                // The reader has passed the four bytes of the start code: at position 104 the
                // picture began at 100.
                m_pictureStart = br.Position() - 4;
                if (m_headers.ParsePictureHeader(br) != HeaderStatus::Ok) continue;
                // A field picture in a frame store of odd macroblock rows
                // cannot be placed.
                if (m_headers.picture.structure != kFramePicture && (m_mbRows & 1)) continue;
                return NextStep::Picture;
            case kSequenceHeaderCode: {
                // Parsing overwrites the header in place, so the old size has to be copied first
                // for the comparison.
                const int w = m_headers.sequence.horizontalSize, h = m_headers.sequence.verticalSize;
                const HeaderStatus st = m_headers.ParseSequenceHeader(br);
                if (st == HeaderStatus::Unsupported) return NextStep::Unsupported;
                if (w != 0 && (w != m_headers.sequence.horizontalSize || h != m_headers.sequence.verticalSize))
                    return NextStep::SizeChanged;
                break;
            }
            case kSequenceEndCode:
                return NextStep::SequenceEnd;
            case kGroupStartCode:
                m_headers.ParseGopHeader(br);
                return NextStep::Group;
            default:
                break;
        }
    }
}

bool PictureDecoder::SetUpSequence() {
    const SequenceHeader& s = m_headers.sequence;
    // Rounds up to whole macroblocks: 720 samples give 45 columns, 721 give 46.
    m_mbColumns = (s.horizontalSize + 15) / 16;
    m_mbRows = FrameMbRows(s);
    m_width = m_mbColumns * 16;
    m_height = m_mbRows * 16;
    // Held frames are forgotten here, not handed back; that is the part of ReleaseSequence.
    m_older = m_newest = m_pending = Held{};
    m_pendingDropped = false;
    if (m_width == 0 || m_height == 0 || s.framePeriod <= 0 || !m_frames.SetUp(m_width, m_height)) return false;
    m_sequenceReady = true;
    return true;
}

void PictureDecoder::ReleaseSequence(bool keepHeaders) {
    // A pending reference is also in m_newest and goes back through DropReference below, so only a
    // B frame not yet output is released here.
    if (m_pending.present && m_pendingIsB && !m_pending.output) m_frames.Release(m_pending.frame);
    if (m_older.present) m_frames.DropReference(m_older.frame);
    if (m_newest.present) m_frames.DropReference(m_newest.frame);
    m_older = m_newest = m_pending = Held{};
    m_pendingDropped = false;
    m_sequenceReady = false;
    // A zero width is what sends NextPicture back to searching for a sequence header.
    if (!keepHeaders) m_headers.sequence.horizontalSize = m_headers.sequence.verticalSize = 0;
}

// Makes the same test as DecodePicture: a pending or dropped first field, and the opposite parity.
// With a top field pending, a bottom field is due and another top field is not.
bool PictureDecoder::SecondFieldDue() const {
    const PictureHeader& ph = m_headers.picture;
    if (ph.structure == kFramePicture || !(m_pending.present || m_pendingDropped)) return false;
    return (ph.structure == kBottomField ? 1 : 0) != m_pendingParity;
}

void PictureDecoder::Advance(bool repeatFirstField) {
    m_running.SetRate(m_headers.sequence);
    m_running.AdvanceFrame(repeatFirstField);
}

OutputPicture PictureDecoder::Describe(Held& h, bool reference) {
    const bool stamped = h.pts != orvex::kNoTimeStamp;
    // The stamp has to be set before Ticks is read below; the time then moves on by this picture's
    // duration. At 25 frames per second, an unstamped picture after one stamped 9000 gets 12600,
    // or 14400 if the first repeats a field.
    if (stamped) m_running.Set(h.pts);
    const SequenceHeader& s = m_headers.sequence;
    OutputPicture p{h.frame,      m_width,          m_height,          s.horizontalSize, s.verticalSize,
                    DisplayAspectOf(s), h.codingType, m_running.Ticks(), stamped,          reference,        h.progressiveFrame,
                    h.topFieldFirst, h.repeatFirstField};
    h.output = true;
    ++m_stats.picturesOutput;
    Advance(h.repeatFirstField);
    return p;
}

void PictureDecoder::Output(Held& h, bool reference) {
    // The output flag makes a second call do nothing: a reference already taken by
    // TakeNewestReference is not shown again when the next one arrives.
    if (!h.present || h.output) return;
    m_sink.Output(Describe(h, reference));
}

bool PictureDecoder::TakeNewestReference(OutputPicture& picture) {
    if (!m_newest.present || m_newest.output) return false;
    picture = Describe(m_newest, true);
    return true;
}

// The pending B frame goes first because it is displayed before the newest reference. A pending
// reference needs no step of its own, being m_newest as well. m_newest stays held, marked as
// output, so later pictures can still predict from it.
void PictureDecoder::Flush() {
    if (m_pending.present && m_pendingIsB) Output(m_pending, false);
    m_pending = Held{};
    Output(m_newest, true);
}

// The forward reference is m_older for P pictures too, because DecodePicture has moved the
// previous reference there by now. An absent reference is passed as empty planes.
void PictureDecoder::DecodeInto(const Frame& frame, bool secondField, const Held* backward) {
    PictureContext& c = *m_context;
    StartPicture(c, *m_reader, m_headers, m_mbColumns, m_mbRows, m_kernels, frame.planes,
                 m_older.present ? m_older.frame.planes : FramePlanes{},
                 backward && backward->present ? backward->frame.planes : FramePlanes{}, secondField);
    DecodeSlices(c);
    // StartPicture zeroes the context's counters, so each call adds one picture's share.
    // picturesDecoded counts a field pair as two, picturesOutput as one.
    m_stats.macroblocksDecoded += c.macroblocksDecoded;
    m_stats.slicesAbandoned += c.slicesAbandoned;
    m_stats.vectorsRejected += c.vectorsRejected;
    ++m_stats.picturesDecoded;
}

PictureOutcome PictureDecoder::DecodePicture(int64_t pts, bool drop) {
    const PictureHeader& ph = m_headers.picture;
    const int type = ph.codingType;
    const bool isB = type == kPictureB;
    const bool field = ph.structure != kFramePicture;
    const int parity = ph.structure == kBottomField ? 1 : 0;

    if (field && (m_pending.present || m_pendingDropped)) {
        if (parity != m_pendingParity) {
            // The second field of the pending frame, decoded or dropped with
            // its first field.
            if (m_pendingDropped) {
                // Nothing is counted here: the skip and, for a B frame, its display time were
                // booked with the first field.
                m_pendingDropped = false;
                return PictureOutcome::Dropped;
            }
            // The second field goes into the same frame, and the references are not shifted again,
            // since the first field did that.
            DecodeInto(m_pending.frame, true, isB ? &m_newest : nullptr);
            const bool pendingIsB = m_pendingIsB;
            // For a reference, m_pending is a copy of m_newest with an output flag of its own, so
            // sending it out here would show the frame twice.
            if (pendingIsB) Output(m_pending, false);
            m_pending = Held{};
            return pendingIsB ? PictureOutcome::FrameComplete : PictureOutcome::ReferenceComplete;
        }
        // Two fields of one parity: the frame of the first stands as it is
        // (a reference stays one; a B frame is output, half decoded, in its
        // display slot) and this field begins a new frame.
        if (m_pendingIsB) Output(m_pending, false);
        m_pending = Held{};
        m_pendingDropped = false;
    }

    // Tested before the shift below, while the source of a P picture is still m_newest; after the
    // shift it is m_older.
    const bool missing = isB ? (!m_older.present || !m_newest.present) : (type == kPictureP && !m_newest.present);
    // With decode order I P B B P, the first P sends out I, both B pictures go out as they finish,
    // and the second P sends out the first: I B B P.
    if (!isB) {
        // A new reference: the newest one so far is now due for display.
        Output(m_newest, true);
        // This frame was output before it moved to m_older, so nothing but prediction was still
        // holding it.
        if (m_older.present) m_frames.DropReference(m_older.frame);
        m_older = m_newest;
        // If the new picture is then dropped or gets no frame, m_newest stays empty. P pictures
        // after it are dropped too, until a picture that needs no reference fills the slot, and B
        // pictures until both slots are filled.
        m_newest = Held{};
    }
    if (drop || missing) {
        ++m_stats.picturesSkipped;
        if (isB) Advance(ph.repeatFirstField != 0);  // its display slot passes
        if (field) {
            m_pendingDropped = true;
            // The parity is kept so that the second field can be told from the first field of a
            // new frame.
            m_pendingParity = parity;
        }
        return PictureOutcome::Dropped;
    }
    Held h;
    if (!m_frames.Acquire(h.frame)) {
        ++m_stats.picturesSkipped;
        return PictureOutcome::Abandoned;
    }
    h.present = true;
    h.codingType = type;
    h.pts = pts;
    h.progressiveFrame = ph.progressiveFrame != 0;
    h.topFieldFirst = ph.topFieldFirst != 0;
    h.repeatFirstField = ph.repeatFirstField != 0;
    DecodeInto(h.frame, false, isB ? &m_newest : nullptr);
    // A reference counts as the newest from its first field on; the second field only adds to the
    // same buffer.
    if (!isB) m_newest = h;
    if (field) {
        m_pending = h;
        m_pendingIsB = isB;
        m_pendingParity = parity;
        return PictureOutcome::FirstField;
    }
    if (isB) {
        Output(h, false);
        return PictureOutcome::FrameComplete;
    }
    return PictureOutcome::ReferenceComplete;
}

// ---------------------------------------------------------------------------

// Four frames in memory: two references, the frame being decoded and the
// one a pending field pair completes.
class StreamDecoder::MemoryFrames final : public FrameAllocator {
public:
    bool SetUp(int width, int height) override {
        // Luma, then the CbCr plane on the next 32-byte boundary.
        const size_t lumaSize = static_cast<size_t>(width) * height;
        const size_t chromaOffset = (lumaSize + 31) & ~size_t{31};
        // For 720 x 576 this is 414720 luma bytes, 207360 chroma bytes and 64 spare, 622144 in
        // all.
        const size_t frameSize = chromaOffset + lumaSize / 2 + 64;
        // A sequence of the same size as the last one (a stream of many
        // sequences) keeps the frames and what they hold, as the player's
        // frame store does: fresh pages would cost a fault each.
        if (frameSize != m_frameSize) {
            m_slots.clear();
            // The size stays 0 until every frame exists, so a failed attempt is not taken for a
            // finished one next time; frameSize itself is at least 64.
            m_frameSize = 0;
            for (int i = 0; i < kFrames; ++i) {
                auto s = std::make_unique<Slot>();
                // Zero when it arrives: black luma needs no pass over it.
                // Each frame starts at its own distance from a large-page
                // boundary, so that the same sample of two frames (a
                // prediction's source and destination) falls in different
                // cache sets.
                const size_t stagger = static_cast<size_t>(i) * kFrameStagger;
                // The staggers are 0, 12608, 25216 and 37824 bytes. Each is a multiple of 64, so
                // the planes keep their place relative to 64-byte lines.
                s->storage = platform::PageMemory(frameSize + stagger);
                uint8_t* base = s->storage.Data();
                if (!base) {
                    m_slots.clear();
                    return false;
                }
                base += stagger;
                s->frame.planes = {base, base + chromaOffset};
                // The slot is on the heap, so the handle stays valid while the vector grows.
                // Copies of the frame carry it back to SlotOf.
                s->frame.handle = s.get();
                // Black luma, neutral chroma.
                std::fill_n(s->frame.planes.chroma, lumaSize / 2, uint8_t{128});
                m_slots.push_back(std::move(s));
            }
            m_frameSize = frameSize;
        }
        // All loans end here, whether or not the frames were handed back.
        for (auto& s : m_slots) s->inUse = s->reference = s->shown = false;
        return true;
    }
    // Samples are not cleared: a new picture is decoded over whatever the slot held.
    bool Acquire(Frame& frame) override {
        for (auto& s : m_slots) {
            if (!s->inUse && !s->reference) {
                s->inUse = true;
                s->shown = s->reference = false;
                frame = s->frame;
                return true;
            }
        }
        return false;
    }
    void Release(const Frame& frame) override { SlotOf(frame).inUse = false; }
    void DropReference(const Frame& frame) override {
        Slot& s = SlotOf(frame);
        s.reference = false;
        // A reference already shown was kept in use only for prediction, so it becomes free here.
        if (s.shown) s.inUse = false;
    }
    // The sink is done with an output picture: a B frame is free again, a
    // reference once it is dropped.
    void Shown(const OutputPicture& p) {
        Slot& s = SlotOf(p.frame);
        s.shown = true;
        s.reference = s.reference || p.reference;
        if (!p.reference) s.inUse = false;
    }

private:
    static constexpr int kFrames = 4;
    static constexpr size_t kFrameStagger = 3 * 4096 + 5 * 64;
    struct Slot {
        platform::PageMemory storage;
        Frame frame;
        bool inUse = false;
        bool reference = false;
        bool shown = false;
    };
    static Slot& SlotOf(const Frame& f) { return *static_cast<Slot*>(f.handle); }
    std::vector<std::unique_ptr<Slot>> m_slots;
    size_t m_frameSize = 0;
};

class StreamDecoder::CallbackSink final : public OutputSink {
public:
    explicit CallbackSink(MemoryFrames& frames) : m_frames(frames) {}
    void Output(const OutputPicture& p) override {
        // Shown runs below with or without a callback. Without it no slot would come free after
        // output, and Acquire would fail once all four were lent.
        if (m_sink && *m_sink) {
            (*m_sink)(DecodedPicture{p.frame.planes.luma, p.frame.planes.chroma, p.width, p.height, p.displayWidth,
                                     p.displayHeight, p.codingType, p.pts, p.progressiveFrame, p.topFieldFirst,
                                     p.repeatFirstField});
        }
        // Comes after the callback because the slot of a B frame can be lent again from here on. A
        // callback that wants to keep the samples has to copy them.
        m_frames.Shown(p);
    }
    const Sink* m_sink = nullptr;

private:
    MemoryFrames& m_frames;
};

// The decoder refers to the allocator and the sink, and the sink to the allocator, so the class
// has to declare them in this order: frames, sink, decoder.
StreamDecoder::StreamDecoder(ByteSource& source, TimeStampQueue* times, const DecoderKernels& kernels)
    : m_times(times),
      m_frames(std::make_unique<MemoryFrames>()),
      m_sink(std::make_unique<CallbackSink>(*m_frames)),
      m_decoder(source, *m_frames, *m_sink, kernels) {}

// Defined here because unique_ptr needs the nested classes complete to delete them.
StreamDecoder::~StreamDecoder() = default;

DecodeEnd StreamDecoder::Run(const Sink& sink) {
    // Only the address is kept, so the callable has to last for the whole run.
    m_sink->m_sink = &sink;
    PictureDecoder& d = m_decoder;
    for (;;) {
        switch (d.NextPicture()) {
            case NextStep::Unsupported:
                d.Flush();
                d.ReleaseSequence();
                return DecodeEnd::UnsupportedFormat;
            case NextStep::SizeChanged:
                d.Flush();
                d.ReleaseSequence();
                return DecodeEnd::SizeChanged;
            case NextStep::SequenceEnd:
                d.Flush();
                // This clears the sizes, so after an end code in mid-stream the next sequence has
                // to bring its own header.
                d.ReleaseSequence();
                if (d.Reader().AtEnd()) return DecodeEnd::EndOfStream;
                break;
            case NextStep::Group:
                break;
            case NextStep::Picture: {
                // Frames are set up at the first picture after a header. A repeated header of the
                // same size leaves SequenceReady true and the frames in place.
                if (!d.SequenceReady() && !d.SetUpSequence()) return DecodeEnd::NoMemory;
                int64_t pts = orvex::kNoTimeStamp;
                // A second field shares the stamp of its first field, and DecodePicture ignores
                // pts for it.
                if (m_times && !d.SecondFieldDue()) {
                    // The stamps up to the end of the picture's start code.
                    const int64_t stamp = FetchPicturePts(*m_times, d.PictureStart() + 4);
                    // A stamp of 0 is taken as none, and the picture gets the running time.
                    if (stamp != 0) pts = stamp;
                }
                d.DecodePicture(pts, false);
                break;
            }
        }
    }
}

}  // namespace pictor
