#pragma once
// The picture layer: sequence set-up, reference pictures, pairing of field
// pictures into frames, output in display order and the running time stamp
// of the pictures output. One layer for every user: the decode thread of
// the module, the tests, the fuzz target and the benchmark.
//
// Pull style: the caller asks for the next picture (NextPicture), decides
// whether to decode or drop it and hands it its time stamp
// (DecodePicture). Frames come from an injected allocator; pictures due for
// display go to an injected sink, in display order.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BitReader.h"
#include "Headers.h"
#include "Macroblock.h"
#include "MediaTime.h"
#include "RunningTime.h"

namespace pictor {

// A frame buffer on loan from the allocator: coded width x height luma
// bytes and the interleaved CbCr plane of height / 2 lines.
struct Frame {
    FramePlanes planes;
    void* handle = nullptr;  // the allocator's own
};

// Lends frames. Every frame acquired is either output to the sink or
// handed back by Release; a frame output as a reference is also handed back
// by DropReference once no picture predicts from it any more. The owner
// reuses a frame once it was shown and is no reference.
class FrameAllocator {
public:
    virtual ~FrameAllocator() = default;
    // Frames of the coded size of a new sequence; false when they cannot
    // be had.
    virtual bool SetUp(int width, int height) = 0;
    // A free frame; false when none can be had (the caller is stopping).
    virtual bool Acquire(Frame& frame) = 0;
    // A frame that will never be output.
    virtual void Release(const Frame& frame) = 0;
    // A reference no picture predicts from any more.
    virtual void DropReference(const Frame& frame) = 0;
};

// A picture due for display.
struct OutputPicture {
    Frame frame;
    int width;  // coded size (multiples of 16)
    int height;
    int displayWidth;  // horizontal_size and vertical_size of the sequence
    int displayHeight;
    DisplayAspect aspect;  // the shape it is shown at
    int codingType;
    int64_t pts;   // 90 kHz: its own time stamp, or the running one
    bool stamped;  // it carried a time stamp of its own
    bool reference;
    bool progressiveFrame;
    bool topFieldFirst;
    bool repeatFirstField;
};

class OutputSink {
public:
    virtual ~OutputSink() = default;
    virtual void Output(const OutputPicture& picture) = 0;
};

// What NextPicture found.
enum class NextStep {
    Picture,      // a picture header was read: DecodePicture comes next
    Group,        // a GOP header was read
    SequenceEnd,  // a sequence end code, or the end of the data
    SizeChanged,  // a new picture size without a sequence end first
    Unsupported,  // chroma format, frame rate code or size not played
};

// What DecodePicture did with the picture.
enum class PictureOutcome {
    FirstField,         // a first field is decoded; its frame waits for the second
    FrameComplete,      // a frame picture or the second field of a frame
    ReferenceComplete,  // the same for an I or P frame
    Dropped,            // dropped, or predicted from a missing reference
    Abandoned,          // no frame to decode into (stopping)
};

struct DecodeStats {
    int picturesDecoded = 0;
    int picturesSkipped = 0;  // dropped, missing references or no frame
    int picturesOutput = 0;
    int macroblocksDecoded = 0;
    int slicesAbandoned = 0;
    int vectorsRejected = 0;
};

class PictureDecoder {
public:
    // kernels: the pixel kernels to decode with; the process's choice
    // unless a test names a processor group.
    PictureDecoder(ByteSource& source, FrameAllocator& frames, OutputSink& sink,
                   const DecoderKernels& kernels = ProcessKernels());
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    // Reads start codes up to the next event. Until a sequence header was
    // read, everything before one is skipped.
    NextStep NextPicture();
    // Frames for the sequence just read; false when the allocator has none.
    bool SetUpSequence();
    bool SequenceReady() const { return m_sequenceReady; }
    // Whether the picture just read completes the frame of a pending first
    // field: it takes no time stamp and no drop decision of its own.
    bool SecondFieldDue() const;
    // Decodes the picture NextPicture read, or drops it (a dropped first
    // field drops its second field too). pts: its time stamp or
    // orvex::kNoTimeStamp.
    PictureOutcome DecodePicture(int64_t pts, bool drop);
    // The newest reference output at once, ahead of its display turn (the
    // first picture of a run); false when there is none or it was output.
    bool TakeNewestReference(OutputPicture& picture);
    // Outputs what is held back: a pending field's frame if it is a B
    // frame, and the newest reference.
    void Flush();
    // Gives back every frame held; the next sequence starts with a
    // sequence header of its own unless keepHeaders.
    void ReleaseSequence(bool keepHeaders = false);

