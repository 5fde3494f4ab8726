#pragma once
// Deciding which pictures to drop so that a group of pictures decodes
// within its display time. The budget is set per GOP from the splitter's
// picture counts and the measured decode times of each picture type; each
// picture is then kept or dropped by its type and the budget.
#include <cstdint>

#include "VmInterface.h"

namespace orvex::pictor {

// 0: every type decoded, B pictures may be dropped; 1: I and P only;
// 2: I only.
struct GopBudget {
    int mode = 0;
    int decode = 0;    // pictures of the mode's type to decode
    int dropped = 0;   // pictures of that type to drop
    int ratio = 10000; // decode x 100 / dropped; 10000 when none is dropped
};

struct GopPictureCounts {
    int i = 0, p = 0, b = 0, repeats = 0;
};

struct BudgetInputs {
    GopPictureCounts counts;
    std::int64_t framePeriod = 3600;  // 90 kHz ticks
    int averageI = 10, averageP = 10, averageB = 10;  // ms
    int waiting = 0;                  // decoded frames waiting for display
    std::int64_t latenessMs = 0;      // how late the last presented frame was decoded
};

// Steps of the budget for a GOP at normal speeds (all counts known).
GopBudget ComputeGopBudget(const BudgetInputs& in);

// Whether lateness against the presentation clock is the decoder's, the
// kind dropping pictures can help: over the last window the clock ran at
// real time and the decoder never waited for its input. Behind a sound
// device that plays faster than real time the clock runs ahead, and
// pictures late against it are not late for anyone watching; a decoder
// that waited for its ring was not slow, its input was (the splitter held
// up, while the clock ran on). Dropping would lose pictures without
// catching up. Likewise lateness that a decoder far faster than real time
// works off within a few milliseconds is no reason to drop. Readings come at
// each GOP budget (a GOP's display time apart at real time); a verdict
// needs a window of at least kWindowMs of wall time (a fast sound device's
// clock comes in bursts, with pauses between them), and until the first one
// lateness does not count.
class LatenessGate {
public:
    static constexpr std::uint64_t kWindowMs = 200;
    void Reset() { *this = LatenessGate{}; }
    // `clock` (90 kHz) read at wall time nowMs; `ticksPerMs` is the rate the
    // clock runs at by itself (0 while it stands); `inputWaitMs` is the
    // decoder's time spent waiting for ring data, all told. True when the
    // last window saw the clock run no more than 1.5 times as fast as that
    // and no wait for input.
    bool Counts(std::uint64_t nowMs, std::int64_t clock, std::int64_t ticksPerMs, std::uint64_t inputWaitMs);

private:
    bool m_started = false;
    bool m_counts = false;
    std::uint64_t m_wallMs = 0;
    std::int64_t m_clock = 0;
    std::uint64_t m_inputWaitMs = 0;
};

class DropPolicy {
public:
    // Averages back to 10 ms, ratio 10000, nothing dropped.
    void Reset();
    // At a GOP header (and after 30 pictures without one).
    void OnGop(VmInterface& record, bool fieldPath, std::int64_t framePeriod, std::int32_t speed, int waiting,
               std::int64_t latenessMs);
    // Per picture, before decoding: true to drop it. Advances the
    // reference record for I and P pictures.
    bool Decide(int codingType);
    // The decode time of a kept picture.
    void RecordDecodeTime(int codingType, std::uint32_t ms);
    // Pictures seen since the last budget (the caller re-runs OnGop at 30).
    int PicturesSinceBudget() const { return m_sinceBudget; }
    const GopBudget& Budget() const { return m_budget; }
    int Average(int codingType) const;

private:
    static constexpr int kHistory = 14;
    struct History {
        std::uint32_t ms[kHistory] = {};
        int count = 0;
        int next = 0;
        int average = 10;
    };
    History m_history[4];
    int m_decoded[5] = {};
    int m_droppedCount[5] = {};
    bool m_lastRefDecoded = true;   // newest reference
    bool m_olderRefDecoded = true;  // the one before it
    int m_sinceBudget = 0;
    bool m_deferredAdvance = false;
    GopPictureCounts m_lastCounts;
    GopBudget m_budget;
};

}  // namespace orvex::pictor
