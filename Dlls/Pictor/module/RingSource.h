#pragma once
// The video ring of the VmInterface record as the bit reader's byte source,
// and the time stamps of the pictures read from it.
#include <cstdint>

#include "BitReader.h"
#include "VmInterface.h"

namespace orvex::pictor {

// Copies ring bytes up to the write index (or up to the drain target while
// a drain runs), waiting on &VideoWriteIndex for more, and signals
// &VideoReadIndex after each read. Ends (returns 0) once the ring is empty
// and the input has ended, the state is stop, a drain runs or the thread
// quits. Decode thread only.
class RingSource final : public ::pictor::ByteSource {
public:
    std::uint32_t Fill(std::uint8_t* dst, std::uint32_t max) override;
    // Ring bytes taken since the last stop.
    std::int64_t Taken() const { return m_taken; }
    void ResetTaken() { m_taken = 0; }
    // Milliseconds spent waiting for ring data, all told: a picture's
    // decode time leaves out what it waited for its bytes.
    std::uint64_t WaitedMs() const { return m_waitedMs; }

private:
    std::int64_t m_taken = 0;
    std::uint64_t m_waitedMs = 0;
};

// The time stamp of the picture whose start code begins at stream byte
// position `position` (counted like VmPtsEntry::BytePosition): takes every
// queue entry whose payload began at or before it and returns the last
// stamp among them; kNoTimeStamp when none carried one.
std::int64_t FetchPicturePts(VmInterface& record, std::int64_t position);

// Counts B pictures ahead in the ring that follow the next one (frame
// pictures) or two (field pictures) references, without consuming bytes.
int SkipPictureScan(const VmInterface& record, bool fieldStructure);

}  // namespace orvex::pictor
