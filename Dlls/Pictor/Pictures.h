#pragma once
// The picture layer: sequence set-up, the frame buffers of a sequence,
// reference pictures, pairing of field pictures into frames, and output
// in display order. Synchronous: Run decodes a whole elementary stream and
// hands each finished picture to a sink in display order.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "BitReader.h"
#include "Headers.h"
#include "Macroblock.h"
#include "RunningTime.h"

namespace pictor {

struct DecodedPicture {
    const uint8_t* luma;    // width x height bytes
    const uint8_t* chroma;  // height / 2 rows of width bytes, Cb Cr interleaved
    int width;              // coded size (multiples of 16)
    int height;
    int displayWidth;  // horizontal_size and vertical_size of the sequence
    int displayHeight;
    int codingType;
    int64_t pts;  // 90 kHz; the running time stamp when the picture carried none
    bool progressiveFrame;
    bool topFieldFirst;
    bool repeatFirstField;
};

enum class DecodeEnd {
    EndOfStream,
    UnsupportedFormat,  // chroma format, frame rate code or size not played
    SizeChanged,        // a new picture size without a sequence end first
    NoMemory,
};

struct DecodeStats {
    int picturesDecoded = 0;
    int picturesSkipped = 0;  // missing references or a broken field pair
    int picturesOutput = 0;
    int macroblocksDecoded = 0;
    int slicesAbandoned = 0;
    int vectorsRejected = 0;
};

class PictureDecoder {
public:
    using Sink = std::function<void(const DecodedPicture&)>;

    // times may be null: pictures then get running time stamps from 0.
    explicit PictureDecoder(ByteSource& source, TimeStampQueue* times = nullptr);
    ~PictureDecoder();
    PictureDecoder(const PictureDecoder&) = delete;
    PictureDecoder& operator=(const PictureDecoder&) = delete;

    DecodeEnd Run(const Sink& sink);
    const DecodeStats& Stats() const { return m_stats; }
    const StreamHeaders& Headers() const { return m_headers; }

private:
    struct Frame;

    bool SetUpSequence();
    void ReleaseSequence(const Sink& sink);
    void DecodePicture(const Sink& sink, int64_t pts);
    void DecodeInto(Frame* frame, bool secondField);
    Frame* TakeFrame();
    void Output(Frame* frame, const Sink& sink);

    BitReader m_reader;
    TimeStampQueue* m_times;
    StreamHeaders m_headers;
    DecodeStats m_stats;
    std::unique_ptr<PictureContext> m_context;

    bool m_sequenceReady = false;
    int m_width = 0, m_height = 0, m_mbColumns = 0, m_mbRows = 0;
    int m_displayWidth = 0, m_displayHeight = 0;
    std::vector<std::unique_ptr<Frame>> m_frames;
    Frame* m_older = nullptr;    // forward reference of B pictures
    Frame* m_newest = nullptr;   // newest reference, held until the next one arrives
    Frame* m_pending = nullptr;  // a frame whose first field is decoded
    int m_pendingParity = 0;
    RunningTime m_runningTime;
};

}  // namespace pictor
