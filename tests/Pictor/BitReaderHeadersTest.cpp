// Bit reader, time stamp mapping and stream header parsing.
#include <gtest/gtest.h>

#include <random>

#include "BitReader.h"
#include "Headers.h"
#include "Pictures.h"
#include "StreamWriter.h"

using namespace pictor;
using pictor_test::BitWriter;

namespace {

// Hands out its bytes at most `chunk` at a time, like a ring that the
// splitter fills piece by piece.
class ChunkSource final : public ByteSource {
public:
    // The chunk must be above 0, or Fill would return 0 at once, as if the data had ended.
    ChunkSource(std::vector<uint8_t> data, uint32_t chunk) : m_data(std::move(data)), m_chunk(chunk) {}
    uint32_t Fill(uint8_t* dst, uint32_t max) override {
        // The smallest of the room offered, the piece size and the bytes left. Once all bytes are
        // handed out this is 0, and m_pos never passes the end.
        uint32_t n = std::min<uint32_t>({max, m_chunk, static_cast<uint32_t>(m_data.size() - m_pos)});
        std::copy_n(m_data.begin() + static_cast<std::ptrdiff_t>(m_pos), n, dst);
        m_pos += n;
        return n;
    }

private:
    std::vector<uint8_t> m_data;
    uint32_t m_chunk;
    size_t m_pos = 0;
};

// Reads one bit at a time, highest bit of each byte first, as a plain reference for the reader.
// From 0x12 (00010010), 4 bits at bit 3 are 1001, so 9. The caller must keep bit + n within the
// data.
uint32_t NaiveBits(const std::vector<uint8_t>& d, size_t bit, int n) {
    uint32_t v = 0;
    for (int i = 0; i < n; ++i, ++bit) v = (v << 1) | ((d[bit / 8] >> (7 - bit % 8)) & 1);
    return v;
}

TEST(BitReader, ServesTheSameBitsWhateverTheRefillPieces) {
    // Fixed seeds give the same data and widths on each run, so a failure can be repeated from the
    // chunk and bit it prints.
    std::mt19937 rng(5);
    std::vector<uint8_t> data(5000);
    for (auto& b : data) b = static_cast<uint8_t>(rng());
    // Odd sizes make refills end in the middle of a word, 4 and 8 fill whole words, and 4096
    // serves the 5000 bytes in two pieces at most.
    for (uint32_t chunk : {1u, 3u, 4u, 7u, 8u, 13u, 4096u}) {
        ChunkSource src(data, chunk);
        BitReader br(&src);
        size_t bit = 0;
        std::mt19937 widths(chunk);
        // At least 32 bits must remain, the widest read below, so NaiveBits stays inside the data.
        while (bit + 32 <= data.size() * 8) {
            // The remainder gives widths from 0 to 32, both included.
            int n = static_cast<int>(widths() % 33);
            // Showing comes before getting at the same bit, so a ShowBits that moved the reader
            // would make the next line fail.
            ASSERT_EQ(br.ShowBits(n), NaiveBits(data, bit, n)) << "chunk " << chunk << " bit " << bit;
            ASSERT_EQ(br.GetBits(n), NaiveBits(data, bit, n)) << "chunk " << chunk << " bit " << bit;
            bit += static_cast<size_t>(n);
            // The position is in whole bytes, rounded down: after 12 bits it is 1.
            ASSERT_EQ(br.Position(), static_cast<int64_t>(bit / 8));
        }
    }
}

TEST(BitReader, ZeroWidthReadsAreZero) {
    // All bits are ones, so a read that should be empty but takes a bit would not be 0.
    std::vector<uint8_t> data(16, 0xFF);
    MemorySource src(data.data(), data.size());
    BitReader br(&src);
    EXPECT_EQ(br.ShowBits(0), 0u);
    EXPECT_EQ(br.GetBits(0), 0u);
    EXPECT_EQ(br.GetBits(3), 7u);
    // Width 0 is an edge of its own, because shifting a 64-bit value by 64 is undefined in C++.
    EXPECT_EQ(BitReader::Top(~0ull, 0), 0u);
    EXPECT_EQ(BitReader::Top(~0ull, 32), 0xFFFFFFFFu);
}

TEST(BitReader, ServesSequenceEndCodesOnceTheDataEnds) {
    std::vector<uint8_t> data = {0x12, 0x34, 0x56};
    ChunkSource src(data, 2);
    BitReader br(&src);
    EXPECT_EQ(br.GetBits(12), 0x123u);
    // The first pass has to skip the 12 bits left of the data before it meets an end code. The
    // many passes show that the supply does not run dry.
    for (int i = 0; i < 5000; ++i) {
        br.NextStartCode();
        ASSERT_EQ(br.GetBits32(), 0x1B7u);
    }
    EXPECT_TRUE(br.AtEnd());
}

TEST(TimeStamps, PictureTakesTheLastStampAtOrBeforeTheReader) {
    std::vector<uint8_t> data(64, 0);
    MemorySource src(data.data(), data.size());
    BitReader br(&src);
    TimeStampQueue q;
    q.Push(0, 1000);
    q.Push(4, 2000);
    q.Push(40, 3000);
    br.FlushBits(8 * 8);  // position 8
    // Both 0 and 4 lie before position 8. The later stamp wins, and the one it overtakes is
    // dropped with it, which is why read is 2 afterwards.
    EXPECT_EQ(FetchPicturePts(q, br.Position()), 2000);
    EXPECT_EQ(FetchPicturePts(q, br.Position()), 0);  // nothing at or before it any more
    EXPECT_EQ(q.read, 2);
    br.FlushBits(32 * 8);  // position 40
    // A stamp exactly at the reader's position counts as reached.
    EXPECT_EQ(FetchPicturePts(q, br.Position()), 3000);
}

// Writes a sequence header, followed by the sequence extension if mpeg2 is set. Chroma, n and d
// exist only in the extension, so they have no effect on an MPEG-1 header.
void PutSequenceHeader(BitWriter& w, int width, int height, int rateCode, bool mpeg2, int chroma = 1, int n = 0,
                       int d = 0) {
    w.StartCode(0x1B3);
    w.Put(static_cast<uint32_t>(width), 12);
    w.Put(static_cast<uint32_t>(height), 12);
    w.Put(2, 4);
    w.Put(static_cast<uint32_t>(rateCode), 4);
    w.Put(1000, 18);
    w.Put(1, 1);
    w.Put(10, 10);
    w.Put(0, 3);
    if (mpeg2) {
        w.StartCode(0x1B5);
        w.Put(1, 4);
        w.Put(0x48, 8);
        w.Put(1, 1);
        w.Put(static_cast<uint32_t>(chroma), 2);
        // The upper size bits stay zero, so width and height must fit the 12 bits written above,
        // at most 4095.
        w.Put(0, 4);
        w.Put(0, 12);
        w.Put(1, 1);
        w.Put(0, 8);
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(n), 2);
        w.Put(static_cast<uint32_t>(d), 5);
    }
}

