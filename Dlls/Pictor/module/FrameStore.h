#pragma once
// The frame store: ten frame nodes and one spare picture in one block,
// allocated when a sequence fixes the picture size. The decode thread takes
// free nodes, decodes into them and queues them for display; the render
// thread shows queued nodes and recycles them once nothing holds them.
//
// Picture layout of a node: a luma plane of width x height bytes, then one
// interleaved Cb/Cr plane of height / 2 rows of width bytes starting at the
// next 32-byte boundary.
//
// A node goes back to the free list the moment nothing holds it any more
// (shown and replaced on screen, and no longer a reference), and a decode
// thread waiting for one wakes then (key: FreeKey()).
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <memory>

#include "ResultCodes.h"

namespace orvex::pictor {

inline constexpr std::uint32_t kNodeWaiting = 1;    // queued, not yet shown
inline constexpr std::uint32_t kNodeKept = 2;       // on screen until a later frame is shown
inline constexpr std::uint32_t kNodeReference = 4;  // the decoder predicts from it

inline constexpr int kDisplayWeave = 1;
inline constexpr int kDisplayInterpolate = 2;

struct FrameNode {
    FrameNode* next = nullptr;  // free list or display queue link
    std::uint32_t flags = 0;    // kNode* bits, under the queue lock
    int mode = 0;               // kDisplayWeave or kDisplayInterpolate
    std::int64_t pts = 0;       // 90 kHz
    std::int64_t lateMs = 0;    // how far the clock was past pts when it was queued (0: in time)
    std::uint8_t* luma = nullptr;
    std::uint8_t* chroma = nullptr;
    bool queued = false;        // in the display queue
    bool awaited = false;       // the frame a still hold waits for
    // The shape it is shown at (display width to height), from its
    // sequence header; 0 x 0 when unknown.
    std::int32_t aspectWidth = 0, aspectHeight = 0;
};

class FrameStore {
public:
    static constexpr int kNodeCount = 10;

    FrameStore();

    // Makes the block for width x height (multiples of 16); 0 or 0x1000006.
    orvex::ResultCode Allocate(std::uint32_t width, std::uint32_t height);
    // Drops every node and the block (display lock held by the caller, who
    // calls WakeWaiters once it is released). keepStanding keeps the shown
    // picture as the standing one: a stream that ended leaves its last
    // picture on screen, and a menu's highlight is drawn again over it.
    void Free(bool keepStanding = false);
    // The picture left standing by the last Free, until the next Allocate
    // or a Free without it (display lock); null when none.
    const FrameNode* Standing() const { return m_standingBlock ? &m_standing : nullptr; }
    bool Present() const { return m_present.load(std::memory_order_acquire); }
    std::uint32_t Width() const { return m_width; }
    std::uint32_t Height() const { return m_height; }
    // Spare planes for resampling; a standing picture keeps its own.
    std::uint8_t* SpareLuma() const { return m_spareLuma; }
    std::uint8_t* SpareChroma() const { return m_spareChroma; }

    // Decode thread: a free node, waiting while none is free; null once the
    // play state is stop, the thread quits or the store is being freed.
    FrameNode* GetFree();
    // Milliseconds GetFree spent waiting for a node, all told (decode
    // thread): the display's pace, a pause included, not the decoder's.
    std::uint64_t FreeWaitedMs() const { return m_freeWaitedMs; }
    // Back to the free list (a node the decoder abandoned).
    void Release(FrameNode* node);
    // The decoder stops predicting from a node: a node nothing else holds
    // goes back to the free list.
    void DropReference(FrameNode* node);
    // Appends to the display queue: waiting and kept, plus reference. Wakes
    // the render thread when the node is the first one waiting.
    void Queue(FrameNode* node, std::int64_t pts, bool reference, int mode, std::int64_t lateMs = 0);
    // Wakes a decode thread waiting in GetFree (a stop, a freed store, a
    // node freed by MarkShown).
    void WakeWaiters();
    const void* FreeKey() const { return &m_freeCount; }

    // Render side (display lock held).
    FrameNode* FirstWaiting();
    // Clears the waiting bit of node and the kept bit of the node shown
    // before it; node becomes the shown node. True when the one before was
    // freed by it (the caller calls WakeWaiters once unlocked).
    bool MarkShown(FrameNode* node);
    // Frames queued and not yet shown (any thread).
    int WaitingCount() const { return m_waiting.load(std::memory_order_acquire); }
    FrameNode* LastWaiting();

    FrameNode* shown = nullptr;    // display lock
    FrameNode* awaited = nullptr;  // display lock
    // The first picture of a run is drawn at once and not queued: a copy of
    // it is the picture on screen until a queued one is shown, drawn again
    // at every placement, and left standing when its stream ends (a still's
    // one picture is shown no other way). Display lock.
    void KeepDrawnFirst(const FrameNode& node);
    FrameNode* drawnFirst = nullptr;  // the copy, or null
    // The picture on screen: the first of the run drawn last, else the
    // shown node (display lock).
    FrameNode* OnScreen() const { return drawnFirst ? drawnFirst : shown; }

private:
    void AppendFree(FrameNode* node);
    // Unlinks a queued node that nothing holds and frees it; queue lock held.
    // True when it was freed (the caller wakes the free-node waiter).
    bool FreeIfUnheld(FrameNode* node);
    void ReleaseLocked(FrameNode* node);  // both list locks held

    struct FreeBlock {
        void operator()(std::uint8_t* block) const { std::free(block); }
    };
    using Block = std::unique_ptr<std::uint8_t[], FreeBlock>;
    Block m_block;
    Block m_standingBlock;  // the block the standing picture lives in
    FrameNode m_standing;
    FrameNode m_first;  // planes in the block's last piece
    FrameNode m_nodes[kNodeCount];
    FrameNode* m_freeHead = nullptr;   // free lock
    FrameNode* m_queueHead = nullptr;  // queue lock
    std::uint8_t* m_spareLuma = nullptr;
    std::uint8_t* m_spareChroma = nullptr;
    std::uint32_t m_width = 0;
    std::uint32_t m_height = 0;
    std::atomic<bool> m_present{false};
    std::atomic<int> m_freeCount{0};  // nodes in the free list (free lock for changes)
    std::atomic<int> m_waiting{0};    // queued nodes with the waiting bit (queue lock for changes)
    std::uint64_t m_freeWaitedMs = 0;  // decode thread only
};

FrameStore& Store();

}  // namespace orvex::pictor
