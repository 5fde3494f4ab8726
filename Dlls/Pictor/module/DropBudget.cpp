/*
 * Budgets a group of pictures from its counts and measured decode times, then decides picture by
 * picture what to drop. OnGop reads the counts from the record's ring, adds the averages kept by
 * RecordDecodeTime and lets ComputeGopBudget choose a mode and a ratio, which Decide applies.
 * OnGop clears the tallies Decide works with, so it runs before the pictures of its GOP. Decide
 * needs the pictures in decoding order, since it remembers whether the last two references were
 * decoded. LatenessGate judges separately whether lateness should count.
 */
#include "DropBudget.h"

#include <algorithm>

namespace orvex::pictor {

namespace {

void DropOneMore(GopBudget& b, const GopPictureCounts& c) {
    if (b.decode >= 2) {
        --b.decode;
        ++b.dropped;
    } else if (b.mode == 0 && c.p > 0) {
        b = {1, c.p, 0, b.ratio};
    } else if ((b.mode == 1 || b.mode == 0) && c.i > 0) {
        b = {2, c.i, 0, b.ratio};
    }
}

void DropOneFewer(GopBudget& b, const GopPictureCounts& c) {
    if (b.dropped > 0) {
        ++b.decode;
        --b.dropped;
    } else if (b.mode == 2 && c.p > 0) {
        b = {1, 1, c.p - 1, b.ratio};
    } else if ((b.mode == 1 || b.mode == 2) && c.b > 0) {
        b = {0, 1, c.b - 1, b.ratio};
    }
}

}  // namespace

GopBudget ComputeGopBudget(const BudgetInputs& in) {
    const GopPictureCounts& c = in.counts;
    const std::int64_t tI = std::max(1, in.averageI), tP = std::max(1, in.averageP), tB = std::max(1, in.averageB);
    // A repeated field adds half a frame period: 12 pictures with 6 repeats at 3000 ticks last 30
    // / 2 = 15 periods, 500 ms.
    const std::int64_t budget = ((c.i + c.p + c.b) * 2 + c.repeats) / 2 * in.framePeriod / 90;
    GopBudget b;
    const std::int64_t iCost = c.i * tI, pCost = c.p * tP, bCost = c.b * tB;
    auto clamp = [](std::int64_t v, int hi) { return static_cast<int>(std::clamp<std::int64_t>(v, 1, std::max(1, hi))); };
    if (budget < iCost) {
        b.mode = 2;
        b.decode = clamp(budget / tI, c.i);
        b.dropped = c.i - b.decode;
    } else if (budget < iCost + pCost) {
        b.mode = 1;
        b.decode = clamp((budget - iCost) / tP, c.p);
        b.dropped = c.p - b.decode;
    } else if (budget < iCost + pCost + bCost) {
        b.mode = 0;
        b.decode = clamp((budget - iCost - pCost) / tB, c.b);
        b.dropped = c.b - b.decode;
    } else {
        b.mode = c.b >= 1 ? 0 : c.p >= 1 ? 1 : 2;
        b.decode = b.mode == 0 ? c.b : b.mode == 1 ? c.p : c.i;
        b.dropped = 0;
    }
    b.dropped = std::max(0, b.dropped);
    // Frames piling up or showing late shift the budget, unless it decodes
    // the whole GOP: every B picture, or in a GOP without B pictures every P
    // picture (without P pictures too, every I). A short queue there (the
    // start of a play, before anything was decoded) is no sign of a slow
    // decoder.
    const bool whole = b.mode == 0   ? b.decode == c.b
                       : b.mode == 1 ? c.b == 0 && b.dropped == 0 && b.decode == c.p
                                     : c.b == 0 && c.p == 0 && b.dropped == 0 && b.decode == c.i;
    if (!whole) {
        if (in.waiting < 3) DropOneMore(b, c);
        if (in.waiting > 6) DropOneFewer(b, c);
    }
    const std::int64_t periodMs = in.framePeriod / 90;
    // The three tests add up and apply to a whole GOP too: at 3600 ticks the limits are 40, 80 and
    // 10 ms, so 50 ms late takes two steps and 90 ms takes three.
    if (in.latenessMs > periodMs) DropOneMore(b, c);
    if (in.latenessMs > in.framePeriod / 45) DropOneMore(b, c);
    if (in.latenessMs > 10) DropOneMore(b, c);
    b.ratio = b.dropped == 0 ? 10000 : b.decode * 100 / b.dropped;
    return b;
}

bool LatenessGate::Counts(std::uint64_t nowMs, std::int64_t clock, std::int64_t ticksPerMs,
                          std::uint64_t inputWaitMs) {
    if (!m_started || nowMs < m_wallMs || clock < m_clock || inputWaitMs < m_inputWaitMs) {
        // First reading, or the clock was set back (a new position).
        m_started = true;
        m_wallMs = nowMs;
        m_clock = clock;
        m_inputWaitMs = inputWaitMs;
        return m_counts;
    }
    const std::uint64_t elapsed = nowMs - m_wallMs;
    // The window's start stays put here, so readings closer together than this add up to one
    // window.
    if (elapsed < kWindowMs) return m_counts;
    // At most half as fast again as the clock runs by itself.
    const std::int64_t own = ticksPerMs * static_cast<std::int64_t>(elapsed);
    // At 90 ticks per ms, a 200 ms window allows up to 27000 ticks.
    m_counts = (clock - m_clock) * 2 <= own * 3 && inputWaitMs == m_inputWaitMs;
    m_wallMs = nowMs;
    m_clock = clock;
    m_inputWaitMs = inputWaitMs;
    return m_counts;
}

void DropPolicy::Reset() {
    *this = DropPolicy{};
}

int DropPolicy::Average(int codingType) const {
    return codingType >= 1 && codingType <= 4 ? m_history[codingType - 1].average : 10;
}

void DropPolicy::OnGop(VmInterface& record, bool fieldPath, std::int64_t framePeriod, std::int32_t speed, int waiting,
                       std::int64_t latenessMs) {
    m_sinceBudget = 0;
    std::fill(std::begin(m_decoded), std::end(m_decoded), 0);
    std::fill(std::begin(m_droppedCount), std::end(m_droppedCount), 0);
    if (speed == 0) {
        m_budget = {0, 0, 0, 10000};
        return;
    }
    if (speed > 1000) {
        m_budget = {2, 0, 0, 10000};
        return;
    }
    std::uint32_t read = record.GopReadIndex.load(std::memory_order_relaxed) % VmInterface::kGopTableSize;
    const std::uint32_t write = record.GopWriteIndex.load(std::memory_order_acquire) % VmInterface::kGopTableSize;
    if (m_deferredAdvance && read != write) {
        // The entry at read belongs to the GOP that was budgeted from the previous counts;
        // skipping it keeps the table in step with the stream.
        read = (read + 1) % VmInterface::kGopTableSize;
        m_deferredAdvance = false;
    }
    GopPictureCounts c;
    if (read != write) {
        c = {record.GopI[read], record.GopP[read], record.GopB[read], record.GopRepeatFirstField[read]};
        m_lastCounts = c;
        read = (read + 1) % VmInterface::kGopTableSize;
    } else {
        // The splitter has not counted this GOP yet: the previous counts.
        c = m_lastCounts;
        m_deferredAdvance = true;
    }
    record.GopReadIndex.store(read, std::memory_order_relaxed);
    if (c.i <= 0 && c.p <= 0 && c.b <= 0) return;
    if (fieldPath) c = {(c.i + 1) / 2, (c.p + 1) / 2, (c.b + 1) / 2, c.repeats};
    BudgetInputs in{c, framePeriod, Average(1), Average(2), Average(3), waiting, latenessMs};
    m_budget = ComputeGopBudget(in);
}

bool DropPolicy::Decide(int codingType) {
    ++m_sinceBudget;
    const GopBudget& b = m_budget;
    bool drop = false;
    switch (codingType) {
        case 1:
            drop = b.mode == 2 && b.ratio < m_decoded[1] * 100 / (m_droppedCount[1] + 1);
            break;
        case 2:
            drop = b.mode == 2 || (b.mode == 1 && m_decoded[2] >= b.decode) || !m_lastRefDecoded;
            break;
        case 3:
            // At ratio 200 the fourth B picture is the first to go, since 3 * 100 / 1 exceeds 200;
            // after that two are kept for each one dropped. A B picture predicts from both
            // references, so losing either drops it.
            drop = b.mode != 0 || b.ratio < m_decoded[3] * 100 / (m_droppedCount[3] + 1) || !m_lastRefDecoded ||
                   !m_olderRefDecoded;
            break;
        default:
            return false;
    }
    if (codingType >= 1 && codingType <= 3) (drop ? m_droppedCount : m_decoded)[codingType]++;
    if (codingType == 1 || codingType == 2) {
        m_olderRefDecoded = m_lastRefDecoded;
        m_lastRefDecoded = !drop;
    }
    return drop;
}

void DropPolicy::RecordDecodeTime(int codingType, std::uint32_t ms) {
    if (codingType < 1 || codingType > 4) return;
    History& h = m_history[codingType - 1];
    h.ms[h.next] = ms;
    h.next = (h.next + 1) % kHistory;
    h.count = std::min(h.count + 1, kHistory);
    std::uint64_t sum = 0;
    // Until the ring is full only the first count slots hold readings, and the first reading
    // replaces the initial average of 10 outright.
    for (int i = 0; i < h.count; ++i) sum += h.ms[i];
    h.average = static_cast<int>(sum / h.count);
}

}  // namespace orvex::pictor
