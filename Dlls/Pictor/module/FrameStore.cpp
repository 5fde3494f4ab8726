/*
 * Passes picture buffers between a decoding and a drawing thread. A node comes from GetFree, is
 * filled, enters the display queue through Queue, goes on screen with MarkShown, and returns to
 * the free list once its waiting, kept and reference bits are clear and it is no longer the shown
 * node. One next link serves both lists, so a node can be in only one of them at a time.
 * FreeIfUnheld takes the free lock while the queue lock is held, so the two must not be nested the
 * other way round.
 */
#include "FrameStore.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "Clock.h"
#include "ModuleState.h"
#include "Pictor.h"
#include "Signal.h"

namespace orvex::pictor {

namespace {
std::size_t PageSize() { return 4096; }
std::size_t RoundUp(std::size_t v, std::size_t to) { return (v + to - 1) / to * to; }
// Every change GetFree waits for is signalled; the time-out only bounds a
// wake-up that went missing.
constexpr std::uint32_t kFreeWaitBoundMs = 250;
}  // namespace

FrameStore::FrameStore() = default;

FrameStore& Store() {
    static FrameStore store;
    return store;
}

orvex::ResultCode FrameStore::Allocate(std::uint32_t width, std::uint32_t height) {
    // The size is not compared: a store already present stays as it is, so a new size takes a Free
    // first.
    if (Present()) return 0;
    m_standingBlock.reset();  // a new sequence replaces what stood
    const std::size_t lumaSize = std::size_t{width} * height;
    // Luma fills one half, and chroma, half as large, fits in the other with its alignment gap:
    // 720 x 480 needs 691200 bytes, rounded up to 692224. Whole pages keep every piece on the
    // 32-byte boundary that base is moved to.
    const std::size_t pieceSize = RoundUp(2 * lumaSize, PageSize());
    // Zeroed by calloc, which takes a block this large as fresh pages from
    // the system, zero already: a page is first touched when a picture is
    // decoded into it, not all of them here, at the start of a sequence,
    // where the first picture waits for it.
    // Pieces: the spare picture, the nodes, the copy of a run's first picture.
    m_block.reset(static_cast<std::uint8_t*>(std::calloc(pieceSize * (kNodeCount + 2) + 32, 1)));
    if (!m_block) return pictor_result::NoMemory;
    std::uint8_t* base = m_block.get();
    base += (32 - (reinterpret_cast<std::uintptr_t>(base) & 31)) & 31;
    m_spareLuma = base;
    m_spareChroma = base + lumaSize;
    const std::size_t chromaOffset = RoundUp(lumaSize, 32);
    m_first = FrameNode{};
    m_first.luma = base + pieceSize * (kNodeCount + 1);
    m_first.chroma = m_first.luma + chromaOffset;
    std::scoped_lock lock(Vm().queueLock, Vm().freeLock);
    m_freeHead = m_queueHead = nullptr;
    m_freeCount.store(0);
    m_waiting.store(0);
    for (int k = 0; k < kNodeCount; ++k) {
        FrameNode& n = m_nodes[k];
        n = FrameNode{};
        n.luma = base + pieceSize * (k + 1);
        n.chroma = n.luma + chromaOffset;
        // Grey chroma, black luma: a reference missing from a broken stream
        // predicts from a neutral picture.
        std::fill(n.chroma, n.chroma + lumaSize / 2, std::uint8_t{128});
        AppendFree(&n);
    }
    m_width = width;
    m_height = height;
    shown = awaited = drawnFirst = nullptr;
    // Set last, with release order: a thread that sees Present() true also sees the planes and the
    // sizes.
    m_present.store(true, std::memory_order_release);
    return 0;
}

void FrameStore::Free(bool keepStanding) {
    std::scoped_lock lock(Vm().queueLock, Vm().freeLock);
    // Cleared under the free lock, where GetFree tests it before taking a node, so no node is
    // handed out from a block about to go.
    m_present.store(false, std::memory_order_release);
    // With keepStanding but nothing on screen neither branch runs, so a picture left standing
    // earlier remains.
    if (FrameNode* onScreen = OnScreen(); keepStanding && onScreen && m_block) {
        // The block moves whole, so the shown node's planes and the spare
        // planes stay where they are.
        m_standing = *onScreen;
        m_standing.next = nullptr;
        m_standing.flags = 0;
        m_standing.queued = m_standing.awaited = false;
        m_standingBlock = std::move(m_block);
    } else if (!keepStanding) {
        m_standingBlock.reset();
    }
    shown = awaited = drawnFirst = nullptr;
    m_first = FrameNode{};
    m_freeHead = m_queueHead = nullptr;
    m_freeCount.store(0);
    m_waiting.store(0, std::memory_order_release);
    for (FrameNode& n : m_nodes) n = FrameNode{};
    m_block.reset();
    if (!m_standingBlock) m_spareLuma = m_spareChroma = nullptr;
    m_width = m_height = 0;
}

// The caller holds the free lock. Appending at the tail makes the node that has been free longest
// the next one taken.
void FrameStore::AppendFree(FrameNode* node) {
    m_freeCount.fetch_add(1, std::memory_order_release);
    node->next = nullptr;
    if (!m_freeHead) {
        m_freeHead = node;
    } else {
        FrameNode* t = m_freeHead;
        while (t->next) t = t->next;
        t->next = node;
    }
}

FrameNode* FrameStore::GetFree() {
    ModuleState& vm = Vm();
    auto giveUp = [&] { return vm.playState.load() == kStateStop || vm.decodeQuit.load() || !Present(); };
    for (;;) {
        {
            std::scoped_lock lock(vm.freeLock);
            if (giveUp()) return nullptr;
            if (m_freeHead) {
                FrameNode* n = m_freeHead;
                m_freeHead = n->next;
                n->next = nullptr;
                m_freeCount.fetch_sub(1, std::memory_order_relaxed);
                return n;
            }
        }
        const std::uint64_t since = platform::tick_ms64();
        // The free lock is released before this wait because a release needs it to append. Waking
        // proves nothing by itself: the loop looks at the list again under the lock.
        platform::wait_until(&m_freeCount, kFreeWaitBoundMs,
                             [&] { return m_freeCount.load(std::memory_order_acquire) > 0 || giveUp(); });
        m_freeWaitedMs += platform::tick_ms64() - since;
    }
}

void FrameStore::ReleaseLocked(FrameNode* node) {
    node->flags = 0;
    node->pts = 0;
    node->lateMs = 0;
    node->mode = 0;
    node->awaited = false;
    node->queued = false;
    AppendFree(node);
}

// For a node outside the display queue: nothing is unlinked here, and the append overwrites next,
// which would cut off the queue behind it.
void FrameStore::Release(FrameNode* node) {
    if (!node) return;
    {
        std::scoped_lock lock(Vm().queueLock, Vm().freeLock);
        ReleaseLocked(node);
    }
    WakeWaiters();
}

bool FrameStore::FreeIfUnheld(FrameNode* node) {
    if (!node || (node->flags & (kNodeWaiting | kNodeKept | kNodeReference)) != 0 || node == shown) return false;
    if (node->queued) {
        FrameNode** link = &m_queueHead;
        while (*link && *link != node) link = &(*link)->next;
        if (*link) *link = node->next;
    }
    std::scoped_lock lock(Vm().freeLock);
    ReleaseLocked(node);
    return true;
}

void FrameStore::DropReference(FrameNode* node) {
    if (!node) return;
    bool freed;
    {
        std::scoped_lock lock(Vm().queueLock);
        node->flags &= ~kNodeReference;
        freed = FreeIfUnheld(node);
    }
    if (freed) WakeWaiters();
}

void FrameStore::Queue(FrameNode* node, std::int64_t pts, bool reference, int mode, std::int64_t lateMs) {
    bool first = true;
    {
        std::scoped_lock lock(Vm().queueLock);
        node->flags |= kNodeWaiting | kNodeKept | (reference ? kNodeReference : 0);
        node->pts = pts;
        node->lateMs = lateMs;
        node->mode = mode;
        node->queued = true;
        node->next = nullptr;
        if (!m_queueHead) {
            m_queueHead = node;
        } else {
            FrameNode* t = m_queueHead;
            for (;;) {
                // Nodes already shown can stay queued as references, so a queue that is not empty
                // may have none waiting. The new node then counts as the first, and the render
                // thread is woken.
                if (t->flags & kNodeWaiting) first = false;
                if (!t->next) break;
                t = t->next;
            }
            t->next = node;
        }
        m_waiting.fetch_add(1, std::memory_order_release);
    }
    // A frame behind others waiting changes nothing the render thread waits for.
    if (first) WakeRender();
}

void FrameStore::WakeWaiters() { platform::signal(&m_freeCount); }

FrameNode* FrameStore::FirstWaiting() {
    std::scoped_lock lock(Vm().queueLock);
    for (FrameNode* n = m_queueHead; n; n = n->next)
        if (n->flags & kNodeWaiting) return n;
    return nullptr;
}

bool FrameStore::MarkShown(FrameNode* node) {
    std::scoped_lock lock(Vm().queueLock);
    // A node shown again has already lost the bit, and the count must not fall twice for it.
    if (node->flags & kNodeWaiting) m_waiting.fetch_sub(1, std::memory_order_release);
    node->flags &= ~kNodeWaiting;
    drawnFirst = nullptr;
    FrameNode* previous = shown;
    // shown moves on before the old node is released, since FreeIfUnheld refuses the shown node.
    // When the same node is shown again its kept bit has to stay, hence the early return.
    shown = node;
    if (!previous || previous == node) return false;
    previous->flags &= ~kNodeKept;
    return FreeIfUnheld(previous);
}

void FrameStore::KeepDrawnFirst(const FrameNode& node) {
    // There are no planes without an allocated block, and drawing the copy again must not reach
    // memcpy, whose ranges may not overlap.
    if (!m_first.luma || node.luma == m_first.luma) return;
    const std::size_t lumaSize = std::size_t{m_width} * m_height;
    std::memcpy(m_first.luma, node.luma, lumaSize);
    std::memcpy(m_first.chroma, node.chroma, lumaSize / 2);
    m_first.mode = node.mode;
    m_first.pts = node.pts;
    drawnFirst = &m_first;
}

FrameNode* FrameStore::LastWaiting() {
    std::scoped_lock lock(Vm().queueLock);
    FrameNode* last = nullptr;
    // Queue appends at the tail, so the last match is the waiting frame queued latest.
    for (FrameNode* n = m_queueHead; n; n = n->next)
        if (n->flags & kNodeWaiting) last = n;
    return last;
}

}  // namespace orvex::pictor