// Leaves the reader behind the start code, where ParseSequenceHeader expects it. The end code
// added here gives the parser a next start code to stop at. The bytes are taken by value so that
// the caller's copy stays as it was.
HeaderStatus ParseSequence(std::vector<uint8_t> bytes, StreamHeaders& h) {
    bytes.insert(bytes.end(), {0, 0, 1, 0xB7});
    MemorySource src(bytes.data(), bytes.size());
    BitReader br(&src);
    br.NextStartCode();
    br.GetBits32();
    return h.ParseSequenceHeader(br);
}

// The shape pictures are shown at: MPEG-2 names the display aspect, MPEG-1
// the samples' shape (height over width); reserved codes show them square.
TEST(Headers, DisplayAspectFromTheSequenceHeader) {
    struct Case {
        bool mpeg2;
        int width, height, code;
        double aspect;  // display width over height
    } cases[] = {
        {true, 720, 576, 2, 4.0 / 3},   {true, 720, 576, 3, 16.0 / 9}, {true, 720, 480, 4, 2.21},
        {true, 640, 480, 1, 640.0 / 480}, {true, 720, 576, 0, 720.0 / 576}, {true, 720, 576, 9, 720.0 / 576},
        {false, 352, 288, 8, 352 / (288 * 0.9157)},  // 625-line samples: 4:3
        {false, 352, 240, 12, 352 / (240 * 1.0950)},  // 525-line samples: 4:3
        {false, 320, 240, 1, 320.0 / 240},              {false, 352, 288, 15, 352.0 / 288},
    };
    for (const Case& c : cases) {
        SequenceHeader s;
        s.mpeg2 = c.mpeg2;
        s.horizontalSize = c.width;
        s.verticalSize = c.height;
        s.aspectRatioCode = c.code;
        const DisplayAspect a = DisplayAspectOf(s);
        // Checked with ASSERT, since the next line divides by the height.
        ASSERT_GT(a.height, 0) << c.code;
        // The tolerance is fine enough to tell 352 / (288 * 0.9157) = 1.3347 from an exact 4:3,
        // 1.3333.
        EXPECT_NEAR(double(a.width) / a.height, c.aspect, 1e-3) << (c.mpeg2 ? "MPEG-2 " : "MPEG-1 ") << c.code;
    }
}

