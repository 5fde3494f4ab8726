#pragma once
// The running presentation time of decoded pictures, in 90 kHz ticks,
// advanced by whole frames and repeated fields without rounding: a
// 24000/1001 frame lasts 3753.75 ticks and a repeated 30000/1001 field
// 1501.5, so the fraction of a tick is carried instead of dropped and a
// long stream does not drift from its true times.
#include <cstdint>

#include "Headers.h"

namespace pictor {

class RunningTime {
public:
    // Takes the field period of the sequence's frame rate (and its MPEG-2
    // extension); the time is kept, and so is the carried fraction while
    // the rate stays the same.
    void SetRate(const SequenceHeader& sequence);
    // A time stamp from the stream: the carried fraction starts again.
    void Set(int64_t ticks) {
        m_ticks = ticks;
        m_fraction = 0;
    }
    int64_t Ticks() const { return m_ticks; }
    // One frame passed on screen: two fields, three with repeat_first_field.
    void AdvanceFrame(bool repeatFirstField) { AdvanceFields(repeatFirstField ? 3 : 2); }
    void AdvanceFields(int fields);

private:
    int64_t m_ticks = 0;
    int64_t m_fraction = 0;         // in 1/m_fieldDenominator of a tick
    int64_t m_fieldNumerator = 1800;  // a field lasts m_fieldNumerator / m_fieldDenominator ticks
    int64_t m_fieldDenominator = 1;
};

}  // namespace pictor
