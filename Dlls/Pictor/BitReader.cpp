#include "BitReader.h"

namespace pictor {

void BitReader::RefillStaging(BitWindow& w) {
    uint32_t n = (m_source && !m_ended) ? m_source->Fill(m_staging, kStagingSize) : 0;
    if (n == 0) {
        // The data has ended: serve sequence end codes from now on.
        m_ended = true;
        static constexpr uint8_t kEnd[4] = {0x00, 0x00, 0x01, 0xB7};
        for (uint32_t i = 0; i < kStagingSize; ++i) m_staging[i] = kEnd[i & 3];
        n = kStagingSize;
    } else {
        m_taken += n;
    }
    m_staged += n;
    w.ptr = m_staging;
    w.end = m_staging + n;
}

void BitReader::RefillSlow(BitWindow& w) {
    // Whole bytes up to 56..63 valid bits, never 64: a refill may then run
    // at any count (see Refill).
    while (w.count < 56) {
        if (w.ptr == w.end) {
            RefillStaging(w);
            if (w.end - w.ptr >= 8 && w.count == 0) {
                Refill(w, *this);
                return;
            }
        }
        w.bits |= static_cast<uint64_t>(*w.ptr++) << (56 - w.count);
        w.count += 8;
    }
}

bool TimeStampQueue::Push(int64_t position, int64_t pts) {
    int next = write + 1 == kSize ? 0 : write + 1;
    if (next == read) return false;
    entries[write] = {position, pts};
    write = next;
    return true;
}

int64_t FetchPicturePts(TimeStampQueue& queue, int64_t position) {
    int64_t result = 0;
    while (queue.read != queue.write && queue.entries[queue.read].position <= position) {
        result = queue.entries[queue.read].pts;
        queue.read = queue.read + 1 == TimeStampQueue::kSize ? 0 : queue.read + 1;
    }
    return result;
}

}  // namespace pictor