TEST(Headers, FramePeriodFromRateCodeAndExtension) {
    struct Case {
        int code, n, d;
        bool mpeg2;
        int64_t period;
    };
    // Periods are in 90 kHz ticks, and the extension scales them by (d + 1) / (n + 1). Code 4 with
    // n = 1 gives 3003 / 2 = 1501, the half dropped; code 3 with d = 1 gives 3600 * 2 = 7200.
    for (const Case& c : {Case{1, 0, 0, false, 3754}, Case{4, 0, 0, true, 3003}, Case{4, 1, 0, true, 1501},
                          Case{3, 0, 1, true, 7200}, Case{8, 0, 0, true, 1500}}) {
        BitWriter w;
        PutSequenceHeader(w, 352, 288, c.code, c.mpeg2, 1, c.n, c.d);
        StreamHeaders h;
        ASSERT_EQ(ParseSequence(w.Bytes(), h), HeaderStatus::Ok);
        EXPECT_EQ(h.sequence.framePeriod, c.period) << c.code << " " << c.n << " " << c.d;
        EXPECT_EQ(h.sequence.mpeg2, c.mpeg2);
    }
}

TEST(Headers, UnplayableSequencesAreReported) {
    // Valid rate codes are 1 to 8, so these are the values just outside that range and the largest
    // that 4 bits hold.
    for (int code : {0, 9, 15}) {
        BitWriter w;
        PutSequenceHeader(w, 352, 288, code, true);
        StreamHeaders h;
        EXPECT_EQ(ParseSequence(w.Bytes(), h), HeaderStatus::Unsupported) << code;
    }
    BitWriter w;
    PutSequenceHeader(w, 720, 576, 3, true, 2);  // 4:2:2
    StreamHeaders h;
    EXPECT_EQ(ParseSequence(w.Bytes(), h), HeaderStatus::Unsupported);
}

TEST(Headers, DisplayWidthIsRoundedDownToSixteen) {
    // 720 is 45 * 16 and stays, while 714 drops to 44 * 16 = 704. The height is kept as written.
    for (auto [width, kept] : {std::pair{720, 720}, std::pair{714, 704}}) {
        BitWriter w;
        PutSequenceHeader(w, 720, 576, 3, true);
        w.StartCode(0x1B5);
        w.Put(2, 4);
        w.Put(1, 3);
        w.Put(0, 1);
        w.Put(static_cast<uint32_t>(width), 14);
        // A marker bit separates the two sizes; without it the height would be read one bit off.
        w.Put(1, 1);
        w.Put(576, 14);
        StreamHeaders h;
        ASSERT_EQ(ParseSequence(w.Bytes(), h), HeaderStatus::Ok);
        EXPECT_EQ(h.sequence.displayHorizontalSize, kept);
        EXPECT_EQ(h.sequence.displayVerticalSize, 576);
    }
}

// Writes a picture header and its coding extension, with no slices after them. Type is 1 for I, 2
// for P and 3 for B.
void PutPicture(BitWriter& w, int temporal, int type, bool extraBytes, bool userData) {
    w.StartCode(0x100);
    w.Put(static_cast<uint32_t>(temporal), 10);
    w.Put(static_cast<uint32_t>(type), 3);
    w.Put(0xFFFF, 16);
    // P and B pictures carry a forward vector field and B pictures a backward one too, so a B
    // header gets both lines.
    if (type >= 2) w.Put(7, 4);
    if (type == 3) w.Put(7, 4);
    if (extraBytes) {
        // Nine bits each: a leading 1 announces a byte, here 0xAB and then 0xCD. The single 0
        // below ends the list and is needed even when there are no extra bytes.
        w.Put(0x1AB, 9);
        w.Put(0x1CD, 9);
    }
    w.Put(0, 1);
    if (userData) {
        w.StartCode(0x1B2);
        w.Put(0x41424344, 32);
    }
    w.StartCode(0x1B5);
    w.Put(8, 4);
    w.Put(0x1111, 16);
    w.Put(2, 2);  // intra_dc_precision 10 bits
    w.Put(3, 2);
    w.Put(0x04, 8);  // alternate_scan set
    w.Put(2, 2);     // progressive_frame, no composite display
}

