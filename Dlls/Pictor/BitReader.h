#pragma once
// Bit reader of the video decoder: serves the elementary stream most
// significant bit first from a 64-bit window, refilled by big-endian 8-byte
// loads from a 4096-byte staging buffer that a ByteSource fills.
//
// Once the source is exhausted the reader serves the sequence end code
// 00 00 01 B7 over and over, so every parser that waits for more data meets
// an end code and returns: no parser can block or read past the data.
// Decode thread only.
#include <cstdint>
#include <cstring>

namespace pictor {

// Where the reader's bytes come from. Fill copies up to max bytes to dst and
// returns the count; 0 means the data has ended (end of stream or stop).
class ByteSource {
public:
    virtual ~ByteSource() = default;
    virtual uint32_t Fill(uint8_t* dst, uint32_t max) = 0;
};

// A whole stream held in memory.
class MemorySource final : public ByteSource {
public:
    MemorySource(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
    uint32_t Fill(uint8_t* dst, uint32_t max) override {
        size_t n = m_size - m_pos < max ? m_size - m_pos : max;
        if (n) std::memcpy(dst, m_data + m_pos, n);
        m_pos += n;
        return static_cast<uint32_t>(n);
    }

private:
    const uint8_t* m_data;
    size_t m_size;
    size_t m_pos = 0;
};

// The window a hot loop copies into locals: the unread bits (left-aligned,
// the next bit of the stream is bit 63), how many of them are valid (0..64),
// and the staging bytes not yet in the window.
struct BitWindow {
    uint64_t bits = 0;
    int count = 0;
    const uint8_t* ptr = nullptr;
    const uint8_t* end = nullptr;
};

class BitReader {
public:
    static constexpr uint32_t kStagingSize = 4096;
    static constexpr uint32_t kSequenceEndCode = 0x1B7;

    explicit BitReader(ByteSource* source = nullptr) : m_source(source) { Reset(); }
    BitReader(const BitReader&) = delete;
    BitReader& operator=(const BitReader&) = delete;

    void SetSource(ByteSource* source) { m_source = source; }

    // Drops buffered bits and staging bytes; the next read refills.
    // Bytes taken and the end-of-data state are kept.
    void Reset() {
        m_w = BitWindow{};
        m_w.ptr = m_w.end = m_staging + kStagingSize;
    }

    // The top n bits of a left-aligned 64-bit word; n = 0 gives 0 (a shift
    // by the full word width is not left to the compiler).
    static uint32_t Top(uint64_t bits, int n) { return n == 0 ? 0 : static_cast<uint32_t>(bits >> (64 - n)); }

    // Makes 56 to 63 bits valid (from the staging bytes while 8 remain, else
    // through the slow path). Any count up to 63 may be refilled: the bytes
    // already in the window are laid over themselves.
    static void Refill(BitWindow& w, BitReader& self) {
        if (w.end - w.ptr >= 8) {
            uint64_t word;
            std::memcpy(&word, w.ptr, 8);
            word = __builtin_bswap64(word);
            w.bits |= w.count == 0 ? word : word >> w.count;
            w.ptr += (63 - w.count) >> 3;
            w.count |= 56;
        } else {
            self.RefillSlow(w);
        }
    }
    // n = 0..32 for Show, Skip and Get.
    static uint32_t Show(BitWindow& w, BitReader& self, int n) {
        if (w.count < n) Refill(w, self);
        return Top(w.bits, n);
    }
    static void Skip(BitWindow& w, BitReader& self, int n) {
        if (w.count < n) Refill(w, self);
        w.bits <<= n;
        w.count -= n;
    }
    // Drops n bits already in the window (n <= count, n <= 32).
    static void Consume(BitWindow& w, int n) {
        w.bits <<= n;
        w.count -= n;
    }
    static uint32_t Get(BitWindow& w, BitReader& self, int n) {
        uint32_t v = Show(w, self, n);
        w.bits = n == 0 ? w.bits : w.bits << n;
        w.count -= n;
        return v;
    }

    uint32_t ShowBits(int n) { return Show(m_w, *this, n); }
    uint32_t GetBits(int n) { return Get(m_w, *this, n); }
    uint32_t GetBit() { return Get(m_w, *this, 1); }
    // Any n >= 0 (the other reads take at most 32 bits).
    void FlushBits(int n) {
        for (; n > 32; n -= 32) Skip(m_w, *this, 32);
        Skip(m_w, *this, n);
    }
    uint32_t GetBits32() { return GetBits(32); }
    void AlignToByte() { FlushBits(m_w.count & 7); }

    // Leaves the reader at the next 00 00 01 prefix (byte aligned).
    void NextStartCode() {
        AlignToByte();
        while (ShowBits(24) != 1) FlushBits(8);
    }
    // The extra_bit loops of the picture and slice headers: returns the count
    // of extra information bytes skipped.
    int SkipExtraInformation() {
        int n = 0;
        while (GetBit()) {
            FlushBits(8);
            if (++n > (1 << 20)) break;  // corrupt data: a run of ones
        }
        return n;
    }

    // The caller-held window of the macroblock and block decoders: take it,
    // work on a local copy, hand it back before any other reader call.
    BitWindow& Window() { return m_w; }

    // Source bytes consumed by the bits read so far: a byte counts once all
    // its bits were read; the end codes served after the data are not counted.
    int64_t Position() const {
        int64_t p = m_staged - (m_w.end - m_w.ptr) - (m_w.count + 7) / 8;
        return p < m_taken ? p : m_taken;
    }
    // True once the source ended and the reader serves end codes.
    bool AtEnd() const { return m_ended; }

    void RefillSlow(BitWindow& w);

private:
    void RefillStaging(BitWindow& w);

    BitWindow m_w;
    ByteSource* m_source;
    int64_t m_taken = 0;   // source bytes placed in the staging buffer
    int64_t m_staged = 0;  // the same plus the end-code bytes served
    bool m_ended = false;
    alignas(16) uint8_t m_staging[kStagingSize];
};

// Time stamps of the stream: each entry the byte position where a payload
// with a time stamp starts. A ring of 1000 entries, written by the producer.
struct TimeStampQueue {
    static constexpr int kSize = 1000;
    struct Entry {
        int64_t position;
        int64_t pts;  // all ones: the payload had none
    };
    Entry entries[kSize]{};
    int read = 0;
    int write = 0;
    bool Push(int64_t position, int64_t pts);
};

// The time stamp of the picture whose start code ends at byte `position`:
// the stamp of the last entry whose payload started at or before it, taking
// every such entry; 0 when no entry was taken.
int64_t FetchPicturePts(TimeStampQueue& queue, int64_t position);

}  // namespace pictor