    // A new bit reader on the source (after a stop or the end of its data).
    void ResetReader();
    void ResetHeaders() { m_headers = StreamHeaders{}; }
    BitReader& Reader() { return *m_reader; }
    // Source bytes read since the reader started.
    int64_t Position() const { return m_reader->Position(); }
    // Position of the last picture start code read.
    int64_t PictureStart() const { return m_pictureStart; }

    RunningTime& Running() { return m_running; }
    const StreamHeaders& Headers() const { return m_headers; }
    const DecodeStats& Stats() const { return m_stats; }
    int CodedWidth() const { return m_width; }
    int CodedHeight() const { return m_height; }

private:
    struct Held {
        Frame frame;
        bool present = false;
        int codingType = 0;
        int64_t pts = orvex::kNoTimeStamp;
        bool progressiveFrame = true;
        bool topFieldFirst = false;
        bool repeatFirstField = false;
        bool output = false;
    };

    void DecodeInto(const Frame& frame, bool secondField, const Held* backward);
    OutputPicture Describe(Held& h, bool reference);
    void Output(Held& h, bool reference);
    void Advance(bool repeatFirstField);

    ByteSource& m_source;
    FrameAllocator& m_frames;
    OutputSink& m_sink;
    const DecoderKernels& m_kernels;
    std::unique_ptr<BitReader> m_reader;
    StreamHeaders m_headers;
    DecodeStats m_stats;
    std::unique_ptr<PictureContext> m_context;
    RunningTime m_running;

    bool m_sequenceReady = false;
    int m_width = 0, m_height = 0, m_mbColumns = 0, m_mbRows = 0;
    int64_t m_pictureStart = 0;
    Held m_older;    // forward reference of B pictures
    Held m_newest;   // newest reference, output when the next one arrives
    Held m_pending;  // a frame whose first field is decoded
    bool m_pendingIsB = false;
    bool m_pendingDropped = false;  // the first field was dropped: so is the second
    int m_pendingParity = 0;
};

// ---------------------------------------------------------------------------
// Synchronous decoding of a whole stream held in memory or a file: the
// driver of the tests, the fuzz target and the benchmark.

struct DecodedPicture {
    const uint8_t* luma;    // width x height bytes
    const uint8_t* chroma;  // height / 2 rows of width bytes, Cb Cr interleaved
    int width;              // coded size (multiples of 16)
    int height;
    int displayWidth;
    int displayHeight;
    int codingType;
    int64_t pts;  // 90 kHz; the running time stamp when the picture carried none
    bool progressiveFrame;
    bool topFieldFirst;
    bool repeatFirstField;
};

enum class DecodeEnd {
    EndOfStream,
    UnsupportedFormat,
    SizeChanged,
    NoMemory,
};

class StreamDecoder {
public:
    using Sink = std::function<void(const DecodedPicture&)>;

    // times may be null: pictures then get running time stamps from 0.
    explicit StreamDecoder(ByteSource& source, TimeStampQueue* times = nullptr,
                           const DecoderKernels& kernels = ProcessKernels());
    ~StreamDecoder();

    // Decodes every picture and hands each to sink in display order.
    DecodeEnd Run(const Sink& sink);
    const DecodeStats& Stats() const { return m_decoder.Stats(); }
    const StreamHeaders& Headers() const { return m_decoder.Headers(); }

private:
    class MemoryFrames;
    class CallbackSink;

    TimeStampQueue* m_times;
    std::unique_ptr<MemoryFrames> m_frames;
    std::unique_ptr<CallbackSink> m_sink;
    PictureDecoder m_decoder;
};

}  // namespace pictor