TEST(Headers, PictureExtensionsAreFoundPastUserDataAndExtraBytes) {
    BitWriter w;
    PutSequenceHeader(w, 352, 288, 3, true);
    PutPicture(w, 5, 1, true, true);
    StreamHeaders h;
    std::vector<uint8_t> bytes = w.Bytes();
    bytes.insert(bytes.end(), {0, 0, 1, 0xB7});
    MemorySource src(bytes.data(), bytes.size());
    BitReader br(&src);
    br.NextStartCode();
    br.GetBits32();
    ASSERT_EQ(h.ParseSequenceHeader(br), HeaderStatus::Ok);
    // Parsing the sequence must leave the reader right at the picture's start code, since nothing
    // searches for it here.
    ASSERT_EQ(br.GetBits32(), 0x100u);
    ASSERT_EQ(h.ParsePictureHeader(br), HeaderStatus::Ok);
    EXPECT_EQ(h.picture.temporalReference, 5);
    // The field keeps the code from the stream, 2, and not the 10 bits it stands for.
    EXPECT_EQ(h.picture.intraDcPrecision, 2);
    EXPECT_EQ(h.picture.alternateScan, 1);
    EXPECT_EQ(h.picture.progressiveFrame, 1);
    // The picture parser stops in front of the next start code and leaves it unread.
    EXPECT_EQ(br.ShowBits(32), 0x1B7u);
}

TEST(Headers, TruePictureNumbersRunOnAcrossGops) {
    BitWriter w;
    PutSequenceHeader(w, 352, 288, 3, true);
    // The -1 stands for a GOP header, after which the temporal references start again at 0.
    const int temporal[] = {0, 1, 2, -1, 0, 1};
    for (int t : temporal) {
        if (t < 0) {
            w.StartCode(0x1B8);
            w.Put(0, 27);
        } else {
            PutPicture(w, t, t == 0 ? 1 : 2, false, false);
        }
    }
    std::vector<uint8_t> bytes = w.Bytes();
    bytes.insert(bytes.end(), {0, 0, 1, 0xB7});
    MemorySource src(bytes.data(), bytes.size());
    BitReader br(&src);
    StreamHeaders h;
    std::vector<int64_t> numbers;
    // Parses each header by its start code and stops at the first code it does not handle, here
    // the end code added above.
    for (;;) {
        br.NextStartCode();
        uint32_t code = br.GetBits32();
        if (code == 0x1B3) {
            ASSERT_EQ(h.ParseSequenceHeader(br), HeaderStatus::Ok);
        } else if (code == 0x1B8) {
            h.ParseGopHeader(br);
        } else if (code == 0x100) {
            ASSERT_EQ(h.ParsePictureHeader(br), HeaderStatus::Ok);
            numbers.push_back(h.numbering.truePictureNumber);
        } else {
            break;
        }
    }
    // The second group's references 0 and 1 become 3 and 4, counted on from the three pictures
    // before it.
    EXPECT_EQ(numbers, (std::vector<int64_t>{0, 1, 2, 3, 4}));
}

TEST(PictureDecoder, SizeChangeWithoutSequenceEndEndsTheRun) {
    BitWriter w;
    PutSequenceHeader(w, 64, 64, 3, true);
    // Only the width differs, and no end code stands between the two headers.
    PutSequenceHeader(w, 128, 64, 3, true);
    std::vector<uint8_t> bytes = w.Bytes();
    MemorySource src(bytes.data(), bytes.size());
    StreamDecoder dec(src);
    EXPECT_EQ(dec.Run(nullptr), DecodeEnd::SizeChanged);
}

TEST(PictureDecoder, SizeChangeAfterSequenceEndIsANewSequence) {
    BitWriter w;
    PutSequenceHeader(w, 64, 64, 3, true);
    // The end code closes the first sequence, so the new width is accepted. The run then goes on
    // until the data is used up.
    w.StartCode(0x1B7);
    PutSequenceHeader(w, 128, 64, 3, true);
    std::vector<uint8_t> bytes = w.Bytes();
    MemorySource src(bytes.data(), bytes.size());
    StreamDecoder dec(src);
    EXPECT_EQ(dec.Run(nullptr), DecodeEnd::EndOfStream);
}

TEST(PictureDecoder, UnsupportedChromaFormatEndsTheRun) {
    BitWriter w;
    // Chroma 3 is 4:4:4. The run must report it as an end reason of its own, apart from a normal
    // end of the stream.
    PutSequenceHeader(w, 64, 64, 3, true, 3);
    std::vector<uint8_t> bytes = w.Bytes();
    MemorySource src(bytes.data(), bytes.size());
    StreamDecoder dec(src);
    EXPECT_EQ(dec.Run(nullptr), DecodeEnd::UnsupportedFormat);
}

}  // namespace
